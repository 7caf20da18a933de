#include "gui/viewmodel/TableData/DatasetListModel.h"

#include "gui/app/Utils.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"
#include "gui/viewmodel/TableData/DatasetValues.h"

#include <QDate>
#include <QTime>
#include <QtNumeric>

#include <cmath>

Q_LOGGING_CATEGORY(lcDatasetListModel, "ZNRGUI.ViewModel.TableData.CDatasetListModel")
Q_LOGGING_CATEGORY(lcAllProbeResultsListModel, "ZNRGUI.Model.Results.CAllProbeResultsListModel")

namespace
{
// In the unit of getFrequency(), like the extremes it widens. It pads the axis on both sides, and
// twice its value is the smallest range shown.
constexpr double KFrequencyMargin = 2.5e-05;

// Milliseconds from the first measurement; negative for a timestamp before it
// (a mapping placeholder, a clock set back).
double msSince(quint64 timestamp, quint64 firstTimestamp)
{
    // The unsigned difference wraps for an earlier timestamp, and the signed cast turns it back:
    // 1000 less 1500 becomes -500, not a huge positive number.
    return static_cast<double>(static_cast<qint64>(timestamp - firstTimestamp));
}
} // namespace

CDatasetListModel::CDatasetListModel(CDataset* pDataset, CUserPreferences* pUserPreferences, QObject* pParent)
    : QAbstractListModel(pParent), m_pDataset(pDataset), m_pUserPreferences(pUserPreferences)
{
}

bool CDatasetListModel::hasProbeResults() const
{
    return probesOfFirstMeasurement() > 0;
}

// The first measurement stands for the whole dataset: the row arithmetic takes its probe count for
// the others too. An empty dataset gives 0.
int CDatasetListModel::probesOfFirstMeasurement() const
{
    const QVector<CMeasurement*>& rMeasurements = *m_pDataset->getMeasurements();
    return rMeasurements.isEmpty() ? 0 : rMeasurements.first()->probeResults().size();
}

double CDatasetListModel::toPlotUnit(double frequencyMHz) const
{
    // The leading :: reaches the free function, which this member's name would otherwise hide.
    return ::toPlotUnit(frequencyMHz, *m_pDataset, *m_pUserPreferences);
}

double CDatasetListModel::msSinceFirstMeasurement(const CMeasurement& rMeasurement) const
{
    return msSince(rMeasurement.getTimestamp(), m_pDataset->getFirstMeasTimeStamp());
}

int CDatasetListModel::datasetRowCount() const
{
    return hasProbeResults() ? m_pDataset->getMeasurements()->size() : 0;
}

int CDatasetListModel::rowCount(const QModelIndex& rParent) const
{
    // A valid parent is a row of the list, and rows have no children.
    return rParent.isValid() ? 0 : m_rowCount;
}

int CDatasetListModel::measurementIndexOfRow(int row) const
{
    return hasProbeResults() ? row : -1;
}

int CDatasetListModel::probeIndexOfRow(int) const
{
    // One row per measurement shows that measurement's first probe result.
    return hasProbeResults() ? 0 : -1;
}

QHash<int, QByteArray> CDatasetListModel::roleNames() const
{
    // Views written in QML read the values by these names, so renaming one breaks its bindings
    // without a compile error.
    return {{ProbeNumberRole, "ProbeNumber"},
            {NbValidAcquisitionsRole, "NbValidAcquisitions"},
            {FrequencyRole, "Frequency"},
            {FrequencyHzRole, "FrequencyHz"},
            {StdDevRole, "StdDev"},
            {IndexRole, "Index"},
            {IndexAndTimeRole, "IndexAndTime"},
            {AngleRole, "Angle"},
            {SlopeRole, "Slope"},
            {TimestampRole, "Timestamp"},
            {DateTimeRole, "DateTime"},
            {MiliSecSinceFirstMeasRole, "MiliSecSinceFirstMeas"},
            {MeanStatMeasRole, "MeanStatMeas"},
            {StdDevStatMeasRole, "StdDevStatMeas"},
            {MaxFreqStatMeasRole, "MaxFreqStatMeas"},
            {ProbNumAtMaxStatMeasRole, "ProbNumAtMaxStatMeas"},
            {MinFreqStatMeasRole, "MinFreqStatMeas"},
            {ProbNumAtMinStatMeasRole, "ProbNumAtMinStatMeas"}};
}

QVariant CDatasetListModel::data(const QModelIndex& rIndex, int role) const
{
    const int row = rIndex.row();
    if (!rIndex.isValid() || row < 0 || row >= rowCount() || role < ProbeNumberRole ||
        role > ProbNumAtMinStatMeasRole)
        return QVariant();

    const QVector<CMeasurement*>& rMeasurements = *m_pDataset->getMeasurements();
    const int measurement = measurementIndexOfRow(row);
    const int probe = probeIndexOfRow(row);
    if (measurement < 0 || measurement >= rMeasurements.size() || probe < 0 ||
        probe >= rMeasurements[measurement]->probeResults().size())
        return qQNaN();
    const CMeasurement& rMeasurement = *rMeasurements[measurement];
    const CProbeResult& rResult = *rMeasurement.probeResults()[probe];

    switch (role)
    {
    case ProbeNumberRole:
        return rResult.getProbeNumber();
    case NbValidAcquisitionsRole:
        return rResult.getNbValidAcquisitions();
    case FrequencyRole:
        return toPlotUnit(rResult.getFrequency());
    case FrequencyHzRole:
        return toPlotUnit(rResult.getFrequency()) * 1000000.0;
    case StdDevRole:
        return rResult.getStdDev();
    case IndexRole:
        return rMeasurement.getIndex();
    case IndexAndTimeRole:
    {
        QString text = QStringLiteral("# %1   (%2)")
                           .arg(rMeasurement.getIndex())
                           .arg(rMeasurement.dateTime().toString(QStringLiteral("hh:mm:ss")));
        if (rMeasurement.getHasNanResults() || rMeasurement.getHasNotValidAcqResults())
            text += QStringLiteral("   ! ");
        return text;
    }
    case AngleRole:
        return rMeasurement.getAngle();
    case SlopeRole:
        return rResult.getSlope();
    case TimestampRole:
        return rMeasurement.getTimestamp();
    case DateTimeRole:
        return rMeasurement.dateTime();
    case MiliSecSinceFirstMeasRole:
        return msSinceFirstMeasurement(rMeasurement);
    case MeanStatMeasRole:
        return toPlotUnit(rMeasurement.getMeanFreqMeasStat());
    case StdDevStatMeasRole:
        return rMeasurement.getstdDevppmToMeanMeasStat();
    case MaxFreqStatMeasRole:
        return toPlotUnit(rMeasurement.getMaxFreqMeasStat());
    case ProbNumAtMaxStatMeasRole:
        return rMeasurement.getProbeNumWithMaxMeasStat();
    case MinFreqStatMeasRole:
        return toPlotUnit(rMeasurement.getMinFreqMeasStat());
    case ProbNumAtMinStatMeasRole:
        return rMeasurement.getProbeNumWithMinMeasStat();
    }
    return QVariant();
}

void CDatasetListModel::resetRows(int rows)
{
    // The count has to change between the begin and end calls, since views ask for rowCount()
    // again once the reset ends.
    beginResetModel();
    m_rowCount = rows;
    endResetModel();
}

void CDatasetListModel::announceNewRows()
{
    const int rows = datasetRowCount();
    if (rows < m_rowCount)
    {
        // The dataset shrank behind the model's back: read it afresh.
        resetRows(rows);
        return;
    }
    // Nothing new to tell; going on would announce a range whose last row lies before its first.
    if (rows == m_rowCount)
        return;
    // The last row is inclusive: growing from 4 rows to 6 announces rows 4 and 5.
    beginInsertRows(QModelIndex(), m_rowCount, rows - 1);
    m_rowCount = rows;
    endInsertRows();
}

// The number passed in is not used. The rows come from the dataset's present size, so several
// measurements added since the last call are announced together.
void CDatasetListModel::onNewMeasurement(int)
{
    if (hasProbeResults())
        announceNewRows();
}

void CDatasetListModel::clearData()
{
    // Empties the views without touching the dataset; a later reload or announcement brings back
    // the rows it still holds.
    resetRows(0);
}

void CDatasetListModel::reloadData()
{
    // One reset: the views may hold rows the dataset still has, or rows of a
    // dataset emptied before this call.
    resetRows(datasetRowCount());
    emit dataReloaded();
}

int CSingleMeasurementListModel::datasetRowCount() const
{
    // Taken from the first measurement, so the number of rows does not depend on which measurement
    // is selected.
    return probesOfFirstMeasurement();
}

int CSingleMeasurementListModel::measurementIndexOfRow(int) const
{
    // Turns the 1-based selection into a position. It is not checked against the dataset here;
    // data() does that.
    return hasProbeResults() ? m_selectedMeasurement - 1 : -1;
}

int CSingleMeasurementListModel::probeIndexOfRow(int row) const
{
    return hasProbeResults() ? row : -1;
}

CAllProbeResultsListModel::CAllProbeResultsListModel(CDataset* pDataset, CUserPreferences* pUserPreferences,
                                                     QObject* pParent)
    : CDatasetListModel(pDataset, pUserPreferences, pParent), m_fallbackDate(QDate::currentDate(), QTime(0, 0))
{
}

int CAllProbeResultsListModel::datasetRowCount() const
{
    // Rows run measurement by measurement, with the probes of one measurement next to each other.
    return dataset().getMeasurements()->size() * probesOfFirstMeasurement();
}

int CAllProbeResultsListModel::measurementIndexOfRow(int row) const
{
    const int probes = probesOfFirstMeasurement();
    // With 3 probes per measurement, row 7 belongs to measurement position 2 (7 / 3) and probe
    // position 1 (7 % 3).
    return probes > 0 ? row / probes : -1;
}

int CAllProbeResultsListModel::probeIndexOfRow(int row) const
{
    const int probes = probesOfFirstMeasurement();
    return probes > 0 ? row % probes : -1;
}

void CAllProbeResultsListModel::clearData()
{
    CDatasetListModel::clearData();
    // Stage 0 is enough to forget the old extremes: the next valid frequency overwrites both
    // before they are compared.
    m_statisticsStage = 0;
    m_firstFrequency = 0.0;
    emit clearCharts();
}

void CAllProbeResultsListModel::reloadData()
{
    if (!hasProbeResults())
    {
        clearData();
        return;
    }
    const QVector<CMeasurement*>& rMeasurements = *dataset().getMeasurements();
    setMeasurementsCount(rMeasurements.size());
    // The range starts over, and the loop at the end feeds in each measurement in dataset order,
    // as live updates would have done.
    m_statisticsStage = 0;
    m_firstFrequency = 0.0;
    emit clearCharts();
    CDatasetListModel::reloadData();
    for (const CMeasurement* pMeasurement : rMeasurements)
        updateStatistics(*pMeasurement);
}

void CAllProbeResultsListModel::pushUpdate(int count)
{
    if (!hasProbeResults())
        return;
    const QVector<CMeasurement*>& rMeasurements = *dataset().getMeasurements();
    // The count is a 1-based measurement number, so 0 and numbers beyond the dataset are refused
    // before count - 1 is used as a position.
    if (count < 1 || count > rMeasurements.size())
    {
        qCDebug(lcAllProbeResultsListModel) << "pushUpdate() RowIndex error. Data not updated in model";
        return;
    }
    // Set ahead of the announcement, so code that reacts to the inserted rows already sees the new
    // count.
    setMeasurementsCount(count);
    announceNewRows();
    updateStatistics(*rMeasurements[count - 1]);
}

void CAllProbeResultsListModel::updateStatistics(const CMeasurement& rMeasurement)
{
    // The data's extremes are kept apart from the displayed range, so the
    // margin is added once, not once per measurement.
    double hi = m_dataMax;
    double lo = m_dataMin;
    for (const CProbeResult* pResult : rMeasurement.probeResults())
    {
        const double frequency = pResult->getFrequency();
        // A NaN taken as the first frequency would stay in the extremes, because comparisons with
        // it are false.
        if (std::isnan(frequency))
            continue;
        if (m_statisticsStage == 0)
        {
            // One value gives no range yet, so it gets a provisional one of 1 on each side: 10
            // gives 9 to 11. The value itself is kept for the second frequency to be compared
            // with.
            m_firstFrequency = frequency;
            hi = frequency + 1.0;
            lo = frequency - 1.0;
            m_statisticsStage = 1;
        }
        else if (m_statisticsStage == 1)
        {
            m_statisticsStage = 2;
            // The second frequency replaces the provisional range by the two real values: 10
            // followed by 10.5 gives 10 to 10.5, not 9 to 11. If both are equal within 1e-12, the
            // width of 1 on each side stays.
            hi = m_firstFrequency;
            if (std::abs(frequency - hi) <= 1e-12)
            {
                lo = hi - 1.0;
                hi = hi + 1.0;
            }
            else if (frequency > hi)
            {
                lo = hi;
                hi = frequency;
            }
            else
            {
                lo = frequency;
            }
        }
        else if (frequency > hi)
        {
            hi = frequency;
        }
        else if (frequency < lo)
        {
            lo = frequency;
        }
    }
    // As long as no valid frequency has been seen, the displayed range is left alone.
    if (m_statisticsStage > 0)
    {
        m_dataMax = hi;
        m_dataMin = lo;
        double range;
        // Data narrower than two margins gets a fixed window around its middle: 10 to 10.00001 is
        // shown as 9.99998 to 10.00003, a range of 0.00005. This keeps the axis from collapsing
        // when the readings hardly differ.
        if (hi - lo <= 0.0 || hi - lo < 2.0 * KFrequencyMargin)
        {
            const double middle = (hi + lo) / 2.0;
            hi = middle + KFrequencyMargin;
            lo = middle - KFrequencyMargin;
            range = 2.0 * KFrequencyMargin;
        }
        else
        {
            hi += KFrequencyMargin;
            lo -= KFrequencyMargin;
            range = hi - lo;
        }
        // Ymin never exceeds Ymax in between.
        if (lo >= getYmax())
        {
            // Moving from 1..2 up to 5..6 raises Ymax to 6 first; setting Ymin to 5 first would
            // put it above the old Ymax of 2.
            setYmax(hi);
            setYmin(lo);
        }
        else
        {
            setYmin(lo);
            setYmax(hi);
        }
        setRange(range);
    }
    // Updated even when the measurement's frequencies are all NaN.
    setLatestTimestamp(static_cast<double>(rMeasurement.getTimestamp()));
}

const CMeasurement* CAllProbeResultsListModel::measurementAt(int index) const
{
    const QVector<CMeasurement*>& rMeasurements = *dataset().getMeasurements();
    if (index < 0 || rMeasurements.isEmpty())
        return nullptr;
    // A position past the end gives the last measurement; a negative one, or an empty dataset,
    // gives null.
    return index >= rMeasurements.size() ? rMeasurements.last() : rMeasurements[index];
}

double CAllProbeResultsListModel::getTimestampAt(int index) const
{
    const CMeasurement* pMeasurement = measurementAt(index);
    return pMeasurement ? static_cast<double>(pMeasurement->getTimestamp()) : 0.0;
}

QDateTime CAllProbeResultsListModel::getDateTimeAt(int index) const
{
    const CMeasurement* pMeasurement = measurementAt(index);
    // Midnight of the day the model was created, so callers get a valid date even without data.
    return pMeasurement ? pMeasurement->dateTime() : m_fallbackDate;
}

double CAllProbeResultsListModel::getMiliSecAt(int index) const
{
    if (index <= 0)
        return 0.0;
    const CMeasurement* pMeasurement = measurementAt(index);
    return pMeasurement ? msSinceFirstMeasurement(*pMeasurement) : 0.0;
}

QString CAllProbeResultsListModel::getSelectedItemInfo(int row, bool withTimeInfo) const
{
    if (!hasProbeResults() || row < 0)
        return QString();
    const int measurement = measurementIndexOfRow(row);
    const int probe = probeIndexOfRow(row);
    QString text = (withTimeInfo ? QStringLiteral("Index ") : QStringLiteral("Position ")) +
                   QString::number(measurement + 1) + QStringLiteral(" ;  ");
    const QVector<CMeasurement*>& rMeasurements = *dataset().getMeasurements();
    // A row past the dataset still returns the leading number, without time or reading.
    if (measurement >= rMeasurements.size())
        return text;
    const CMeasurement& rMeasurement = *rMeasurements[measurement];
    if (withTimeInfo)
        text += rMeasurement.dateTime().toString(QStringLiteral("yy-MM-dd, hh:mm:ss.zzz")) + QStringLiteral(" ;  ");
    // A measurement with fewer probe results than the first gets no probe part in its text.
    if (probe < rMeasurement.probeResults().size())
    {
        const CProbeResult& rResult = *rMeasurement.probeResults()[probe];
        const int unit = userPreferences().getPlotUnit();
        text += QStringLiteral("probe ") + QString::number(rResult.getProbeNumber()) + QStringLiteral(" ;  ") +
                QString::number(toPlotUnit(rResult.getFrequency()), 'f', CUtils::getDecimalPlacesForUnit(unit)) +
                QStringLiteral(" ") + CUtils::unitTypeLabel(unit);
    }
    return text;
}
