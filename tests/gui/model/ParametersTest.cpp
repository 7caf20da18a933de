/*
 * Checks the arithmetic, storage and signals of the duration, positions, range, reference and
 * probe parameters, mostly with tables of cases run in a loop. Where stored values matter, the
 * order is fixed: write the user file, call startSettings, then build the parameter objects, since
 * these load from and save to the preferences held by the fixture's services object.
 * Instrument-dependent tests describe a probe array through a stub, and the timing tests at the
 * end build datasets with chosen timestamps. Frequencies are in MHz, relative ranges in ppm,
 * durations in hours and minimal periods in minutes.
 */
#include "gui/app/Services.h"
#include "gui/model/Instrument/GUICatalogInterfaceManager.h"
#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Parameters/DurationParameters.h"
#include "gui/model/Parameters/PositionsParameters.h"
#include "gui/model/Parameters/ProbeParameters.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/Parameters/ReferenceParameters.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"
#include "gui/support/GuiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using eInstrumentType = CRangeParameters::eInstrumentType;
// Marks a value that is missing or cannot be computed. It compares unequal even to itself, so
// results that may be NaN need isnan or expectNumber.
const double kNaN = qQNaN();

// EXPECT_NEAR fails for a wanted NaN even if the result is NaN too, so that case is tested apart
// and the tolerance plays no part in it.
void expectNumber(double got, double want, double tolerance, const char* pWhat)
{
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << pWhat << ": " << got;
    else
        EXPECT_NEAR(got, want, tolerance) << pWhat;
}

// Settings of the program as it runs: the services object installs them for
// the model and gives CUtils the decimals of the system settings.
class ParametersTest : public ::testing::Test
{
protected:
    // startSettings reads whatever is on disk, so files left by an earlier test would change the
    // values this one starts from.
    void SetUp() override { ZNRTest::removeSettingsFiles(); }

    // Starts the settings as the program does, from the files on disk.
    void startSettings()
    {
        // On a repeated call the new services object is built before the old one is destroyed.
        // References taken earlier from user() or system() are dangling afterwards and must be
        // fetched again.
        m_services = std::make_unique<CServices>();
        // The order matters: the user defaults are derived from the system settings, which must be
        // loaded by then, and the user file comes last so that its keys override those defaults.
        system().load();
        user().restoreFactoryDefaults(system());
        user().load();
    }

    // Has to run before startSettings, which reads the file once. A failing ASSERT leaves only
    // this helper, not the calling test, which then goes on without the intended file.
    void writeUserFile(const QByteArray& rContent)
    {
        const QString path =
            ZNRTest::userSettingsDirectory() + QStringLiteral("/Kestrova/ZNRTool/ZNRToolUserSettings.ini");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is closed, and its buffer written out, when the local QFile goes out of scope,
        // so a following startSettings sees the whole content.
        ASSERT_EQ(file.write(rContent), rContent.size());
    }

    // Both accessors dereference m_services and may be called only after startSettings.
    CUserPreferences& user() { return *m_services->Preferences()->getUserPreferences(); }
    CSystemPreferences& system() { return *m_services->Preferences()->getSystemPreferences(); }

    // Null until startSettings; the tests that set every value by hand leave it so.
    std::unique_ptr<CServices> m_services;
};

// The count is duration x 60 / period, rounded to the nearest integer: 1 h at 0.25 min gives 240.
// If either value is not a positive number, or the quotient does not fit an int, the count set
// before stays.
TEST_F(ParametersTest, MeasurementCountFromDurationAndPeriod)
{
    startSettings();
    const struct
    {
        double duration;
        double period;
        int expected; // the start count is 17
    } kCases[] = {
        {1.0, 0.25, 240},
        {1.0, 0.0, 17},
        {0.0, 1.0, 17},
        {-1.0, 1.0, 17},
        {kNaN, 1.0, 17},
        {0.5, 7.0, 4},                                  // 4.2857 rounds down
        {0.125, 1.0, 8},                                // 7.5 rounds away from zero
        {1e300, 1e-300, 17},                            // no int holds it
        {std::numeric_limits<double>::infinity(), 1.0, 17},
    };
    for (const auto& rCase : kCases)
    {
        CDurationParameters parameters;
        // No valid case yields 17, so finding it afterwards proves that the computation left the
        // count alone.
        parameters.setMeasurementCount(17);
        parameters.setMeasurementDuration(rCase.duration);
        parameters.setMinimalPeriod(rCase.period);
        parameters.computeMeasurementCount();
        EXPECT_EQ(parameters.getMeasurementCount(), rCase.expected) << rCase.duration << " h / " << rCase.period;
    }

    CDurationParameters parameters;
    EXPECT_EQ(parameters.getMeasurementCount(), 0); // computed at construction
    // The reverse direction: 240 measurements x 0.25 min are 60 min, that is 1.0 h.
    parameters.setMeasurementCount(240);
    parameters.setMinimalPeriod(0.25);
    parameters.computeMeasurementDuration();
    EXPECT_DOUBLE_EQ(parameters.getMeasurementDuration(), 1.0);
    // A zero period would make the product 0 h; the duration of 1.0 h from the step before must
    // stay instead.
    parameters.setMinimalPeriod(0.0);
    parameters.setMeasurementCount(1);
    parameters.computeMeasurementDuration();
    EXPECT_DOUBLE_EQ(parameters.getMeasurementDuration(), 1.0);
}

// Loading splits the duration and the period into hours, minutes and seconds, rounds the seconds
// and carries a full 60 into the minutes and hours. Duration seconds round to whole numbers,
// period seconds to one decimal.
TEST_F(ParametersTest, DurationSplitOnLoadCarriesRoundedSeconds)
{
    const struct
    {
        const char* pDuration;
        const char* pPeriod;
        // The whole duration is expected in hours with four decimals, so 2.0083333 h, which splits
        // into 2 h 0 min 30 s, is held as 2.0083. The whole period is in minutes: 0.9993333
        // becomes 1.0 after the carry.
        double hour, min, sec, duration;
        double periodHour, periodMin, periodSec, period;
    } kCases[] = {
        {"1.5", "2.5", 1, 30, 0, 1.5, 0, 2, 30, 2.5},
        // 7 x 8.571 min: 59.997 min, whose seconds round to 60.
        {"0.99995", "59.96", 1, 0, 0, 1.0, 0, 59, 57.6, 59.96},
        // 59.96 s of minimal period round to 60.0 s at one decimal.
        {"0.25", "0.9993333", 0, 15, 0, 0.25, 0, 1, 0, 1.0},
        {"2.0083333", "60", 2, 0, 30, 2.0083, 1, 0, 0, 60.0},
    };
    for (const auto& rCase : kCases)
    {
        // The checks below carry no text of their own, so the trace tells which case failed.
        SCOPED_TRACE(rCase.pDuration);
        // SetUp runs once for the whole test, not for each case, so the files of the previous case
        // are removed here.
        ZNRTest::removeSettingsFiles();
        writeUserFile(QByteArray("[Parameters]\nMeasurementDuration=") + rCase.pDuration +
                      "\nMinimalPeriod=" + rCase.pPeriod + "\nMeasurementCount=7\nStopCondition=true\n");
        startSettings();
        CDurationParameters parameters;
        parameters.loadParameters();
        EXPECT_EQ(parameters.getMeasDurationHour(), rCase.hour);
        EXPECT_EQ(parameters.getMeasDurationMin(), rCase.min);
        EXPECT_NEAR(parameters.getMeasDurationSec(), rCase.sec, 1e-9);
        EXPECT_NEAR(parameters.getMeasurementDuration(), rCase.duration, 1e-9);
        EXPECT_EQ(parameters.getMinimalPeriodHour(), rCase.periodHour);
        EXPECT_EQ(parameters.getMinimalPeriodMin(), rCase.periodMin);
        EXPECT_NEAR(parameters.getMinimalPeriodSec(), rCase.periodSec, 1e-9);
        EXPECT_NEAR(parameters.getMinimalPeriod(), rCase.period, 1e-9);
        // The count is the stored one and is not derived on loading: 1.5 h at 2.5 min would give
        // 36, not 7.
        EXPECT_EQ(parameters.getMeasurementCount(), 7);
        EXPECT_TRUE(parameters.getStopCondition());
        // The file has no key for this mode, so the value comes from the defaults restored before
        // the file was read.
        EXPECT_FALSE(parameters.getStepByStepMode());
    }
}

// A full turn of 360 degrees links both values: 7 positions give 360 / 7 = 51.43 degrees. Zero
// positions have no increment, which is shown as NaN rather than as a division result.
TEST_F(ParametersTest, PositionsCountAndIncrementFromEachOther)
{
    CPositionsParameters parameters;
    QSignalSpy incrementSpy(&parameters, &CPositionsParameters::AngleIncrementChanged);
    parameters.setPositionsCount(7);
    parameters.computeAngleIncrement();
    EXPECT_NEAR(parameters.getAngleIncrement(), 51.428571428571, 1e-9);
    // Computed twice on purpose: the second call replaces NaN by NaN and must signal all the same,
    // which makes three signals with the one for 7 positions.
    parameters.setPositionsCount(0);
    parameters.computeAngleIncrement();
    parameters.computeAngleIncrement();
    EXPECT_TRUE(std::isnan(parameters.getAngleIncrement()));
    EXPECT_EQ(incrementSpy.count(), 3); // NaN signals again

    // 360 / 50 = 7.2 gives 7 positions. Zero, negative and NaN increments, one of 720 degrees, and
    // one so small that the quotient exceeds an int all give 0.
    const struct
    {
        double increment;
        int count;
    } kCases[] = {{50.0, 7}, {360.0, 1}, {36.0, 10}, {0.0, 0}, {-5.0, 0}, {kNaN, 0}, {1e-300, 0}, {720.0, 0}};
    for (const auto& rCase : kCases)
    {
        // Unlike the measurement count, an unusable input must overwrite the old value: a 99 left
        // over would fail every case.
        parameters.setPositionsCount(99);
        parameters.setAngleIncrement(rCase.increment);
        parameters.computePositionsCount();
        EXPECT_EQ(parameters.getPositionsCount(), rCase.count) << rCase.increment;
    }
}

// Covers the order within loading, where all values are set before the signal goes out, and the
// narrow save that touches a single key.
TEST_F(ParametersTest, PositionsLoadThenSignalAndKeepPositionAlone)
{
    writeUserFile("[Parameters]\nPositionsCount=12\nAngleIncrement=30\nRepeatFirstPosition=true\nKeepPosition=false\n");
    startSettings();
    CPositionsParameters parameters;
    int countWhenLoaded = -1;
    // The lambda runs directly inside the emit, so it records what a receiver would read at that
    // moment. A -1 left over would mean that the signal never came.
    QObject::connect(&parameters, &CPositionsParameters::userParametersLoaded,
                     [&] { countWhenLoaded = parameters.getPositionsCount(); });
    parameters.loadParameters();
    EXPECT_EQ(countWhenLoaded, 12);
    EXPECT_EQ(parameters.getAngleIncrement(), 30.0);
    EXPECT_TRUE(parameters.getRepeatFirstPosition());
    EXPECT_FALSE(parameters.getKeepPosition());

    // The changed count is bait: saveKeepPosition may write only the keep flag, so the stored
    // count must still be the 12 from the file.
    parameters.setPositionsCount(5);
    parameters.setKeepPosition(true);
    parameters.saveKeepPosition();
    EXPECT_TRUE(user().getKeepPosition());
    EXPECT_EQ(user().getPositionsCount(), 12);
}

// The relative range is half the window width over the centre: (64.2 - 63.8) / 2 = 0.2 MHz, and
// 0.2 / 64 is 3125 ppm. The table then goes the other way, from centre and range to the bounds.
TEST_F(ParametersTest, WindowFromBoundsAndBoundsFromCentre)
{
    startSettings(); // 7 MHz decimals: the snap works at 6
    CRangeParameters range(eInstrumentType::kRQ6713, false);
    range.setFmin(63.8);
    range.setFmax(64.2);
    range.computeFcentralRelativeRange();
    EXPECT_NEAR(range.getFcentral(), 64.0, 1e-12);
    EXPECT_NEAR(range.getRelativeRange(), 3125.0, 1e-6);

    // A limit replaces a computed bound only when both agree to the rounding: 63.8 and 63.8000003
    // are equal at six decimals, so the limit is taken. A bound 0.3 MHz outside is not clamped.
    // One NaN limit switches the snap off for both bounds, which is why 64.2 stays beside a limit
    // of 64.1999996.
    const struct
    {
        const char* pName;
        double fminLimit, fmaxLimit, centre, relativeRange;
        double fmin, fmax;
    } kCases[] = {
        {"inside", 63.0, 65.0, 64.0, 3125.0, 63.8, 64.2},
        {"0.3 MHz below the limit stays", 64.1, 65.0, 64.0, 3125.0, 63.8, 64.2},
        {"rounding noise below the limit snaps", 63.8000003, 65.0, 64.0, 3125.0, 63.8000003, 64.2},
        {"rounding noise above the limit snaps", 63.0, 64.1999996, 64.0, 3125.0, 63.8, 64.1999996},
        {"a NaN limit snaps nothing", kNaN, 64.1999996, 64.0, 3125.0, 63.8, 64.2},
        {"NaN centre", 63.0, 65.0, kNaN, 3125.0, kNaN, kNaN},
    };
    for (const auto& rCase : kCases)
    {
        // One object serves all cases, so both limits are set anew each time; a limit left from
        // the previous row could snap a bound of this one.
        range.setFminLimit(rCase.fminLimit);
        range.setFmaxLimit(rCase.fmaxLimit);
        range.setFcentral(rCase.centre);
        range.setRelativeRange(rCase.relativeRange);
        range.computeFminFmax();
        // The tolerance lies far below the 3e-7 MHz between a limit and the computed bound, so a
        // missing snap cannot pass unnoticed.
        expectNumber(range.getFmin(), rCase.fmin, 1e-12, rCase.pName);
        expectNumber(range.getFmax(), rCase.fmax, 1e-12, rCase.pName);
    }
}

// One bound edited while the other is missing: the centre and range stay,
// in the object and in the user's stored window.
TEST_F(ParametersTest, AMissingBoundKeepsTheStoredWindow)
{
    startSettings();
    // An infinite bound counts as missing, just like NaN; averaging it with the other bound would
    // put the centre at infinity.
    const double kInf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* pName;
        double fmin, fmax;
    } kCases[] = {
        {"minimum edited, no maximum", 63.9, kNaN}, {"maximum edited, no minimum", kNaN, 64.1},
        {"neither bound", kNaN, kNaN},           {"infinite maximum", 63.9, kInf},
        {"infinite minimum", -kInf, 64.1},
    };
    for (const auto& rCase : kCases)
    {
        // With true the object passes its centre and range on to the user settings, so the two
        // setters below store 64.0 and 500.0 there as well. A wrong recomputation would therefore
        // spoil the stored window too.
        CRangeParameters range(eInstrumentType::kRQ6713, true);
        range.setFcentral(64.0);
        range.setRelativeRange(500.0);
        range.setFmin(rCase.fmin);
        range.setFmax(rCase.fmax);
        range.computeFcentralRelativeRange();
        EXPECT_EQ(range.getFcentral(), 64.0) << rCase.pName;
        EXPECT_EQ(range.getRelativeRange(), 500.0) << rCase.pName;
        EXPECT_EQ(user().getFcentral(), 64.0) << rCase.pName;
        EXPECT_EQ(user().getRelativeRange(), 500.0) << rCase.pName;
    }
}

// Setting a window bound signals even when the value is unchanged, while the averaging signals
// only when it differs. A receiver must expect repeated signals with the same frequency.
TEST_F(ParametersTest, WindowSettersAlwaysSignalOthersOnlyOnChange)
{
    startSettings();
    CRangeParameters range(eInstrumentType::kRQ6713, false);
    QSignalSpy fminSpy(&range, &CRangeParameters::FminChanged);
    QSignalSpy averagingSpy(&range, &CRangeParameters::AveragingChanged);
    range.setFmin(63.0);
    range.setFmin(63.0);
    // Writing through the property system takes the same setter, so it follows the same rule: it
    // adds a third signal for Fmin and none for the averaging.
    range.setProperty("Fmin", 63.0);
    range.setAveraging(8);
    range.setAveraging(8);
    range.setProperty("Averaging", 8);
    EXPECT_EQ(fminSpy.count(), 3);
    EXPECT_EQ(fminSpy.last().at(0).toDouble(), 63.0);
    EXPECT_EQ(averagingSpy.count(), 1);
}

// The constructor's second argument decides whether the centre and range are written through to
// the user settings. Clearing the object suspends that, so emptying it does not wipe the stored
// window.
TEST_F(ParametersTest, CentreAndRangeReachTheUserSettingsOnlyWhenAllowedAndNotClearing)
{
    startSettings();
    CRangeParameters shown(eInstrumentType::kRQ6713, true);
    CRangeParameters copy(eInstrumentType::kRQ6713, false);
    shown.setFcentral(64.0);
    shown.setRelativeRange(500.0);
    // This object may not write, so its 42.0 must not replace the 64.0 stored by the other one.
    copy.setFcentral(42.0);
    EXPECT_EQ(user().getFcentral(), 64.0);
    EXPECT_EQ(user().getRelativeRange(), 500.0);

    // The spies start after the first writes, so they count only what clear() causes.
    QSignalSpy centreSpy(&user(), &CUserPreferences::FcentralChanged);
    QSignalSpy rangeSpy(&user(), &CUserPreferences::RelativeRangeChanged);
    QSignalSpy shownSpy(&shown, &CRangeParameters::FcentralChanged);
    // A value other than the default of 5, so that the reset by clear() can be seen.
    shown.setAveraging(20);
    // The object itself still signals its own change to NaN once, so whoever shows it is updated,
    // while the preferences neither change nor signal.
    shown.clear();
    EXPECT_EQ(centreSpy.count(), 0);
    EXPECT_EQ(rangeSpy.count(), 0);
    EXPECT_EQ(user().getFcentral(), 64.0);
    EXPECT_EQ(user().getRelativeRange(), 500.0);
    EXPECT_EQ(shownSpy.count(), 1);
    EXPECT_TRUE(std::isnan(shown.getFcentral()));
    EXPECT_TRUE(std::isnan(shown.getFmin()));
    EXPECT_EQ(shown.getAveraging(), 5);

    shown.setFcentral(63.5); // writes again once the clear is over
    EXPECT_EQ(user().getFcentral(), 63.5);
}

// The type selects both the lower averaging bound and the settings key. With kNone neither key is
// read, and the averaging ends at the default of 5.
TEST_F(ParametersTest, AveragingBoundsAndDefaultsFollowTheInstrumentType)
{
    writeUserFile("[Parameters]\nAveragingZNR5170=33\nAveragingRQ6713=44\nFcentral=64\nRelativeRange=1000\n");
    startSettings();
    const struct
    {
        eInstrumentType type;
        int minimum, averaging;
    } kCases[] = {
        {eInstrumentType::kZNR5170, 2, 33},
        {eInstrumentType::kRQ6713, 1, 44},
        {eInstrumentType::kNone, 1, 5},
    };
    for (const auto& rCase : kCases)
    {
        CRangeParameters range(rCase.type, false);
        range.loadParameters();
        EXPECT_EQ(range.getMinInstrAveraging(), rCase.minimum);
        EXPECT_EQ(range.getMaxInstrAveraging(), 1500);
        EXPECT_EQ(range.getAveraging(), rCase.averaging);
        // The bounds follow from the loaded centre and range: 64 x (1 - 0.001) = 63.936 and 64 x
        // (1 + 0.001) = 64.064.
        EXPECT_NEAR(range.getFmin(), 63.936, 1e-9);
        EXPECT_NEAR(range.getFmax(), 64.064, 1e-9);
    }

    // Saving puts the averaging under the instrument's own key.
    CRangeParameters range(eInstrumentType::kZNR5170, false);
    range.setAveraging(70);
    range.setFcentral(60.0);
    range.saveParameters();
    EXPECT_EQ(user().getAveragingZNR5170(), 70);
    // The key of the other type still holds the value from the file.
    EXPECT_EQ(user().getAveragingRQ6713(), 44);
    EXPECT_EQ(user().getFcentral(), 60.0);
}

// Loading a preset reports false and leaves the centre alone until one is stored. For
// normalization the range is raised to a minimum that depends on the type.
TEST_F(ParametersTest, PresetAndNormalizationRange)
{
    startSettings();
    CRangeParameters range(eInstrumentType::kRQ6713, false);
    range.setFcentral(50.0);
    EXPECT_FALSE(range.loadFromPreset());
    EXPECT_EQ(range.getFcentral(), 50.0);
    EXPECT_EQ(range.getAveraging(), 5); // the RQ6713 factory default

    user().setPresetFcentral(64.0);
    user().setPresetRelativeRange(100.0);
    // 100 ppm of 64 MHz are 0.0064 MHz, so the lower bound is 63.9936.
    EXPECT_TRUE(range.loadFromPreset());
    EXPECT_NEAR(range.getFmin(), 63.9936, 1e-9);

    range.loadRelativeRangeNormalization(); // raised to the 1000 ppm minimum
    EXPECT_EQ(range.getRelativeRange(), 1000.0);
    EXPECT_NEAR(range.getFmax(), 64.064, 1e-9);

    // No minimum applies to kNone: the 100 ppm stay, yet the bounds are still computed from them.
    CRangeParameters none(eInstrumentType::kNone, false);
    none.setFcentral(64.0);
    none.setRelativeRange(100.0);
    none.loadRelativeRangeNormalization();
    EXPECT_EQ(none.getRelativeRange(), 100.0);
    EXPECT_NEAR(none.getFmin(), 63.9936, 1e-9);
}

// The half width is the reference times the tolerance in ppm: 64 x 10e-6 = 6.4e-4 MHz. A zero or
// negative tolerance falls back to a smallest width, so the limits never coincide. A NaN input or
// a reference of zero gives NaN limits.
TEST_F(ParametersTest, ReferenceLimits)
{
    startSettings();
    const struct
    {
        double reference, tolerance;
        double low, high;
    } kCases[] = {
        {64.0, 0.0, 64.0 - 6.4e-8, 64.0 + 6.4e-8}, // the larger of 1e-8 and 64 x 1e-9
        {1.0, 0.0, 1.0 - 1e-8, 1.0 + 1e-8},
        {64.0, -3.0, 64.0 - 6.4e-8, 64.0 + 6.4e-8},
        {64.0, 10.0, 64.0 - 6.4e-4, 64.0 + 6.4e-4},
        {kNaN, 10.0, kNaN, kNaN},
        {64.0, kNaN, kNaN, kNaN},
        {0.0, 10.0, kNaN, kNaN},
    };
    for (const auto& rCase : kCases)
    {
        CReferenceParameters reference(eInstrumentType::kRQ6713);
        // The two setters and the computation together must signal once, also when the limits come
        // out as NaN.
        QSignalSpy changedSpy(&reference, &CReferenceParameters::referenceParmsChanged);
        reference.setReferenceFreq(rCase.reference);
        reference.setRelativeRefFreqLimit(rCase.tolerance);
        reference.computeLimitFminFmax();
        expectNumber(reference.getLimitFmin(), rCase.low, 1e-12, "low");
        expectNumber(reference.getLimitFmax(), rCase.high, 1e-12, "high");
        EXPECT_EQ(changedSpy.count(), 1);
    }
}

// For a measurement all values come from the user file. For normalization the reference frequency
// already set is kept, and the tolerance and both switches take fixed values; only the deviation
// limit still comes from the file.
TEST_F(ParametersTest, ReferenceLoadForMeasurementAndForNormalization)
{
    writeUserFile("[Parameters]\nReferenceFreq=64\nRelativeRefFreqLimit=20\nEnableLimits=false\n"
                  "RelativeStdDevLimit=3\n");
    startSettings();
    CReferenceParameters reference(eInstrumentType::kRQ6713);
    QSignalSpy changedSpy(&reference, &CReferenceParameters::referenceParmsChanged);
    reference.loadParameters();
    EXPECT_EQ(reference.getReferenceFreq(), 64.0);
    EXPECT_EQ(reference.getRelativeRefFreqLimit(), 20.0);
    EXPECT_FALSE(reference.getEnableLimits());
    EXPECT_EQ(reference.getRelativeStdDevLimit(), 3.0);
    EXPECT_NEAR(reference.getLimitFmax(), 64.00128, 1e-12);
    EXPECT_EQ(changedSpy.count(), 1);

    CReferenceParameters normalization(eInstrumentType::kRQ6713);
    // The flag has to be set before loading, which chooses its sources by it.
    normalization.setForNormalization(true);
    // Both values differ from what must or must not happen: 42 would turn into the file's 64 if it
    // were read, and the false has to be overwritten by true.
    normalization.setReferenceFreq(42.0);
    normalization.setUseDefaultRelativeRefFreq(false);
    normalization.loadParameters();
    EXPECT_EQ(normalization.getReferenceFreq(), 42.0);
    EXPECT_EQ(normalization.getRelativeRefFreqLimit(), 0.1);
    EXPECT_TRUE(normalization.getEnableLimits());
    EXPECT_TRUE(normalization.getUseDefaultRelativeRefFreq());
    EXPECT_EQ(normalization.getRelativeStdDevLimit(), 3.0);

    reference.setReferenceFreq(63.0);
    reference.setEnableLimits(true);
    reference.saveParameters();
    EXPECT_EQ(user().getReferenceFreq(), 63.0);
    EXPECT_TRUE(user().getEnableLimits());
}

// An instrument model whose probe array the test describes.
class CInstrumentStub
{
public:
    CInstrumentStub(eInstrumentType type, double freqMin, double freqMax, int probes)
        : m_adapter(m_catalog), instrument(&m_adapter)
    {
        CInstrumentProperties& rProperties = *instrument.getInstrumentProperties();
        rProperties.setInstrumentType(type);
        rProperties.setFreqMin(freqMin);
        rProperties.setFreqMax(freqMax);
        rProperties.setProbesCount(probes);
    }

private:
    // Members are built in the order of declaration and destroyed in reverse, so the catalog and
    // the adapter must stand above the instrument that is given a pointer to the adapter.
    KSV::CInstrumentCatalog m_catalog;
    CGUICatalogInterfaceManager m_adapter;

public:
    CInstrument instrument;
};

// The averaging bound and default follow the array passed in, not the type the range object was
// built with. The array's frequency span gives the centre and the range.
TEST_F(ParametersTest, RangeFromTheProbeArray)
{
    writeUserFile("[Parameters]\nAveragingZNR5170=33\nMinPresetRRangeZNR5170Ppm=250\n");
    startSettings();
    // Set after startSettings, whose load would otherwise replace it. The user's own averaging of
    // 33 differs, so the 80 found below can only be the system default.
    system().setDefaultAveragingZNR5170(80);

    // The camera: averaging bounded by 2 and taken from the system defaults.
    CInstrumentStub camera(eInstrumentType::kZNR5170, 63.8, 64.2, 24);
    CRangeParameters range(eInstrumentType::kRQ6713, false);
    range.loadFromProbeArray(&camera.instrument);
    EXPECT_EQ(range.getMinInstrAveraging(), 2);
    EXPECT_EQ(range.getAveraging(), 80);
    EXPECT_NEAR(range.getFcentral(), 64.0, 1e-12);
    EXPECT_NEAR(range.getRelativeRange(), 3125.0, 1e-6);
    EXPECT_EQ(range.instrumentType(), eInstrumentType::kRQ6713); // the stored type stays

    CInstrumentStub teslameter(eInstrumentType::kRQ6713, 40.0, 90.0, 8);
    // The manual bounds take the place of the array's 40 to 90 MHz, so the centre is (60 + 70) / 2
    // = 65. Averaging still follows the array's type.
    range.loadFromPAFreqManual(&teslameter.instrument, 60.0, 70.0);
    EXPECT_EQ(range.getMinInstrAveraging(), 1);
    EXPECT_EQ(range.getAveraging(), 5);
    EXPECT_EQ(range.getFcentral(), 65.0);

    // Limits stored without signals; the window then snaps onto them.
    QSignalSpy limitSpy(&range, &CRangeParameters::FminLimitChanged);
    range.setFrequencyLimits(&camera.instrument);
    EXPECT_EQ(limitSpy.count(), 0);
    EXPECT_EQ(range.getFminLimit(), 63.8);
    EXPECT_EQ(range.getFmaxLimit(), 64.2);

    // The narrowest preset range is looked up by array type: 250 ppm from the user file for this
    // one, 500 and 1000 for the two below. Around 64 MHz, 250 ppm put the lower bound at 63.984.
    EXPECT_TRUE(range.loadFromProbeArrayMinRelativeRange(&camera.instrument));
    EXPECT_EQ(range.getRelativeRange(), 250.0);
    EXPECT_NEAR(range.getFmin(), 63.984, 1e-9);
    EXPECT_TRUE(range.loadFromProbeArrayMinRelativeRange(&teslameter.instrument));
    EXPECT_EQ(range.getRelativeRange(), 500.0);
    CInstrumentStub none(eInstrumentType::kNone, 40.0, 90.0, 8);
    EXPECT_TRUE(range.loadFromProbeArrayMinRelativeRange(&none.instrument));
    EXPECT_EQ(range.getRelativeRange(), 1000.0);

    // The span must have two numbers, a lower end above zero and an upper end greater than it.
    // Otherwise the call returns false and the range keeps the 1000 ppm of the last accepted call.
    const struct
    {
        double low, high;
    } kRefused[] = {{kNaN, 90.0}, {40.0, kNaN}, {90.0, 40.0}, {64.0, 64.0}, {-1.0, 40.0}, {0.0, 40.0}};
    for (const auto& rCase : kRefused)
    {
        CInstrumentStub odd(eInstrumentType::kRQ6713, rCase.low, rCase.high, 8);
        EXPECT_FALSE(range.loadFromProbeArrayMinRelativeRange(&odd.instrument)) << rCase.low << "-" << rCase.high;
        EXPECT_EQ(range.getRelativeRange(), 1000.0);
    }
}

// Probe numbers run from 1 to the probe count, both included: 8 of 8 stays, 9 of 8 falls back to
// 1. An array without probes also yields 1, so the number never becomes 0.
TEST_F(ParametersTest, ProbeNumberTheArrayLacksIsReset)
{
    const struct
    {
        int selected;
        int probes;
        int expected;
    } kCases[] = {{5, 8, 5}, {8, 8, 8}, {9, 8, 1}, {1, 0, 1}, {3, 0, 1}};
    for (const auto& rCase : kCases)
    {
        ZNRTest::removeSettingsFiles();
        writeUserFile("[Parameters]\nSelectedProbeNumber=" + QByteArray::number(rCase.selected) +
                      "\nUseProbeArray=false\n");
        startSettings();
        CInstrumentStub stub(eInstrumentType::kRQ6713, 40.0, 90.0, rCase.probes);
        CProbeParameters parameters;
        parameters.loadParmsFromProbeArray(&stub.instrument);
        EXPECT_EQ(parameters.getSelectedProbeNumber(), rCase.expected) << rCase.selected << " of " << rCase.probes;
        EXPECT_FALSE(parameters.getUseProbeArray());
        // Without an instrument there is no count to check against, so the stored number is loaded
        // as it is. Getting 9 back after the reset to 1 also shows that the reset was not saved.
        parameters.loadParmsFromProbeArray(nullptr);
        EXPECT_EQ(parameters.getSelectedProbeNumber(), rCase.selected);
    }
}

// A dataset whose measurements were taken at the given minutes.
std::unique_ptr<CDataset> datasetAtMinutes(const std::vector<double>& rMinutes)
{
    auto pDataset = std::make_unique<CDataset>(1);
    const quint64 start = 1700000000000ULL;
    for (double minute : rMinutes)
    {
        // The list holds plain pointers, so the tests call clear() on each dataset at the end of a
        // case.
        auto* pMeasurement = new CMeasurement;
        // Timestamps are in milliseconds, 60000 to the minute. The sum is formed in double to
        // allow fractions such as 3.9 minutes; a double holds integers of this size exactly.
        pMeasurement->setTimestamp(static_cast<quint64>(static_cast<double>(start) + minute * 60000.0));
        pDataset->getMeasurements()->append(pMeasurement);
    }
    return pDataset;
}

// With a duration, the run ends once the next measurement would fall beyond it: time from first to
// last plus the period against 60 min, so 49 + 10 goes on and 55 + 10 stops. Otherwise, and in
// step by step mode, three measurements end it. Timestamps are unsigned, so a last one before the
// first must not wrap into a huge elapsed time.
TEST_F(ParametersTest, StopTest)
{
    const struct
    {
        const char* pName;
        bool stopCondition, isDuration, stepByStep;
        std::vector<double> minutes;
        bool stop;
    } kCases[] = {
        {"no stop condition", false, true, false, {0, 55}, false},
        {"no measurement", true, false, false, {}, false},
        {"count not reached", true, false, false, {0, 1}, false},
        {"count reached", true, false, false, {0, 1, 2}, true},
        {"step by step counts even with a duration", true, true, true, {0, 1, 2}, true},
        {"next one would come too late: 55 + 10 > 60", true, true, false, {0, 55}, true},
        {"next one still in time", true, true, false, {0, 49}, false},
        {"duration reached", true, true, false, {0, 30, 60}, true},
        {"one measurement", true, true, false, {0}, false},
        {"last before the first", true, true, false, {30, 0}, false},
    };
    for (const auto& rCase : kCases)
    {
        // No settings are started here; the setters supply every value the decision depends on.
        CDurationParameters parameters;
        parameters.setStopCondition(rCase.stopCondition);
        parameters.setStopConditionIsDuration(rCase.isDuration);
        parameters.setStepByStepMode(rCase.stepByStep);
        parameters.setMeasurementCount(3);
        parameters.setMeasurementDuration(1.0);
        parameters.setMinimalPeriod(10.0);
        auto pDataset = datasetAtMinutes(rCase.minutes);
        EXPECT_EQ(parameters.isStopConditionReached(*pDataset), rCase.stop) << rCase.pName;
        pDataset->clear();
    }
}

// The period is counted from the last measurement, not the first, and its end is included: after
// minute 3 with a period of 1 min, 4.0 is accepted and 3.9 refused. An empty dataset has nothing
// to wait for.
TEST_F(ParametersTest, PeriodTest)
{
    const struct
    {
        const char* pName;
        bool stepByStep;
        std::vector<double> minutes;
        double newMinute;
        bool accepted;
    } kCases[] = {
        {"empty dataset", false, {}, 0.0, true},
        {"a period after the last", false, {0, 3}, 4.0, true},
        {"too early", false, {0, 3}, 3.9, false},
        {"step by step takes any", true, {0, 3}, 3.1, true},
    };
    for (const auto& rCase : kCases)
    {
        CDurationParameters parameters;
        parameters.setMinimalPeriod(1.0);
        parameters.setStepByStepMode(rCase.stepByStep);
        auto pDataset = datasetAtMinutes(rCase.minutes);
        // The candidate sits in a dataset of its own, since it must not yet be the last entry of
        // the one it is compared with. Both use the same start time.
        auto pNew = datasetAtMinutes({rCase.newMinute});
        EXPECT_EQ(parameters.isMinimalPeriodElapsed(*pDataset, *pNew->getMeasurements()->first()), rCase.accepted)
            << rCase.pName;
        pDataset->clear();
        pNew->clear();
    }
}
} // namespace
