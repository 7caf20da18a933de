/*
 * Runs a field ramp from its page and keeps the limits in step with the selected probe and the
 * probe array. News of an array resets the selection, announces the probe list, selects the stored
 * probe and loads the limits, in that order, before the page hears of it. A start outside a
 * session saves all parameters, while a stop saves only the target.
 */
#include "gui/viewmodel/Operations/FieldRampingOperationViewModel.h"

#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Operations/FieldRampingOperation.h"
#include "gui/viewmodel/Operations/OperationPageSupport.h"

Q_LOGGING_CATEGORY(lcFieldRampingOperationViewModel, "ZNRGUI.ViewModel.CFieldRampingOperationViewModel")

CFieldRampingOperationViewModel::CFieldRampingOperationViewModel(CFieldRampingOperation* pOperation,
                                                                 QQmlContext* pRootContext, QObject* pParent)
    : COperationViewModel(pRootContext, pParent), m_pOperation(pOperation)
{
    m_name = QStringLiteral("FieldRampingOperation");
    connect(m_pOperation->getInstrument(), &CInstrument::newPAinformation, this,
            &CFieldRampingOperationViewModel::onNewPAInfo);
    connect(m_pOperation, &CFieldRampingOperation::remoteStart, this, &CFieldRampingOperationViewModel::start);
    selectStoredProbe();
}

void CFieldRampingOperationViewModel::setSelectedProbeIndex(int index)
{
    if (m_selectedProbeIndex == index)
        return;
    m_selectedProbeIndex = index;
    emit SelectedProbeIndexChanged();
}

QList<QObject*> CFieldRampingOperationViewModel::ProbeProperties() const
{
    return OperationPage::probePropertiesList(m_pOperation->getInstrument());
}

void CFieldRampingOperationViewModel::selectStoredProbe()
{
    const int index = OperationPage::storedProbeIndex(m_pOperation->getInstrument());
    // Without an instrument or a matching probe the index is -1, and the selection stays as it
    // was.
    if (index >= 0)
        setSelectedProbeIndex(index);
}

void CFieldRampingOperationViewModel::loadLimits()
{
    // The limits can depend on the selected probe, so the selection must be settled before this
    // call. The final true also passes the instrument's gyro ratio to the operation.
    OperationPage::loadProbeAndRangeLimits(*m_pOperation, *m_pOperation->getProbeParameters(),
                                            *m_pOperation->getRangeParameters(), m_selectedProbeIndex, true);
}

void CFieldRampingOperationViewModel::loadParameters()
{
    m_pOperation->getTargetParameters()->loadParameters();
    loadLimits();
}

void CFieldRampingOperationViewModel::saveParameters()
{
    m_pOperation->getTargetParameters()->saveParameters();
    m_pOperation->getProbeParameters()->saveParameters();
    m_pOperation->getRangeParameters()->saveParameters();
    OperationPage::saveUserSettings();
}

void CFieldRampingOperationViewModel::onNewPAInfo()
{
    // Without this reset, a stored probe at the same place would go unannounced: from 2 to 2 the
    // setter returns early, while 2, -1, 2 signals twice. It also leaves no old index behind when
    // the new array lacks the stored probe.
    setSelectedProbeIndex(-1);
    emit ProbePropertiesChanged();
    selectStoredProbe();
    loadLimits();
    emit paInfoChanged();
}

void CFieldRampingOperationViewModel::start()
{
    if (!m_pOperation->getSessionInProgress())
        saveParameters();
    if (!m_pOperation->getMeasurementInProgress())
        m_pOperation->start();
}

void CFieldRampingOperationViewModel::stop()
{
    // start() saves nothing within a session, so a target changed during one is stored here before
    // the run ends.
    m_pOperation->getTargetParameters()->saveParameters();
    OperationPage::saveUserSettings();
    m_pOperation->stop();
}
