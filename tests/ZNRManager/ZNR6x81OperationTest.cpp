/*
 * Checks measuring and searching with the ZNR6x81 driver on a simulated teslameter, from the
 * requested state to the published results. A run compares the state with the configuration in
 * place, sends selection, limits and averaging if needed, starts the acquisition, polls the status
 * and fetches the result. The tests change timing and replies in the simulator, then compare its
 * configuration and message log with what the recorder received. Most of them need a connected
 * device with a scanned probe array first, since a run works on the array found by the last scan.
 */
#include "ZNRManager/ZNR6x81Rig.h"

#include <chrono>
#include <cmath>
#include <future>
#include <limits>

namespace KSV {
namespace Testing {
namespace {

using namespace std::chrono_literals;
using eControllerState = CZNRManagerCatalog::eControllerState;
// NaN marks a missing value and compares unequal even to itself, so the tests ask std::isnan
// instead of comparing with this constant.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class ZNR6x81Operation : public CZNR6x81Rig {
protected:
    // Channel selection, search limits and averaging: a run that sends none of these has kept the
    // configuration in place.
    const std::vector<std::string> kConfigurationCommands = {":ROUT:CLOS", ":CONF:SEAR:LIM", ":AVER"};

    // Adds up the matches for each command, so a message that carries two of them counts twice.
    // Use the sum to tell none from some, not as a number of messages.
    std::size_t ConfigurationCommandsSince(std::size_t first) {
        std::size_t count = 0;
        for (const auto& command : kConfigurationCommands) {
            count += CountContaining(MessagesSince(first), command);
        }
        return count;
    }
};

// Turns a measurement state into a search by its operating mode. The default window of 60 to 68
// encloses the simulated resonance near 63.87.
sInstrumentState Search(double low = 60, double high = 68) {
    sInstrumentState state = CZNR6x81Rig::Measurement(low, high);
    state.operatingMode = 1;
    return state;
}

// The probe number takes effect together with probeSelection 1; numbers start at 1 as on the probe
// array.
sInstrumentState SingleProbe(std::uint8_t probe) {
    sInstrumentState state = CZNR6x81Rig::Measurement();
    state.probeSelection = 1;
    state.selectedProbe = probe;
    return state;
}

TEST_F(ZNR6x81Operation, MeasurementPublishesEveryProbe) {
    StartWithProbeArray();
    const sError result = device->Measure(Measurement());
    ASSERT_EQ(result.code, 4) << result.message;
    EXPECT_EQ(result.message, "Measure operation done.");
    const auto record = recorder.Record();
    ASSERT_EQ(record.results.size(), 1u);
    const auto& results = record.results.front();
    // Time stamps are milliseconds since 1970. The bound lies in September 2020, so a value in
    // seconds or a zero would fail.
    EXPECT_GT(results.timestamp, 1600000000000u);
    ASSERT_EQ(results.results.size(), 8u);
    for (std::size_t k = 0; k < results.results.size(); ++k) {
        EXPECT_EQ(results.results[k].probeNumber, k + 1);
        EXPECT_NEAR(results.results[k].frequency, 63.866, 0.01);
        EXPECT_EQ(results.results[k].nbValid, 1u);
    }
    EXPECT_TRUE(record.errors.empty());
}

TEST_F(ZNR6x81Operation, UnchangedStateIsNotConfiguredAgain) {
    StartWithProbeArray();
    ASSERT_EQ(device->Measure(Measurement()).code, 4);
    // Taken after the first run, which had to configure the instrument. Both later runs are
    // compared with this mark.
    std::size_t before = MessageCount();
    ASSERT_EQ(device->Measure(Measurement()).code, 4);
    EXPECT_EQ(ConfigurationCommandsSince(before), 0u);
    EXPECT_TRUE(HasLog("No reconfiguration needed", 1));

    // The repeat mode is no part of the configuration.
    sInstrumentState continuous = Measurement();
    continuous.repeatMode = 1;
    // A continuous measurement returns only after a stop, so it runs in a thread of its own while
    // the test waits and stops it.
    auto run = std::async(std::launch::async, [&] { return device->Measure(continuous); });
    // Two results come from the single runs above, so four mean that the continuous run has
    // delivered at least two.
    ASSERT_TRUE(recorder.WaitUntil([](const CCatalogRecorder::sRecord& r) { return r.results.size() >= 4; }));
    controller.Stop();
    // A stop asked for by the user is a normal end and gives the success code.
    EXPECT_EQ(run.get().code, 4);
    EXPECT_EQ(ConfigurationCommandsSince(before), 0u);
}

TEST_F(ZNR6x81Operation, ReconfigurationSendsSelectionLimitsAndAveraging) {
    StartWithProbeArray();
    // The cases share one device and run in order, so each has to undo what the one before left
    // behind. The last one, for example, returns from probe 3 to the whole array. A selection {1}
    // is the array's channel, {1, 3} is probe 3 behind it, and a request for 4000 averages is cut
    // to 1500.
    const struct {
        const char* name;
        sInstrumentState state;
        bool limitedList;
        std::vector<std::vector<uint8_t>> selected;
        bool averaging;
        unsigned count;
    } cases[] = {
        {"measure whole array", Measurement(), false, {{1}}, false, 1},
        {"search whole array", Search(), true, {{1}}, false, 1},
        {"single probe averaged", [] {
             auto s = SingleProbe(3);
             s.nbAveragedMeasurements = 20;
             return s;
         }(), false, {{1, 3}}, true, 20},
        {"averaging capped", [] {
             auto s = Measurement();
             s.nbAveragedMeasurements = 4000;
             return s;
         }(), false, {{1}}, true, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The operating mode in the state and the method called have to agree, so the mode picks
        // the method.
        const sError result = c.state.operatingMode == 1 ? device->Search(c.state) : device->Measure(c.state);
        ASSERT_EQ(result.code, 4) << result.message;
        const auto config = Meter().Configuration();
        EXPECT_EQ(config.limitedList, c.limitedList);
        EXPECT_EQ(Meter().SelectedChannels(), c.selected);
        EXPECT_EQ(config.averagingOn[1], c.averaging);
        // Control and count are compared just where averaging is on; elsewhere no value is
        // required of them.
        if (c.averaging) {
            EXPECT_EQ(config.averagingControl[1], "REP");
            EXPECT_EQ(config.averagingCount[1], c.count);
        }
    }
}

// Three frequency steps at least, centred, moved inside the probe array's
// range and clipped to it; probe 2 has a step of its own.
TEST_F(ZNR6x81Operation, NarrowWindowIsWidenedToThreeStepsAndClipped) {
    auto settings = Defaults();
    // Index 1 is probe 2. Its 2000 Hz step becomes the largest of the array and so sets the
    // minimum width for the whole array.
    settings.peripherals.front().probeArray.probes[1].freqStepHz = 2000;
    StartWithProbeArray(settings);
    // Three steps of 2000 Hz are 0.006 MHz, so 63 to 63 becomes 62.997 to 63.003. Probe 1 ends up
    // 0.0015 MHz wide, which is three steps of 500 Hz. For 39.999 to 40 the centred window would
    // begin at 39.9965, below the range, so it is shifted to 40 to 40.006 and keeps its width.
    const struct {
        const char* name;
        sInstrumentState state;
        double low, high;
    } cases[] = {
        {"wide window unchanged", Measurement(60, 68), 60, 68},
        {"array uses its largest step", Measurement(63, 63), 62.997, 63.003},
        {"probe with the small step", [] {
             auto s = SingleProbe(1);
             s.freqMin = s.freqMax = 63;
             return s;
         }(), 62.99925, 63.00075},
        {"probe with the large step", [] {
             auto s = SingleProbe(2);
             s.freqMin = 63;
             s.freqMax = 63.001;
             return s;
         }(), 62.9975, 63.0035},
        {"moved up at the low end", Measurement(39.999, 40.0), 40.0, 40.006},
        {"moved down at the high end", Measurement(90.0, 90.002), 89.994, 90.0},
        {"clipped to the array", Measurement(30, 30.001), 40.0, 40.006},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is not checked here because some of these windows hold no resonance; the
        // limits that reached the instrument are what counts.
        device->Measure(c.state);
        const auto config = Meter().Configuration();
        EXPECT_NEAR(config.searchLow, c.low, 1e-9);
        EXPECT_NEAR(config.searchHigh, c.high, 1e-9);
    }
    // Swapped limits are refused and not silently exchanged or widened.
    sError inverted = device->Measure(Measurement(64, 63));
    EXPECT_EQ(inverted.code, 2);
    EXPECT_EQ(inverted.message, "Could not limit minimum search range with frequency step");
    EXPECT_TRUE(HasLog("Fmax < Fmin", 3));
}

TEST_F(ZNR6x81Operation, WholeArrayWithoutMeasurementListHasNothingToFetch) {
    auto settings = Defaults();
    // The number of results to fetch for the whole array depends on this length, so zero leaves
    // nothing to ask for.
    settings.peripherals.front().probeArray.measureListLength = 0;
    StartWithProbeArray(settings);
    const sError result = device->Measure(Measurement());
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.message, "Invalid number of results to fetch");
    // The failed configuration is tried again in full next time.
    const std::size_t before = MessageCount();
    device->Measure(Measurement());
    EXPECT_GT(ConfigurationCommandsSince(before), 0u);
    // A search does not depend on the length of the measurement list and still works.
    EXPECT_EQ(device->Search(Search()).code, 4);
}

// The fetched probe number must be the selected probe and a probe of the
// array.
TEST_F(ZNR6x81Operation, SingleProbeResultMustNameTheSelectedProbe) {
    StartWithProbeArray();
    // In (@1!3) the part after the exclamation mark is the probe. Probe 2 exists but was not
    // selected, 99 is not in the array and 0 is no valid number, so these three replies must be
    // rejected.
    const struct {
        const char* channel;
        int code;
    } cases[] = {{"(@1!3)", 4}, {"(@1!2)", 2}, {"(@1!99)", 2}, {"(@1!0)", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        Meter().SetReplyOverride(":FETC:ARR:FLUX",
                                 std::string("MAHZ;6.387e+01;1.0e-01;9.9e-01;") + c.channel + ";1700000000000;0;1;1\n");
        // Results pile up in the recorder over the cases, so each case compares with the count
        // before its own run.
        const std::size_t published = recorder.Record().results.size();
        const sError result = device->Measure(SingleProbe(3));
        EXPECT_EQ(result.code, c.code) << result.message;
        if (c.code == 4) {
            ASSERT_EQ(recorder.Record().results.size(), published + 1);
            const auto results = recorder.Record().results.back();
            // The time stamp of the reply is passed on unchanged.
            EXPECT_EQ(results.timestamp, 1700000000000u);
            ASSERT_EQ(results.results.size(), 1u);
            EXPECT_EQ(results.results[0].probeNumber, 3);
            EXPECT_DOUBLE_EQ(results.results[0].frequency, 63.87);
        } else {
            EXPECT_EQ(result.message, "Invalid measurement result");
            EXPECT_EQ(recorder.Record().results.size(), published);
        }
    }
}

// A switch to one probe that fails after the probe was selected: the next
// whole-array request must not be taken for the configuration in place.
TEST_F(ZNR6x81Operation, ReconfigurationFailedHalfwayIsDoneInFullNextTime) {
    StartWithProbeArray();
    ASSERT_EQ(device->Measure(Measurement()).code, 4);
    // The limits are answered with 0 for failure. By then the channel is already selected, so the
    // instrument is left between two configurations.
    Meter().SetReplyOverride(":CONF:SEAR:LIM", "0\n");
    const sError failed = device->Measure(SingleProbe(3));
    EXPECT_EQ(failed.code, 2);
    EXPECT_EQ(failed.message, "Could not set search limits");
    // Confirms that the failure came late enough: the instrument really stands on probe 3 while
    // the driver's last complete configuration was the whole array.
    ASSERT_EQ(Meter().SelectedChannels(), (std::vector<std::vector<uint8_t>>{{1, 3}}));

    const std::size_t published = recorder.Record().results.size();
    const sError result = device->Measure(Measurement());
    ASSERT_EQ(result.code, 4) << result.message;
    EXPECT_TRUE(HasLog("Reconfiguration needed", 1));
    // If the driver still trusted the earlier whole-array state, it would skip the selection and
    // measure probe 3 alone.
    EXPECT_EQ(Meter().SelectedChannels(), (std::vector<std::vector<uint8_t>>{{1}}));
    ASSERT_EQ(recorder.Record().results.size(), published + 1);
    EXPECT_EQ(recorder.Record().results.back().results.size(), 8u);
}

// Sections shorter than the count asked for: the probes the channel section
// names are published, a probe without its field value as missing (NaN).
TEST_F(ZNR6x81Operation, ShortSectionsPublishTheProbesTheyName) {
    auto settings = Defaults();
    // The driver asks for ten results and receives eight; the count asked for is an upper limit
    // and not a condition.
    settings.peripherals.front().probeArray.measureListLength = 10; // the instrument measures its 8 probes
    StartWithProbeArray(settings);
    sError result = device->Measure(Measurement());
    ASSERT_EQ(result.code, 4) << result.message;
    auto results = recorder.Record().results.back().results;
    ASSERT_EQ(results.size(), 8u);
    for (std::size_t k = 0; k < results.size(); ++k) {
        EXPECT_EQ(results[k].probeNumber, k + 1);
        EXPECT_NEAR(results[k].frequency, 63.866, 0.01);
    }

    // Three probes are named but the first section holds just two field values. The probe list
    // decides how many results are published, so probe 3 appears without a frequency instead of
    // being dropped.
    Meter().SetReplyOverride(":FETC:ARR:FLUX", "MAHZ;63.8,63.9;0.1,0.1,0.1;0.9,0.9,0.9;(@1!1,1!2,1!3);"
                                                "1700000000000,1700000000000,1700000000000;0,0,0;1,1,1;1\n");
    result = device->Measure(Measurement());
    ASSERT_EQ(result.code, 4) << result.message;
    results = recorder.Record().results.back().results;
    ASSERT_EQ(results.size(), 3u);
    EXPECT_DOUBLE_EQ(results[0].frequency, 63.8);
    EXPECT_DOUBLE_EQ(results[1].frequency, 63.9);
    EXPECT_EQ(results[2].probeNumber, 3);
    EXPECT_TRUE(std::isnan(results[2].frequency));

    // A reply that names no probe at all is no result.
    Meter().SetReplyOverride(":FETC:ARR:FLUX", "MAHZ;63.8;0.1;0.9;(@);1700000000000;0;1;1\n");
    result = device->Measure(Measurement());
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.message, "Invalid measurement result");
}

TEST_F(ZNR6x81Operation, StopWhilePollingPublishesNothing) {
    StartWithProbeArray();
    Meter().SetTimeScale(1000); // a measurement of 40 s
    // Marks the start of the run so that status polls from earlier traffic do not count.
    const std::size_t before = MessageCount();
    auto run = std::async(std::launch::async, [&] { return device->Measure(Measurement()); });
    // Three polls show that the run is well inside its waiting loop when the stop arrives.
    ASSERT_TRUE(Eventually([&] { return CountContaining(MessagesSince(before), ":STAT:OPER:COND?") >= 3; }));
    controller.Stop();
    const sError result = run.get();
    EXPECT_EQ(result.code, 4);
    EXPECT_EQ(result.message, "Measure operation done.");
    // The stopped run reports success, so the empty lists are what shows that no unfinished result
    // got out.
    EXPECT_TRUE(recorder.Record().results.empty());
    EXPECT_TRUE(recorder.Record().searchResults.empty());
}

TEST_F(ZNR6x81Operation, AResultLatchedBeforeTheRunIsNotTakenForItsOwn) {
    StartWithProbeArray();
    // An acquisition that ended after a run's last status read, that run then
    // aborted (a page left during a run): its result-ready event stays latched.
    const int session = Meter().OpenSession();
    Meter().Write(session, ":INIT:CONT 0;:INIT");
    // The status query lets the simulator bring the acquisition to its end, which the next check
    // confirms.
    Meter().Write(session, ":STAT:OPER:COND?");
    ASSERT_EQ(Meter().CompletedAcquisitions(), 1u);
    Meter().CloseSession(session);
    // The run must last long enough for the old event to be seen first. A driver that believed it
    // would fetch before its own acquisition had ended.
    Meter().SetTimeScale(5); // the next measurement takes 0.2 s
    const sError result = device->Measure(Measurement());
    EXPECT_EQ(result.code, 4) << result.message;
    ASSERT_EQ(recorder.Record().results.size(), 1u);
    EXPECT_EQ(recorder.Record().results.front().results.size(), 8u);
    // One acquisition was the prepared one, the second belongs to the run; a count of 1 would mean
    // that the run took the old result.
    EXPECT_EQ(Meter().CompletedAcquisitions(), 2u);
}

TEST_F(ZNR6x81Operation, SearchPublishesProgressAndStatistics) {
    StartWithProbeArray();
    // The search has to last a while, or there would be no time for progress to be published.
    Meter().SetTimeScale(0.2); // a search of 300 ms
    const sError result = device->Search(Search());
    ASSERT_EQ(result.code, 4) << result.message;
    EXPECT_EQ(result.message, "Search operation done.");
    const auto record = recorder.Record();
    EXPECT_FALSE(record.progress.empty());
    ASSERT_EQ(record.searchResults.size(), 1u);
    EXPECT_NEAR(record.searchResults[0].frequency, 63.866, 0.01);
    EXPECT_TRUE(std::isfinite(record.searchResults[0].stdDev));

    // No resonance in the window: every value is NaN.
    Meter().SetTimeScale(0);
    // The window from 80 to 85 leaves out the resonance near 63.87. Finding nothing is a valid
    // outcome, so the code stays 4 and the missing values are NaN.
    ASSERT_EQ(device->Search(Search(80, 85)).code, 4);
    const auto last = recorder.Record().searchResults.back();
    EXPECT_TRUE(std::isnan(last.frequency));
    EXPECT_TRUE(std::isnan(last.stdDev));
}

// NaN values are skipped. The deviation is the sample deviation relative to the mean, in parts per
// million: 1, 2, 3 have mean 2 and deviation sqrt((1 + 0 + 1) / 2) = 1, and 1 / 2 * 1e6 is 500000.
// A single valid value has a mean but no deviation, and without valid values both are NaN.
TEST(ZNR6x81SearchStatistics, MeanAndRelativeDeviationOfTheValidValues) {
    const struct {
        std::vector<double> values;
        double mean, deviation;
    } cases[] = {
        {{}, kNaN, kNaN},
        {{kNaN, kNaN}, kNaN, kNaN},
        {{63.5, kNaN}, 63.5, kNaN},
        {{1, 2, 3}, 2, 500000},
        {{10, kNaN, 10}, 10, 0},
    };
    for (const auto& c : cases) {
        // Starting from 0 makes sure that an expected NaN was written by the function.
        double mean = 0, deviation = 0;
        CZNR6x81Device::l_ComputeSearchStatistics(c.values, mean, deviation);
        if (std::isnan(c.mean)) {
            EXPECT_TRUE(std::isnan(mean));
        } else {
            EXPECT_DOUBLE_EQ(mean, c.mean);
        }
        if (std::isnan(c.deviation)) {
            EXPECT_TRUE(std::isnan(deviation));
        } else {
            EXPECT_NEAR(deviation, c.deviation, 1e-6);
        }
    }
}

// The mended fault: a teslameter that keeps its acquisition running without
// a result ends the run with an error once the bound has passed; the
// controller goes idle and the next measurement works.
TEST_F(ZNR6x81Operation, HungInstrumentEndsTheRunWithAnErrorAndTheNextRunWorks) {
    StartWithProbeArray();
    // A short bound keeps the test quick; it must be set before the run starts.
    device->SetResultTimeoutMs(500);
    Meter().SetTimeScale(1e6); // the acquisition never ends
    // Goes through the controller and not through Measure, because aborting the acquisition and
    // returning to idle are checked as well.
    controller.SetInstrumentState(device.get(), Measurement());
    ASSERT_TRUE(recorder.WaitUntil([](const CCatalogRecorder::sRecord& r) { return !r.errors.empty(); }, 30s));
    // The error may be published before the controller has finished cleaning up, so the test waits
    // for idle before it asks whether the acquisition still runs.
    ASSERT_TRUE(recorder.WaitForIdleAfter(eControllerState::kMeasure));
    const auto error = recorder.Record().errors.front();
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.message, "No result from instrument within the time-out");
    EXPECT_TRUE(recorder.Record().results.empty());
    EXPECT_FALSE(Meter().Running()) << "the controller aborts the acquisition";

    // The same device carries on without a new connection or scan, which shows that the time-out
    // left it usable.
    Meter().SetTimeScale(0);
    controller.SetInstrumentState(device.get(), Measurement());
    ASSERT_TRUE(recorder.WaitUntil([](const CCatalogRecorder::sRecord& r) { return !r.results.empty(); }));
    EXPECT_EQ(recorder.Record().results.front().results.size(), 8u);
    // The count is still 1: the good run added no error of its own.
    EXPECT_EQ(recorder.Record().errors.size(), 1u);
}

} // namespace
} // namespace Testing
} // namespace KSV
