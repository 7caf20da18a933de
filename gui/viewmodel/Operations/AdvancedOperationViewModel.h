#pragma once

// The full types of the properties, so that QML can read them.
#include "gui/model/Operations/ChronologicalOperation.h"
#include "gui/viewmodel/Operations/ChronologicalOperationViewModel.h"
#include "gui/viewmodel/TableData/DatasetViewModels.h"

#include <QLoggingCategory>

// The advanced page: a time series with its tables, the 2D, difference,
// slope and 3D charts.
class CAdvancedOperationViewModel : public CChronologicalOperationViewModel
{
    Q_OBJECT
    Q_PROPERTY(CAdvancedOperation* Operation READ getOperation CONSTANT)
    Q_PROPERTY(CAdvancedDatasetViewModel* DatasetViewModel READ getDatasetViewModel NOTIFY DatasetViewModelChanged)

public:
    CAdvancedOperationViewModel(CAdvancedOperation* pOperation, QQmlContext* pRootContext,
                                QObject* pParent = nullptr);

    CAdvancedOperation* getOperation() const { return m_pOperation; }
    CAdvancedDatasetViewModel* getDatasetViewModel() const { return m_pDatasetViewModel; }

    QString pageId() const override { return QStringLiteral("advanced"); }

protected:
    QObject* makeDatasetViewModel() override;
    void setTableData(CDatasetListModel* pTableData) override;
    sModels models() const override;

private:
    CAdvancedOperation* const m_pOperation;
    CAdvancedDatasetViewModel* m_pDatasetViewModel = nullptr;
};

Q_DECLARE_LOGGING_CATEGORY(lcAdvancedOperationViewModel)
