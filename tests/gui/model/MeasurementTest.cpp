/*
 * Checks what CMeasurement works out from its probe results: mean, deviation in ppm, extremes and
 * the two result flags. Tables of cases feed the parameterised tests, which build a measurement
 * with fill, run one update and compare the stored values. NaN stands for a missing frequency
 * throughout. The remaining tests cover which property writes emit a signal and that a measurement
 * deletes its probe results.
 */
#include "gui/model/Results/Measurement.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// NaN is unequal to everything, itself included, so expected values that may be NaN are compared
// through expectNumber and never with EXPECT_EQ.
const double kNaN = qQNaN();

// The frequency and the count of valid acquisitions are set independently, so a case can have a
// NaN frequency with a full count, or a good frequency with none.
struct sProbe
{
    int number;
    double frequency;
    int nbValid;
};

// Appends to what the measurement already holds. The results are allocated here without a matching
// delete because the measurement frees them, as OwnershipTest checks.
void fill(CMeasurement& rMeasurement, const std::vector<sProbe>& rProbes)
{
    for (const sProbe& rProbe : rProbes)
    {
        auto* pResult = new CProbeResult;
        pResult->setProbeNumber(rProbe.number);
        pResult->setFrequency(rProbe.frequency);
        pResult->setNbValidAcquisitions(rProbe.nbValid);
        rMeasurement.getProbeResults()->append(pResult);
    }
}

// EXPECT_NEAR fails whenever one side is NaN, so an expected NaN needs its own branch. A tolerance
// of 0.0 asks for the exact value; it is used for the extremes, which are picked from the input
// and not calculated.
void expectNumber(double got, double want, double tolerance, const char* what)
{
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
    else
        EXPECT_NEAR(got, want, tolerance) << what;
}

// GoogleTest accepts only letters, digits and underscores in parameter names, so "one missing"
// becomes "one_missing". Names must also stay unique within a table.
std::string testName(std::string name)
{
    for (char& c : name)
        if (c == ' ')
            c = '_';
    return name;
}

// Expected results for one set of probes. NaN means the value is undefined, and probe number 0
// means that no probe holds the extreme.
struct sStatisticsCase
{
    std::string name;
    std::vector<sProbe> probes;
    double mean;
    double stdDevPpm;
    double max;
    int maxProbe;
    double min;
    int minProbe;
};

// Sample deviation of 400.1 and 400.3: sqrt(0.02 / 1), in ppm of 400.2.
const double kTwoValuesPpm = std::sqrt(0.02) * 1e6 / 400.2;

// Missing frequencies are left out: 400.1 and 400.3 give a mean of 400.2 and about 353.4 ppm. With
// one valid value the sample deviation would divide by zero, so NaN is expected. On a tie the
// first probe in the list wins, here probe 1 for the maximum and probe 2 for the minimum. In "tie
// at the maximum" the squared differences add up to 0.08 / 3, divided by n - 1 = 2. The constants
// used here must stay above the table, since they are initialised in file order.
const std::vector<sStatisticsCase> kStatisticsCases = {
    {"one missing", {{1, 400.1, 1}, {2, kNaN, 0}, {3, 400.3, 1}}, 400.2, kTwoValuesPpm, 400.3, 3, 400.1, 1},
    {"one valid", {{4, kNaN, 0}, {5, 400.5, 1}, {6, kNaN, 0}}, 400.5, kNaN, 400.5, 5, 400.5, 5},
    {"tie at the maximum", {{1, 400.3, 1}, {2, 400.1, 1}, {3, 400.3, 1}}, 1200.7 / 3, std::sqrt(0.08 / 3 / 2) * 1e6 / (1200.7 / 3), 400.3, 1, 400.1, 2},
    {"tie at the minimum", {{1, 400.2, 1}, {2, 400.1, 1}, {3, 400.1, 1}}, 1200.4 / 3, std::sqrt(0.02 / 3 / 2) * 1e6 / (1200.4 / 3), 400.2, 1, 400.1, 2},
    {"all missing", {{1, kNaN, 0}, {2, kNaN, 0}}, kNaN, kNaN, kNaN, 0, kNaN, 0},
};

class StatisticsTest : public ::testing::TestWithParam<sStatisticsCase>
{
};

TEST_P(StatisticsTest, StoresMeanDeviationAndExtremes)
{
    const sStatisticsCase& rCase = GetParam();
    CMeasurement measurement;
    // Stale values from an earlier run must not survive an update.
    measurement.setProbeNumWithMaxMeasStat(99);
    // "all missing" expects 0 for both probe numbers, so an update that returned early without
    // writing them would leave 99 and fail.
    measurement.setProbeNumWithMinMeasStat(99);
    fill(measurement, rCase.probes);

    measurement.updateStatistics();

    expectNumber(measurement.getMeanFreqMeasStat(), rCase.mean, 1e-9, "mean");
    expectNumber(measurement.getstdDevppmToMeanMeasStat(), rCase.stdDevPpm, 1e-6, "deviation");
    expectNumber(measurement.getMaxFreqMeasStat(), rCase.max, 0.0, "maximum");
    EXPECT_EQ(measurement.getProbeNumWithMaxMeasStat(), rCase.maxProbe);
    expectNumber(measurement.getMinFreqMeasStat(), rCase.min, 0.0, "minimum");
    EXPECT_EQ(measurement.getProbeNumWithMinMeasStat(), rCase.minProbe);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatisticsTest, ::testing::ValuesIn(kStatisticsCases),
                         [](const ::testing::TestParamInfo<sStatisticsCase>& rInfo) {
                             // Shows the case name in the test's name in place of a bare index.
                             return testName(rInfo.param.name);
                         });

TEST(MeasurementQueriesTest, WithoutProbeResults)
{
    CMeasurement measurement;
    // The outputs start with values the calls must overwrite, which proves that they are set even
    // when there is nothing to calculate: NaN for the numbers and 0 for the probe.
    double mean = 0.0;
    double stdDevPpm = 0.0;
    EXPECT_FALSE(measurement.meanAndStdDevPpm(mean, stdDevPpm));
    EXPECT_TRUE(std::isnan(mean));
    EXPECT_TRUE(std::isnan(stdDevPpm));
    int probe = -1;
    EXPECT_TRUE(std::isnan(measurement.maxFrequency(probe)));
    EXPECT_EQ(probe, 0);
    // No results at all does not count as NaN results. This is what separates an empty measurement
    // from one whose frequencies are all missing, as hasAnyFrequency is false for both.
    EXPECT_FALSE(measurement.hasNanResults());
    EXPECT_FALSE(measurement.hasAnyFrequency());
}

TEST(MeasurementQueriesTest, NanAndAnyFrequency)
{
    CMeasurement allMissing;
    fill(allMissing, {{1, kNaN, 0}, {2, kNaN, 0}});
    EXPECT_TRUE(allMissing.hasNanResults());
    EXPECT_FALSE(allMissing.hasAnyFrequency());

    CMeasurement oneMissing;
    fill(oneMissing, {{1, 400.1, 1}, {2, kNaN, 0}});
    EXPECT_TRUE(oneMissing.hasNanResults());
    EXPECT_TRUE(oneMissing.hasAnyFrequency());
    // The mean is taken over the one valid probe; counting the missing one would give NaN or half
    // the value.
    EXPECT_DOUBLE_EQ(oneMissing.meanFrequency(), 400.1);
    int probe = 0;
    EXPECT_DOUBLE_EQ(oneMissing.minFrequency(probe), 400.1);
    EXPECT_EQ(probe, 1);
}

struct sFlagsCase
{
    std::string name;
    std::vector<sProbe> probes;
    int averaging;
    bool hasNan;
    bool hasNotValid;
};

// A result is not valid when its count is below the averaging: 9 of 10 is flagged, 12 of 10 is
// not. With an averaging of 0 or -1 no count can fall below it, not even 0. The flags are
// independent: a NaN frequency with 10 of 10 acquisitions sets only the first.
const std::vector<sFlagsCase> kFlagsCases = {
    {"nine of ten", {{1, 400.1, 10}, {2, 400.2, 9}}, 10, false, true},
    {"averaging zero", {{1, 400.1, 0}, {2, 400.2, 9}}, 0, false, false},
    {"negative averaging", {{1, 400.1, 0}}, -1, false, false},
    {"all complete", {{1, 400.1, 10}, {2, 400.2, 12}}, 10, false, false},
    {"missing frequency", {{1, kNaN, 10}, {2, 400.2, 10}}, 10, true, false},
    {"no probe results", {}, 10, false, false},
};

class ResultFlagsTest : public ::testing::TestWithParam<sFlagsCase>
{
};

TEST_P(ResultFlagsTest, SetsBothFlags)
{
    const sFlagsCase& rCase = GetParam();
    CMeasurement measurement;
    fill(measurement, rCase.probes);
    // Both flags start as true, so each false in the table is a value the update had to write,
    // also for a measurement without probe results.
    measurement.updateResultFlags(rCase.averaging);
    EXPECT_EQ(measurement.getHasNanResults(), rCase.hasNan);
    EXPECT_EQ(measurement.getHasNotValidAcqResults(), rCase.hasNotValid);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultFlagsTest, ::testing::ValuesIn(kFlagsCases),
                         [](const ::testing::TestParamInfo<sFlagsCase>& rInfo) {
                             return testName(rInfo.param.name);
                         });

TEST(ResultFlagsSignalTest, SignalsOnlyWhatChanged)
{
    CMeasurement measurement;
    fill(measurement, {{1, 400.1, 9}});
    QSignalSpy nanSpy(&measurement, &CMeasurement::HasNanResultsChanged);
    QSignalSpy notValidSpy(&measurement, &CMeasurement::HasNotValidAcqResultsChanged);

    // 9 valid acquisitions are fewer than 10, so the second flag keeps its starting value and
    // stays silent.
    measurement.updateResultFlags(10); // true -> false, true -> true
    EXPECT_EQ(nanSpy.count(), 1);
    EXPECT_EQ(notValidSpy.count(), 0);
    measurement.updateResultFlags(10);
    EXPECT_EQ(nanSpy.count(), 1);
    EXPECT_EQ(notValidSpy.count(), 0);
    // With an averaging of 0 the same 9 acquisitions are enough, so the flag drops and signals for
    // the first time.
    measurement.updateResultFlags(0);
    EXPECT_EQ(notValidSpy.count(), 1);
}

TEST(PropertyRuleTest, EqualWritesAreSilentNanWritesAlwaysSignal)
{
    CMeasurement measurement;
    QSignalSpy angleSpy(&measurement, &CMeasurement::AngleChanged);
    QSignalSpy indexSpy(&measurement, &CMeasurement::IndexChanged);
    QSignalSpy commentSpy(&measurement, &CMeasurement::CommentChanged);
    QSignalSpy timestampSpy(&measurement, &CMeasurement::TimestampChanged);

    measurement.setAngle(kNaN); // NaN start, NaN write: still a change
    measurement.setAngle(kNaN);
    measurement.setAngle(36.0);
    measurement.setAngle(36.0);
    // Two NaN writes and the first 36.0 signal; the second 36.0 equals the stored value and does
    // not.
    EXPECT_EQ(angleSpy.count(), 3);

    // The index starts at 0, so this write is silent and only the first 2 counts.
    measurement.setIndex(0);
    measurement.setIndex(2);
    measurement.setIndex(2);
    EXPECT_EQ(indexSpy.count(), 1);

    // Through the meta-object, as QML writes.
    EXPECT_TRUE(measurement.setProperty("Comment", QString("first")));
    EXPECT_TRUE(measurement.setProperty("Comment", QString("first")));
    EXPECT_EQ(commentSpy.count(), 1);
    // The value is larger than 32 bits can hold, so a narrowing on the way through the meta-object
    // would be seen in the next check.
    EXPECT_TRUE(measurement.setProperty("Timestamp", QVariant::fromValue<quint64>(1700000000123ull)));
    EXPECT_EQ(measurement.getTimestamp(), 1700000000123ull);
    EXPECT_EQ(timestampSpy.count(), 1);

    // The same rule is checked on a probe result, for a signal declared in CResult and for one of
    // CProbeResult.
    CProbeResult result;
    QSignalSpy frequencySpy(&result, &CResult::FrequencyChanged);
    QSignalSpy slopeSpy(&result, &CProbeResult::SlopeChanged);
    result.setFrequency(400.0);
    result.setFrequency(400.0);
    result.setSlope(kNaN);
    result.setSlope(kNaN);
    EXPECT_EQ(frequencySpy.count(), 1);
    EXPECT_EQ(slopeSpy.count(), 2);
}

TEST(PropertyRuleTest, DateTimeSignalsOnEveryWrite)
{
    CMeasurement measurement;
    // A new measurement has a real date, local midnight on 1 January 1970, rather than a null one.
    EXPECT_EQ(*measurement.getDateTime(), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime));
    QSignalSpy spy(&measurement, &CMeasurement::DateTimeChanged);
    const QDateTime when(QDate(2026, 3, 14), QTime(9, 26, 53, 589), Qt::LocalTime);
    measurement.setDateTime(when);
    measurement.setDateTime(when);
    QDateTime other = when.addSecs(1);
    // The property's type is a pointer, so the variant carries the address of a QDateTime and not
    // the value.
    EXPECT_TRUE(measurement.setProperty("DateTime", QVariant::fromValue(&other)));
    // Two equal writes through the setter and one through the property: unlike the properties
    // above, an equal value still signals.
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(measurement.dateTime(), other);
    // The property hands out the measurement's own object, not a copy.
    EXPECT_EQ(measurement.property("DateTime").value<QDateTime*>(), measurement.getDateTime());
}

TEST(OwnershipTest, MeasurementDeletesItsProbeResults)
{
    // Declared outside the inner block because the lambdas hold a reference to it and run while
    // the measurement is being destroyed.
    int destroyed = 0;
    {
        CMeasurement measurement;
        fill(measurement, {{1, 400.1, 1}, {2, 400.2, 1}, {3, 400.3, 1}});
        for (CProbeResult* pResult : *measurement.getProbeResults())
            QObject::connect(pResult, &QObject::destroyed, [&destroyed] { ++destroyed; });
    }
    EXPECT_EQ(destroyed, 3);
}
} // namespace
