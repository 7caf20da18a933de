#pragma once

#include "gui/viewmodel/OperationViewModel.h"

class CFieldSearchOperation;

// The field-search page: a search is started and stopped without questions,
// and its range is the probe array's whole range, never stored.
class CFieldSearchOperationViewModel : public COperationViewModel
{
    Q_OBJECT
    Q_PROPERTY(CFieldSearchOperation* Operation READ getOperation CONSTANT)

public:
    CFieldSearchOperationViewModel(CFieldSearchOperation* pOperation, QQmlContext* pRootContext,
                                   QObject* pParent = nullptr);

    CFieldSearchOperation* getOperation() const { return m_pOperation; }

    QString pageId() const override { return QStringLiteral("search"); }
    void loadParameters() override;
    void saveParameters() override;

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

private:
    CFieldSearchOperation* const m_pOperation;
};
