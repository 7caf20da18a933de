/*
 * Runs the ZNR6x81 device driver against a simulated teslameter and checks connecting, probe array
 * scans, remote button, busy LED and debug hook. A test starts the simulator through the rig, then
 * drives the device directly or lets the controller scan in a loop. It judges the outcome by the
 * returned code and message, by the commands the simulator received and by what the recorder
 * collected. The rig's probe array record and period outlive a single scan, so tests that loop
 * over cases restart the rig and clear the record themselves.
 */
#include "ZNRManager/ZNR6x81Rig.h"

#include "simulator/PeripheralROMBuilder.h"
#include "simulator/Scpi.h"

#include <chrono>
#include <cmath>

namespace KSV {
namespace Testing {
namespace {

using namespace std::chrono_literals;
using eProbeArrayType = CInstrumentCatalog::eProbeArrayType;
using eLed = CInstrumentCatalog::eRemoteBoxBusyLedState;

// TEST_F names the suite after the fixture class, so this empty class gives the device tests a
// suite of their own on top of the shared rig.
class ZNR6x81Device : public CZNR6x81Rig {};

// Replaces the default peripherals instead of adding to them; the other settings keep their
// defaults. An adapter passed alone therefore means that no probe array is plugged in.
sTeslameterSettings WithPeripherals(std::vector<Simulator::sPeripheral> peripherals) {
    sTeslameterSettings settings = CZNR6x81Rig::Defaults();
    settings.peripherals = std::move(peripherals);
    return settings;
}

// Builds simulator, resource manager and device by hand so that the result of the first Connect
// can be checked. The simulator has to run before the device is made, because the resource name
// comes from its list.
TEST_F(ZNR6x81Device, ConnectFillsTheInstrumentInformation) {
    Simulator::sSimulatorConfig config;
    config.socketDirectory = directory.path;
    simulator = std::make_unique<CSimulator>(config);
    ASSERT_TRUE(simulator->Start());
    ASSERT_TRUE(resourceManager.Initialize());
    device = std::make_unique<CZNR6x81Device>(controller, &resourceManager, simulator->Resources().front().name,
                                              scripts);
    CInstrumentCatalog::sInstrumentInformation information;
    const sError result = device->Connect(information);
    // Code 4 marks success throughout these tests, while 1, 2 and 3 come with refusals and
    // failures.
    EXPECT_EQ(result.code, 4);
    EXPECT_EQ(result.message, "Instrument Connection done.");
    // rfind with start position 0 can match at the very beginning only, so this is a prefix test.
    // The line number after the colon may change freely.
    EXPECT_EQ(result.location.rfind("..\\..\\..\\ZNRManager\\src\\ZNR6x81Device.cpp:", 0), 0u);
    EXPECT_EQ(information.instrumentType, CInstrumentCatalog::eInstrumentType::kRQ6713);
    EXPECT_EQ(information.serialNumber, "1234567");
    EXPECT_EQ(information.description.rfind("Kestrova,RQ6713,1234567,", 0), 0u);
    EXPECT_EQ(information.calibrationDate, "2023-01-15T00:00:00Z");
    EXPECT_TRUE(device->IsConnected());

    // The lost connection must show without a further command from the test, and connecting again
    // must fail with a message instead of reporting the old session.
    simulator->Stop();
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(device->Connect(information).message, "Cannot connect to requested resource");
}

TEST_F(ZNR6x81Device, FirstScanReadsTheProbeArrayAndAnUnchangedScanSendsOneCommand) {
    Start();
    // Starts as false so that the true expected below must have been written by the scan.
    bool changed = false;
    sError result = device->ScanPA(probeArray, period, changed);
    ASSERT_EQ(result.code, 4) << result.message;
    EXPECT_EQ(result.message, "Scan PA done.");
    EXPECT_TRUE(changed);
    EXPECT_EQ(probeArray.type, eProbeArrayType::kZNR8081);
    EXPECT_EQ(probeArray.serialNumber, "4242");
    EXPECT_EQ(probeArray.description, "ZNR8081 probe array");
    EXPECT_DOUBLE_EQ(probeArray.freqMin, 40.0);
    EXPECT_DOUBLE_EQ(probeArray.freqCentral, 63.87);
    EXPECT_DOUBLE_EQ(probeArray.freqMax, 90.0);
    EXPECT_NEAR(probeArray.gyroRatio, 42.577478518, 1e-9);
    EXPECT_EQ(probeArray.normalizationDate, "2021-06-15T00:00:00Z");
    ASSERT_EQ(probeArray.probes.size(), 8u);
    for (std::size_t k = 0; k < probeArray.probes.size(); ++k) {
        // Probe numbers count from 1 while the vector counts from 0, so the eight probes carry the
        // numbers 1 to 8.
        EXPECT_EQ(probeArray.probes[k].number, k + 1);
        EXPECT_DOUBLE_EQ(probeArray.probes[k].freqMin, 40.0);
        EXPECT_DOUBLE_EQ(probeArray.probes[k].freqMax, 90.0);
    }
    EXPECT_DOUBLE_EQ(period, 1e-3);
    // The defaults: binary data, MHz, external reference clock.
    const auto configuration = Meter().Configuration();
    EXPECT_TRUE(configuration.binary);
    EXPECT_EQ(configuration.unit, Simulator::kUnitMHz);
    EXPECT_TRUE(configuration.externalClock);
    EXPECT_EQ(configuration.searchMode, "AUTO");

    // Messages are counted from here, which leaves out the traffic of the connection and the first
    // scan.
    const std::size_t before = MessageCount();
    const sProbeArrayInformation kept = probeArray;
    // No scan yields -1 as a period, so finding it again proves that an unchanged scan leaves the
    // caller's value alone.
    double secondPeriod = -1;
    result = device->ScanPA(probeArray, secondPeriod, changed);
    EXPECT_EQ(result.code, 4);
    EXPECT_FALSE(changed);
    EXPECT_DOUBLE_EQ(secondPeriod, -1);
    const auto sent = MessagesSince(before);
    // One query is enough to learn that nothing was plugged or unplugged. A second message here
    // would mean that the driver reads the ROM or sets up the instrument again at each look.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent.front().find(":ROUT:ESCAN?"), std::string::npos);
    EXPECT_EQ(probeArray.probes.size(), kept.probes.size());
}

// The type comes from the model code: 8081 and 8181 have types of their own, while 6081 gives
// kNone. An array of unknown type is still reported in full, with serial number, probes and
// frequency range.
TEST_F(ZNR6x81Device, ProbeArrayTypeFollowsTheModelCode) {
    const struct {
        std::uint16_t model;
        eProbeArrayType type;
    } cases[] = {{8081, eProbeArrayType::kZNR8081}, {8181, eProbeArrayType::kZNR8181}, {6081, eProbeArrayType::kNone}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // Each case needs a fresh simulator with other peripherals, so the rig is taken down
        // inside the loop. TearDown must therefore cope with a rig that was not started yet, and
        // with the framework's own call at the end.
        TearDown();
        StartWithProbeArray(WithPeripherals({Simulator::MakeProbeArrayPeripheral({2}, c.model, 77, 4)}));
        EXPECT_EQ(probeArray.type, c.type);
        EXPECT_EQ(probeArray.serialNumber, "77");
        EXPECT_EQ(probeArray.probes.size(), 4u);
        EXPECT_DOUBLE_EQ(probeArray.freqMax, 90.0);
        // The record belongs to the fixture. Without this reset, values left from one case could
        // satisfy the checks of the next.
        probeArray = sProbeArrayInformation();
    }
}

TEST_F(ZNR6x81Device, AdapterIsReportedWithAndWithoutAProbeArrayBehindIt) {
    // The adapter sits at channel path {3}, and the array added later at {3, 1} hangs behind it.
    Start(WithPeripherals({Simulator::MakeAdapterPeripheral({3}, 5150)}));
    bool changed = false;
    sError result = device->ScanPA(probeArray, period, changed);
    EXPECT_EQ(result.code, 4) << result.message;
    EXPECT_TRUE(changed);
    // An adapter alone counts as a change and fills trvInformation, but leaves the record without
    // probes and without a type.
    EXPECT_TRUE(probeArray.probes.empty());
    EXPECT_EQ(probeArray.type, eProbeArrayType::kNone);
    EXPECT_EQ(probeArray.trvInformation.serialNumber, "5150");
    EXPECT_EQ(probeArray.trvInformation.description, "TRV8852 adapter");
    EXPECT_EQ(probeArray.trvInformation.firmwareVersion, 0x0103);

    // Swaps the peripherals of the running instrument. The next scan has to notice this without a
    // new connection and must still report the adapter in front of the array.
    Meter().SetPeripherals({Simulator::MakeAdapterPeripheral({3}, 5150),
                            Simulator::MakeProbeArrayPeripheral({3, 1}, 8181, 99, 2)});
    result = device->ScanPA(probeArray, period, changed);
    EXPECT_EQ(result.code, 4) << result.message;
    EXPECT_TRUE(changed);
    EXPECT_EQ(probeArray.type, eProbeArrayType::kZNR8181);
    EXPECT_EQ(probeArray.probes.size(), 2u);
    EXPECT_EQ(probeArray.trvInformation.serialNumber, "5150");
}

TEST_F(ZNR6x81Device, UnpluggingTheProbeArrayResetsTheRecordAndRefusesOperations) {
    StartWithProbeArray();
    // An empty list stands for pulling the probe array out while the device stays connected.
    Meter().SetPeripherals({});
    bool changed = false;
    const sError result = device->ScanPA(probeArray, period, changed);
    EXPECT_EQ(result.code, 4);
    // Disappearing is a change too: a caller that looks at this flag learns that its record was
    // emptied.
    EXPECT_TRUE(changed);
    EXPECT_TRUE(probeArray.probes.empty());
    EXPECT_EQ(probeArray.type, eProbeArrayType::kNone);

    // Search and Measure depend on the last scan having found an array. Both must refuse with the
    // same message once it is gone.
    sInstrumentState search = Measurement();
    search.operatingMode = 1;
    EXPECT_EQ(device->Search(search).message, "No available PA");
    EXPECT_EQ(device->Measure(Measurement()).message, "No available PA");
    std::string date;
    EXPECT_EQ(device->GetNormalizationDate(date).code, 3);
}

// Day-first dates are reordered, a date alone becomes midnight, and a missing Z is added. Text
// behind a complete date is dropped together with any time: "2021-06-15T08:30:00Z+1" fits no
// date-and-time pattern, falls back to the date and gives 00:00:00. A line break behind the date
// or a one-digit month fits nothing.
TEST_F(ZNR6x81Device, NormalizationDatePatterns) {
    const struct {
        const char* text;
        const char* date; // empty: no pattern fits
    } cases[] = {
        {"15-06-2021", "2021-06-15T00:00:00Z"},
        {"2021-06-15T08:30:00", "2021-06-15T08:30:00Z"},
        {"2021-06-15T08:30:00Z", "2021-06-15T08:30:00Z"},
        {"2021-06-15", "2021-06-15T00:00:00Z"},
        {"2021-06-15 late", "2021-06-15T00:00:00Z"},
        {"2021-06-15T08:30:00Z+1", "2021-06-15T00:00:00Z"},
        {"2021-06-15\nlate", ""},
        {"2021-6-15", ""},
        {"June 15, 2021", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TearDown();
        auto settings = Defaults();
        // The text goes into the simulated array before the start, so it takes the same way
        // through the ROM and the scan as a real date.
        settings.peripherals.front().probeArray.normalizationDate = c.text;
        StartWithProbeArray(settings);
        EXPECT_EQ(probeArray.normalizationDate, c.date);
        // The old content makes sure that a successful call really overwrites the string. After a
        // failure the content is not checked.
        std::string date = "stale";
        const sError result = device->GetNormalizationDate(date);
        if (*c.date != '\0') {
            EXPECT_EQ(result.code, 4);
            EXPECT_EQ(result.message, "Get normalization date done.");
            EXPECT_EQ(date, c.date);
        } else {
            EXPECT_EQ(result.code, 3);
            EXPECT_EQ(result.message, "Cannot parse normalization date");
            EXPECT_TRUE(HasLog("Failed to parse Porbe Array normalization date", 3));
        }
        probeArray = sProbeArrayInformation();
    }
}

// A ROM image whose probe table points past the physical records: the scan
// must refuse it rather than read beyond them.
TEST_F(ZNR6x81Device, ProbeTableIndexPastThePhysicalRecordsFailsTheScan) {
    Start();
    const auto description = Meter().Settings().peripherals.front().probeArray;
    // A valid image is built first and one byte is changed, so that the failure can be put down to
    // the index alone.
    auto image = Simulator::BuildPeripheralROM(description);
    // Table: version, word, count, then (number, byte, index) per probe.
    const std::size_t lastIndex = image.sectionOffsets.at(Simulator::kSectionProbeTable) + 5 +
                                  3 * (description.probes.size() - 1) + 2;
    image.bytes.at(lastIndex) = 200;
    // The changed image is sent in place of the simulator's own ROM reply, packed as a SCPI block
    // like a regular one.
    Meter().SetReplyOverride(":ROUT:MMEM:DATA?",
                             Simulator::Scpi::Block(std::string(image.bytes.begin(), image.bytes.end())) + ";1\n", -1);
    bool changed = false;
    const sError result = device->ScanPA(probeArray, period, changed);
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(result.message, "Could not parse PA ROM content");
    // A refused table must not leave a partly filled probe list behind.
    EXPECT_TRUE(probeArray.probes.empty());
}

// The mended fault: a scan that keeps failing the same way is retried at
// every step but published once; a change of the failure or of the probe
// array is published again.
TEST_F(ZNR6x81Device, RepeatedScanFailureIsRetriedButPublishedOnce) {
    Start();
    // The script is found by model code and serial number, the latter padded to eight digits: 8081
    // and 4242 give 8081_00004242.cic.xml. This content has a root node that the parser rejects.
    WriteScript("8081_00004242.cic.xml", "<KestrovaXmlInstrumentConfiguration ver=\"2.0\"/>");
    // Each attempt reads the ROM again, so the number of these reads tells how often the scan was
    // tried. It counts from the first message on, which is why later waits compare with a stored
    // value.
    const auto romReads = [this] { return CountContaining(MessagesSince(0), ":ROUT:MMEM:DATA?"); };
    const auto errors = [this] { return recorder.Record().errors.size(); };

    controller.ScanPA(device.get());
    ASSERT_TRUE(Eventually([&] { return romReads() >= 4; }));
    // A repeat is still a failed scan: the button starts nothing.
    Meter().PressRemoteButton();
    // Three more reads after the press give the scan loop time to meet the button before the
    // absence of a start is checked.
    const std::size_t pressedAt = romReads();
    ASSERT_TRUE(Eventually([&] { return romReads() >= pressedAt + 3; }));
    controller.Stop();
    EXPECT_TRUE(recorder.Record().remoteStarts.empty());
    ASSERT_EQ(errors(), 1u);
    EXPECT_EQ(recorder.Record().errors.front().code, 3);
    EXPECT_EQ(recorder.Record().errors.front().message, "Could not load custom instrument parameters");
    EXPECT_TRUE(HasLog("Command script file error occured: Could not parse root node", 3));

    // Another probe array failing the same way.
    Meter().SetPeripherals({Simulator::MakeProbeArrayPeripheral({1}, 8081, 4343, 8)});
    WriteScript("8081_00004343.cic.xml", "<KestrovaXmlInstrumentConfiguration ver=\"2.0\"/>");
    // Same message but another serial number: the failure has to be published anew, which raises
    // the count from 1 to 2.
    const std::size_t readsBefore = romReads();
    controller.ScanPA(device.get());
    ASSERT_TRUE(Eventually([&] { return romReads() >= readsBefore + 3; }));
    controller.Stop();
    EXPECT_EQ(errors(), 2u);

    // Mended script: the probe array is found; broken again another way.
    WriteScript("8081_00004343.cic.xml", kEmptyScript);
    controller.ScanPA(device.get());
    // The emptiness tests come first because back() on an empty list is undefined.
    ASSERT_TRUE(recorder.WaitUntil([](const CCatalogRecorder::sRecord& r) {
        return !r.probeArrays.empty() && !r.probeArrays.back().probes.empty();
    }));
    controller.Stop();
    WriteScript("8081_00004343.cic.xml", "<KestrovaXmlInstrumentConfiguration ver=\"1.0\"/>");
    CInstrumentCatalog::sInstrumentInformation information;
    // Without the new connection the array would count as unchanged and its script would not be
    // read again, so the new fault would stay unseen.
    ASSERT_EQ(device->Connect(information).code, 4); // rescans everything
    controller.ScanPA(device.get());
    ASSERT_TRUE(recorder.WaitUntil([](const CCatalogRecorder::sRecord& r) { return r.errors.size() >= 3; }));
    controller.Stop();
    EXPECT_TRUE(HasLog("Command script file error occured: Coudl not parse header node", 3));
}

TEST_F(ZNR6x81Device, RemoteButtonStartsOnThePressNotTheLevel) {
    Start();
    // One look asks the device once. The answer is whether a press happened since the last look,
    // not whether the button is down, so the order of the calls below matters.
    const auto look = [this] {
        bool pressed = false;
        const sError result = device->GetRemoteBoxButtonStatus(pressed);
        EXPECT_EQ(result.code, 4) << result.message;
        return pressed;
    };
    EXPECT_FALSE(look());
    Meter().SetRemoteButton(true);
    EXPECT_TRUE(look());
    EXPECT_FALSE(look()) << "a held button must not start again";
    EXPECT_FALSE(look());
    Meter().SetRemoteButton(false);
    EXPECT_FALSE(look());
    // The press is already over when the device looks, so it must come from a remembered event and
    // not from the current level.
    Meter().PressRemoteButton(); // pressed and released between two looks
    EXPECT_TRUE(look());
    EXPECT_FALSE(look());
    Meter().SetRemoteButton(true);
    EXPECT_TRUE(look());
}

TEST_F(ZNR6x81Device, HeldButtonDuringProbeArrayScansGivesOneStart) {
    StartWithProbeArray();
    Meter().SetRemoteButton(true);
    controller.ScanPA(device.get());
    const auto scans = [this] { return CountContaining(MessagesSince(0), ":ROUT:ESCAN?"); };
    // Five scans with the button down give a driver that goes by the level ample chance to start
    // more than once.
    ASSERT_TRUE(Eventually([&] { return scans() >= 5; }));
    // Released long enough for a look to see it, then a short press.
    Meter().SetRemoteButton(false);
    std::size_t seen = scans();
    // Two further scans let the device see the button released; otherwise the short press could
    // pass for a part of the long one.
    ASSERT_TRUE(Eventually([&] { return scans() >= seen + 2; }));
    Meter().PressRemoteButton();
    seen = scans();
    ASSERT_TRUE(Eventually([&] { return scans() >= seen + 3; }));
    controller.Stop();
    // One start for the held button and one for the short press.
    EXPECT_EQ(recorder.Record().remoteStarts.size(), 2u);
}

// Revision 1.21 is refused, 1.22 and 1.30 are accepted. The firmware is checked before the mode:
// mode 6 on 1.21 gives the firmware message, and the same mode on 1.30 gives the unhandled mode.
TEST_F(ZNR6x81Device, BusyLedModeNeedsNewerFirmwareAndAKnownMode) {
    Start();
    const struct {
        const char* firmware;
        int mode;
        int code;
        const char* message;
    } cases[] = {
        {"RQ-2.4.0-arm1.21", 6, 3, "Could not set remote box busy led state. Update main unit FW version"},
        {"RQ-2.4.0-arm1.21", 2, 3, "Could not set remote box busy led state. Update main unit FW version"},
        {"RQ-2.4.0-arm1.30", 6, 1, "Unhandled busy led mode"},
        {"RQ-2.4.0-arm1.30", -1, 1, "Unhandled busy led mode"},
        {"RQ-2.4.0-arm1.30", 5, 4, "Set remote box busy led state done."},
        {"RQ-2.4.0-arm1.22", 4, 4, "Set remote box busy led state done."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.firmware) + " mode " + std::to_string(c.mode));
        Meter().SetFirmware(c.firmware);
        CInstrumentCatalog::sInstrumentInformation information;
        // Connecting again after the firmware change lets the device learn the version that the
        // next call is judged by.
        ASSERT_EQ(device->Connect(information).code, 4);
        const sError result = device->SetRemoteBoxBusyLedState(static_cast<eLed>(c.mode));
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, c.message);
        if (c.code == 4) {
            // Compares with the simulator's own state, so an accepted mode must have reached the
            // instrument unaltered.
            EXPECT_EQ(Meter().Configuration().busyLedMode, c.mode);
        }
    }
}

TEST_F(ZNR6x81Device, NormalizationAndSerialSettingsSendNothing) {
    Start();
    const std::size_t before = MessageCount();
    const sError normalize = device->Normalize();
    EXPECT_EQ(normalize.code, 2);
    EXPECT_EQ(normalize.message, "Normalization request not supported.");
    const sError serial = device->ChangeSerialSettings(CInstrumentCatalog::sZNR5170SerialPortSettings());
    EXPECT_EQ(serial.code, 3);
    EXPECT_EQ(serial.message, "No serial COM port on ZNR6x81 device.");
    // Both requests are turned down inside the driver; an equal count shows that the instrument
    // was not bothered with them.
    EXPECT_EQ(MessageCount(), before);
}

TEST_F(ZNR6x81Device, DebugHookIsInstalledAndRestored) {
    Start();
    // The exchange hands out the installed hook and leaves none behind, so it has to be put back
    // before the device is destroyed.
    CZNRDevice::tDebugHook hook = CZNRDevice::ExchangeDebugHook(nullptr);
    ASSERT_TRUE(static_cast<bool>(hook));
    hook("driver text");
    CZNRDevice::ExchangeDebugHook(hook);
    // Waits instead of looking once, since the log entry may reach the recorder later than the
    // call returns.
    EXPECT_TRUE(recorder.WaitUntil([](const CCatalogRecorder::sRecord& r) {
        for (const auto& log : r.logs) {
            if (log.message == "driver text" && log.context == "ZNRManager.Controller.ZNR6x81" && log.level == 1) {
                return true;
            }
        }
        return false;
    }));
    // Destroying the device must also clear the hook, which is shared through a static function; a
    // leftover could call into an object that is gone.
    device.reset();
    EXPECT_FALSE(static_cast<bool>(CZNRDevice::ExchangeDebugHook(nullptr)));
}

} // namespace
} // namespace Testing
} // namespace KSV

namespace KSV {
namespace Testing {
namespace {

// Connecting again hands the instrument's interface lock back before the old
// session closes: the new session's lock request must not meet the lock of a
// session the instrument has not yet seen closed.
TEST_F(ZNR6x81Device, ReconnectingTakesTheInterfaceLockAgain) {
    auto settings = Defaults();
    // The simulator notices a closed session 300 ms late. A lock that was not handed back before
    // closing would still be held when the new session asks for it.
    settings.closeNoticeMs = 300;
    StartWithProbeArray(settings);
    // Several rounds show that a lock taken on reconnecting is handed back as well, not just the
    // one from the first connection.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CInstrumentCatalog::sInstrumentInformation information;
        const sError connected = device->Connect(information);
        ASSERT_EQ(connected.code, 4) << connected.message;
        bool changed = false;
        // The scan proves that the new session can really talk to the instrument.
        ASSERT_EQ(device->ScanPA(probeArray, period, changed).code, 4);
    }
}

} // namespace
} // namespace Testing
} // namespace KSV
