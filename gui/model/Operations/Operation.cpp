/*
 * Supplies the default life cycle that operations inherit or override. Instrument errors and
 * status arrive through connections made at construction, and they drive the progress, readiness
 * and in-progress flags.
 */
#include "gui/model/Operations/Operation.h"

#include "gui/model/Instrument/Instrument.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcOperation, "ZNRGUI.COperation")

COperation::COperation(CInstrument* pInstrument, QObject* pParent) : QObject(pParent), m_pInstrument(pInstrument)
{
    const CInstrumentProperties* pProperties = pInstrument->getInstrumentProperties();
    m_OperationProbesCount = pProperties->getProbesCount();
    m_OperationGyroRatio = pProperties->getGyroRatio();
    // These last beyond detach(). The slots are virtual, so an override in a derived class
    // receives the signal.
    connect(pInstrument, &CInstrument::newError, this, &COperation::onNewError);
    connect(pInstrument, &CInstrument::newInstrumentStatus, this, &COperation::onNewInstrumentStatus);
}

void COperation::setInstrState(eInstrumentState state)
{
    if (m_InstrState == state)
        return;
    m_InstrState = state;
    emit InstrStateChanged();
}

void COperation::stop()
{
    m_pInstrument->stop();
    setMeasurementInProgress(false);
    setSessionInProgress(false);
    qCInfo(lcOperation) << "Stop current operation.";
}

void COperation::onNewError(KSV::CInstrumentCatalog::sError error)
{
    // Errors that arrive while idle leave the instrument alone.
    if ((error.level == 0 || error.level == 1) && m_MeasurementInProgress)
        stop();
}

void COperation::onNewInstrumentStatus(KSV::CInstrumentCatalog::sInstrumentStatus status)
{
    using eState = eInstrumentState;
    setProgressPercent(status.searchProgress);
    setReadyToOperate(status.state == eState::kReady);
    // Only leaving the measuring state counts, so a ready status received before the measurement
    // begins does not end it. m_InstrState must therefore be updated last. The session stays open.
    if (m_MeasurementInProgress && status.state != eState::kMeasuring && m_InstrState == eState::kMeasuring)
        setMeasurementInProgress(false);
    setInstrState(status.state);
}
