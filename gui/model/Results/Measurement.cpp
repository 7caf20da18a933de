/*
 * Holds one acquisition's probe results and reduces them to flags and statistics, with NaN
 * standing for a missing frequency that the sums and extremes skip. The const methods rescan the
 * probe results on every call, while updateResultFlags and updateStatistics store what such a scan
 * finds in the properties. Nothing here reacts to a change of the results, so both update methods
 * have to run again after results are added or altered.
 */
#include "gui/model/Results/Measurement.h"

#include <QDate>
#include <QTime>

#include <cmath>

namespace
{
// Walks the valid frequencies in result order; the first strictly better one
// wins, so on a tie the lower probe number is kept.
template <typename Better>
double extremeFrequency(const QVector<CProbeResult*>& rResults, int& rProbeNumber, Better better)
{
    // Comparisons with NaN are false, so the isnan(best) test below is what lets the first valid
    // frequency in. For a maximum over NaN, 5.1, 5.3, 5.3 on probes 1 to 4, the outcome is 5.3 on
    // probe 3.
    double best = qQNaN();
    rProbeNumber = 0;
    for (const CProbeResult* pResult : rResults)
    {
        const double frequency = pResult->getFrequency();
        if (std::isnan(frequency))
            continue;
        if (std::isnan(best) || better(frequency, best))
        {
            best = frequency;
            rProbeNumber = pResult->getProbeNumber();
        }
    }
    return best;
}
} // namespace

CMeasurement::CMeasurement(QObject* pParent)
    : QObject(pParent), m_DateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime)
{
}

CMeasurement::~CMeasurement() { qDeleteAll(m_ProbeResults); }

void CMeasurement::setDateTime(const QDateTime& rDateTime)
{
    m_DateTime = rDateTime;
    emit DateTimeChanged();
}

void CMeasurement::setDateTime(QDateTime* pDateTime)
{
    // A null pointer leaves the time as it is and emits no signal.
    if (pDateTime)
        setDateTime(*pDateTime);
}

void CMeasurement::updateResultFlags(int averaging)
{
    bool nan = false;
    bool notValid = false;
    for (const CProbeResult* pResult : m_ProbeResults)
    {
        nan = nan || std::isnan(pResult->getFrequency());
        // With averaging 4, a probe with 3 valid acquisitions sets the flag; with averaging 0 no
        // probe can.
        notValid = notValid || (averaging >= 1 && pResult->getNbValidAcquisitions() < averaging);
    }
    setHasNanResults(nan);
    setHasNotValidAcqResults(notValid);
}

void CMeasurement::updateStatistics()
{
    double mean = qQNaN();
    double stdDevPpm = qQNaN();
    // The return value can be ignored: without results both outputs are NaN, and that is what gets
    // stored.
    meanAndStdDevPpm(mean, stdDevPpm);
    int maxProbe = 0;
    int minProbe = 0;
    const double max = maxFrequency(maxProbe);
    const double min = minFrequency(minProbe);
    setMeanFreqMeasStat(mean);
    setstdDevppmToMeanMeasStat(stdDevPpm);
    setMaxFreqMeasStat(max);
    setMinFreqMeasStat(min);
    setProbeNumWithMaxMeasStat(maxProbe);
    setProbeNumWithMinMeasStat(minProbe);
}

bool CMeasurement::meanAndStdDevPpm(double& rMean, double& rStdDevPpm) const
{
    rMean = qQNaN();
    rStdDevPpm = qQNaN();
    if (m_ProbeResults.isEmpty())
        return false;
    double sum = 0.0;
    int count = 0;
    for (const CProbeResult* pResult : m_ProbeResults)
    {
        const double frequency = pResult->getFrequency();
        if (!std::isnan(frequency))
        {
            sum += frequency;
            ++count;
        }
    }
    // True only says that probe results exist; the mean can still be NaN.
    if (count == 0)
        return true;
    rMean = sum / count;
    // The deviations need the finished mean, hence a second pass. For 99.9999 and 100.0001 the
    // mean is 100, the squares sum to 2e-8 and the result is about 1.41 ppm.
    double squares = 0.0;
    for (const CProbeResult* pResult : m_ProbeResults)
    {
        const double frequency = pResult->getFrequency();
        if (!std::isnan(frequency))
            squares += (frequency - rMean) * (frequency - rMean);
    }
    // Sample deviation: undefined (NaN) for a single value.
    if (count > 1)
        rStdDevPpm = std::sqrt(squares / (count - 1)) * 1e6 / rMean;
    return true;
}

double CMeasurement::meanFrequency() const
{
    double mean = qQNaN();
    double stdDevPpm = qQNaN();
    meanAndStdDevPpm(mean, stdDevPpm);
    return mean;
}

double CMeasurement::maxFrequency(int& rProbeNumber) const
{
    return extremeFrequency(m_ProbeResults, rProbeNumber, [](double a, double b) { return a > b; });
}

double CMeasurement::minFrequency(int& rProbeNumber) const
{
    return extremeFrequency(m_ProbeResults, rProbeNumber, [](double a, double b) { return a < b; });
}

// Unlike the HasNanResults property, which starts true and changes when set, this reads the
// current results and is false when there are none.
bool CMeasurement::hasNanResults() const
{
    for (const CProbeResult* pResult : m_ProbeResults)
        if (std::isnan(pResult->getFrequency()))
            return true;
    return false;
}

bool CMeasurement::hasAnyFrequency() const
{
    for (const CProbeResult* pResult : m_ProbeResults)
        if (!std::isnan(pResult->getFrequency()))
            return true;
    return false;
}
