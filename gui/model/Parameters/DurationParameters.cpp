/*
 * Converts a run length between hours and a number of measurements, and judges from a dataset
 * whether a new measurement may be added and whether the run is over. Apart from the constructor's
 * first count, a conversion runs when it is called, not when a property changes. Loading splits
 * both times into hour, minute and second fields and rebuilds the totals from the rounded parts,
 * so that fields and totals agree.
 */
#include "gui/model/Parameters/DurationParameters.h"

#include "gui/app/Unit.h"
#include "gui/app/Utils.h"
#include "gui/model/Preferences/UserPreferences.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"

#include <QLoggingCategory>

#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcDurationParameters, "ZNRGUI.Model.Parameters.CDurationParameters")

namespace
{
struct sHoursMinutesSeconds
{
    double hours = 0.0;
    double minutes = 0.0;
    double seconds = 0.0;
};

// Whole hours, whole minutes and seconds rounded to the given decimals. A
// rounding up to 60 s is carried into the minutes and 60 min into the hours,
// so that every part stays within its field.
sHoursMinutesSeconds splitRounded(double hours, int secondsDecimals)
{
    qint64 wholeHours = 0;
    qint64 wholeMinutes = 0;
    double seconds = 0.0;
    CUtils::splitHoursMinutesSeconds(hours, wholeHours, wholeMinutes, seconds);
    sHoursMinutesSeconds split;
    split.hours = static_cast<double>(wholeHours);
    split.minutes = static_cast<double>(wholeMinutes);
    split.seconds = CUtils::roundToDecimalPlaces(seconds, secondsDecimals);
    // Seconds go first because their carry can fill the minutes: 0.99999 h is 59 min 59.964 s,
    // which rounds to 60 s at 0 decimals, then becomes 60 min 0 s and at last 1 h 0 min 0 s.
    if (split.seconds >= 60.0)
    {
        split.seconds -= 60.0;
        split.minutes += 1.0;
    }
    if (split.minutes >= 60.0)
    {
        split.minutes -= 60.0;
        split.hours += 1.0;
    }
    return split;
}

// NaN and infinity give false too; casting such a value to int would be undefined.
bool fitsInt(double value)
{
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}
} // namespace

CDurationParameters::CDurationParameters(QObject* pParent) : CParameters(pParent)
{
    // With the start values, 0.00017 h / 1 min * 60 = 0.0102 rounds to 0, so the count is 0 after
    // construction.
    computeMeasurementCount();
}

void CDurationParameters::copyFrom(const CDurationParameters& rOther)
{
    setMeasurementDuration(rOther.m_MeasurementDuration);
    setMeasurementCount(rOther.m_MeasurementCount);
    setMinimalPeriod(rOther.m_MinimalPeriod);
    setStepByStepMode(rOther.m_StepByStepMode);
    setStopCondition(rOther.m_StopCondition);
}

void CDurationParameters::computeMeasurementCount()
{
    qCDebug(lcDurationParameters) << "computeMeasurementCount";
    // The negated form also catches NaN, which fails every comparison, and keeps a zero period out
    // of the division.
    if (!(m_MeasurementDuration > 0.0 && m_MinimalPeriod > 0.0))
        return;
    const double count = std::round(m_MeasurementDuration / m_MinimalPeriod * 60.0);
    if (!fitsInt(count))
        return;
    setMeasurementCount(static_cast<int>(count));
    qCDebug(lcDurationParameters) << "New MeasurementCount : " << m_MeasurementCount;
}

void CDurationParameters::computeMeasurementDuration()
{
    qCDebug(lcDurationParameters) << "computeMeasurementDuration";
    if (!(m_MeasurementCount > 0 && m_MinimalPeriod > 0.0))
        return;
    setMeasurementDuration(m_MeasurementCount * m_MinimalPeriod / 60.0);
    qCDebug(lcDurationParameters) << "New MeasurementDuration (hour) : " << m_MeasurementDuration;
}

bool CDurationParameters::isStopConditionReached(const CDataset& rDataset) const
{
    const int count = rDataset.getMeasurements()->size();
    if (count == 0 || !m_StopCondition)
        return false;
    // Step-by-step mode goes by the count whatever StopConditionIsDuration says.
    if (m_StepByStepMode || !m_StopConditionIsDuration)
        return count >= m_MeasurementCount;
    const double elapsed = rDataset.durationHours();
    // The second test stops a run whose next measurement would come too late. With 1 h and a 25
    // min period, a run at 50 min ends because 75 min is past the hour, while one at 25 min goes
    // on.
    return elapsed >= m_MeasurementDuration || elapsed + m_MinimalPeriod / 60.0 > m_MeasurementDuration;
}

bool CDurationParameters::isMinimalPeriodElapsed(const CDataset& rDataset, const CMeasurement& rNew) const
{
    const auto& rMeasurements = *rDataset.getMeasurements();
    if (m_StepByStepMode || rMeasurements.isEmpty())
        return true;
    const double last = static_cast<double>(rMeasurements.last()->getTimestamp());
    // Timestamps are in milliseconds: a period of 0.5 min asks for a gap of at least 30000.
    return static_cast<double>(rNew.getTimestamp()) >= last + m_MinimalPeriod * 60000.0;
}

void CDurationParameters::loadParameters()
{
    CUserPreferences& rPreferences = userPreferences();

    // The raw duration is set first and then replaced by the sum of its whole-second parts: 1.5125
    // h gives 1 h, 30 min and 45 s.
    setMeasurementDuration(rPreferences.getMeasurementDuration());
    const sHoursMinutesSeconds duration = splitRounded(m_MeasurementDuration, 0);
    setMeasDurationHour(duration.hours);
    setMeasDurationMin(duration.minutes);
    setMeasDurationSec(duration.seconds);
    setMeasurementDuration(CUtils::roundAccordingToUnit(
        duration.hours + duration.minutes / 60.0 + duration.seconds / 3600.0, CUnit::HOUR));

    setMeasurementCount(rPreferences.getMeasurementCount());

    // The setting is in minutes but splitRounded takes hours: 1.5 min goes in as 0.025 h.
    const sHoursMinutesSeconds period =
        splitRounded(rPreferences.getMinimalPeriod() / 60.0, CUtils::decimalPlacesForUnit(CUnit::SECOND));
    setMinimalPeriodHour(period.hours);
    setMinimalPeriodMin(period.minutes);
    setMinimalPeriodSec(period.seconds);
    setMinimalPeriod(CUtils::roundAccordingToUnit(period.hours * 60.0 + period.minutes + period.seconds / 60.0,
                                                  CUnit::MINUTE));

    setStepByStepMode(rPreferences.getStepByStepMode());
    setStopCondition(rPreferences.getStopCondition());
    setStopConditionIsDuration(rPreferences.getStopConditionIsDuration());
}

// The split fields are not stored; loading derives them again from the two totals.
void CDurationParameters::saveParameters()
{
    CUserPreferences& rPreferences = userPreferences();
    rPreferences.setMeasurementDuration(m_MeasurementDuration);
    rPreferences.setMeasurementCount(m_MeasurementCount);
    rPreferences.setMinimalPeriod(m_MinimalPeriod);
    rPreferences.setStepByStepMode(m_StepByStepMode);
    rPreferences.setStopCondition(m_StopCondition);
    rPreferences.setStopConditionIsDuration(m_StopConditionIsDuration);
}
