/*
 * Presents the measurements of a dataset to charts as a table and keeps the axis limits that go
 * with it. Row 0 carries the probe numbers, and each later row one measurement: its index, its
 * time, then one value per probe. The table size comes from announced counts rather than from the
 * dataset, so the dataset may grow before the views hear of it. A new measurement is announced
 * first and then widens the limits; a reload or reset starts the limits afresh. The second class
 * plots frequencies as differences to a reference and hooks into the same steps through
 * beforeLimits and afterLimits.
 */
#include "gui/viewmodel/Charts/Chart2DData.h"

#include "gui/app/Utils.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"
#include "gui/viewmodel/TableData/DatasetValues.h"

#include <QDate>
#include <QSignalBlocker>
#include <QTime>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int KFrequencyDecimals = 6;
constexpr int KSlopeDecimals = 1;
// In MHz, the unit of the stored frequencies, so 5e-05 is 50 Hz.
constexpr double KFrequencyMargin = 5e-05;
constexpr double KSlopeMargin = 0.5;

QDateTime todayAt(int seconds)
{
    return QDateTime(QDate::currentDate(), QTime(0, 0, seconds));
}

// A null measurement counts as one without probes, which lets callers test the column alone before
// they dereference.
int probeCount(const CMeasurement* pMeasurement)
{
    return pMeasurement ? pMeasurement->probeResults().size() : 0;
}
} // namespace

CChart2DData::CChart2DData(CDataset* pDataset, CUserPreferences* pUserPreferences, int openGlThreshold, bool slope,
                           QObject* pParent)
    : QAbstractTableModel(pParent), m_pDataset(pDataset), m_pUserPreferences(pUserPreferences),
      m_openGlThreshold(openGlThreshold), m_slope(slope)
{
    m_XminDateTime = todayAt(0);
    m_XmaxDateTime = todayAt(1);
    if (m_slope)
        m_Ymax = 10.0;
}

int CChart2DData::rowCount(const QModelIndex& rParent) const
{
    // The table is flat, so a valid parent has no children. Without an announced measurement the
    // header row is absent too.
    if (rParent.isValid() || m_announcedMeasurements == 0)
        return 0;
    return m_announcedMeasurements + 1;
}

int CChart2DData::columnCount(const QModelIndex& rParent) const
{
    if (rParent.isValid() || rowCount() < 2)
        return 0;
    return m_announcedColumns;
}

QVariant CChart2DData::data(const QModelIndex& rIndex, int role) const
{
    if (!rIndex.isValid() || role != Qt::DisplayRole)
        return QVariant();
    const int row = rIndex.row();
    const int column = rIndex.column();
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return QVariant();

    // The dataset can have shrunk since the last announcement, so the lookups below go through
    // value(), which gives null for a position out of range.
    const QVector<CMeasurement*>& rMeasurements = *m_pDataset->getMeasurements();
    if (row == 0)
    {
        if (column < 2)
            return QVariant();
        const CMeasurement* pFirst = rMeasurements.value(0, nullptr);
        // Also true when there is no first measurement, so pFirst is not null below.
        if (column - 2 >= probeCount(pFirst))
            return qQNaN();
        return pFirst->probeResults()[column - 2]->getProbeNumber();
    }
    const CMeasurement* pMeasurement = rMeasurements.value(row - 1, nullptr);
    if (!pMeasurement)
        return qQNaN();
    if (column == 0)
        return pMeasurement->getIndex();
    if (column == 1)
        return pMeasurement->dateTime();
    // The columns follow the first measurement; one with fewer probe results leaves its remaining
    // cells NaN.
    if (column - 2 >= probeCount(pMeasurement))
        return qQNaN();
    return valueAt(*pMeasurement, column - 2);
}

// The probe argument is a position in the result list, not a probe number, and the caller has
// checked it against that list.
double CChart2DData::valueAt(const CMeasurement& rMeasurement, int probe) const
{
    const CProbeResult& rResult = *rMeasurement.probeResults()[probe];
    if (m_slope)
        return rResult.getSlope();
    return toPlotUnit(rResult.getFrequency(), *m_pDataset, *m_pUserPreferences);
}

int CChart2DData::openGlCount() const
{
    // The first slope needs a full set of samples, so the threshold counts slopes instead of
    // measurements: with a threshold of 100 and 5 samples, measurements 5 to 104 carry the 100
    // slopes, and the result is 104.
    if (m_slope)
        return m_openGlThreshold + m_pDataset->driftParameters().getSlopeCalculationSamples() - 1;
    return m_openGlThreshold;
}

void CChart2DData::resetToDataset(int upTo)
{
    const QVector<CMeasurement*>& rMeasurements = *m_pDataset->getMeasurements();
    beginResetModel();
    m_announcedMeasurements = std::min(rMeasurements.size(), upTo);
    m_announcedColumns = rMeasurements.isEmpty() ? 0 : probeCount(rMeasurements.first()) + 2;
    endResetModel();
}

void CChart2DData::announceNewRows(int upTo)
{
    const QVector<CMeasurement*>& rMeasurements = *m_pDataset->getMeasurements();
    const int count = rMeasurements.size();
    // The first measurement brings the header row and every column at once;
    // a dataset that shrank behind the model's back is read afresh.
    if (m_announcedMeasurements == 0 || count < m_announcedMeasurements)
    {
        resetToDataset(upTo);
        return;
    }
    // Measurements the dataset holds beyond upTo come with their own turn:
    // one row at a time keeps each turn of a late burst short.
    const int last = std::min(count, upTo);
    // Nothing new to show, for instance after a reload that already took in this measurement;
    // beginInsertRows must not get an empty range.
    if (last <= m_announcedMeasurements)
        return;
    // The header shifts the rows by one, so n announced measurements fill rows 0 to n. With 3
    // announced and last at 4, exactly row 4 is inserted. The count has to change between the
    // begin and end calls because rowCount() reads it.
    beginInsertRows(QModelIndex(), m_announcedMeasurements + 1, last);
    m_announcedMeasurements = last;
    endInsertRows();
}

void CChart2DData::onNewMeasurement(int row)
{
    const QVector<CMeasurement*>& rMeasurements = *m_pDataset->getMeasurements();
    const int count = rMeasurements.size();
    setMeasurementsCount(count);
    // The row is 1-based. On reaching the threshold exactly, a full reload replaces the single
    // insertion, and it also decides about OpenGL.
    if (m_openGlThreshold > 0 && openGlCount() == row)
    {
        reloadData();
        return;
    }
    // A row outside the dataset announces everything it holds but leaves the limits alone.
    announceNewRows(row > 0 && row <= count ? row : count);
    if (row > 0 && row <= count)
        updateLimits(rMeasurements[row - 1]);
}

void CChart2DData::resetData()
{
    // Only the model is emptied; the dataset keeps its measurements. With m_limitsSet false, the
    // next valid value replaces the start limits instead of widening them.
    beginResetModel();
    m_limitsSet = false;
    m_announcedMeasurements = 0;
    m_announcedColumns = 0;
    setYmin(0.0);
    setYmax(m_slope ? 10.0 : 100.0);
    setXminDateTime(todayAt(0));
    setXmaxDateTime(todayAt(1));
    setRange(1.0);
    setMeasurementsCount(0);
    setProbeArraySize(1);
    endResetModel();
    emit clearCharts();
}

void CChart2DData::reloadData()
{
    const QVector<CMeasurement*>& rMeasurements = *m_pDataset->getMeasurements();
    const int count = rMeasurements.size();
    setMeasurementsCount(count);
    if (count > 0)
        setProbeArraySize(probeCount(rMeasurements.first()));
    // Views may already hold every row (a reload at each mapping position, at
    // the OpenGL threshold, after a load): the table is announced afresh.
    beginResetModel();
    m_announcedMeasurements = count;
    m_announcedColumns = count > 0 ? probeCount(rMeasurements.first()) + 2 : 0;
    m_limitsSet = false;
    // The limits pass through every measurement's on the way: the charts
    // hear only where they end, so a reload to the same limits keeps their
    // view.
    const double oldYmin = m_Ymin;
    const double oldYmax = m_Ymax;
    const double oldRange = m_Range;
    const QDateTime oldXmin = m_XminDateTime;
    const QDateTime oldXmax = m_XmaxDateTime;
    {
        // Silences every signal of this object, so the model reset is begun before this block and
        // ended after it; otherwise the views would miss one half.
        const QSignalBlocker blocker(this);
        // Only the last measurement's step sets the right end of the time
        // axis, and only a first measurement (Index 1) the left end: local
        // times are slow to compare and move, so the other steps are skipped.
        const CMeasurement* pLastFirst = nullptr;
        for (CMeasurement* pMeasurement : rMeasurements)
        {
            // Comes before the values so that a subclass can take its reference from the earliest
            // measurement that offers one.
            beforeLimits(*pMeasurement);
            updateValueLimits(*pMeasurement);
            if (pMeasurement->getIndex() == 1)
                pLastFirst = pMeasurement;
        }
        // The left end has to be set first, since the step for the last measurement compares its
        // time with it.
        if (pLastFirst)
            updateTimeAxis(*pLastFirst);
        if (count > 0 && rMeasurements.last() != pLastFirst)
            updateTimeAxis(*rMeasurements.last());
    }
    if (m_Ymin != oldYmin)
        emit YminChanged();
    if (m_Ymax != oldYmax)
        emit YmaxChanged();
    if (m_Range != oldRange)
        emit RangeChanged();
    if (m_XminDateTime != oldXmin)
        emit XminDateTimeChanged();
    if (m_XmaxDateTime != oldXmax)
        emit XmaxDateTimeChanged();
    // Runs outside the blocked section so that values a subclass derives from the limits are
    // signalled.
    if (count > 0)
        afterLimits();
    endResetModel();
    setuseOpenGlSpecialChart(m_openGlThreshold >= 1 && count >= openGlCount());
    emit reloadCharts();
}

void CChart2DData::forceRefreshLimitAxis()
{
    // Signals without any change of value, which makes the charts read the limits again.
    emit YminChanged();
    emit YmaxChanged();
    emit XminDateTimeChanged();
    emit XmaxDateTimeChanged();
}

void CChart2DData::updateLimits(CMeasurement* pMeasurement)
{
    if (!pMeasurement)
        return;
    beforeLimits(*pMeasurement);
    updateValueLimits(*pMeasurement);
    updateTimeAxis(*pMeasurement);
    afterLimits();
}

// Within one series the limits only widen. Missing values are skipped, and a measurement without a
// valid value leaves them as they are.
void CChart2DData::updateValueLimits(const CMeasurement& rMeasurement)
{
    bool found = false;
    double lo = 0.0;
    double hi = 0.0;
    for (const CProbeResult* pResult : rMeasurement.probeResults())
    {
        const double value = m_slope ? pResult->getSlope() : pResult->getFrequency();
        if (std::isnan(value))
            continue;
        if (!found)
        {
            lo = hi = value;
            found = true;
            continue;
        }
        lo = std::min(lo, value);
        hi = std::max(hi, value);
    }

    if (found)
    {
        // Identical values would give an axis of no height. At 10 MHz the widening is 1e-5, giving
        // 9.99999 to 10.00001. The absolute test covers values near zero, where qFuzzyCompare is
        // of no use.
        if (qFuzzyCompare(lo, hi) || hi - lo < 1e-12)
        {
            const double widening = std::max(std::abs(lo) * 1e-6, 1e-6);
            lo -= widening;
            hi += widening;
        }
        const int decimals = m_slope ? KSlopeDecimals : KFrequencyDecimals;
        double margin = m_slope ? KSlopeMargin : KFrequencyMargin;
        // Keeps the margin from dwarfing closely spaced values: for the spread of 2e-5 above,
        // 5e-05 becomes 5e-06.
        if (margin > hi - lo)
            margin /= 10.0;
        const double low = CUtils::roundToDecimalPlaces(lo, decimals, CUtils::KRound) - margin;
        const double high = CUtils::roundToDecimalPlaces(hi, decimals, CUtils::KRound) + margin;
        if (m_limitsSet)
        {
            if (low < m_Ymin)
                setYmin(low);
            if (high > m_Ymax)
                setYmax(high);
        }
        else
        {
            setYmin(low);
            setYmax(high);
            m_limitsSet = true;
        }
        const double span = m_Ymax - m_Ymin;
        // m_Range still holds the span before this measurement. When the limits have grown, a
        // tenth is added on both sides, so that a drifting series does not move the axis at each
        // step: 10.000 to 10.002 becomes 9.9998 to 10.0022. After a reset the range is 1.0, so a
        // smaller first span gets no padding.
        if (m_Range < span && span > 10.0 * margin)
        {
            const double pad = CUtils::roundToDecimalPlaces(span / 10.0, decimals, CUtils::KRound);
            setYmin(m_Ymin - pad);
            setYmax(m_Ymax + pad);
        }
    }
    setRange(m_Ymax - m_Ymin);
}

// The time axis runs over whole seconds.
void CChart2DData::updateTimeAxis(const CMeasurement& rMeasurement)
{
    if (rMeasurement.getIndex() == 1)
    {
        // A first measurement at 12:00:00.400 gives an axis from 12:00:00 to 12:00:01.
        const QDateTime start = rMeasurement.dateTime().addMSecs(-rMeasurement.dateTime().time().msec());
        setXminDateTime(start);
        setXmaxDateTime(start.addSecs(1));
        return;
    }
    QDateTime end = rMeasurement.dateTime();
    // A time at or before the left end, as after a clock change, would turn the axis round, so the
    // end is placed after the start instead.
    if (end <= m_XminDateTime)
        end = m_XminDateTime.addSecs(1);
    // Moves on to the next whole second, even from an exact one: both 12:00:05.300 and
    // 12:00:05.000 give 12:00:06, so the last point stays off the right edge.
    setXmaxDateTime(end.addMSecs(1000 - end.time().msec()));
}

CChart2DDataDiff2Ref::CChart2DDataDiff2Ref(CDataset* pDataset, CUserPreferences* pUserPreferences,
                                           int openGlThreshold, bool slope, QObject* pParent)
    : CChart2DData(pDataset, pUserPreferences, openGlThreshold, slope, pParent),
      m_reference((getYmin() + getYmax()) / 2.0)
{
    m_DiffYmin = (getYmin() - m_reference) * 1e6;
    m_DiffYmax = (getYmax() - m_reference) * 1e6;
    m_YminCustomAxisLegend = getYmin();
    m_YmaxCustomAxisLegend = getYmax();
}

double CChart2DDataDiff2Ref::valueAt(const CMeasurement& rMeasurement, int probe) const
{
    if (isSlope())
        return CChart2DData::valueAt(rMeasurement, probe);
    // The factor turns a difference in MHz into Hz: 10.000005 against a reference of 10 plots as
    // 5.
    return (rMeasurement.probeResults()[probe]->getFrequency() - m_reference) * 1e6;
}

void CChart2DDataDiff2Ref::beforeLimits(const CMeasurement& rMeasurement)
{
    // NaN means that no reference is chosen yet. A measurement without a valid frequency has a NaN
    // mean and so leaves the choice to the next one.
    if (std::isnan(m_reference))
        m_reference = rMeasurement.meanFrequency();
}

void CChart2DDataDiff2Ref::afterLimits()
{
    setDiffYmax((getYmax() - m_reference) * 1e6);
    setDiffYmin((getYmin() - m_reference) * 1e6);
}

void CChart2DDataDiff2Ref::onNewMeasurement(int row)
{
    const QVector<CMeasurement*>& rMeasurements = *dataset().getMeasurements();
    // The base class announces the row before it updates the limits, and views may read values at
    // once; without a reference by then they would get NaN.
    if (row > 0 && row <= rMeasurements.size())
        beforeLimits(*rMeasurements[row - 1]);
    CChart2DData::onNewMeasurement(row);
}

void CChart2DDataDiff2Ref::resetData()
{
    CChart2DData::resetData();
    m_reference = qQNaN();
}

void CChart2DDataDiff2Ref::reloadData()
{
    // Has to precede the base reload, which then picks the reference anew from the dataset's
    // measurements.
    m_reference = qQNaN();
    CChart2DData::reloadData();
}

void CChart2DDataDiff2Ref::forceRefreshLimitAxis()
{
    CChart2DData::forceRefreshLimitAxis();
    emit DiffYminChanged();
    emit DiffYmaxChanged();
}

void CChart2DDataDiff2Ref::refreshCustomLegendAxisY(double newDiffYMin, double newDiffYMax)
{
    // Without a reference the legend would become NaN, so it keeps its last values.
    if (std::isnan(m_reference))
        return;
    // Reverses the conversion to a difference: -5 with a reference of 10 gives 9.999995.
    setYminCustomAxisLegend(newDiffYMin * 1e-6 + m_reference);
    setYmaxCustomAxisLegend(newDiffYMax * 1e-6 + m_reference);
}
