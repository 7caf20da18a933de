/*
 * Collects a continuous series of array measurements into a dataset. start() opens or continues a
 * session and sends the command; each result accepted by onNewMeasResults is numbered, stored and
 * then announced. The dataset owns what it stores, and results outside a measurement are released.
 */
#include "gui/model/Operations/PositioningOperation.h"

#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Results/Measurement.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPositioning, "ZNRGUI.Model.Operations.CPositioningOperation")

using OperationSupport::instrumentType;

CPositioningOperation::CPositioningOperation(CInstrument* pInstrument, QObject* pParent)
    : COperation(pInstrument, pParent),
      m_rangeParameters(pInstrument->getInstrumentProperties()->getInstrumentType(), true),
      m_dataset(instrumentType(pInstrument))
{
    setName(QStringLiteral("Positioning"));
    qCDebug(lcPositioning) << "CPositioningOperation()";
}

CPositioningOperation::~CPositioningOperation()
{
    // The measurements are the operation's, also when it goes without
    // being retired by the manager.
    m_dataset.clear();
    qCDebug(lcPositioning) << "~CPositioningOperation()";
}

void CPositioningOperation::attach()
{
    OperationSupport::attachToInstrument(this, m_connections, &CPositioningOperation::onNewMeasResults);
}

void CPositioningOperation::detach()
{
    OperationSupport::detachFromInstrument(this, m_connections);
}

void CPositioningOperation::clearResults()
{
    m_dataset.clear();
}

void CPositioningOperation::start()
{
    CInstrument* pInstrument = getInstrument();
    CInstrumentProperties* pProperties = pInstrument->getInstrumentProperties();
    // A session still open means the run continues, so after 40 measurements the next one gets
    // index 41. The base status handler ends a measurement without closing the session, whereas
    // stop() closes it and the next start begins again from 1.
    if (!getSessionInProgress())
    {
        OperationSupport::deleteMeasurements(m_dataset);
        setMeasNumber(0);
        m_dataset.setInstrumentProperties(pProperties);
        setOperationProbesCount(pProperties->getProbesCount());
        setOperationGyroRatio(pProperties->getGyroRatio());
    }
    setProgressPercent(0);
    setSessionInProgress(true);
    setMeasurementInProgress(true);
    pInstrument->measureProbeArray(true, m_rangeParameters.getFmin(), m_rangeParameters.getFmax(),
                                   static_cast<std::uint16_t>(m_rangeParameters.getAveraging()));
    qCInfo(lcPositioning) << "Start measurement.";
}

void CPositioningOperation::onNewMeasResults(CMeasurement* pMeasurement)
{
    // Results may still come in after a stop; nobody else would delete them.
    if (!getMeasurementInProgress())
    {
        OperationSupport::release(pMeasurement);
        return;
    }
    setMeasNumber(getMeasNumber() + 1);
    // Indices start at 1, as the counter is raised first.
    pMeasurement->setIndex(getMeasNumber());
    m_dataset.getMeasurements()->append(pMeasurement);
    // Signalled for the first measurement of a run only; later ones are announced by
    // newMeasResults alone.
    if (getMeasNumber() == 1)
        emit datasetChanged();
    // Emitted after the append, so receivers find the measurement already in the dataset.
    emit newMeasResults(pMeasurement);
}

void CPositioningOperation::onRemoteTrigerred()
{
    if (!getMeasurementInProgress())
        emit remoteStart();
}

void CPositioningOperation::onNewInstrumentInformation()
{
    OperationSupport::followInstrumentType(*this, m_rangeParameters);
}
