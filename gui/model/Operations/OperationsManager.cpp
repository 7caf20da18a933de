/*
 * Swaps the open operation and takes the old one down in a fixed order. Changing and clearing
 * share retireCurrentOperation, while the destructor deletes directly.
 */
#include "gui/model/Operations/OperationsManager.h"

#include "gui/app/Constants.h"
#include "gui/app/Utils.h"
#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Operations/Operation.h"

COperationsManager::COperationsManager(QObject* pParent) : QObject(pParent) {}

// Past the event loop nothing would delete it later. Its results go with it;
// the instrument may be gone already, so it is neither stopped nor detached.
COperationsManager::~COperationsManager()
{
    if (m_pCurrentOperation)
        m_pCurrentOperation->clearResults();
    delete m_pCurrentOperation.data();
}

void COperationsManager::setCurrentOperation(COperation* pOperation)
{
    // Setting the same operation again must not retire it, as it would then be deleted while in
    // use.
    if (pOperation == m_pCurrentOperation)
        return;
    retireCurrentOperation();
    m_pCurrentOperation = pOperation;
    if (m_pCurrentOperation)
        m_pCurrentOperation->attach();
}

void COperationsManager::clearCurrentOperation()
{
    retireCurrentOperation();
}

bool COperationsManager::confirmLeave()
{
    // An open session asks for confirmation even when the operation reports no unsaved results.
    if (!m_pCurrentOperation ||
        (!m_pCurrentOperation->hasUnsavedResults() && !m_pCurrentOperation->getSessionInProgress()))
        return true;
    return CUtils::askWarningOkCancel(AppConstants::translated(AppConstants::kTextQuitOperation),
                                      AppConstants::translated(AppConstants::kTextDataWillBeLost));
}

void COperationsManager::retireCurrentOperation()
{
    COperation* pOperation = m_pCurrentOperation;
    // Emptied first, so that code reacting to the steps below no longer finds the retiring
    // operation as current.
    m_pCurrentOperation = nullptr;
    if (!pOperation)
        return;
    pOperation->clearResults();
    pOperation->stop();
    pOperation->detach();
    // Removes the error and status connections of the base constructor, which detach() does not
    // cover.
    disconnect(pOperation->getInstrument(), nullptr, pOperation, nullptr);
    pOperation->deleteLater();
}
