// The ZNR5170 camera device against the simulated camera on a pty, called
// directly and through the controller.

#include "ZNRManager/src/ZNR5170Device.h"
#include "ZNRManager/src/ZNRController.h"

#include "ZNRManager/CatalogRecorder.h"
#include "simulator/remotebox/ResourceTableFile.h"
#include "simulator/znr5170/ZNR5170Camera.h"
#include "simulator/znr5170/ZNR5170PtyLink.h"
#include "visa/VisaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace KSV {
namespace Testing {
namespace {

using namespace std::chrono_literals;
using namespace KSV::Simulator;
using sZNRDeviceError = CZNRDevice::sZNRDeviceError;
using eControllerState = CZNRManagerCatalog::eControllerState;
using eBusyLed = CInstrumentCatalog::eRemoteBoxBusyLedState;
using tClock = std::chrono::steady_clock;

// The name the rig enters in its private resource table for the link's pty. A device built with
// another name, such as ASRL199 in the connection failure cases, finds no entry there and cannot
// connect.
const char* const kResource = "ASRL101::INSTR";
// Start of the location a device error must carry. Expect() and the log check compare only this
// prefix, so whatever follows the colon may change freely.
const std::string kDeviceLocation = "..\\..\\..\\ZNRManager\\src\\ZNR5170Device.cpp:";

// Builds a request: mode 1 goes with Search() and mode 2 with Measure(). The default window of 60
// to 68 MHz is the range of the simulated array, so all 24 probes lie inside it. The probe
// selection is left at its default, which measures the whole array.
CInstrumentCatalog::sInstrumentState Operation(std::int32_t mode, double freqMin = 60.0, double freqMax = 68.0,
                                               std::uint32_t averaged = 1) {
    CInstrumentCatalog::sInstrumentState state;
    state.operatingMode = mode;
    state.freqMin = freqMin;
    state.freqMax = freqMax;
    state.nbAveragedMeasurements = averaged;
    return state;
}

// Compares whole commands: "RUN,7" is not counted for a logged "RUN,17", and a command with
// parameters is not found by its bare name.
std::size_t Count(const std::vector<std::string>& commands, const std::string& command) {
    return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
}

// Checks code, message and place of an error without ending the test, so the checks after a
// mismatch still run. Calling rfind() from position 0 makes it a plain "starts with" test. The
// result covers code and message; a wrong location fails the test but does not change the returned
// value.
bool Expect(const sZNRDeviceError& error, int code, const std::string& message) {
    EXPECT_EQ(error.code, code) << error.message;
    EXPECT_EQ(error.message, message);
    EXPECT_EQ(error.location.rfind(kDeviceLocation, 0), 0u) << error.location;
    return error.code == code && error.message == message;
}

// One simulated camera on its pty, named in a private resource table; the
// manager catalog with a recorder and the controller; the device under test.
// Torn down controller first: its thread may be using the device.
struct sRig {
    // The table gets kResource even when the device is given another name; that is how a case asks
    // for a resource that does not exist. Failures here use EXPECT because the fatal ASSERT forms
    // return from the function and cannot be used in a constructor.
    explicit sRig(const sZNR5170CameraConfig& config = {},
                  const CInstrumentCatalog::sZNR5170SerialPortSettings& settings = {},
                  const std::string& resource = kResource)
        : camera(config), link(camera) {
        std::string error;
        EXPECT_TRUE(ListResource(sandbox.TablePath(), kResource, link.DevicePath(), &error)) << error;
        EXPECT_TRUE(resourceManager.Initialize());
        // Built last, when the controller and the initialized resource manager it is given are
        // ready. It is not connected yet: a test calls Connect() or Ready() first.
        device = std::make_unique<CZNR5170Device>(controller, &resourceManager, resource, settings);
    }
    ~sRig() {
        // Members are destroyed in reverse order of declaration, which would take the device
        // before the controller. Stopping the controller here keeps its thread from using a device
        // that is already gone.
        controller.Stop();
        device.reset();
    }

    // For tests to which the connection is only a precondition. The information read from the unit
    // is dropped, and success is the code the tests write as 4.
    bool Connect() {
        CInstrumentCatalog::sInstrumentInformation information;
        return device->Connect(information).code == sZNRDeviceError::kSuccess;
    }
    // Connected, probe array read, commands log cleared.
    bool Ready() {
        // The first scan after connecting has to report a change, because it fills probeArray and
        // period from nothing. Clearing the log afterwards means that commands counted later come
        // from the test's own calls and not from this preparation.
        if (!Connect())
            return false;
        bool changed = false;
        if (device->ScanPA(probeArray, period, changed).code != sZNRDeviceError::kSuccess || !changed)
            return false;
        camera.ClearCommands();
        return true;
    }

    // The order of these members matters. The link keeps a reference to the camera, and the
    // recorder and the controller are built on the catalog, so each must be declared after what it
    // uses; it is then also destroyed before it.
    VisaTest::CSandbox sandbox;
    CZNR5170Camera camera;
    CZNR5170PtyLink link;
    Instrument::CVISAResourceManager resourceManager;
    CZNRManagerCatalog catalog;
    CCatalogRecorder recorder{catalog};
    CZNRController controller{catalog, "unused"};
    std::unique_ptr<CZNR5170Device> device;
    CInstrumentCatalog::sProbeArrayInformation probeArray;
    // In seconds, and NaN as long as no probe array has given one. A scan that loses the
    // instrument sets it back to NaN.
    double period = CInstrumentCatalog::kNaN;
};

// The period sets how long an acquisition lasts, so tests choose a short one to run many cycles
// quickly and a long one to have time to interfere. It is given in milliseconds, while the device
// reports seconds: 5 ms reads as 0.005.
sZNR5170CameraConfig CameraWithPeriod(std::uint16_t modulationPeriodMs) {
    sZNR5170CameraConfig config;
    config.probeArray.modulationPeriodMs = modulationPeriodMs;
    return config;
}

// Connecting has to leave the unit at advanced level 0, so that check belongs to the result as
// much as the identification read from it does.
TEST(ZNR5170DeviceTest, ConnectReadsTheMainUnitAndLeavesItInNormalMode) {
    sRig rig;
    CInstrumentCatalog::sInstrumentInformation information;
    Expect(rig.device->Connect(information), 4, "Instrument Connection done.");
    EXPECT_EQ(information.instrumentType, CInstrumentCatalog::eInstrumentType::kZNR5170);
    EXPECT_EQ(information.serialNumber, "51700017");
    EXPECT_EQ(information.description,
              "ZNR5170 Main Unit, Firmware Version 1.23, MU-EEPROM Version 2.05, S/N 51700017");
    EXPECT_EQ(information.calibrationDate, "2023-03-07T00:00:00Z");
    EXPECT_EQ(rig.camera.State().advancedLevel, 0);
    EXPECT_TRUE(rig.device->IsConnected());
}

// Each case needs a rig of its own, since settings and resource go into the device's constructor.
// The first argument of SetStatusBits counts from 0: index 3 with 0x40 is reported as Status 4
// with 0b01000000.
TEST(ZNR5170DeviceTest, ConnectFailuresNameTheirCause) {
    CInstrumentCatalog::sZNR5170SerialPortSettings sevenBits;
    sevenBits.dataBits = CInstrumentCatalog::eSerialDataBits::kBits7; // a pty cannot show data bits
    const struct {
        const char* name;
        std::function<void(CZNR5170Camera&)> fault;
        CInstrumentCatalog::sZNR5170SerialPortSettings settings;
        std::string resource;
        std::string message;
    } cases[] = {
        {"unknown resource", {}, {}, "ASRL199::INSTR", "Cannot connect to requested resource"},
        {"status 1 error", [](CZNR5170Camera& c) { c.SetStatusBits(0, 0x08); }, {}, kResource,
         "Error on Status 1: 0b00001000"},
        {"status 4 error", [](CZNR5170Camera& c) { c.SetStatusBits(3, 0x40); }, {}, kResource,
         "Error on Status 4: 0b01000000"},
        // 9600 baud (code 2), 8 data bits: the unit's register, not the host's 7 bits.
        {"other framing", {}, sevenBits, kResource,
         "Incompatible host and instrument serial settings. ZNR5170 Settings: 0b0000001000000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sRig rig({}, c.settings, c.resource);
        if (c.fault)
            c.fault(rig.camera);
        // The fault is set before this first connection, so Connect() itself has to notice it. All
        // causes share code 2 and can be told apart only by the message.
        CInstrumentCatalog::sInstrumentInformation information;
        Expect(rig.device->Connect(information), 2, c.message);
    }
}

// Takes one record through found, unchanged, removed, faulty and found again. The record passed in
// carries the state from scan to scan, so the steps depend on their order.
TEST(ZNR5170DeviceTest, ProbeArrayScanPublishesOnlyChanges) {
    sRig rig;
    ASSERT_TRUE(rig.Connect());
    CInstrumentCatalog::sProbeArrayInformation record;
    double period = CInstrumentCatalog::kNaN;
    bool changed = false;
    Expect(rig.device->ScanPA(record, period, changed), 4, "Scan PA done.");
    EXPECT_TRUE(changed);
    EXPECT_EQ(record.type, CInstrumentCatalog::eProbeArrayType::kZNR5178);
    EXPECT_EQ(record.serialNumber, "51780042");
    EXPECT_EQ(record.description, "ZNR5178 : Continuous Wave Camera");
    EXPECT_EQ(record.normalizationDate, "2024-09-15T00:00:00Z");
    EXPECT_DOUBLE_EQ(record.freqCentral, 63.87);
    EXPECT_DOUBLE_EQ(record.freqMin, 60.0);
    EXPECT_DOUBLE_EQ(record.freqMax, 68.0);
    EXPECT_DOUBLE_EQ(record.gyroRatio, 42.576255);
    EXPECT_DOUBLE_EQ(period, 0.005);
    ASSERT_EQ(record.probes.size(), 24u);
    EXPECT_EQ(record.probes[23].number, 24);
    EXPECT_DOUBLE_EQ(record.probes[23].freqMax, 68.0);

    // The same array again: not read again, not republished.
    rig.camera.ClearCommands();
    const auto kept = record;
    // Set to NaN so that the unchanged scan can be seen to leave the period alone; a value still
    // at 0.005 would not show whether it was written again.
    period = CInstrumentCatalog::kNaN;
    Expect(rig.device->ScanPA(record, period, changed), 4, "Scan PA done.");
    EXPECT_FALSE(changed);
    EXPECT_EQ(record.probes.size(), kept.probes.size());
    EXPECT_TRUE(std::isnan(period));
    // NPR is part of reading an array in full. Its absence shows that the second scan recognized
    // the array without fetching all its data again.
    EXPECT_EQ(Count(rig.camera.Commands(), "NPR"), 0u);

    // Taken away: a missing array is no error, but the record goes.
    rig.camera.SetProbeArrayPresent(false);
    Expect(rig.device->ScanPA(record, period, changed), 4, "Scan PA done.");
    EXPECT_TRUE(changed);
    EXPECT_TRUE(record.probes.empty());
    EXPECT_EQ(record.type, CInstrumentCatalog::eProbeArrayType::kNone);
    Expect(rig.device->ScanPA(record, period, changed), 4, "Scan PA done.");
    EXPECT_FALSE(changed) << "nothing left to withdraw";

    // Back, but the unit flags an error: reported, and read afresh once cleared.
    rig.camera.SetProbeArrayPresent(true);
    rig.camera.SetStatusBits(3, 0x80);
    Expect(rig.device->ScanPA(record, period, changed), 2, "Error on Status 4: 0b10000000");
    // The record was already empty after the removal, so the error has nothing to withdraw. With a
    // filled record a failing scan does report a change, as the lost instrument test shows.
    EXPECT_FALSE(changed);
    rig.camera.SetStatusBits(3, 0);
    Expect(rig.device->ScanPA(record, period, changed), 4, "Scan PA done.");
    EXPECT_TRUE(changed);
    EXPECT_EQ(record.probes.size(), 24u);
}

// The scan fails and still sets changed: a caller must look at the flag even when the code is an
// error, or it would go on showing probes of an instrument that no longer answers.
TEST(ZNR5170DeviceTest, ALostInstrumentWithdrawsItsProbeArray) {
    sRig rig;
    ASSERT_TRUE(rig.Ready());
    rig.camera.SetHung(true);
    bool changed = false;
    Expect(rig.device->ScanPA(rig.probeArray, rig.period, changed), 2, "Instrument connection lost");
    EXPECT_TRUE(changed);
    EXPECT_TRUE(rig.probeArray.probes.empty());
    EXPECT_TRUE(std::isnan(rig.period));
}

// The code depends on the call that failed. Search, measurement and normalization give 2; the busy
// LED, the button and the normalization date give 3; a busy LED mode outside 0 to 5 gives 1.
TEST(ZNR5170DeviceTest, OperationErrorsMapToTheirCodes) {
    const struct {
        const char* name;
        std::function<void(CZNR5170Camera&)> fault;
        std::function<sZNRDeviceError(CZNR5170Device&)> call;
        int code;
        std::string message;
    } cases[] = {
        {"busy led mode out of range", {},
         [](CZNR5170Device& d) { return d.SetRemoteBoxBusyLedState(static_cast<eBusyLed>(6)); }, 1,
         "Unhandled busy led mode"},
        {"busy led, garbled status", [](CZNR5170Camera& c) { c.SetReplyOverride("", "x\r\n"); },
         [](CZNR5170Device& d) { return d.SetRemoteBoxBusyLedState(eBusyLed::kOn); }, 3,
         "Status registers read failed"},
        {"busy led, unit error", [](CZNR5170Camera& c) { c.SetStatusBits(0, 0x08); },
         [](CZNR5170Device& d) { return d.SetRemoteBoxBusyLedState(eBusyLed::kOn); }, 3,
         "Error on Status 1: 0b00001000"},
        {"button, garbled status", [](CZNR5170Camera& c) { c.SetReplyOverride("", "x\r\n"); },
         [](CZNR5170Device& d) {
             // Starts as true so that the check below proves the failing call cleared it.
             // Otherwise a caller that ignores the error could take an old value for a press.
             bool pressed = true;
             auto result = d.GetRemoteBoxButtonStatus(pressed);
             EXPECT_FALSE(pressed);
             return result;
         },
         3, "Status registers read failed"},
        {"normalization date without array", [](CZNR5170Camera& c) { c.SetProbeArrayPresent(false); },
         [](CZNR5170Device& d) {
             std::string date;
             return d.GetNormalizationDate(date);
         },
         3, "Error on Status 2: 0b10000000"},
        {"search without array", [](CZNR5170Camera& c) { c.SetProbeArrayPresent(false); },
         [](CZNR5170Device& d) { return d.Search(Operation(1)); }, 2, "No PA available"},
        {"measure, unit error", [](CZNR5170Camera& c) { c.SetStatusBits(0, 0x02); },
         [](CZNR5170Device& d) { return d.Measure(Operation(2)); }, 2, "Error on Status 1: 0b00000010"},
        {"measure without a window", {},
         [](CZNR5170Device& d) {
             // With both limits NaN the message names the minimum, because the window is
             // programmed from its lower end. The next case has a good minimum and so gets as far
             // as the maximum.
             return d.Measure(Operation(2, CInstrumentCatalog::kNaN, CInstrumentCatalog::kNaN));
         },
         2, "Could not set min Freq measurement"},
        {"measure, window above the unit's range", {},
         [](CZNR5170Device& d) { return d.Measure(Operation(2, 60.0, 1e12)); }, 2,
         "Could not set max Freq measurement"},
        {"measure, unknown probe selection", {},
         [](CZNR5170Device& d) {
             // Selection 1 measures the single probe in selectedProbe; 3 stands for a mode the
             // device does not know.
             auto state = Operation(2);
             state.probeSelection = 3;
             return d.Measure(state);
         },
         2, "Probe selection mode not supported"},
        {"normalize", {}, [](CZNR5170Device& d) { return d.Normalize(); }, 2,
         "Normalization request not supported."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sRig rig;
        // The rig is made ready before the fault is set, so the error comes from the call under
        // test and not from connecting or from the first scan.
        ASSERT_TRUE(rig.Ready());
        if (c.fault)
            c.fault(rig.camera);
        Expect(c.call(*rig.device), c.code, c.message);
        // Whatever failed, the unit is left without events and acquisition.
        rig.camera.SetStatusBits(0, 0);
        // Status bits and array are put right first, so that the checks below look at what the
        // call left behind and not at the fault that is still set.
        rig.camera.SetProbeArrayPresent(true);
        EXPECT_TRUE(rig.device->IsConnected());
        EXPECT_EQ(rig.camera.State().sma, 0);
        EXPECT_FALSE(rig.camera.State().measuring);
    }
}

// Complements the error table, which checks the message: Normalize() is refused without any
// exchange with the unit. Ready() has emptied the log, so a single command would show.
TEST(ZNR5170DeviceTest, NormalizeSendsNothing) {
    sRig rig;
    ASSERT_TRUE(rig.Ready());
    rig.device->Normalize();
    EXPECT_TRUE(rig.camera.Commands().empty());
}

// The unit takes frequencies in steps of 0.1 Hz: 63.0 MHz times 1e7 is 630000000. The search
// programs 12 cycles although the request asks for 1 average, where a measurement would program 2.
TEST(ZNR5170DeviceTest, SearchProgramsTheUnitAndPublishesTheMeanField) {
    sRig rig;
    ASSERT_TRUE(rig.Ready());
    Expect(rig.device->Search(Operation(1, 63.0, 64.5)), 4, "Search operation done.");
    const auto state = rig.camera.State();
    EXPECT_EQ(state.cycles, 12);
    EXPECT_EQ(state.lowestFreq, 630000000u);
    EXPECT_EQ(state.highestFreq, 645000000u);
    EXPECT_EQ(state.modulationReference, 2);
    EXPECT_EQ(state.advancedLevel, 0);
    EXPECT_EQ(state.sma, 0);

    const auto record = rig.recorder.Record();
    // The published value is the mean over the probes. The numbers 1 to 24 average 12.5, half a
    // step above the centre probe 12; half of 0.0002 MHz is 0.0001, which gives 63.8721 MHz.
    ASSERT_EQ(record.searchResults.size(), 1u);
    // Probes 1 to 24 spread by 2000 x 0.1 Hz around 63.872 MHz, centre at 12.
    EXPECT_NEAR(record.searchResults[0].frequency, 63.8721, 1e-5);
    EXPECT_GT(record.searchResults[0].stdDev, 0.0f);
    EXPECT_LT(record.searchResults[0].stdDev, 200.0f);
    ASSERT_GE(record.progress.size(), 2u);
    // A search starts its progress at 1 and a measurement at 2. Both end at 99, so a reader must
    // not wait for 100.
    EXPECT_EQ(record.progress.front(), 1);
    EXPECT_EQ(record.progress.back(), 99);
    EXPECT_TRUE(record.errors.empty());
}

TEST(ZNR5170DeviceTest, MeasurementOfTheWholeArray) {
    sRig rig;
    ASSERT_TRUE(rig.Ready());
    // Probe k resonates at 63.872 + (k - 12) x 0.0002 MHz. Probe 4 lies at 63.8704, just below the
    // window's 63.8705, and probe 5 at 63.8706, just inside. Probe 24 at 63.8744 is far from the
    // upper limit.
    const auto before = std::chrono::system_clock::now();
    // Probes 1 to 4 resonate below the window: measured, but nothing valid.
    Expect(rig.device->Measure(Operation(2, 63.8705, 63.89, 5)), 4, "Measurement operation done.");
    EXPECT_EQ(rig.camera.State().cycles, 5);

    const auto record = rig.recorder.Record();
    ASSERT_EQ(record.results.size(), 1u);
    const auto& results = record.results[0];
    // The timestamp counts milliseconds since the epoch. The cast rounds down, so a result taken
    // in the same millisecond still passes, and the bound of one minute catches a wrong unit.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
    EXPECT_GE(results.timestamp, static_cast<std::uint64_t>(since));
    EXPECT_LT(results.timestamp, static_cast<std::uint64_t>(since) + 60000);
    ASSERT_EQ(results.results.size(), 24u);
    for (std::uint8_t k = 1; k <= 24; ++k) {
        SCOPED_TRACE(static_cast<int>(k));
        const auto& probe = results.results[k - 1];
        EXPECT_EQ(probe.probeNumber, k);
        // A probe without a valid reading keeps its row, with a count of 0 and NaN values. The
        // list therefore stays at 24 entries, and index k - 1 still belongs to probe k.
        if (k <= 4) {
            EXPECT_EQ(probe.nbValid, 0u);
            EXPECT_TRUE(std::isnan(probe.frequency));
            EXPECT_TRUE(std::isnan(probe.stdDev));
            continue;
        }
        EXPECT_EQ(probe.nbValid, 5u);
        // Multiplying by 1e7 turns MHz into the unit's 0.1 Hz steps, so the deviation can be
        // divided by the field. For probe 12 it is 20 + 2 x 3 = 26, and 26e6 / 638720000 gives
        // about 0.0407 ppm.
        EXPECT_NEAR(probe.frequency, 63.872 + (k - 12) * 0.0002, 3e-6);
        // The unit's deviation 20 + (k mod 5) x 3, relative to the field, in ppm.
        EXPECT_NEAR(probe.stdDev, (20.0 + (k % 5) * 3) * 1e6 / (probe.frequency * 1e7), 1e-4);
    }
    ASSERT_FALSE(record.progress.empty());
    EXPECT_EQ(record.progress.front(), 2);
    EXPECT_EQ(record.progress.back(), 99);
}

// The unit's empty row reads 0: that probe's field is missing, the other
// probes keep theirs.
TEST(ZNR5170DeviceTest, AnEmptyFieldRowLeavesOnlyThatProbeMissing) {
    sRig rig;
    ASSERT_TRUE(rig.Ready());
    // Row k holds 638720000 + k, which is 63.872 MHz plus k x 0.1 Hz. Row 2 loses its number but
    // keeps its line end; a parser that skipped empty rows would shift the later probes up by one,
    // which the check on the last probe would show.
    std::string table;
    for (int k = 1; k <= 24; ++k)
        table += (k == 2 ? std::string() : std::to_string(638720000 + k)) + "\r\n";
    rig.camera.SetReplyOverride("BFV", table + "\x17");
    Expect(rig.device->Measure(Operation(2)), 4, "Measurement operation done.");
    const auto record = rig.recorder.Record();
    ASSERT_EQ(record.results.size(), 1u);
    const auto& results = record.results[0].results;
    ASSERT_EQ(results.size(), 24u);
    EXPECT_TRUE(std::isnan(results[1].frequency));
    // The deviation is given relative to the field, so without a field it has no value either.
    EXPECT_TRUE(std::isnan(results[1].stdDev));
    EXPECT_NEAR(results[0].frequency, 63.8720001, 1e-9);
    EXPECT_NEAR(results[23].frequency, 63.8720024, 1e-9);
}

TEST(ZNR5170DeviceTest, MeasurementOfOneProbe) {
    sRig rig;
    ASSERT_TRUE(rig.Ready());
    auto state = Operation(2);
    state.probeSelection = 1;
    state.selectedProbe = 7;
    Expect(rig.device->Measure(state), 4, "Measurement operation done.");
    EXPECT_EQ(Count(rig.camera.Commands(), "RUN,7"), 1u);
    const auto record = rig.recorder.Record();
    ASSERT_EQ(record.results.size(), 1u);
    // With one probe selected the list has a single row, and it belongs to probe 7. A reader has
    // to go by probeNumber, since index and number no longer correspond.
    ASSERT_EQ(record.results[0].results.size(), 1u);
    EXPECT_EQ(record.results[0].results[0].probeNumber, 7);
    EXPECT_EQ(record.results[0].results[0].nbValid, 2u) << "one averaged cycle programs two";
}

TEST(ZNR5170DeviceTest, AveragingIsLimitedToTheUnitsCycleRange) {
    // A short period keeps 1500 cycles quick.
    sRig rig(CameraWithPeriod(1));
    ASSERT_TRUE(rig.Ready());
    // Requests inside the range pass unchanged; 1 is raised to 2 and 5000 is lowered to 1500,
    // without an error to tell the caller.
    const struct {
        std::uint32_t averaged;
        std::uint16_t cycles;
    } cases[] = {{1, 2}, {2, 2}, {1500, 1500}, {5000, 1500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.averaged);
        Expect(rig.device->Measure(Operation(2, 60.0, 68.0, c.averaged)), 4, "Measurement operation done.");
        EXPECT_EQ(rig.camera.State().cycles, c.cycles);
    }
}

// The device remembers the request it last programmed and skips programming for an equal one.
// MRE,2 is sent while programming, so its count shows whether that happened.
TEST(ZNR5170DeviceTest, OnlyAChangedRequestReprogramsTheUnit) {
    sRig rig;
    ASSERT_TRUE(rig.Ready());
    Expect(rig.device->Measure(Operation(2)), 4, "Measurement operation done.");
    rig.camera.ClearCommands();
    Expect(rig.device->Measure(Operation(2)), 4, "Measurement operation done.");
    EXPECT_EQ(Count(rig.camera.Commands(), "MRE,2"), 0u);

    // A reconfiguration that fails halfway must not leave the old request
    // looking programmed: the unit already holds the new lowest frequency.
    Expect(rig.device->Measure(Operation(2, 61.0, 1e12)), 2, "Could not set max Freq measurement");
    EXPECT_EQ(rig.camera.State().lowestFreq, 610000000u);
    // This equals the last request that succeeded. If the device still took it for the programmed
    // one, it would measure from 61 MHz instead of 60.
    Expect(rig.device->Measure(Operation(2)), 4, "Measurement operation done.");
    EXPECT_EQ(rig.camera.State().lowestFreq, 600000000u);
}

TEST(ZNR5170DeviceTest, ButtonGivesOneStartPerPress) {
    sRig rig;
    // Pressed before the connection, so the first look finds the level already down. That must not
    // count, as nobody pressed the button since the device has been there.
    rig.camera.SetButtonPressed(true);
    ASSERT_TRUE(rig.Connect());
    // A start needs a look that finds the button up, followed by one that finds it down. Looks 2
    // and 3 give the first start, and looks 4 and 5 only hold it. In look 6 the bit 0x08 reads as
    // up although the button is down, so look 7 starts again.
    const struct {
        bool down;
        std::uint8_t otherBits; // Status 4 bit 0x08 marks the level as not pressed
        bool start;
    } looks[] = {
        {true, 0, false}, // held since before the connection
        {false, 0, false}, {true, 0, true},     {true, 0, false}, {true, 0, false},
        {true, 0x08, false}, {true, 0, true},   {false, 0, false}, {true, 0, true},
    };
    int n = 0;
    for (const auto& look : looks) {
        SCOPED_TRACE(n++);
        rig.camera.SetButtonPressed(look.down);
        rig.camera.SetStatusBits(3, look.otherBits);
        // Set to the opposite of the expected answer, so a call that leaves its output untouched
        // fails in either direction.
        bool pressed = !look.start;
        Expect(rig.device->GetRemoteBoxButtonStatus(pressed), 4, "Check RemoteBox Status button done.");
        EXPECT_EQ(pressed, look.start);
    }
}

TEST(ZNR5170DeviceTest, AHeldButtonStartsOnceDuringTheProbeArrayScan) {
    sRig rig;
    ASSERT_TRUE(rig.Connect());
    rig.controller.ScanPA(rig.device.get());
    ASSERT_TRUE(rig.recorder.WaitUntil([](const CCatalogRecorder::sRecord& r) { return !r.probeArrays.empty(); }));
    // Waits until the unit has been asked for Status 4 the given number of times more. Counting
    // looks rather than time keeps the test independent of the scan rate. After 20 s it gives up
    // silently, and a missing start then shows in the final count.
    const auto looksAfter = [&rig](std::size_t more) {
        const std::size_t from = Count(rig.camera.Commands(), "ST4");
        const auto until = tClock::now() + 20s;
        while (Count(rig.camera.Commands(), "ST4") < from + more && tClock::now() < until)
            std::this_thread::sleep_for(10ms);
    };
    rig.camera.SetButtonPressed(true);
    looksAfter(4);
    rig.camera.SetButtonPressed(false);
    looksAfter(2);
    rig.camera.SetButtonPressed(true);
    looksAfter(3);
    // Stopped before the record is read, so no further scan can add to it between the checks. Two
    // presses, each held over several looks, must have given two starts.
    rig.controller.Stop();
    EXPECT_EQ(rig.recorder.Record().remoteStarts.size(), 2u);
    EXPECT_TRUE(rig.recorder.Record().errors.empty());
}

TEST(ZNR5170DeviceTest, BusyLedWhileTheControllerScans) {
    sRig rig;
    ASSERT_TRUE(rig.Connect());
    rig.controller.ScanPA(rig.device.get());
    ASSERT_TRUE(rig.recorder.WaitUntil([](const CCatalogRecorder::sRecord& r) { return !r.probeArrays.empty(); }));
    // The manager's thread, here the test's, while the controller's scans run.
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        Expect(rig.device->SetRemoteBoxBusyLedState(static_cast<eBusyLed>(i % 6)), 4,
               "Set remote box busy led state done.");
    }
    rig.controller.Stop();
    EXPECT_EQ(rig.camera.State().led, 29 % 6);
    const auto record = rig.recorder.Record();
    // The message after the check is evaluated only when the check fails, and then there is an
    // error to take. front() is therefore not called on an empty list; the same holds for the
    // other checks written this way.
    EXPECT_TRUE(record.errors.empty()) << record.errors.front().message;
    // A reply that reached the wrong caller could make the array look gone or different. The scan
    // would then publish again, and the count would no longer be 1.
    EXPECT_EQ(record.probeArrays.size(), 1u) << "the probe array stays found";
}

TEST(ZNR5170DeviceTest, BusyLedAgainstBackToBackScans) {
    // The controller's step without its pause, and a probe array that comes
    // and goes, so that every scan reads the registers the busy-LED call
    // reads too.
    sRig rig;
    ASSERT_TRUE(rig.Ready());
    std::atomic<bool> done{false};
    std::atomic<int> scans{0};
    std::thread scanner([&] {
        // The thread's own copy, starting with the array found. The first scan runs with the array
        // taken away and so already has something to withdraw; after that each scan finds the
        // opposite of the one before.
        CInstrumentCatalog::sProbeArrayInformation record = rig.probeArray;
        while (!done) {
            const bool present = scans % 2 == 0;
            rig.camera.SetProbeArrayPresent(!present);
            double period = CInstrumentCatalog::kNaN;
            bool changed = false;
            // Only checks that do not return are used here. A fatal one would leave the thread's
            // function early, scans would stop counting, and the loop below would wait for its
            // sixth scan forever.
            EXPECT_EQ(rig.device->ScanPA(record, period, changed).code, 4);
            EXPECT_TRUE(changed);
            EXPECT_EQ(record.probes.size(), present ? 0u : 24u);
            ++scans;
        }
    });
    // Goes on until both 20 calls and 6 scans are done, so the two sides do overlap even when one
    // of them is much faster.
    for (int i = 0; i < 20 || scans < 6; ++i) {
        EXPECT_EQ(rig.device->SetRemoteBoxBusyLedState(static_cast<eBusyLed>(i % 6)).code, 4);
    }
    done = true;
    scanner.join();
}

TEST(ZNR5170DeviceTest, SearchAndMeasurementThroughTheController) {
    sRig rig;
    ASSERT_TRUE(rig.Connect());
    rig.controller.ScanPA(rig.device.get());
    ASSERT_TRUE(rig.recorder.WaitUntil([](const CCatalogRecorder::sRecord& r) { return !r.configurations.empty(); }));
    EXPECT_DOUBLE_EQ(rig.recorder.Record().configurations[0].period, 0.005);

    rig.controller.SetInstrumentState(rig.device.get(), Operation(1));
    // The search has to be over before the next request is set, because the record is expected to
    // hold one complete result of each kind.
    ASSERT_TRUE(rig.recorder.WaitForIdleAfter(eControllerState::kSearch));
    rig.controller.SetInstrumentState(rig.device.get(), Operation(2));
    ASSERT_TRUE(rig.recorder.WaitForIdleAfter(eControllerState::kMeasure));
    rig.controller.Stop();

    const auto record = rig.recorder.Record();
    ASSERT_EQ(record.searchResults.size(), 1u);
    EXPECT_NEAR(record.searchResults[0].frequency, 63.872, 1e-3);
    ASSERT_EQ(record.results.size(), 1u);
    EXPECT_EQ(record.results[0].results.size(), 24u);
    EXPECT_TRUE(record.errors.empty()) << record.errors.front().message;
    const bool configuredLogged = std::any_of(record.logs.begin(), record.logs.end(), [](const auto& log) {
        return log.message == "KSV::CZNR5170Device::l_ConfigureForOperation" &&
               log.context == "ZNRManager.Controller.ZNR5170Device" && log.level == 1 &&
               log.location.rfind(kDeviceLocation, 0) == 0;
    });
    EXPECT_TRUE(configuredLogged);
}

TEST(ZNR5170DeviceTest, TheStopFlagEndsAMeasurementWait) {
    // 2 s per modulation period: the acquisition would take 12 s.
    sRig rig(CameraWithPeriod(2000));
    ASSERT_TRUE(rig.Ready());
    rig.controller.SetInstrumentState(rig.device.get(), Operation(2));
    const auto until = tClock::now() + 20s;
    // Waits until the unit really acquires. A stop that came earlier would end the operation
    // before its wait, and the test would prove nothing about that wait.
    while (!rig.camera.State().measuring && tClock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(rig.camera.State().measuring);
    const auto stopping = tClock::now();
    // The time is taken around this call, and the camera is looked at right after it: Stop() must
    // return only once the operation has ended and the acquisition is off.
    rig.controller.Stop();
    EXPECT_LT(tClock::now() - stopping, 8s) << "the wait ends long before the acquisition would";
    EXPECT_FALSE(rig.camera.State().measuring) << "the acquisition is broken off";
    const auto record = rig.recorder.Record();
    EXPECT_TRUE(record.results.empty()) << "a stopped measurement publishes nothing";
    EXPECT_TRUE(record.errors.empty()) << record.errors.front().message;
}

// Runs a search or a measurement (by the state's operating mode) and does
// something to the camera once it acquires; the operation's result.
sZNRDeviceError OperateAndMeanwhile(sRig& rig, const CInstrumentCatalog::sInstrumentState& state,
                                    const std::function<void()>& meanwhile) {
    // Search() and Measure() block until the operation ends, so the interference has to come from
    // a second thread, started beforehand. That thread polls the camera until it acquires. If this
    // does not happen within 20 s it acts all the same, so join() below cannot hang on it.
    std::atomic<bool> done{false};
    std::thread act([&] {
        const auto until = tClock::now() + 20s;
        auto acquiring = [&] {
            const auto camera = rig.camera.State();
            return camera.measuring || camera.searching;
        };
        while (!acquiring() && tClock::now() < until)
            std::this_thread::sleep_for(1ms);
        meanwhile();
        done = true;
    });
    // Mode 1 selects Search(); every other mode goes to Measure().
    const auto result = state.operatingMode == 1 ? rig.device->Search(state) : rig.device->Measure(state);
    act.join();
    EXPECT_TRUE(done);
    return result;
}

// The same for a measurement of the whole array.
sZNRDeviceError MeasureAndMeanwhile(sRig& rig, const std::function<void()>& meanwhile) {
    return OperateAndMeanwhile(rig, Operation(2), meanwhile);
}

TEST(ZNR5170DeviceTest, AHungCameraEndsTheMeasurementWithAnError) {
    // 250 ms per period: the unit should finish in 1.5 s, the wait allows 6 s.
    sRig rig(CameraWithPeriod(250));
    ASSERT_TRUE(rig.Ready());
    const auto started = tClock::now();
    // A hung unit keeps its line open and merely stays silent, so only the time-out can end this
    // wait. A closed line is an error of the wait itself and ends it at once, with a different
    // message.
    Expect(MeasureAndMeanwhile(rig, [&] { rig.camera.SetHung(true); }), 2, "Measurement timeout");
    EXPECT_LT(tClock::now() - started, 30s);
    rig.camera.SetHung(false);
    EXPECT_TRUE(rig.device->IsConnected()) << "the device answers again once the unit does";
}

TEST(ZNR5170DeviceTest, ALostLineEndsTheMeasurementAtOnce) {
    // 2 s per modulation period: the acquisition would take 32 s, its
    // time-out more than two minutes.
    sRig rig(CameraWithPeriod(2000));
    ASSERT_TRUE(rig.Ready());
    const auto result = MeasureAndMeanwhile(rig, [&] {
        // Gives the device time to settle into its wait, so that the line is lost during the wait
        // and not while the acquisition is being started.
        std::this_thread::sleep_for(300ms);
        rig.link.Unplug();
    });
    Expect(result, 2, "Could not wait for the instrument's result");
    EXPECT_TRUE(rig.recorder.Record().results.empty());
    EXPECT_FALSE(rig.device->IsConnected());
}

TEST(ZNR5170DeviceTest, AnUnconfirmedSwitchOffAfterTheResultIsLeftToTheRun) {
    // The switch-off inside the wait reads the events back still on once;
    // the run switches them off again itself and reads its result.
    const struct {
        const char* name;
        std::int32_t mode;
        std::string done;
    } cases[] = {
        {"search", 1, "Search operation done."},
        {"measurement", 2, "Measurement operation done."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sRig rig(CameraWithPeriod(100));
        ASSERT_TRUE(rig.Ready());
        // The override makes the unit report its events as on after the switch-off that ends the
        // wait. Taking that for a failure would throw away a result the unit has already finished.
        const auto result = OperateAndMeanwhile(rig, Operation(c.mode), [&] {
            rig.camera.SetReplyOverride("SMA", "10000001\r\n");
        });
        Expect(result, 4, c.done);
        const auto record = rig.recorder.Record();
        EXPECT_EQ(record.searchResults.size(), c.mode == 1 ? 1u : 0u);
        ASSERT_EQ(record.results.size(), c.mode == 2 ? 1u : 0u);
        if (c.mode == 2) {
            ASSERT_EQ(record.results[0].results.size(), 24u);
            EXPECT_FALSE(std::isnan(record.results[0].results[11].frequency)) << "the result was read";
        }
        EXPECT_TRUE(record.errors.empty()) << record.errors.front().message;
        EXPECT_EQ(rig.camera.State().sma, 0);
        EXPECT_GE(Count(rig.camera.Commands(), "SMA,0"), 2u) << "switched off in the wait and again after it";
    }
}

TEST(ZNR5170DeviceTest, OperationTimeoutsAreBounded) {
    // The largest figures a unit can report give a time beyond 32 bits. The calculation must stay
    // in 64 bits until the bound is applied, or it could wrap to a short time-out.
    const std::uint64_t largest = Instrument::CZNR5170Instrument::MeasurementTimeoutMs(65535, 65535, 65535);
    ASSERT_GT(largest, 0xFFFFFFFFull) << "the unit's figures overflow 32 bits";
    // A search stays between 15 and 30 s: 40000 becomes 30000, 5000 becomes 15000, and without a
    // computed value it gets 15000. A measurement is limited only from above; a missing or zero
    // value counts as unknown and gets the full limit rather than no wait. Mode 0 gets 0.
    const struct {
        std::int32_t mode;
        bool computed;
        std::uint64_t computedMs;
        std::uint64_t expected;
    } cases[] = {
        {1, true, 40000, 30000},
        {1, true, 5000, 15000},
        {1, true, 20000, 20000},
        {1, false, 0, 15000},
        {2, true, 20000, 20000},
        {2, true, largest, CZNR5170Device::kMaxMeasurementTimeoutMs},
        {2, false, 0, CZNR5170Device::kMaxMeasurementTimeoutMs},
        {2, true, 0, CZNR5170Device::kMaxMeasurementTimeoutMs},
        {0, true, 20000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.computed << " " << c.computedMs);
        EXPECT_EQ(CZNR5170Device::BoundedOperationTimeoutMs(c.mode, c.computed, c.computedMs), c.expected);
    }
}

// The unit is reset once to take the new line settings, and the device stays disconnected
// afterwards. The caller has to connect again, which works on the same device without passing the
// settings a second time.
TEST(ZNR5170DeviceTest, SerialSettingsChangeThenReconnection) {
    sRig rig;
    ASSERT_TRUE(rig.Connect());
    CInstrumentCatalog::sZNR5170SerialPortSettings settings;
    settings.baudrate = 19200;
    settings.stopBits = CInstrumentCatalog::eSerialStopBits::kTwo;
    Expect(rig.device->ChangeSerialSettings(settings), 4, "Change instrument serial settings done.");
    EXPECT_EQ(rig.camera.Line().baudRate, 19200u);
    EXPECT_EQ(rig.camera.Line().stopBits, 20u);
    EXPECT_EQ(rig.camera.State().resets, 1u);
    EXPECT_FALSE(rig.device->IsConnected()) << "left disconnected";
    CInstrumentCatalog::sInstrumentInformation information;
    Expect(rig.device->Connect(information), 4, "Instrument Connection done.");
}

TEST(ZNR5170DeviceTest, UnsupportedSerialSettingsAreRefusedBeforeTheUnitIsTouched) {
    CInstrumentCatalog::sZNR5170SerialPortSettings odd;
    odd.baudrate = 14400;
    sRig rig({}, odd);
    // The constructor has no result to return, so an unusable baud rate shows up only as a log
    // entry. It reaches the recorder through the catalog, hence the wait.
    const bool logged = rig.recorder.WaitUntil([](const CCatalogRecorder::sRecord& r) {
        return std::any_of(r.logs.begin(), r.logs.end(), [](const auto& log) {
            return log.message == "Unhandled Serial Baudrate type" &&
                   log.context == "ZNRManager.Controller.ZNR5170Device";
        });
    });
    EXPECT_TRUE(logged);
    ASSERT_TRUE(rig.Connect()) << "the constructor kept 9600 baud";
    Expect(rig.device->ChangeSerialSettings(odd), 3, "Failed to parse serial settings");
    EXPECT_EQ(rig.camera.Line().baudRate, 9600u);
    EXPECT_EQ(rig.camera.State().advancedLevel, 0);
    const auto commands = rig.camera.Commands();
    // Searched by prefix because RSP carries parameters that Count() would have to match exactly.
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.rfind("RSP,", 0) == 0; }),
              0);

    // Set only after the command log has been checked. These settings are usable, so the refusal
    // now comes from the silent unit and not from parsing.
    rig.camera.SetHung(true);
    CInstrumentCatalog::sZNR5170SerialPortSettings fine;
    Expect(rig.device->ChangeSerialSettings(fine), 3, "No more instrument connected");
}

TEST(ZNR5170DeviceTest, DebugHookPublishesThroughTheControllerUntilTheDeviceGoes) {
    {
        sRig rig;
        // Exchanging with an empty hook hands out the installed one and leaves none in place. The
        // hook is shared by the whole process and not held by a single device.
        auto hook = CZNRDevice::ExchangeDebugHook({});
        ASSERT_TRUE(hook);
        hook("hello");
        // Put back so that the device has something to remove when the rig goes. Without this the
        // last check would find no hook whatever the destructor did.
        CZNRDevice::ExchangeDebugHook(hook);
        EXPECT_TRUE(rig.recorder.WaitUntil([](const CCatalogRecorder::sRecord& r) {
            return std::any_of(r.logs.begin(), r.logs.end(), [](const auto& log) {
                return log.message == "hello" && log.context == "ZNRManager.Controller.ZNR5170" &&
                       log.level == 1 && log.location.empty();
            });
        }));
    }
    EXPECT_FALSE(CZNRDevice::ExchangeDebugHook({}));
}

} // namespace
} // namespace Testing
} // namespace KSV
