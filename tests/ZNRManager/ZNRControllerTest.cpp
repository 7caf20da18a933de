/*
 * Drives the controller with a scripted device in place of an instrument and a recorder on the
 * catalog. A test edits the device's script, asks the controller for a mode, waits for a device
 * call or for the idle state, and then compares recorded calls, states, errors and logs. The
 * controller runs its steps on its own thread, so tests wait for an event before they read, and
 * edit the script under the device's lock. A probe-array scan repeats until it is stopped, while a
 * search or single measurement ends by itself. Errors carry code 1 for fatal, 2 for error, 3 for
 * recoverable and 4 for success.
 */
#include "ZNRManager/src/ZNRController.h"

#include "ZNRManager/CatalogRecorder.h"
#include "ZNRManager/ScriptedDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace KSV {
namespace Testing {
namespace {

using namespace std::chrono_literals;
using eControllerState = CZNRManagerCatalog::eControllerState;
using eProbeArrayType = CInstrumentCatalog::eProbeArrayType;
using States = std::vector<eControllerState>;

// Compared as a prefix only, so what follows the colon can change without touching the tests.
const std::string kControllerLocation = "..\\..\\..\\ZNRManager\\src\\ZNRController.cpp:";

// Builds a request: operating mode 0 asks for idle, 1 for a search and 2 for a measurement. Repeat
// mode 1 makes a measurement continuous; the default is a single one.
CInstrumentCatalog::sInstrumentState Operation(std::int32_t operatingMode, std::int32_t repeatMode = 0) {
    CInstrumentCatalog::sInstrumentState state;
    state.operatingMode = operatingMode;
    state.repeatMode = repeatMode;
    return state;
}

// Leaves out the connection checks, so that a test can compare the exact order of the operations.
std::vector<std::string> Names(const std::vector<CScriptedDevice::sCall>& calls) {
    std::vector<std::string> names;
    for (const auto& call : calls) {
        if (call.name != "IsConnected") {
            names.push_back(call.name);
        }
    }
    return names;
}

// Message and context must match exactly and the level must be 1. Entries published for a device
// have a longer context and don't count.
bool HasLog(const CCatalogRecorder::sRecord& record, const std::string& message) {
    for (const auto& log : record.logs) {
        if (log.message == message && log.context == "ZNRManager.Controller" && log.level == 1 &&
            log.location.rfind(kControllerLocation, 0) == 0) {
            return true;
        }
    }
    return false;
}

// A manager catalog watched like the manager watches it, one scripted device
// and the controller; torn down controller first.
struct sRig {
    CZNRManagerCatalog catalog;
    CCatalogRecorder recorder{catalog};
    // Members are destroyed in reverse order, so the device, declared before the controller, is
    // still alive while the controller shuts its thread down.
    CScriptedDevice device;
    CZNRController controller{catalog, "unused"};

    // The device is built before the controller, so it can only be given the pointer here.
    sRig() { device.SetController(&controller); }

    // The edit runs with the device locked, because the controller's thread may be using the
    // script at the same moment.
    void Script(const std::function<void(CScriptedDevice::sScript&)>& edit) {
        auto lock = device.Lock();
        edit(device.Script());
    }
};

TEST(ZNRControllerTest, ProbeArrayScanStartsAtOnceThenPausesBetweenSteps) {
    // A first step that waited the 180 ms pause could never come sooner than
    // that; one at once comes after a thread start-up. A loaded machine may
    // stall that start-up now and then, so the quickest of up to three runs
    // counts.
    constexpr auto kPause = 180ms;
    // The largest duration lets the first run start; the loop ends after the first run that beats
    // the pause.
    Clock::duration quickest = Clock::duration::max();
    for (int run = 0; run < 3 && quickest >= kPause; ++run) {
        SCOPED_TRACE(run);
        sRig rig;
        // Taken before the request, so the measured time includes the start of the thread.
        const auto switched = Clock::now();
        rig.controller.ScanPA(&rig.device);
        ASSERT_TRUE(rig.device.WaitFor("ScanPA", 6));
        rig.controller.Stop();

        const auto scans = rig.device.Calls("ScanPA");
        quickest = std::min(quickest, scans[0].at - switched);
        // Six scans give five gaps. The 5 ms allowance accepts a gap from 175 ms on.
        for (std::size_t i = 1; i < 6; ++i) {
            EXPECT_GE(scans[i].at - scans[i - 1].at, kPause - 5ms) << "step " << i;
        }
        // Each successful scan looks at the main unit's remote-box button.
        EXPECT_GE(rig.device.Count("GetRemoteBoxButtonStatus"), 5u);
        // Six steps ran but the mode was published once: states mark switches, not steps.
        EXPECT_EQ(rig.recorder.Record().states,
                  (States{eControllerState::kScanningProbeArray, eControllerState::kIdle}));
    }
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(quickest).count(), kPause.count())
        << "ms before the first step";
}

// Either operation takes one step, after which the controller goes idle without a Stop() from the
// test.
TEST(ZNRControllerTest, SearchOrMeasurementIsOneStepThenTheControllerStopsItself) {
    const struct {
        std::int32_t operatingMode;
        eControllerState mode;
        const char* operation;
    } cases[] = {
        {1, eControllerState::kSearch, "Search"},
        {2, eControllerState::kMeasure, "Measure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        sRig rig;
        rig.controller.SetInstrumentState(&rig.device, Operation(c.operatingMode));
        ASSERT_TRUE(rig.recorder.WaitForIdleAfter(c.mode));
        std::this_thread::sleep_for(400ms); // room for a step that should not come
        // The abort belongs to the controller's own stop, so it follows even an operation that
        // succeeded.
        EXPECT_EQ(Names(rig.device.Calls()), (std::vector<std::string>{c.operation, "Abort"}));
        // The flag must be clear when the operation begins, or the device would take the request
        // as already cancelled.
        EXPECT_FALSE(rig.device.Calls()[0].stopRequested);
        EXPECT_EQ(rig.recorder.Record().states, (States{c.mode, eControllerState::kIdle}));
        EXPECT_TRUE(HasLog(rig.recorder.Record(), "KSV::CZNRController::l_OperateWithInstrument"));
    }
}

// Switches from scan to measurement and back without the test stopping the scan first; the
// controller has to do that itself.
TEST(ZNRControllerTest, ModeSwitchStopsTheThreadAndStartsItAgain) {
    sRig rig;
    rig.controller.ScanPA(&rig.device);
    ASSERT_TRUE(rig.device.WaitFor("ScanPA", 2));

    rig.controller.SetInstrumentState(&rig.device, Operation(2));
    ASSERT_TRUE(rig.recorder.WaitForIdleAfter(eControllerState::kMeasure));
    // Read while the controller is idle, so the count stands still and the wait below really sees
    // two new scans.
    const std::size_t scansBefore = rig.device.Count("ScanPA");
    // The stop before the switch aborted the instrument, then the
    // measurement ran with the flag cleared again, then its own stop aborted.
    const auto measures = rig.device.Calls("Measure");
    ASSERT_EQ(measures.size(), 1u);
    EXPECT_FALSE(measures[0].stopRequested);
    EXPECT_EQ(rig.device.Count("Abort"), 2u);

    rig.controller.ScanPA(&rig.device);
    ASSERT_TRUE(rig.device.WaitFor("ScanPA", scansBefore + 2));
    rig.controller.Stop();
    // The stop before this switch set the flag; a scan that still saw it set would show that the
    // restart had not cleared it.
    EXPECT_FALSE(rig.device.Calls("ScanPA").back().stopRequested);

    const auto record = rig.recorder.Record();
    // Every mode passes through idle before the next one, also when the test asks for the new mode
    // directly.
    EXPECT_EQ(record.states, (States{eControllerState::kScanningProbeArray, eControllerState::kIdle,
                                     eControllerState::kMeasure, eControllerState::kIdle,
                                     eControllerState::kScanningProbeArray, eControllerState::kIdle}));
    EXPECT_TRUE(record.errors.empty());
    // The constructor's entry is found because the rig builds the recorder before the controller.
    for (const char* name : {"KSV::CZNRController::CZNRController", "KSV::CZNRController::ScanPA",
                             "KSV::CZNRController::SetInstrumentState",
                             "KSV::CZNRController::l_AbortInstrument"}) {
        EXPECT_TRUE(HasLog(record, name)) << name;
    }
}

// A continuous measurement is one long step: the device loops inside a single Measure call until
// it sees the stop flag.
TEST(ZNRControllerTest, ContinuousMeasurementRunsUntilTheStopFlagIsSet) {
    sRig rig;
    rig.controller.SetInstrumentState(&rig.device, Operation(2, 1));
    ASSERT_TRUE(rig.device.WaitFor("Measure", 1));
    std::this_thread::sleep_for(100ms);
    // The device records this marker when its loop ends, so zero after 100 ms means that the call
    // is still running.
    EXPECT_EQ(rig.device.Count("Measure loop ended"), 0u);

    // Stop returns once the step has seen the flag and the quit has aborted.
    rig.controller.Stop();
    // A single Measure shows that the controller did not repeat the step. The abort comes after
    // the loop has ended, not during it.
    EXPECT_EQ(Names(rig.device.Calls()), (std::vector<std::string>{"Measure", "Measure loop ended", "Abort"}));
    EXPECT_EQ(rig.recorder.Record().states, (States{eControllerState::kMeasure, eControllerState::kIdle}));
    // The flag stays set after Stop(); it is the next switch that clears it.
    EXPECT_TRUE(rig.controller.IsStopRequested());
}

// Checks which record a failing step publishes. A recoverable scan or button error becomes an
// error when the instrument is gone: code 3 "ROM read" at dev:3 is published as code 2 "No
// instrument connected", still at dev:3. Other codes pass unchanged.
TEST(ZNRControllerTest, StepErrorsArePublishedWithTheirRecord) {
    using E = sZNRDeviceError;
    const struct {
        const char* name;
        std::function<void(CScriptedDevice::sScript&)> script;
        std::int32_t operatingMode; // 0: probe-array scan
        bool published;
        E expected;
        // The button is looked at only after a scan that succeeded, so a scan with any of these
        // errors must not lead to the call.
        bool buttonLooked;
    } cases[] = {
        {"scan fatal", [](auto& s) { s.scanResult = E(1, "bad selection", "dev:1"); }, 0, true,
         E(1, "bad selection", "dev:1"), false},
        {"scan error", [](auto& s) { s.scanResult = E(2, "time-out", "dev:2"); }, 0, true,
         E(2, "time-out", "dev:2"), false},
        {"scan recoverable, still connected", [](auto& s) { s.scanResult = E(3, "ROM read", "dev:3"); }, 0,
         true, E(3, "ROM read", "dev:3"), false},
        {"scan recoverable, instrument gone",
         [](auto& s) {
             s.scanResult = E(3, "ROM read", "dev:3");
             s.connected = false;
         },
         0, true, E(2, "No instrument connected", "dev:3"), false},
        {"scan error, instrument gone",
         [](auto& s) {
             // The instrument is gone here too, but code 2 is already an error, so its own message
             // is kept.
             s.scanResult = E(2, "time-out", "dev:2");
             s.connected = false;
         },
         0, true, E(2, "time-out", "dev:2"), false},
        {"scan success", [](auto&) {}, 0, false, E(), true},
        {"button error", [](auto& s) { s.buttonResult = E(2, "refused", "dev:4"); }, 0, true,
         E(2, "refused", "dev:4"), true},
        {"button recoverable, instrument gone",
         [](auto& s) {
             // The button's record goes through the same connection check as the scan's.
             s.buttonResult = E(3, "status read", "dev:5");
             s.connected = false;
         },
         0, true, E(2, "No instrument connected", "dev:5"), true},
        // Operations publish their record as it is: no connection check.
        {"search recoverable, instrument gone",
         [](auto& s) {
             s.operationResult = E(3, "status read", "dev:6");
             s.connected = false;
         },
         1, true, E(3, "status read", "dev:6"), false},
        {"measure fatal", [](auto& s) { s.operationResult = E(1, "unsupported", "dev:7"); }, 2, true,
         E(1, "unsupported", "dev:7"), false},
        {"measure success", [](auto&) {}, 2, false, E(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sRig rig;
        rig.Script(c.script);
        // A scan goes on after a returned error, even a fatal one, and has to be stopped from
        // outside; an operation ends by itself.
        if (c.operatingMode == 0) {
            rig.controller.ScanPA(&rig.device);
            // The second scan can begin only when the first step is over, so by then its error has
            // been published.
            ASSERT_TRUE(rig.device.WaitFor("ScanPA", 2));
            rig.controller.Stop();
        } else {
            rig.controller.SetInstrumentState(&rig.device, Operation(c.operatingMode));
            ASSERT_TRUE(rig.recorder.WaitForIdleAfter(c.operatingMode == 1 ? eControllerState::kSearch
                                                                            : eControllerState::kMeasure));
            EXPECT_EQ(rig.device.Count("IsConnected"), 0u);
        }
        const auto errors = rig.recorder.Record().errors;
        if (!c.published) {
            EXPECT_TRUE(errors.empty());
        } else {
            // Scanning repeats the failure and publishes it again each time, so the number of
            // errors isn't fixed and only the first is compared.
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors[0].code, c.expected.code);
            EXPECT_EQ(errors[0].message, c.expected.message);
            EXPECT_EQ(errors[0].location, c.expected.location);
        }
        EXPECT_EQ(rig.device.Count("GetRemoteBoxButtonStatus") > 0, c.buttonLooked);
    }
}

// A null pointer gives a fatal error and no state. Asking for idle publishes idle though nothing
// was running, and an unknown operating mode has no effect on states or errors.
TEST(ZNRControllerTest, RefusedSwitchesPublishAFatalErrorAndStayIdle) {
    const struct {
        const char* name;
        std::function<void(sRig&)> request;
        const char* message; // null: no error
        States states;
    } cases[] = {
        {"no resource manager", [](sRig& r) { r.controller.ScanInstruments(nullptr); },
         "Given resource manager pointer is null", {}},
        {"probe-array scan without device", [](sRig& r) { r.controller.ScanPA(nullptr); },
         "Given instrument pointer is null", {}},
        {"measurement without device", [](sRig& r) { r.controller.SetInstrumentState(nullptr, Operation(2)); },
         "Given instrument pointer is null", {}},
        {"idle request", [](sRig& r) { r.controller.SetInstrumentState(&r.device, Operation(0)); }, nullptr,
         {eControllerState::kIdle}},
        {"unknown operating mode", [](sRig& r) { r.controller.SetInstrumentState(&r.device, Operation(7)); },
         nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sRig rig;
        c.request(rig);
        std::this_thread::sleep_for(300ms); // room for a step that should not come
        const auto record = rig.recorder.Record();
        EXPECT_EQ(record.states, c.states);
        // Uses the unfiltered calls, so not even a connection check or an abort may have reached
        // the device.
        EXPECT_TRUE(rig.device.Calls().empty());
        if (c.message == nullptr) {
            EXPECT_TRUE(record.errors.empty());
        } else {
            ASSERT_EQ(record.errors.size(), 1u);
            EXPECT_EQ(record.errors[0].code, 1);
            EXPECT_EQ(record.errors[0].message, c.message);
            EXPECT_EQ(record.errors[0].location.rfind(kControllerLocation, 0), 0u);
        }
    }
}

// The controller gives a refused abort one more try. With the answers false, true there are two
// calls and no error; with false, false there are two calls and one error.
TEST(ZNRControllerTest, AbortIsTriedTwiceBeforeItIsReported) {
    const struct {
        // Handed out in order, one for each call of Abort.
        std::deque<bool> answers;
        std::size_t tries;
        bool reported;
    } cases[] = {
        {{true}, 1, false},
        {{false, true}, 2, false},
        {{false, false}, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tries);
        sRig rig;
        rig.Script([&](auto& s) { s.abortAnswers = c.answers; });
        // A search ends by itself, and the stop that follows calls Abort without any help from the
        // test.
        rig.controller.SetInstrumentState(&rig.device, Operation(1));
        ASSERT_TRUE(rig.recorder.WaitForIdleAfter(eControllerState::kSearch));
        EXPECT_EQ(rig.device.Count("Abort"), c.tries);
        // Read as soon as idle is seen, so the test relies on the abort's error being published
        // before that state.
        const auto errors = rig.recorder.Record().errors;
        ASSERT_EQ(errors.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(errors[0].code, 2);
            EXPECT_EQ(errors[0].message, "Could not abort instrument");
        }
    }
}

// An exception from Abort must stay inside the controller: it becomes a fatal error, idle is still
// published, and the controller accepts new requests.
TEST(ZNRControllerTest, ThrowingAbortOnTheWayOutIsCaught) {
    sRig rig;
    rig.Script([](auto& s) { s.abortThrows = true; });

    // Once after an operation's own stop, once after a stop from outside.
    rig.controller.SetInstrumentState(&rig.device, Operation(1));
    ASSERT_TRUE(rig.recorder.WaitForIdleAfter(eControllerState::kSearch));
    rig.controller.ScanPA(&rig.device);
    // The scan must have started before the stop, otherwise there may be no running thread whose
    // end would call Abort.
    ASSERT_TRUE(rig.device.WaitFor("ScanPA", 1));
    rig.controller.Stop();

    const auto record = rig.recorder.Record();
    // The search's own stop and the stop from outside; the switch in between
    // found the thread already ended and aborted nothing.
    ASSERT_EQ(record.errors.size(), 2u);
    for (const auto& error : record.errors) {
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(error.message, "Unhandled exception type");
        EXPECT_EQ(error.location.rfind(kControllerLocation, 0), 0u);
    }
    // Idle comes last although the abort threw, so anyone waiting for that state is not left
    // waiting.
    EXPECT_EQ(record.states.back(), eControllerState::kIdle);

    // Still usable afterwards.
    rig.Script([](auto& s) { s.abortThrows = false; });
    // Scans from before the stop are still counted, so the wait needs this starting value to prove
    // new ones.
    const std::size_t scans = rig.device.Count("ScanPA");
    rig.controller.ScanPA(&rig.device);
    EXPECT_TRUE(rig.device.WaitFor("ScanPA", scans + 2));
}

// Unlike a returned record with code 1, after which scanning goes on, an exception thrown by a
// step ends the mode.
TEST(ZNRControllerTest, ExceptionInAStepIsFatalAndStopsTheController) {
    sRig rig;
    rig.Script([](auto& s) { s.scanThrows = true; });
    rig.controller.ScanPA(&rig.device);
    ASSERT_TRUE(rig.recorder.WaitForIdleAfter(eControllerState::kScanningProbeArray));
    std::this_thread::sleep_for(400ms); // room for a step that should not come

    // One scan and no second, then the abort of the controller's own stop: the instrument is
    // aborted on this path as well.
    EXPECT_EQ(Names(rig.device.Calls()), (std::vector<std::string>{"ScanPA", "Abort"}));
    const auto record = rig.recorder.Record();
    ASSERT_EQ(record.errors.size(), 1u);
    EXPECT_EQ(record.errors[0].code, 1);
    EXPECT_EQ(record.errors[0].message, "Unhandled exception type");
    EXPECT_EQ(record.errors[0].location.rfind(kControllerLocation, 0), 0u);
    EXPECT_EQ(record.states, (States{eControllerState::kScanningProbeArray, eControllerState::kIdle}));
}

// The controller keeps the last probe-array record and passes it to the next scan, but only for
// the device object it came from. Recognising the device by its address alone would fail the
// second case.
TEST(ZNRControllerTest, KeptProbeArrayRecordBelongsToOneDeviceObject) {
    CInstrumentCatalog::sProbeArrayInformation found;
    found.type = eProbeArrayType::kZNR8081;
    found.serialNumber = "81-0042";

    const struct {
        const char* name;
        bool newDevice; // a new device object at the address of the deleted one
        eProbeArrayType expected;
    } cases[] = {
        {"same device again", false, eProbeArrayType::kZNR8081},
        {"new device at the same address", true, eProbeArrayType::kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built by hand and not with sRig, because the device has to be replaced while the
        // controller lives on.
        CZNRManagerCatalog catalog;
        CZNRController controller(catalog, "");
        // Fixed storage forces the second device to the address of the first, which separate
        // allocations could not guarantee.
        alignas(CScriptedDevice) unsigned char storage[sizeof(CScriptedDevice)];
        auto* device = new (storage) CScriptedDevice(&controller);
        {
            // The inner block releases the lock before the scan starts, since the controller's
            // thread will need the device.
            auto lock = device->Lock();
            device->Script().scanChanges = true;
            device->Script().probeArray = found;
        }
        controller.ScanPA(device);
        ASSERT_TRUE(device->WaitFor("ScanPA", 1));
        controller.Stop();
        // With no scan before it, the first one is handed an empty record. What it reports is then
        // kept for the next.
        EXPECT_EQ(device->Calls("ScanPA")[0].probeArrayGiven, eProbeArrayType::kNone);

        if (c.newDevice) {
            // Stop() above has ended the thread, so nothing is using the device when it is
            // destroyed.
            device->~CScriptedDevice();
            device = new (storage) CScriptedDevice(&controller);
            ASSERT_EQ(static_cast<void*>(device), static_cast<void*>(storage));
        }
        // Zero for a new device and at least one for the same device. It is also the index of the
        // first scan after the switch.
        const std::size_t scans = device->Count("ScanPA");
        controller.ScanPA(device);
        ASSERT_TRUE(device->WaitFor("ScanPA", scans + 1));
        controller.Stop();
        // The same device gets its ZNR8081 record back; the new one must start from kNone,
        // although it lies at the same address.
        EXPECT_EQ(device->Calls("ScanPA")[scans].probeArrayGiven, c.expected);
        // An object made by placement new is not destroyed with its storage, so the destructor has
        // to be called by hand.
        device->~CScriptedDevice();
    }
}

// The scan's changed flag decides about publication, not the contents of the record: both passes
// return the same probe array.
TEST(ZNRControllerTest, ProbeArrayChangeIsPublishedOnlyWhenReported) {
    CInstrumentCatalog::sProbeArrayInformation found;
    found.type = eProbeArrayType::kZNR5178;
    found.serialNumber = "78-0007";
    for (const bool changes : {true, false}) {
        SCOPED_TRACE(changes);
        sRig rig;
        rig.Script([&](auto& s) {
            s.scanChanges = changes;
            s.probeArray = found;
            s.period = 0.25;
        });
        rig.controller.ScanPA(&rig.device);
        // Waiting for a second scan makes sure that the first step has finished publishing, or has
        // finished without doing so.
        ASSERT_TRUE(rig.device.WaitFor("ScanPA", 2));
        rig.controller.Stop();
        const auto record = rig.recorder.Record();
        if (changes) {
            ASSERT_FALSE(record.probeArrays.empty());
            EXPECT_EQ(record.probeArrays[0].type, eProbeArrayType::kZNR5178);
            EXPECT_EQ(record.probeArrays[0].serialNumber, "78-0007");
            // Each probe array is published together with a configuration holding the period, so
            // the two lists grow in step.
            ASSERT_EQ(record.configurations.size(), record.probeArrays.size());
            EXPECT_EQ(record.configurations[0].period, 0.25);
            EXPECT_TRUE(HasLog(record, "KSV::CZNRController::l_ScanPA"));
        } else {
            // The device filled in a probe array here too, but said that nothing had changed.
            EXPECT_TRUE(record.probeArrays.empty());
            EXPECT_TRUE(record.configurations.empty());
            EXPECT_FALSE(HasLog(record, "KSV::CZNRController::l_ScanPA"));
        }
    }
}

// The script reports the button as pressed at every look. The entry must be set again each time
// even though it is already true, so that a second press isn't lost.
TEST(ZNRControllerTest, EveryButtonPressSetsRemoteStartAgain) {
    sRig rig;
    rig.Script([](auto& s) { s.buttonPressed = true; });
    rig.controller.ScanPA(&rig.device);
    ASSERT_TRUE(rig.recorder.WaitUntil([](const auto& r) { return r.remoteStarts.size() >= 2; }));
    rig.controller.Stop();
    const auto record = rig.recorder.Record();
    for (const bool start : record.remoteStarts) {
        EXPECT_TRUE(start);
    }
    EXPECT_TRUE(HasLog(record, "KSV::CZNRController::l_GetRemoteBoxButtonStatus"));
}

// Calls the publication methods directly, with no mode running. The record is read without
// waiting, so each entry must have reached the recorder by the time its call returns.
TEST(ZNRControllerTest, PublicationOperationsSetTheirEntries) {
    sRig rig;
    rig.controller.PublishSearchProgress(42);
    CInstrumentCatalog::sSearchResult search;
    search.frequency = 63.87;
    rig.controller.PublishSearchResult(search);
    CInstrumentCatalog::sMeasurementResults results;
    // Needs more than 32 bits, so a timestamp cut short on the way would show.
    results.timestamp = 1700000000000ULL;
    results.results.resize(3);
    rig.controller.PublishMeasurementResults(results);
    // The given context is appended to the controller's own, which yields
    // ZNRManager.Controller.ZNR6x81Device.
    rig.controller.PublishLogMessage("text", 3, ".ZNR6x81Device", "here:1");
    // Code 4 is success, so this call must leave no entry; the next one, with code 2, must.
    rig.controller.PublishError(sZNRDeviceError(4, "Scan PA done.", "here:2"));
    rig.controller.PublishError(sZNRDeviceError(2, "failed", "here:3"));

    const auto record = rig.recorder.Record();
    EXPECT_EQ(record.progress, std::vector<std::uint8_t>{42});
    ASSERT_EQ(record.searchResults.size(), 1u);
    EXPECT_EQ(record.searchResults[0].frequency, 63.87);
    ASSERT_EQ(record.results.size(), 1u);
    EXPECT_EQ(record.results[0].timestamp, 1700000000000ULL);
    EXPECT_EQ(record.results[0].results.size(), 3u);
    // The message is still the last entry, which also shows that the two PublishError calls after
    // it wrote no log.
    const auto& log = record.logs.back();
    EXPECT_EQ(log.level, 3);
    EXPECT_EQ(log.context, "ZNRManager.Controller.ZNR6x81Device");
    EXPECT_EQ(log.message, "text");
    EXPECT_EQ(log.location, "here:1");
    ASSERT_EQ(record.errors.size(), 1u); // success is never an error
    EXPECT_EQ(record.errors[0].message, "failed");
}

} // namespace
} // namespace Testing
} // namespace KSV
