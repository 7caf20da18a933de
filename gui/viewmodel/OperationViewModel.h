#pragma once

#include "gui/viewmodel/PageViewModel.h"

class QQmlContext;

// Base of the operation page view models: attaching the page loads its
// parameters from the user settings.
class COperationViewModel : public CPageViewModel
{
    Q_OBJECT

public:
    COperationViewModel(QQmlContext* pRootContext, QObject* pParent = nullptr)
        : CPageViewModel(pParent), m_pRootContext(pRootContext)
    {
    }

public slots:
    QString pageId() const override = 0;
    void attach() override { loadParameters(); }
    virtual void loadParameters() {}
    virtual void saveParameters() {}

protected:
    QQmlContext* m_pRootContext;
};
