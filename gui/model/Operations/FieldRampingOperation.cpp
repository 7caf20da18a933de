/*
 * Runs a measurement on the whole probe array or on one selected probe and reduces each result to
 * a single frequency. The start method raises the progress flags, resets the frequency and asks
 * the instrument to measure; results come back through onNewMeasResults, which updates the
 * frequency and gives the measurement up. Calling attach connects that slot, so it has to come
 * before results can arrive.
 */
#include "gui/model/Operations/FieldRampingOperation.h"

#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Results/Measurement.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFieldRamping, "ZNRGUI.Model.Operations.CFieldRampingOperation")

CFieldRampingOperation::CFieldRampingOperation(CInstrument* pInstrument, QObject* pParent)
    : COperation(pInstrument, pParent),
      m_rangeParameters(pInstrument->getInstrumentProperties()->getInstrumentType(), true)
{
    setName(QStringLiteral("FieldRamping"));
    qCDebug(lcFieldRamping) << "CFieldRampingOperation()";
}

CFieldRampingOperation::~CFieldRampingOperation()
{
    qCDebug(lcFieldRamping) << "~CFieldRampingOperation()";
}

void CFieldRampingOperation::attach()
{
    OperationSupport::attachToInstrument(this, m_connections, &CFieldRampingOperation::onNewMeasResults);
}

void CFieldRampingOperation::detach()
{
    OperationSupport::detachFromInstrument(this, m_connections);
}

void CFieldRampingOperation::start()
{
    setSessionInProgress(true);
    // Raised before the instrument is asked, because onNewMeasResults ignores the content of
    // results while it is down.
    setMeasurementInProgress(true);
    setProgressPercent(0);
    setMainFrequency(qQNaN(), true);
    // The casts narrow, so averaging must fit 0 to 65535 and the probe number 0 to 255.
    const auto averaging = static_cast<std::uint16_t>(m_rangeParameters.getAveraging());
    if (m_probeParameters.getUseProbeArray())
    {
        getInstrument()->measureProbeArray(true, m_rangeParameters.getFmin(), m_rangeParameters.getFmax(), averaging);
        qCInfo(lcFieldRamping) << "Start measurement on all probes.";
    }
    else
    {
        getInstrument()->measureSingleProbe(true, static_cast<std::uint8_t>(m_probeParameters.getSelectedProbeNumber()),
                                            m_rangeParameters.getFmin(), m_rangeParameters.getFmax(), averaging);
        qCInfo(lcFieldRamping) << "Start measurement on selected probe.";
    }
}

void CFieldRampingOperation::onNewMeasResults(CMeasurement* pMeasurement)
{
    if (getMeasurementInProgress())
    {
        const QVector<CProbeResult*>& rResults = pMeasurement->probeResults();
        if (m_probeParameters.getUseProbeArray())
            setMainFrequency(pMeasurement->meanFrequency(), false);
        else
            setMainFrequency(rResults.isEmpty() ? qQNaN() : rResults.first()->getFrequency(), false);
    }
    // Reached on both paths, so a late result is released too. It stays last because rResults may
    // refer into the measurement.
    OperationSupport::release(pMeasurement);
}

void CFieldRampingOperation::onRemoteTrigerred()
{
    // A trigger during a run is dropped; otherwise starting is left to the receiver of
    // remoteStart.
    if (!getMeasurementInProgress())
        emit remoteStart();
}

void CFieldRampingOperation::onNewInstrumentInformation()
{
    OperationSupport::followInstrumentType(*this, m_rangeParameters);
}

void CFieldRampingOperation::setMainFrequency(double value, bool always)
{
    // NaN never equals NaN, so NaN is announced each time, while 5.0 after 5.0 is not unless
    // always is set.
    if (value == m_mainFrequency && !always)
        return;
    // Stored before the signal, so a receiver calling the getter reads the new value.
    m_mainFrequency = value;
    emit MainFrequencyChanged(value);
}
