#pragma once

#include "gui/model/Operations/Operation.h"

#include <QObject>
#include <QPointer>

// Holds the one operation that is open at a time. The page view models
// create an operation and hand it over; the manager owns it from then on and
// retires it at the next change. GUI thread only.
class COperationsManager : public QObject
{
    Q_OBJECT

public:
    explicit COperationsManager(QObject* pParent = nullptr);
    ~COperationsManager() override;

    // Retires the current operation, then attaches the new one.
    void setCurrentOperation(COperation* pOperation);
    // Retires the current operation and leaves none.
    void clearCurrentOperation();
    COperation* currentOperation() const { return m_pCurrentOperation; }

    // True when leaving the current operation loses nothing, or the user
    // accepts the loss.
    bool confirmLeave();

private:
    // Clears its results, stops and detaches it, cuts it off from the
    // instrument and deletes it once the event loop gets there, so that
    // nothing still queued for it reaches a deleted object or the instrument.
    void retireCurrentOperation();

    QPointer<COperation> m_pCurrentOperation;
};
