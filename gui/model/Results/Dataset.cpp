/*
 * Holds the measurements of one run with its own copies of the settings they were taken with, and
 * derives drift figures from them. calculateSlope() slides a window over the measurements, fits a
 * line per probe through linearRegressionSlope() and stores the result in the probe results, where
 * the record writers read it. NaN stands for a missing value throughout: such readings are left
 * out of a fit, and a slope that cannot be calculated is stored as NaN. Timestamps are in
 * milliseconds, slopes in ppm per hour.
 */
#include "gui/model/Results/Dataset.h"

#include "gui/model/Results/Measurement.h"

#include <QLoggingCategory>
#include <QtNumeric>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcDataset, "ZNRGUI.Model.Results.CDataset")

namespace
{
constexpr double kMillisecondsPerHour = 3600000.0;

// Frequency of probe position i, NaN when the measurement has no such probe.
double frequencyAt(const CMeasurement& rMeasurement, int probe)
{
    const auto& rResults = rMeasurement.probeResults();
    return probe < rResults.size() ? rResults[probe]->getFrequency() : qQNaN();
}

// Milliseconds from a to b, exact and signed for any two timestamps.
double signedDifference(quint64 a, quint64 b)
{
    // Subtracts the smaller from the larger before converting, because an unsigned difference
    // below zero would wrap. From 5000 to 2000 gives -3000.
    return b >= a ? static_cast<double>(b - a) : -static_cast<double>(a - b);
}
} // namespace

CDataset::CDataset(int instrumentType, QObject* pParent)
    : QObject(pParent),
      m_rangeParameters(static_cast<CRangeParameters::eInstrumentType>(instrumentType), false, this),
      m_driftParameters(this),
      m_durationParameters(this),
      m_probeParameters(this),
      m_positionsParameters(this),
      m_instrumentProperties(this)
{
}

CDataset::~CDataset()
{
    qCDebug(lcDataset) << "~CDataset()";
}

// Like the other setters of this group, it copies the values and keeps no pointer, so the caller's
// object may go away afterwards. A null pointer leaves the values alone, yet the signal is still
// emitted.
void CDataset::setRangeParameters(CRangeParameters* pParameters)
{
    if (pParameters)
        m_rangeParameters.copyFrom(*pParameters);
    emit RangeParametersChanged();
}

void CDataset::setDriftParameters(CDriftParameters* pParameters)
{
    if (pParameters)
        m_driftParameters.copyFrom(*pParameters);
    emit DriftParametersChanged();
}

void CDataset::setDurationParameters(CDurationParameters* pParameters)
{
    if (pParameters)
        m_durationParameters.copyFrom(*pParameters);
    emit DurationParametersChanged();
}

void CDataset::setProbeParameters(CProbeParameters* pParameters)
{
    if (pParameters)
        m_probeParameters.copyFrom(*pParameters);
    emit ProbeParametersChanged();
}

void CDataset::setPositionsParameters(CPositionsParameters* pParameters)
{
    if (pParameters)
        m_positionsParameters.copyFrom(*pParameters);
    emit PositionsParametersChanged();
}

void CDataset::setInstrumentProperties(CInstrumentProperties* pProperties)
{
    if (pProperties)
        m_instrumentProperties.copyFrom(*pProperties);
    emit InstrumentPropertiesChanged();
}

// Gives each measurement from startMeasIndex to the last a slope per probe, fitted over the
// nSamples measurements that end with it. Bad arguments only log a warning and leave all slopes as
// they were.
void CDataset::calculateSlope(int nSamples, int startMeasIndex)
{
    const int last = m_measurements.size() - 1;
    // The argument counts from 1, the vector from 0.
    const int start = startMeasIndex - 1;
    if (m_measurements.isEmpty())
    {
        qCWarning(lcDataset) << "Cannot calculate slope from empty measurement vector.";
        return;
    }
    if (nSamples <= 1)
    {
        qCWarning(lcDataset) << "Cannot calculate slope with nSample=" << nSamples;
        return;
    }
    // The first window must be complete. With nSamples 5, startMeasIndex 5 gives start 4 and the
    // window 0 to 4; startMeasIndex 4 is refused, as only four measurements are at hand.
    if (!(start >= 0 && start <= last && start >= nSamples - 1))
    {
        qCWarning(lcDataset) << "Invalid starting index: " << start << "; end index is" << last << ", nSamples is"
                             << nSamples;
        return;
    }

    // Every measurement should hold as many probes as the first; a shorter
    // one counts as NaN for the probes it lacks.
    const int probesCount = m_measurements.first()->probeResults().size();
    // Declared outside the loops so that clear() can reuse their memory for each window.
    std::vector<double> x;
    std::vector<double> y;
    for (int probe = 0; probe < probesCount; ++probe)
    {
        // Slopes are relative to the probe's first valid frequency, so that a
        // missing first reading does not spoil the whole run.
        double reference = qQNaN();
        // Searches from the very first measurement, not from start, so a probe has the same
        // reference whichever part of the run is calculated.
        for (const CMeasurement* pMeasurement : qAsConst(m_measurements))
        {
            reference = frequencyAt(*pMeasurement, probe);
            if (!qIsNaN(reference))
                break;
        }

        for (int j = start; j <= last; ++j)
        {
            x.clear();
            y.clear();
            // The window includes j itself: with nSamples 3 and j 4 it covers 2, 3 and 4.
            for (int k = std::max(0, j - nSamples + 1); k <= j; ++k)
            {
                const double frequency = frequencyAt(*m_measurements[k], probe);
                // Time and frequency are dropped together, which keeps both vectors equally long
                // and paired.
                if (qIsNaN(frequency))
                    continue;
                x.push_back(static_cast<double>(m_measurements[k]->getTimestamp()));
                y.push_back(frequency);
            }
            // Stays NaN with fewer than two valid readings, and is stored even then, so no slope
            // of an earlier calculation survives. Otherwise the fit in MHz per millisecond becomes
            // ppm per hour: a rise of 0.0001 MHz per hour at a reference of 50 MHz gives 0.0001 *
            // 1e6 / 50 = 2 ppm/h.
            double slope = qQNaN();
            if (x.size() < 2 || y.size() < 2)
                qCDebug(lcDataset) << "Not enough valid measurement for slope calculation.";
            else
                slope = linearRegressionSlope(x, y) * 1e6 / reference * kMillisecondsPerHour;

            const auto& rResults = m_measurements[j]->probeResults();
            if (probe < rResults.size())
                rResults[probe]->setSlope(slope);
        }
    }
}

// lastIndex counts from 0 and is included. Of five measurements, 2 resets the first three, 9
// resets all five and -1 none. An empty dataset gives end -1, so the loop does not run.
void CDataset::resetSlopes(bool all, int lastIndex)
{
    const int end = all || lastIndex >= m_measurements.size() ? m_measurements.size() - 1 : lastIndex;
    for (int i = 0; i <= end; ++i)
    {
        for (CProbeResult* pResult : m_measurements[i]->probeResults())
            pResult->setSlope(qQNaN());
    }
}

// Time from the first to the last measurement in list order: 5400000 ms gives 1.5. It is negative
// if the last one has the earlier timestamp.
double CDataset::durationHours() const
{
    if (m_measurements.size() < 2)
        return 0.0;
    return signedDifference(m_measurements.first()->getTimestamp(), m_measurements.last()->getTimestamp()) /
           kMillisecondsPerHour;
}

void CDataset::clear()
{
    setComment(QString());
    m_rangeParameters.clear();
    m_driftParameters.clear();
    m_probeParameters.reset();
    setScenario(QString());
    // The vector holds plain pointers, so the measurements must be deleted before the list is
    // emptied.
    qDeleteAll(m_measurements);
    m_measurements.clear();
    m_instrumentProperties.clearMainUnit();
    setFirstMeasDateTime(QDateTime::currentDateTime());
    // Zero means no reference: relativeTimestamp() in the record writer then passes timestamps on
    // unchanged.
    setFirstMeasTimeStamp(0);
    setMeasProbesCount(0);
}

void CDataset::copyFrom(CDataset& rOther)
{
    // Without this test, copying a dataset onto itself would delete its measurements in clear()
    // before they could be read.
    if (&rOther == this)
        return;
    if (!m_measurements.isEmpty())
        clear();

    setRangeParameters(rOther.getRangeParameters());
    setDriftParameters(rOther.getDriftParameters());
    setDurationParameters(rOther.getDurationParameters());
    setProbeParameters(rOther.getProbeParameters());
    setPositionsParameters(rOther.getPositionsParameters());

    setScenario(rOther.m_Scenario);
    setFieldUnit(rOther.m_FieldUnit);

    m_measurements += rOther.m_measurements;

    setInstrumentProperties(rOther.getInstrumentProperties());

    setComment(rOther.m_Comment);
    setFirstMeasDateTime(rOther.m_FirstMeasDateTime);
    setFirstMeasTimeStamp(rOther.m_FirstMeasTimeStamp);
    setMeasProbesCount(rOther.m_MeasProbesCount);
}

// Least-squares slope from sums around the means. For x 0, 1, 2 and y 1, 3, 5 the means are 1 and
// 3, sxy is 4, sxx is 2 and the slope 2. Centring also keeps precision, as squares of raw
// millisecond timestamps would swamp the small differences that matter.
double CDataset::linearRegressionSlope(const std::vector<double>& rX, const std::vector<double>& rY)
{
    if (rX.size() != rY.size())
    {
        qCWarning(lcDataset) << "Cannot calculate slope from vectors of inequal lengths.";
        return qQNaN();
    }
    const double n = static_cast<double>(rX.size());
    if (n < 2)
    {
        qCWarning(lcDataset) << "Cannot calculate slope. Need more than one valide value.";
        return qQNaN();
    }
    double sumX = 0.0;
    double sumY = 0.0;
    for (std::size_t i = 0; i < rX.size(); ++i)
    {
        sumX += rX[i];
        sumY += rY[i];
    }
    const double meanX = sumX / n;
    const double meanY = sumY / n;
    double sxy = 0.0;
    double sxx = 0.0;
    for (std::size_t i = 0; i < rX.size(); ++i)
    {
        if (qIsNaN(rX[i]) && qIsNaN(rY[i]))
            continue;
        sxy += (rY[i] - meanY) * (rX[i] - meanX);
        sxx += (rX[i] - meanX) * (rX[i] - meanX);
    }
    // sxx is zero when all x are equal, for instance when the readings share one timestamp; the
    // division would then have no usable result.
    if (sxx == 0.0 || qIsNaN(sxx))
    {
        qCDebug(lcDataset) << "Infinite slope.";
        return qQNaN();
    }
    return sxy / sxx;
}

// Divides the squared deviations by n for a whole population and by n - 1 for a sample. The values
// 1, 2, 3 have mean 2 and squares 2, giving a variance of about 0.667 or 1. A single value as a
// sample divides 0 by 0, so variance and deviation are NaN while the mean is valid.
void CDataset::meanAndStdDev(const std::vector<double>& rValues, double& rMean, double& rVariance, double& rStdDev,
                             bool population)
{
    if (rValues.empty())
    {
        rMean = rVariance = rStdDev = qQNaN();
        return;
    }
    const double n = static_cast<double>(rValues.size());
    double sum = 0.0;
    for (double value : rValues)
        sum += value;
    rMean = sum / n;
    double squares = 0.0;
    for (double value : rValues)
        squares += (value - rMean) * (value - rMean);
    rVariance = squares / (population ? n : n - 1.0);
    rStdDev = std::sqrt(rVariance);
}
