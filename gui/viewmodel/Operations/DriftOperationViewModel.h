#pragma once

// The full types of the properties, so that QML can read them.
#include "gui/model/Operations/ChronologicalOperation.h"
#include "gui/viewmodel/Operations/ChronologicalOperationViewModel.h"
#include "gui/viewmodel/TableData/DatasetViewModels.h"

#include <QLoggingCategory>

// The drift page: a time series with its tables, the difference and slope charts.
class CDriftOperationViewModel : public CChronologicalOperationViewModel
{
    Q_OBJECT
    Q_PROPERTY(CDriftOperation* Operation READ getOperation CONSTANT)
    Q_PROPERTY(CDriftDatasetViewModel* DatasetViewModel READ getDatasetViewModel NOTIFY DatasetViewModelChanged)

public:
    CDriftOperationViewModel(CDriftOperation* pOperation, QQmlContext* pRootContext,
                                QObject* pParent = nullptr);

    CDriftOperation* getOperation() const { return m_pOperation; }
    CDriftDatasetViewModel* getDatasetViewModel() const { return m_pDatasetViewModel; }

    QString pageId() const override { return QStringLiteral("drift"); }

protected:
    QObject* makeDatasetViewModel() override;
    void setTableData(CDatasetListModel* pTableData) override;
    sModels models() const override;

private:
    CDriftOperation* const m_pOperation;
    CDriftDatasetViewModel* m_pDatasetViewModel = nullptr;
};

Q_DECLARE_LOGGING_CATEGORY(lcDriftOperationViewModel)
