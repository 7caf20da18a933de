/*
 * Maps a field position by position: each start measures the probe array once, and the answer is
 * stored under the current position. The first start of a session prepares the dataset, and the
 * first result fills it with one placeholder per position. onNewMeasResults checks and dates each
 * result, then placeMeasurement puts it in the dataset, checks it for warnings and moves to the
 * next position. On a ZNR8181 one measurement feeds two positions, the current one and the one
 * half a turn away. The tables of measured probes, measured positions and warnings run parallel to
 * the dataset's measurements and must be rebuilt whenever the number of positions changes.
 */
#include "gui/model/Operations/FieldMappingOperation.h"

#include "gui/app/ModalDialogs.h"
#include "gui/app/Unit.h"
#include "gui/app/Utils.h"
#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Preferences/UserPreferences.h"
#include "gui/model/RecordFiles/RecordFileSteps.h"
#include "gui/model/RecordFiles/ResultsDeserializer.h"
#include "gui/model/RecordFiles/ResultsSerializer.h"
#include "gui/model/Results/Measurement.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cmath>
#include <memory>

Q_LOGGING_CATEGORY(lcFieldMapping, "ZNRGUI.Model.Operations.CFieldMappingOperation")

namespace
{
using eProbeArrayType = KSV::CInstrumentCatalog::eProbeArrayType;

// Dates a measurement by its distance in milliseconds from the first one. With first = 5000 and
// timestamp = 6500 the result is rFirst plus 1500 ms.
QDateTime offsetDateTime(const QDateTime& rFirst, quint64 first, quint64 timestamp)
{
    // Both values are unsigned, so a timestamp below the first would wrap to a huge number; it
    // gives the first date instead.
    return rFirst.addMSecs(timestamp > first ? static_cast<qint64>(timestamp - first) : 0);
}

// A result that carries just its probe number and holds the slot until a measured value replaces
// it. The caller owns it.
CProbeResult* placeholder(int probeNumber)
{
    auto* pResult = new CProbeResult;
    pResult->setProbeNumber(probeNumber);
    return pResult;
}

// Two measurements cannot share one result, as replaceResult and removeResult free the results
// they drop. The mirror position therefore gets its own copy.
CProbeResult* copyOf(const CProbeResult& rResult)
{
    auto* pCopy = new CProbeResult;
    pCopy->setProbeNumber(rResult.getProbeNumber());
    pCopy->setFrequency(rResult.getFrequency());
    pCopy->setStdDev(rResult.getStdDev());
    pCopy->setNbValidAcquisitions(rResult.getNbValidAcquisitions());
    pCopy->setSlope(rResult.getSlope());
    return pCopy;
}

// Removes and frees the result at an index when the measurement keeps at
// least one other; false otherwise.
bool removeResult(CMeasurement& rMeasurement, int index)
{
    QVector<CProbeResult*>& rResults = *rMeasurement.getProbeResults();
    // The last result is never removed, so a measurement that had results keeps at least one. An
    // index of -1, as indexOfProbe returns for a missing probe, is refused too.
    if (rResults.size() <= 1 || index < 0 || index >= rResults.size())
        return false;
    delete rResults.takeAt(index);
    return true;
}

// Turns a probe number into its place in the measurement's results, which need not follow the
// numbering. Gives the first match, or -1 when the probe is absent.
int indexOfProbe(const CMeasurement& rMeasurement, int probeNumber)
{
    const QVector<CProbeResult*>& rResults = rMeasurement.probeResults();
    for (int i = 0; i < rResults.size(); ++i)
        if (rResults[i]->getProbeNumber() == probeNumber)
            return i;
    return -1;
}
} // namespace

CFieldMappingOperation::CFieldMappingOperation(CInstrument* pInstrument, QObject* pParent)
    : COperation(pInstrument, pParent),
      m_rangeParameters(pInstrument->getInstrumentProperties()->getInstrumentType(), true),
      m_referenceParameters(pInstrument->getInstrumentProperties()->getInstrumentType()),
      m_dataset(OperationSupport::instrumentType(pInstrument)),
      m_isZNR8181(pInstrument->getInstrumentProperties()->getPAType() == eProbeArrayType::kZNR8181)
{
    setName(QStringLiteral("Mapping"));
    // These two connections are made here and not in attach, so a change of the positions is
    // followed even while the operation is detached.
    connect(&m_positionsParameters, &CPositionsParameters::PositionsCountChanged, this,
            &CFieldMappingOperation::onPositionsCountChanged);
    connect(&m_positionsParameters, &CPositionsParameters::RepeatFirstPositionChanged, this,
            &CFieldMappingOperation::onRepeatFirstPositionChanged);
    qCDebug(lcFieldMapping) << "CFieldMappingOperation()";
}

CFieldMappingOperation::~CFieldMappingOperation()
{
    // The measurements are the operation's, also when it goes without
    // being retired by the manager.
    m_dataset.clear();
    qCDebug(lcFieldMapping) << "~CFieldMappingOperation()";
}

// Like the setters below, copies the values into the operation's own object and does not keep the
// pointer. The signal goes out even when nothing has changed.
void CFieldMappingOperation::setRangeParameters(CRangeParameters* pParameters)
{
    m_rangeParameters.copyFrom(*pParameters);
    emit RangeParametersChanged();
}

void CFieldMappingOperation::setPositionsParameters(CPositionsParameters* pParameters)
{
    m_positionsParameters.copyFrom(*pParameters);
    emit PositionsParametersChanged();
}

void CFieldMappingOperation::setComment(CComment* pComment)
{
    m_comment.copyFrom(*pComment);
    emit CommentChanged();
}

void CFieldMappingOperation::setDataset(CDataset* pDataset)
{
    m_dataset.copyFrom(*pDataset);
    emit DatasetChanged(&m_dataset);
}

// Positions count from 0 here, while a measurement's own index counts from 1. An index outside 0
// to total - 1 is ignored, so with no positions every index is.
void CFieldMappingOperation::setCurrentIndexPosition(int index)
{
    if (index == m_currentIndexPosition || index < 0 || index >= m_totalPositionsCount)
        return;
    m_currentIndexPosition = index;
    emit CurrentIndexPositionChanged();
}

void CFieldMappingOperation::setIsProbeMeasured(const QVariantList& rList)
{
    if (rList == m_isProbeMeasured)
        return;
    m_isProbeMeasured = rList;
    emit IsProbeMeasuredChanged(m_isProbeMeasured);
}

void CFieldMappingOperation::setIsZNR8181(bool value)
{
    if (m_isZNR8181 == value)
        return;
    m_isZNR8181 = value;
    emit isZNR8181Changed();
}

// Position tables ------------------------------------------------------------

void CFieldMappingOperation::rebuildTables(int positions, int probes)
{
    // The three tables share the zero-based position as index and are emptied and refilled
    // together. Every earlier mark is lost.
    m_isPositionMeasured.clear();
    m_isProbeMeasured.clear();
    m_hasWarningResults.clear();
    QVariantList probesRow;
    for (int i = 0; i < probes; ++i)
        probesRow.append(false);
    for (int k = 0; k < positions; ++k)
    {
        m_isPositionMeasured.append(false);
        // The row is wrapped in a QVariant so that it goes in as one nested entry; appending the
        // bare list would add its elements one by one to the outer table.
        m_isProbeMeasured.append(QVariant(probesRow));
        m_hasWarningResults.append(false);
    }
    // The signals go out once all three tables have the same length, so a listener does not meet
    // them half filled.
    emitTables();
}

void CFieldMappingOperation::emitTables()
{
    emit IsProbeMeasuredChanged(m_isProbeMeasured);
    emit IsPositionMeasuredChanged(m_isPositionMeasured);
    emit HasWarningResultsChanged(m_hasWarningResults);
}

// Grows the table and the row as needed before setting the mark. Marking probe index 2 in an empty
// row gives false, false, true.
void CFieldMappingOperation::markProbeMeasured(int position, int iProbe)
{
    if (position < 0 || iProbe < 0)
        return;
    while (m_isProbeMeasured.size() <= position)
        m_isProbeMeasured.append(QVariant(QVariantList()));
    // toList() returns a copy, so the changed row has to be written back to the table below.
    QVariantList row = m_isProbeMeasured[position].toList();
    while (row.size() <= iProbe)
        row.append(false);
    row[iProbe] = true;
    m_isProbeMeasured[position] = row;
    emit IsProbeMeasuredChanged(m_isProbeMeasured);
}

// Out of range means not measured, so callers can pass a position or probe index without checking
// it first.
bool CFieldMappingOperation::isProbeMeasured(int position, int iProbe) const
{
    if (position < 0 || position >= m_isProbeMeasured.size())
        return false;
    const QVariantList row = m_isProbeMeasured[position].toList();
    return iProbe >= 0 && iProbe < row.size() && row[iProbe].toBool();
}

// One marked probe is enough. On a ZNR8181 a position may therefore count while only its odd or
// only its even probes have values.
bool CFieldMappingOperation::positionCounts(int position) const
{
    if (position < 0 || position >= m_isProbeMeasured.size())
        return false;
    for (const QVariant& rEntry : m_isProbeMeasured[position].toList())
        if (rEntry.toBool())
            return true;
    return false;
}

void CFieldMappingOperation::setTotalPositionsCount(int total, int probesCount)
{
    // The tables are rebuilt at the end even when the total stays the same, so a call with an
    // unchanged total still clears all marks.
    if (m_totalPositionsCount != total)
    {
        m_totalPositionsCount = total;
        emit TotalPositionsCountChanged();
    }
    if (m_currentIndexPosition != 0)
    {
        // Assigned directly because setCurrentIndexPosition refuses 0 when the total is 0.
        m_currentIndexPosition = 0;
        emit CurrentIndexPositionChanged();
    }
    rebuildTables(total, probesCount);
}

void CFieldMappingOperation::computeTotalPositions(int probesCount)
{
    // Half a turn fills the first position's mirror: no repeat on a ZNR8181.
    if (m_isZNR8181)
        m_positionsParameters.setRepeatFirstPosition(false);
    // A negative count is taken as 0. With 36 positions and the first one repeated the total is
    // 37.
    const int total = std::max(0, m_positionsParameters.getPositionsCount()) +
                      (m_positionsParameters.getRepeatFirstPosition() ? 1 : 0);
    setTotalPositionsCount(total, probesCount);
}

void CFieldMappingOperation::deleteMeasurements()
{
    // Drops the stored measurements together with what depends on them: the unsaved mark, and the
    // wide range probe's index, which was found in the first measurement of the series.
    OperationSupport::deleteMeasurements(m_dataset);
    m_unsavedResults = false;
    setWrProbeMeasIdx(-1);
    emit datasetUnloaded();
}

// Operation ------------------------------------------------------------------

void CFieldMappingOperation::attach()
{
    CInstrument* pInstrument = getInstrument();
    // Connections made while attached are kept in m_connections, the same object that detach hands
    // over to undo them.
    OperationSupport::attachToInstrument(this, m_connections, &CFieldMappingOperation::onNewMeasResults);
    m_connections.add(connect(&m_positionsParameters, &CPositionsParameters::userParametersLoaded, this,
                              &CFieldMappingOperation::onUserParmsPositionLoaded));
    m_connections.add(connect(&m_positionsParameters, &CPositionsParameters::KeepPositionChanged, this,
                              &CFieldMappingOperation::onKeepPositionChanged));
    // A new reference or a switch of the limits changes the verdict on results already stored, so
    // both lead to the same slot.
    m_connections.add(connect(&m_referenceParameters, &CReferenceParameters::referenceParmsChanged, this,
                              &CFieldMappingOperation::onReferenceParmsChanged));
    m_connections.add(connect(&m_referenceParameters, &CReferenceParameters::EnableLimitsChanged, this,
                              &CFieldMappingOperation::onReferenceParmsChanged));
    // The probe count comes first because it sets the width of the rows built next.
    setOperationProbesCount(pInstrument->getInstrumentProperties()->getProbesCount());
    rebuildTables(m_totalPositionsCount, getOperationProbesCount());
}

void CFieldMappingOperation::detach()
{
    OperationSupport::detachFromInstrument(this, m_connections);
}

void CFieldMappingOperation::clearResults()
{
    m_dataset.clear();
}

// Returns the reason why a series cannot start, or an empty string when it can. Changes nothing,
// so it can be called at any time.
QString CFieldMappingOperation::startRefusal() const
{
    // Counts the repeated position just as computeTotalPositions will, leaving it out on a
    // ZNR8181, where that method switches the repeat off.
    const int positions = m_positionsParameters.getPositionsCount() +
                          (m_positionsParameters.getRepeatFirstPosition() && !m_isZNR8181 ? 1 : 0);
    if (positions < 1)
        return QStringLiteral("The series has no position.");
    const double increment = m_positionsParameters.getAngleIncrement();
    // Written as a negated comparison so that NaN is refused as well as 0 and negative values. The
    // increment later divides 180 to find the mirror position.
    if (!(increment > 0.0) || !std::isfinite(increment))
        return QStringLiteral("The angle increment must be above 0.");
    return QString();
}

void CFieldMappingOperation::start()
{
    // A remote start comes past the page's own checks.
    const QString refusal = startRefusal();
    if (!refusal.isEmpty())
    {
        qCWarning(lcFieldMapping).noquote() << "Mapping not started:" << refusal;
        sMessageBox box;
        box.icon = QMessageBox::Warning;
        box.text = tr("Cannot start the measurement");
        box.informativeText = refusal;
        CModalDialogs::showMessageBox(box);
        return;
    }
    CInstrument* pInstrument = getInstrument();
    // Only the first start of a session resets the dataset. Later starts skip this and measure the
    // current position of the series already open.
    if (!getSessionInProgress())
    {
        m_unsavedResults = false;
        m_dataset.clear();
        setWrProbeMeasIdx(-1);
        emit datasetUnloaded();
        m_dataset.setScenario(getName());
        m_dataset.setFieldUnit(OperationSupport::userPreferences().getFieldUnit());
        m_dataset.setRangeParameters(&m_rangeParameters);
        m_dataset.setPositionsParameters(&m_positionsParameters);
        m_dataset.getProbeParameters()->setUseCntrWRProbe(m_probeParameters.getUseCntrWRProbe());
        m_dataset.setInstrumentProperties(pInstrument->getInstrumentProperties());
        // Must precede computeTotalPositions, which receives this count as the row width of the
        // tables.
        setOperationProbesCount(pInstrument->getInstrumentProperties()->getProbesCount());
        setOperationGyroRatio(pInstrument->getInstrumentProperties()->getGyroRatio());
        computeTotalPositions(getOperationProbesCount());
    }
    // Outside the block above, so each start brings the latest comment text into the dataset.
    m_dataset.setComment(m_comment.getText());
    setProgressPercent(0);
    // Both flags are set before the instrument is asked to measure, because onNewMeasResults
    // discards a result that arrives while no measurement is in progress.
    setSessionInProgress(true);
    setMeasurementInProgress(true);
    pInstrument->measureProbeArray(false, m_rangeParameters.getFmin(), m_rangeParameters.getFmax(),
                                   static_cast<std::uint16_t>(m_rangeParameters.getAveraging()));
    qCInfo(lcFieldMapping) << "Start measurement at current position.";
}

// Gives the dataset its full length at the first result. placeMeasurement can then address any
// position by index, including a mirror position that the series has not reached yet.
void CFieldMappingOperation::createPlaceholders(const CMeasurement& rFirst, int count)
{
    // Numbered as the first result's probes, so that the file names the
    // right channels even while position 1 waits for its values.
    QVector<int> numbers;
    const QVector<CProbeResult*>& rResults = rFirst.probeResults();
    // The wide range probe is skipped when it is to be left out; count has already been lowered to
    // match.
    for (int i = 0; i < rResults.size(); ++i)
        if (i != getWrProbeMeasIdx())
            numbers.append(rResults[i]->getProbeNumber());
    const double increment = m_dataset.positionsParameters().getAngleIncrement();
    for (int i = 1; i <= m_totalPositionsCount; ++i)
    {
        auto* pMeasurement = new CMeasurement;
        pMeasurement->setIndex(i);
        // The first position lies at angle 0. With an increment of 10, position 3 gets 20.
        pMeasurement->setAngle((i - 1) * increment);
        for (int j = 0; j < count && j < numbers.size(); ++j)
            pMeasurement->getProbeResults()->append(placeholder(numbers[j]));
        m_dataset.getMeasurements()->append(pMeasurement);
    }
}

// Takes over the measurement: every path either releases it or passes it on to placeMeasurement,
// so the sender must not use it as its own afterwards.
void CFieldMappingOperation::onNewMeasResults(CMeasurement* pMeasurement)
{
    // A result can still arrive after the measurement was stopped; it belongs to no position and
    // is dropped.
    if (!getMeasurementInProgress())
    {
        OperationSupport::release(pMeasurement);
        return;
    }
    m_unsavedResults = true;
    const int resultsCount = pMeasurement->probeResults().size();
    QVector<CMeasurement*>& rStored = *m_dataset.getMeasurements();
    // The series' results all come from one array; a result of another
    // (unplugged and changed mid-series) fits none of the stored ones.
    if (resultsCount == 0 || (!rStored.isEmpty() && resultsCount != m_seriesResultsCount))
    {
        if (resultsCount == 0)
            qCWarning(lcFieldMapping) << "No probe result in measurement";
        else
            qCWarning(lcFieldMapping).noquote()
                << QStringLiteral("Measurement with %1 probe results ignored: the series has %2.")
                       .arg(resultsCount)
                       .arg(m_seriesResultsCount);
        OperationSupport::release(pMeasurement);
        // The session stays open and the current position does not move, so the next start
        // measures the same position again.
        setMeasurementInProgress(false);
        return;
    }

    if (!rStored.isEmpty())
    {
        pMeasurement->setDateTime(offsetDateTime(m_dataset.getFirstMeasDateTime(), m_dataset.getFirstMeasTimeStamp(),
                                                 pMeasurement->getTimestamp()));
    }
    else
    {
        // The first result fixes the pair of clock time and instrument timestamp from which all
        // later dates of the series are computed.
        m_dataset.setFirstMeasDateTime(QDateTime::currentDateTime());
        m_dataset.setFirstMeasTimeStamp(pMeasurement->getTimestamp());
        pMeasurement->setDateTime(m_dataset.getFirstMeasDateTime());
        int count = resultsCount;
        setWrProbeMeasIdx(-1);
        const int wrProbe = m_dataset.getInstrumentProperties()->getWRProbeNumber();
        // The wide range probe is taken apart only when its use was not asked for, the instrument
        // has one, and other probes remain without it.
        if (!m_dataset.probeParameters().getUseCntrWRProbe() && wrProbe > 0 && count > 1)
        {
            setWrProbeMeasIdx(indexOfProbe(*pMeasurement, wrProbe));
            // Lowered only if the probe is really among the results; otherwise the index stays -1
            // and nothing is removed later.
            if (getWrProbeMeasIdx() >= 0)
                --count;
        }
        m_dataset.setMeasProbesCount(count);
        // The count before any removal, because the next measurement is compared with it while
        // still complete. With 33 results, one of them the wide range probe to be left out, this
        // holds 33 and the dataset's probe count 32.
        m_seriesResultsCount = resultsCount;
        createPlaceholders(*pMeasurement, count);
    }

    const double increment = m_dataset.positionsParameters().getAngleIncrement();
    pMeasurement->setIndex(m_currentIndexPosition + 1);
    pMeasurement->setAngle(m_currentIndexPosition * increment);

    // Without a mirror the value stays equal to the current position, which placeMeasurement reads
    // as nothing to copy.
    int mirror = m_currentIndexPosition;
    if (m_isZNR8181 && m_totalPositionsCount > 0)
    {
        // The number of steps in half a turn. With an increment of 10 and 36 positions half is 18,
        // so position index 30 has its mirror at (30 + 18) mod 36 = 12.
        const double half = std::round(180.0 / increment);
        // The remainder is taken in floating point, so even a very large half is brought below the
        // total before the cast to int. An infinite one leaves no mirror.
        if (std::isfinite(half))
            mirror = static_cast<int>(std::fmod(m_currentIndexPosition + half, m_totalPositionsCount));
    }
    placeMeasurement(pMeasurement, mirror);
}

// Takes ownership of the new result and frees the old one. The index must be valid, and the caller
// has to clear its own pointer, or the result would be freed twice.
void CFieldMappingOperation::replaceResult(CMeasurement& rStored, int index, CProbeResult* pResult)
{
    QVector<CProbeResult*>& rResults = *rStored.getProbeResults();
    delete rResults[index];
    rResults[index] = pResult;
}

// Stores one measurement and owns it from here on. On a ZNR8181 the odd probes go to the current
// position and the even ones to the mirror: with 36 positions of 10 degrees, a measurement at
// index 0 fills the odd probes of index 0 and the even probes of index 18.
void CFieldMappingOperation::placeMeasurement(CMeasurement* pMeasurement, int mirror)
{
    QVector<CMeasurement*>& rStored = *m_dataset.getMeasurements();
    const int current = m_currentIndexPosition;
    // Both indices must hit an existing stored measurement; otherwise the result is released
    // before anything is changed.
    if (current >= rStored.size() || mirror >= rStored.size())
    {
        OperationSupport::release(pMeasurement);
        setMeasurementInProgress(false);
        return;
    }
    const int wrProbe = m_dataset.getInstrumentProperties()->getWRProbeNumber();
    const int wrIndex = getWrProbeMeasIdx();
    const bool withMirror = m_isZNR8181 && mirror != current;

    // The mirror measurement: copies of the even probes, placeholders for
    // the others, in m's order.
    std::unique_ptr<CMeasurement> pMirror;
    // Tells for each result of the mirror measurement whether it is a real copy. It has to keep
    // the same order and length as those results.
    QVector<bool> copied;
    if (withMirror)
    {
        pMirror = std::make_unique<CMeasurement>();
        pMirror->setIndex(mirror + 1);
        pMirror->setAngle(mirror * m_dataset.positionsParameters().getAngleIncrement());
        pMirror->setTimestamp(pMeasurement->getTimestamp());
        pMirror->setDateTime(pMeasurement->dateTime());
        // Done before anything is removed or moved, since the loop needs all of the measurement's
        // results still in place.
        for (const CProbeResult* pResult : pMeasurement->probeResults())
        {
            const int number = pResult->getProbeNumber();
            const bool even = number % 2 == 0 && number != wrProbe;
            pMirror->getProbeResults()->append(even ? copyOf(*pResult) : placeholder(number));
            copied.append(even);
        }
    }

    // The placeholders were made without this probe, so it has to go before results are matched
    // with them by index. The removal itself happens inside the condition.
    if (wrIndex >= 0 && !removeResult(*pMeasurement, wrIndex))
    {
        const QString text = QStringLiteral("Unable to remove WRprobe measurement at position number %1");
        qCWarning(lcFieldMapping).noquote() << text.arg(pMeasurement->getIndex());
    }

    CMeasurement* pPlaced = nullptr;
    if (!m_isZNR8181)
    {
        pMeasurement->updateStatistics();
        // Frees the placeholder, or the earlier measurement when a position is measured again.
        delete rStored[current];
        rStored[current] = pMeasurement;
        pPlaced = pMeasurement;
        for (int i = 0; i < pMeasurement->probeResults().size(); ++i)
            markProbeMeasured(current, i);
    }
    else
    {
        // The stored measurement is kept and filled result by result, because its even probes may
        // already hold values copied from the opposite position.
        CMeasurement& rTarget = *rStored[current];
        QVector<CProbeResult*>& rResults = *pMeasurement->getProbeResults();
        for (int i = 0; i < rResults.size() && i < rTarget.probeResults().size(); ++i)
        {
            const int number = rResults[i]->getProbeNumber();
            // The wide range probe stays with the current position whatever the parity of its
            // number.
            if (number % 2 == 1 || number == wrProbe)
            {
                replaceResult(rTarget, i, rResults[i]);
                // The result now belongs to the target. The empty pointers are taken out below,
                // before the measurement is deleted.
                rResults[i] = nullptr;
                markProbeMeasured(current, i);
            }
        }
        rResults.removeAll(nullptr);
        rTarget.setIndex(pMeasurement->getIndex());
        rTarget.setAngle(pMeasurement->getAngle());
        rTarget.setTimestamp(pMeasurement->getTimestamp());
        rTarget.setDateTime(pMeasurement->dateTime());
        rTarget.updateStatistics();
        pPlaced = &rTarget;
        // Its results moved or copied, m has served.
        delete pMeasurement;
    }
    // Set for the current position only; a mirror gets its probes marked but not its position. The
    // change is announced by checkMeasurement, which emits all tables.
    m_isPositionMeasured[current] = positionCounts(current);
    checkMeasurement(*pPlaced);

    if (pMirror)
    {
        // The result and its entry in copied are removed at the same index, or the loop below
        // would pair flags with the wrong probes.
        if (wrIndex >= 0 && removeResult(*pMirror, wrIndex))
            copied.remove(wrIndex);
        CMeasurement& rTarget = *rStored[mirror];
        QVector<CProbeResult*>& rResults = *pMirror->getProbeResults();
        for (int i = 0; i < rResults.size() && i < rTarget.probeResults().size(); ++i)
        {
            // A placeholder must not overwrite an odd probe already measured at the mirror
            // position. It stays in pMirror and goes with it.
            if (!copied[i])
                continue;
            replaceResult(rTarget, i, rResults[i]);
            rResults[i] = nullptr;
            markProbeMeasured(mirror, i);
        }
        rResults.removeAll(nullptr);
        rTarget.setIndex(pMirror->getIndex());
        rTarget.setAngle(pMirror->getAngle());
        rTarget.updateStatistics();
        checkMeasurement(rTarget);
    }

    emit newMeasResults(pPlaced);
    setMeasurementInProgress(false);

    // With this option the series waits on the current position while it, or the mirror just
    // filled, has a warning, so that it can be measured again.
    const bool keep = m_positionsParameters.getKeepPosition() &&
                      (m_hasWarningResults.value(current) || (withMirror && m_hasWarningResults.value(mirror)));
    if (!keep)
    {
        // The last position is not passed: with 36 positions, index 35 stays 35.
        const int next = std::min(current + 1, m_totalPositionsCount - 1);
        if (next != m_currentIndexPosition)
        {
            m_currentIndexPosition = next;
            emit CurrentIndexPositionChanged();
        }
    }
    emit datasetChanged();
}

// Warnings -------------------------------------------------------------------

bool CFieldMappingOperation::isOutOfLimit(const CProbeResult& rResult) const
{
    const double frequency = rResult.getFrequency();
    // A missing frequency counts as out of limit, whatever the reference.
    if (std::isnan(frequency))
        return true;
    // Without a reference above 0 there is no deviation to judge.
    const double reference = m_referenceParameters.getReferenceFreq();
    if (reference > 0.0)
    {
        // Deviation in parts per million of the reference: 100.002 against 100 gives 20. It is
        // judged by its size, above or below.
        const double deviation = (frequency - reference) * 1e6 / reference;
        if (std::fabs(deviation) > m_referenceParameters.getRelativeRefFreqLimit())
            return true;
    }
    const double sigma = CUtils::roundAccordingToUnit(std::fabs(rResult.getStdDev()), CUnit::PPM);
    // One acquisition has no spread, so a NaN deviation is normal with an averaging of 1. With
    // more it is a missing value and counts as out of limit.
    if (std::isnan(sigma))
        return m_dataset.rangeParameters().getAveraging() > 1;
    return sigma > m_referenceParameters.getRelativeStdDevLimit();
}

CFieldMappingOperation::sFindings CFieldMappingOperation::findings(const CMeasurement& rMeasurement,
                                                                   int position) const
{
    sFindings found;
    const int averaging = m_dataset.rangeParameters().getAveraging();
    const bool limits = m_referenceParameters.getEnableLimits();
    const QVector<CProbeResult*>& rResults = rMeasurement.probeResults();
    for (int i = 0; i < rResults.size(); ++i)
    {
        // Placeholders and probes still waiting for their values are passed over; they would
        // otherwise raise warnings on positions not yet complete.
        if (!isProbeMeasured(position, i))
            continue;
        const CProbeResult& rResult = *rResults[i];
        // Fewer valid acquisitions than the averaging asked for is a finding: 9 valid of 10, for
        // example.
        found.notValid = found.notValid || rResult.getNbValidAcquisitions() < averaging;
        found.nan = found.nan || std::isnan(rResult.getFrequency());
        // The limits are judged only when enabled, while NaN and missing acquisitions are reported
        // in any case.
        found.outOfLimit = found.outOfLimit || (limits && isOutOfLimit(rResult));
    }
    return found;
}

void CFieldMappingOperation::checkMeasurement(CMeasurement& rStored)
{
    // Goes back from the measurement's index to the table index, so the index must be set and the
    // probes marked before the call.
    const int position = rStored.getIndex() - 1;
    if (!positionCounts(position) || position >= m_hasWarningResults.size())
        return;
    const sFindings found = findings(rStored, position);
    if (found.notValid)
        rStored.setHasNotValidAcqResults(true);
    if (found.nan)
        rStored.setHasNanResults(true);
    QString line = QStringLiteral("New measurement results on Position %1").arg(rStored.getIndex());
    if (found.nan)
        line += QStringLiteral(", with NAN value");
    line += found.outOfLimit ? QStringLiteral(", with out of limit value.") : QStringLiteral(".");
    qCInfo(lcFieldMapping).noquote() << line;
    m_hasWarningResults[position] = found.any();
    emitTables();
}

// Judges every stored measurement again with the present reference and limits. Needed after a
// change of either and after loading a file.
void CFieldMappingOperation::updateAllWarnings()
{
    const QVector<CMeasurement*>& rStored = *m_dataset.getMeasurements();
    for (int i = 0; i < rStored.size(); ++i)
    {
        const sFindings found = findings(*rStored[i], i);
        // Both flags are written as false too, so a finding that no longer holds is withdrawn.
        rStored[i]->setHasNanResults(found.nan);
        rStored[i]->setHasNotValidAcqResults(found.notValid);
        // The warnings table may be shorter than the list of measurements; the extra ones get
        // their flags but no entry.
        if (i < m_hasWarningResults.size())
            m_hasWarningResults[i] = found.any();
    }
    emitTables();
}

// Slots ----------------------------------------------------------------------

void CFieldMappingOperation::onReferenceParmsChanged()
{
    // Gives the table one entry per position again. Those without a stored measurement stay
    // without a warning.
    m_hasWarningResults.clear();
    for (int i = 0; i < m_totalPositionsCount; ++i)
        m_hasWarningResults.append(false);
    emit HasWarningResultsChanged(m_hasWarningResults);
    updateAllWarnings();
    emit referenceParametersChanged();
}

// Stored measurements belong to the old set of positions, so a new count ends with their deletion,
// saved or not. The total is updated first, and listeners to datasetUnloaded already find the new
// one.
void CFieldMappingOperation::onPositionsCountChanged(int)
{
    if (m_currentIndexPosition != 0)
    {
        m_currentIndexPosition = 0;
        emit CurrentIndexPositionChanged();
    }
    computeTotalPositions(getInstrument()->getInstrumentProperties()->getProbesCount());
    deleteMeasurements();
}

void CFieldMappingOperation::onRepeatFirstPositionChanged(bool)
{
    computeTotalPositions(getInstrument()->getInstrumentProperties()->getProbesCount());
    deleteMeasurements();
}

void CFieldMappingOperation::onUserParmsPositionLoaded()
{
    // Runs before the dataset receives the parameters, because on a ZNR8181 it switches the
    // repeated position off in them.
    computeTotalPositions(getInstrument()->getInstrumentProperties()->getProbesCount());
    m_dataset.setPositionsParameters(&m_positionsParameters);
    deleteMeasurements();
}

void CFieldMappingOperation::onKeepPositionChanged()
{
    // The choice is written to the preferences only when it is changed during a series.
    if (!getSessionInProgress())
        return;
    m_positionsParameters.saveKeepPosition();
    OperationSupport::userPreferences().save();
}

// The instrument may report another probe array than the one known at construction, so the ZNR8181
// flag is read again here.
void CFieldMappingOperation::onNewInstrumentInformation()
{
    OperationSupport::followInstrumentType(*this, m_rangeParameters);
    setIsZNR8181(getInstrument()->getInstrumentProperties()->getPAType() == eProbeArrayType::kZNR8181);
}

// Does not start anything itself: it passes the trigger on as a signal, and drops one that comes
// during a measurement.
void CFieldMappingOperation::onRemoteTrigerred()
{
    if (!getMeasurementInProgress())
        emit remoteStart();
}

void CFieldMappingOperation::onNewError(KSV::CInstrumentCatalog::sError error)
{
    // During a measurement, levels 0 and 1 both abort it. Between measurements only level 0 acts,
    // and it ends the whole series; other levels are ignored here.
    const bool serious = error.level == 0 || error.level == 1;
    if (serious && getMeasurementInProgress())
    {
        // The series stays open: the user measures this position again.
        getInstrument()->stop();
        setMeasurementInProgress(false);
    }
    else if (error.level == 0 && getSessionInProgress())
    {
        stop();
    }
}

// Files ----------------------------------------------------------------------

bool CFieldMappingOperation::saveToFile(QString path)
{
    CXmlMappingResultsSerializer serializer;
    // Read again at saving, so a comment edited after the last start gets into the file.
    m_dataset.setComment(m_comment.getText());
    const RecordFiles::sSaveResult result = RecordFiles::saveDataset(m_dataset, path, serializer, lcFieldMapping());
    // Follows recordSaved and not the overall result returned below, as the two are reported
    // separately.
    if (result.recordSaved)
        m_unsavedResults = false;
    return result.ok;
}

bool CFieldMappingOperation::loadFromFile(QString path)
{
    CXmlMappingResultsDeserializer deserializer;
    std::unique_ptr<CDataset> pLoaded =
        RecordFiles::loadDataset(path, deserializer, OperationSupport::instrumentType(getInstrument()),
                                 {QStringLiteral("FieldMapping"), QStringLiteral("Mapping")}, lcFieldMapping());
    // Nothing has been cleared up to here, so a file that cannot be loaded leaves the present
    // results as they were.
    if (!pLoaded)
        return false;
    QVector<CMeasurement*>& rLoaded = *pLoaded->getMeasurements();
    m_unsavedResults = false;
    m_dataset.clear();
    setWrProbeMeasIdx(-1);
    emit datasetUnloaded();

    const int wrProbe = pLoaded->getInstrumentProperties()->getWRProbeNumber();
    bool removeWr = false;
    if (wrProbe > 0 && pLoaded->getMeasProbesCount() > 1 && !rLoaded.isEmpty())
    {
        // The place found in the first measurement is used for all the others, which are taken to
        // list their probes in the same order.
        setWrProbeMeasIdx(indexOfProbe(*rLoaded.first(), wrProbe));
        if (getWrProbeMeasIdx() >= 0)
        {
            sMessageBox box;
            box.icon = QMessageBox::Warning;
            box.text = tr("A central wide range probe has been detected in measurement file.");
            box.informativeText = tr("Do you also want to load its data?");
            box.buttons = QMessageBox::Yes | QMessageBox::No;
            box.defaultButton = QMessageBox::Yes;
            removeWr = CModalDialogs::showMessageBox(box) == QMessageBox::No;
        }
    }
    if (removeWr)
    {
        pLoaded->setMeasProbesCount(pLoaded->getMeasProbesCount() - 1);
        for (int i = 0; i < rLoaded.size(); ++i)
        {
            if (!removeResult(*rLoaded[i], getWrProbeMeasIdx()))
                qCWarning(lcFieldMapping).noquote()
                    << QStringLiteral("Unable to remove WRprobe measurement at position number %1").arg(i + 1);
            // The statistics included the removed probe, so they are computed again.
            rLoaded[i]->updateStatistics();
        }
    }
    else
    {
        // Values read from the file are kept; they are computed only when at least one of the four
        // is missing.
        for (CMeasurement* pMeasurement : rLoaded)
            if (std::isnan(pMeasurement->getMeanFreqMeasStat()) ||
                std::isnan(pMeasurement->getstdDevppmToMeanMeasStat()) ||
                std::isnan(pMeasurement->getMaxFreqMeasStat()) || std::isnan(pMeasurement->getMinFreqMeasStat()))
                pMeasurement->updateStatistics();
    }

    // The count after a possible removal, so that the table rows built below match the results
    // that remain.
    setOperationProbesCount(pLoaded->getMeasProbesCount());
    setOperationGyroRatio(pLoaded->getInstrumentProperties()->getGyroRatio());
    if (m_totalPositionsCount != rLoaded.size())
    {
        // The total comes from the measurements in the file, not from the positions parameters on
        // the page.
        m_totalPositionsCount = rLoaded.size();
        emit TotalPositionsCountChanged();
    }
    if (m_currentIndexPosition != 0)
    {
        m_currentIndexPosition = 0;
        emit CurrentIndexPositionChanged();
    }
    rebuildTables(m_totalPositionsCount, getOperationProbesCount());
    // A file holds the positions that were measured; a probe that gave NaN
    // was measured too, and keeps its warning.
    for (int k = 0; k < rLoaded.size(); ++k)
    {
        QVariantList row;
        for (int i = 0; i < rLoaded[k]->probeResults().size(); ++i)
            row.append(true);
        // Replaces the row of false values by one as long as this measurement's own results. No
        // signal goes out yet.
        m_isProbeMeasured[k] = row;
        m_isPositionMeasured[k] = true;
    }
    qCInfo(lcFieldMapping).noquote() << QStringLiteral("Loading data from file: %1").arg(QFileInfo(path).fileName());
    if (!rLoaded.isEmpty() && !rLoaded.first()->probeResults().isEmpty())
    {
        m_dataset.copyFrom(*pLoaded);
        emit DatasetChanged(&m_dataset);
        emit datasetChanged();
    }
    else
    {
        qCWarning(lcFieldMapping) << "No measurement in this file.";
        pLoaded->clear();
    }
    // Comes after the copy because it reads the operation's own dataset, and it ends by emitting
    // the tables filled above.
    updateAllWarnings();
    return true;
}
