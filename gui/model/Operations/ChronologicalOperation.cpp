/*
 * Runs measurements over time for two operations that differ only in name and log category.
 * start() opens a session with an emptied dataset and a new recovery copy, or continues the open
 * session with its next measurement. Each result comes back through onNewMeasResults(), which
 * drops it or numbers, dates and appends it to m_dataset, and which ends the run once the stop
 * condition holds. Loading a file replaces the content of that same dataset, so listeners see
 * measured and loaded data through the same signals.
 */
#include "gui/model/Operations/ChronologicalOperation.h"

#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Preferences/UserPreferences.h"
#include "gui/model/RecordFiles/RecordFileSteps.h"
#include "gui/model/RecordFiles/RecoveryCopy.h"
#include "gui/model/RecordFiles/ResultsDeserializer.h"
#include "gui/model/RecordFiles/ResultsSerializer.h"
#include "gui/model/Results/Measurement.h"

#include <QDateTime>
#include <QFileInfo>

Q_LOGGING_CATEGORY(lcAdvanced, "ZNRGUI.Model.Operations.CAdvancedOperation")
Q_LOGGING_CATEGORY(lcDrift, "ZNRGUI.Model.Operations.CDriftOperation")

namespace
{
// A file of fewer measurements than this was most likely measured step by
// step.
constexpr int kStepByStepLoadLimit = 50;
} // namespace

// pInstrument must not be null: the initialisers already read its properties.
CChronologicalOperation::CChronologicalOperation(CInstrument* pInstrument, const QLoggingCategory& rCategory,
                                                 QObject* pParent)
    : COperation(pInstrument, pParent), m_category(rCategory),
      m_rangeParameters(pInstrument->getInstrumentProperties()->getInstrumentType(), true),
      m_dataset(OperationSupport::instrumentType(pInstrument))
{
    qCDebug(m_category) << "CChronologicalOperation()";
}

CChronologicalOperation::~CChronologicalOperation()
{
    // The measurements are the operation's, also when it goes without
    // being retired by the manager.
    m_dataset.clear();
    qCDebug(m_category) << "~CChronologicalOperation()";
}

// start() hands these parameters to the dataset only when it opens a session, but reads them for
// the instrument command on each call.
void CChronologicalOperation::setRangeParameters(CRangeParameters* pParameters)
{
    m_rangeParameters.copyFrom(*pParameters);
    emit RangeParametersChanged();
}

void CChronologicalOperation::setDurationParameters(CDurationParameters* pParameters)
{
    m_durationParameters.copyFrom(*pParameters);
    emit DurationParametersChanged();
}

void CChronologicalOperation::setProbeParameters(CProbeParameters* pParameters)
{
    m_probeParameters.copyFrom(*pParameters);
    emit ProbeParametersChanged();
}

void CChronologicalOperation::setDriftParameters(CDriftParameters* pParameters)
{
    m_driftParameters.copyFrom(*pParameters);
    emit DriftParametersChanged();
}

void CChronologicalOperation::setComment(CComment* pComment)
{
    m_comment.copyFrom(*pComment);
    emit CommentChanged();
}

void CChronologicalOperation::setDataset(CDataset* pDataset)
{
    m_dataset.copyFrom(*pDataset);
    emit DatasetChanged(&m_dataset);
}

// Empty before the first start() and again once the copy was removed or let go.
QString CChronologicalOperation::recoveryFilePath() const
{
    return m_pRecovery ? m_pRecovery->path() : QString();
}

void CChronologicalOperation::attach()
{
    OperationSupport::attachToInstrument(this, m_connections, &CChronologicalOperation::onNewMeasResults);
}

void CChronologicalOperation::detach()
{
    OperationSupport::detachFromInstrument(this, m_connections);
    // Detaching discards the copy, so keepRecoveryCopy() has to come first when the file is to
    // stay.
    removeRecoveryCopy();
}

// Lets go of the copy without calling remove() on it; later results are no longer added to it.
void CChronologicalOperation::keepRecoveryCopy()
{
    m_pRecovery.reset();
}

void CChronologicalOperation::clearResults()
{
    m_dataset.clear();
}

void CChronologicalOperation::removeRecoveryCopy()
{
    if (!m_pRecovery)
        return;
    m_pRecovery->remove();
    m_pRecovery.reset();
}

void CChronologicalOperation::start()
{
    CInstrument* pInstrument = getInstrument();
    // With a session still open this is the next step of the same run: the dataset, the numbering
    // and the recovery copy carry on.
    if (!getSessionInProgress())
    {
        removeRecoveryCopy();
        const CUserPreferences& rPreferences = OperationSupport::userPreferences();
        m_pRecovery = std::make_unique<CRecoveryCopy>(
            CRecoveryCopy::pathFor(rPreferences.getRecoveryPath(), getName(), QDateTime::currentDateTime()));
        m_unsavedResults = false;
        setMeasNumber(0);
        m_dataset.clear();
        emit datasetUnloaded();
        m_dataset.setScenario(getName());
        m_dataset.setFieldUnit(rPreferences.getFieldUnit());
        m_dataset.setRangeParameters(&m_rangeParameters);
        m_dataset.setDurationParameters(&m_durationParameters);
        m_dataset.setProbeParameters(&m_probeParameters);
        m_dataset.setDriftParameters(&m_driftParameters);
        m_dataset.setInstrumentProperties(pInstrument->getInstrumentProperties());
        setOperationProbesCount(pInstrument->getInstrumentProperties()->getProbesCount());
        setOperationGyroRatio(pInstrument->getInstrumentProperties()->getGyroRatio());
    }
    // Taken at each start, stop and save, so text edited during a session still reaches the
    // dataset.
    m_dataset.setComment(m_comment.getText());
    setProgressPercent(0);
    setSessionInProgress(true);
    // Set before the command goes out, because onNewMeasResults() drops whatever arrives while no
    // measurement is in progress.
    setMeasurementInProgress(true);
    const bool continuous = !m_durationParameters.getStepByStepMode();
    // The catalog takes the averaging as 16 bits and the probe number below as 8 bits; a larger
    // value would wrap, 65536 to 0 and 256 to 0.
    const auto averaging = static_cast<std::uint16_t>(m_rangeParameters.getAveraging());
    if (m_probeParameters.getUseProbeArray())
    {
        pInstrument->measureProbeArray(continuous, m_rangeParameters.getFmin(), m_rangeParameters.getFmax(),
                                       averaging);
        qCInfo(m_category) << "Start measurement on all probes.";
    }
    else
    {
        pInstrument->measureSingleProbe(continuous,
                                        static_cast<std::uint8_t>(m_probeParameters.getSelectedProbeNumber()),
                                        m_rangeParameters.getFmin(), m_rangeParameters.getFmax(), averaging);
        qCInfo(m_category) << "Start measurement on selected probe.";
    }
}

void CChronologicalOperation::stop()
{
    m_dataset.setComment(m_comment.getText());
    COperation::stop();
}

void CChronologicalOperation::finish()
{
    stop();
    emit operationFinished();
}

// Owns the measurement from here on: each path either releases it or appends it to the dataset.
void CChronologicalOperation::onNewMeasResults(CMeasurement* pMeasurement)
{
    if (!getMeasurementInProgress())
    {
        OperationSupport::release(pMeasurement);
        return;
    }
    m_unsavedResults = true;
    // A measurement the run does not take ends its handling here.
    if (m_durationParameters.isStopConditionReached(m_dataset))
    {
        // The condition held before this measurement was added, so the run ends with the dataset
        // as it is.
        OperationSupport::release(pMeasurement);
        finish();
        return;
    }
    if (!m_durationParameters.isMinimalPeriodElapsed(m_dataset, *pMeasurement))
    {
        // Dropped before it gets a number, so the numbers in the dataset stay consecutive.
        OperationSupport::release(pMeasurement);
        return;
    }

    setMeasNumber(getMeasNumber() + 1);
    pMeasurement->setIndex(getMeasNumber());
    if (getMeasNumber() == 1)
    {
        // Ties the computer's clock to the measurement's own time stamp; the later dates are
        // counted from this pair.
        m_dataset.setFirstMeasDateTime(QDateTime::currentDateTime());
        m_dataset.setFirstMeasTimeStamp(pMeasurement->getTimestamp());
        pMeasurement->setDateTime(m_dataset.getFirstMeasDateTime());
        qCDebug(m_category).noquote() << "First measurement at date & time : "
                                      << pMeasurement->dateTime().toString();
        m_dataset.setMeasProbesCount(pMeasurement->probeResults().size());
    }
    else
    {
        const quint64 first = m_dataset.getFirstMeasTimeStamp();
        const quint64 timestamp = pMeasurement->getTimestamp();
        // The stamps are unsigned, so an earlier one would wrap to a huge difference. With a first
        // stamp of 5000, a stamp of 7500 gives a date 2500 ms after the first, and 4000 gives the
        // first date itself.
        const qint64 offset = timestamp > first ? static_cast<qint64>(timestamp - first) : 0;
        pMeasurement->setDateTime(m_dataset.getFirstMeasDateTime().addMSecs(offset));
        qCDebug(m_category).noquote() << "New measurement at date & time : " << pMeasurement->dateTime().toString();
    }
    pMeasurement->updateResultFlags(m_dataset.rangeParameters().getAveraging());
    m_dataset.getMeasurements()->append(pMeasurement);
    // With 10 samples the first nine measurements get no slope and the tenth is the first to ask
    // for one.
    const int samples = m_driftParameters.getSlopeCalculationSamples();
    // Fewer than two samples give no slope; asking would only warn.
    if (samples >= 2 && getMeasNumber() >= samples)
        m_dataset.calculateSlope(samples, getMeasNumber());
    // The first measurement announces the whole dataset, the counterpart of datasetUnloaded in
    // start(); later ones are announced singly.
    if (getMeasNumber() == 1)
        emit datasetLoaded();
    else
        emit newMeasResults(pMeasurement);

    // Asked again now that the new measurement counts, so the run ends with the measurement that
    // meets the condition instead of waiting for another result.
    if (m_durationParameters.isStopConditionReached(m_dataset))
        finish();
    // A step ends only the measurement; the session stays open for the next start().
    if (m_durationParameters.getStepByStepMode() && getMeasurementInProgress())
        setMeasurementInProgress(false);
    // Comes after the slope calculation, so that the copy is given the finished measurement.
    if (m_pRecovery)
        m_pRecovery->addMeasurement(m_dataset, *pMeasurement);
}

void CChronologicalOperation::changeSlope()
{
    const int samples = m_driftParameters.getSlopeCalculationSamples();
    if (getSessionInProgress() || samples < 2)
        return;
    m_dataset.setDriftParameters(&m_driftParameters);
    // With 10 samples these two calls pass 9 and 10: nine measurements come before the first full
    // set, and the tenth is the first that can have a slope.
    m_dataset.resetSlopes(false, samples - 1);
    m_dataset.calculateSlope(samples, samples);
    qCInfo(m_category).noquote()
        << QStringLiteral("Drift parameter change. Compute slope with %1 samples").arg(samples);
    emit datasetLoaded();
}

// During a measurement levels 0 and 1 count; between two steps only level 0 does. A level 1 error
// in that pause changes nothing, while level 0 closes the session.
void CChronologicalOperation::onNewError(KSV::CInstrumentCatalog::sError error)
{
    const bool serious = error.level == 0 || error.level == 1;
    if (serious && getMeasurementInProgress())
    {
        if (m_durationParameters.getStepByStepMode())
        {
            // The run stays open; the user starts the next measurement.
            getInstrument()->stop();
            setMeasurementInProgress(false);
        }
        else
        {
            // Not finish(): a run broken off by an error does not emit operationFinished.
            stop();
        }
    }
    else if (error.level == 0 && getSessionInProgress())
    {
        stop();
    }
}

bool CChronologicalOperation::saveToFile(QString path)
{
    CXmlResultsSerializer serializer;
    m_dataset.setComment(m_comment.getText());
    // The two results are separate: the unsaved mark depends on the record alone, while the caller
    // gets the overall outcome.
    const RecordFiles::sSaveResult result = RecordFiles::saveDataset(m_dataset, path, serializer, m_category);
    if (result.recordSaved)
        m_unsavedResults = false;
    return result.ok;
}

bool CChronologicalOperation::loadFromFile(QString path)
{
    CXmlResultsDeserializer deserializer;
    // Read into a separate dataset first, so a failed load leaves the current results and their
    // unsaved mark untouched. Either operation passes both names, its own and the other's.
    std::unique_ptr<CDataset> pLoaded =
        RecordFiles::loadDataset(path, deserializer, OperationSupport::instrumentType(getInstrument()),
                                 {QStringLiteral("Drift"), QStringLiteral("Advanced")}, m_category);
    if (!pLoaded)
        return false;
    m_unsavedResults = false;
    setMeasNumber(0);
    m_dataset.clear();
    emit datasetUnloaded();
    m_dataset.copyFrom(*pLoaded);
    // Listeners get the operation's own dataset, since pLoaded is gone when this method returns.
    emit DatasetChanged(&m_dataset);
    const int count = m_dataset.getMeasurements()->size();
    setMeasNumber(count);
    // 49 measurements load as step by step, 50 as continuous. This changes the dataset's
    // parameters, not those the next start() uses.
    m_dataset.getDurationParameters()->setStepByStepMode(count < kStepByStepLoadLimit);
    // Taken from the instrument stored in the file, not from the connected one.
    setOperationProbesCount(m_dataset.getInstrumentProperties()->getProbesCount());
    setOperationGyroRatio(m_dataset.getInstrumentProperties()->getGyroRatio());
    emit datasetLoaded();
    qCInfo(m_category).noquote() << QStringLiteral("Loading data from file: %1").arg(QFileInfo(path).fileName());
    return true;
}

void CChronologicalOperation::onRemoteTrigerred()
{
    // Ignored while a measurement runs, but accepted between two steps; starting is left to the
    // receiver of the signal.
    if (!getMeasurementInProgress())
        emit remoteStart();
}

void CChronologicalOperation::onNewInstrumentInformation()
{
    OperationSupport::followInstrumentType(*this, m_rangeParameters);
}

CAdvancedOperation::CAdvancedOperation(CInstrument* pInstrument, QObject* pParent)
    : CChronologicalOperation(pInstrument, lcAdvanced(), pParent)
{
    // More than a label: start() writes it into the dataset as its scenario and builds the
    // recovery path from it.
    setName(QStringLiteral("Advanced"));
    qCDebug(lcAdvanced) << "CAdvancedOperation()";
}

CAdvancedOperation::~CAdvancedOperation()
{
    qCDebug(lcAdvanced) << "~CAdvancedOperation()";
}

CDriftOperation::CDriftOperation(CInstrument* pInstrument, QObject* pParent)
    : CChronologicalOperation(pInstrument, lcDrift(), pParent)
{
    // Keep the same text as in the list in loadFromFile().
    setName(QStringLiteral("Drift"));
    qCDebug(lcDrift) << "CDriftOperation()";
}

CDriftOperation::~CDriftOperation()
{
    qCDebug(lcDrift) << "~CDriftOperation()";
}
