// The device side by itself behind the shared catalog: the manager with its
// real controller and devices, the simulated teslameter on the emulation
// socket and the simulated camera on a pty, both reached through our VISA
// library. The test plays the GUI: it writes the commands and waits for what
// the device side publishes.

#include "ZNRManager/src/ZNRManager.h"

#include "ZNRManager/GuiStandIn.h"
#include "simulator/Simulator.h"
#include "visa/VisaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace KSV {
namespace Testing {
namespace {

using C = CInstrumentCatalog;
using eEntry = CGuiStandIn::eEntry;
using sRecord = CGuiStandIn::sRecord;

const char* const kCameraResource = "ASRL101::INSTR";
const char* const kScanLog = "KSV::CZNRController::l_ScanResources";

Simulator::sSimulatorConfig SimulatorConfig(const VisaTest::CSandbox& sandbox) {
    Simulator::sSimulatorConfig config;
    config.socketDirectory = sandbox.dir;
    config.resourceTable = sandbox.TablePath();
    config.teslameter.timeScale = 0;
    config.teslameter.routerDelayMs = 0;
    config.remoteBox = true;
    return config;
}

// Both instruments on one machine (the simulator serves the camera on a
// pty beside the teslameter), the manager started the way the application
// starts it.
struct sDeviceSide {
    sDeviceSide() {
        std::string error;
        EXPECT_TRUE(simulator.Start(&error)) << error;
        manager = std::make_unique<CZNRManager>(catalog, sandbox.Path("scripts"));
        manager->SyncControls();
        manager->SyncObservers();
        manager->Subscribe();
        manager->Operate();
    }
    ~sDeviceSide() {
        if (manager) {
            manager->Stop();
        }
        manager.reset();
    }

    VisaTest::CSandbox sandbox;
    Simulator::CSimulator simulator{SimulatorConfig(sandbox)};
    C catalog;
    CGuiStandIn gui{catalog};
    std::unique_ptr<CZNRManager> manager;
};

bool Listed(const sRecord& r, const std::string& resource, C::sInstrumentConnection& entry) {
    if (r.lists.empty()) {
        return false;
    }
    for (const auto& listed : r.lists.back()) {
        if (listed.resourceName == resource) {
            entry = listed;
            return true;
        }
    }
    return false;
}

C::sInstrumentState Measure(std::int32_t repeatMode, double freqMin, double freqMax) {
    C::sInstrumentState state;
    state.operatingMode = 2;
    state.repeatMode = repeatMode;
    state.freqMin = freqMin;
    state.freqMax = freqMax;
    return state;
}

// Waits for measuring, then results, then ready, all after from; the
// results' index, or false.
bool WaitForRun(CGuiStandIn& gui, std::size_t from, std::size_t& results) {
    return gui.WaitUntil([&](const sRecord& r) {
        const std::size_t measuring = r.FindStatus(C::eInstrumentState::kMeasuring, from);
        results = r.FindEntry(eEntry::kMeasurementResults, measuring);
        return r.Has(r.FindStatus(C::eInstrumentState::kReady, results));
    });
}

std::string Errors(const sRecord& r, std::size_t from) {
    std::string text;
    for (std::size_t i = r.FindEntry(eEntry::kError, from); r.Has(i); i = r.FindEntry(eEntry::kError, i + 1)) {
        const C::sError& e = r.errors[r.events[i].index];
        text += std::to_string(e.level) + " " + e.message + " @" + e.location + "\n";
    }
    return text;
}

struct sInstrumentCase {
    const char* what;
    std::string resource;
    std::string displayName;
    std::int32_t interface;
    C::eInstrumentType type;
    std::string serialNumber;
    C::eProbeArrayType probeArrayType;
    std::size_t probes;
    double freqMin, freqMax; // MHz, around the simulated field
};

const std::vector<sInstrumentCase>& BothInstruments() {
    static const std::vector<sInstrumentCase> cases = {
        {"camera on a serial line", kCameraResource, "INSTR - COM101", 3, C::eInstrumentType::kZNR5170,
         "51700017", C::eProbeArrayType::kZNR5178, 24, 60.0, 68.0},
        {"teslameter on USB", "USB0::0x2C5E::0x6B2C::1234567::INSTR", "RQ6713 1234567", 1,
         C::eInstrumentType::kRQ6713, "1234567", C::eProbeArrayType::kZNR8081, 8, 40.0, 45.0},
    };
    return cases;
}

TEST(ZNRManagerEndToEnd, ListConnectMeasureTwiceDisconnect) {
    for (const auto& c : BothInstruments()) {
        SCOPED_TRACE(c.what);
        sDeviceSide side;
        CGuiStandIn& gui = side.gui;

        // The list, with every instrument under its display name.
        C::sInstrumentConnection entry;
        ASSERT_TRUE(gui.WaitUntil([&](const sRecord& r) { return Listed(r, c.resource, entry); }));
        EXPECT_EQ(entry.name, c.displayName);
        EXPECT_EQ(entry.interface, c.interface);
        C::sInstrumentConnection lan;
        ASSERT_TRUE(Listed(gui.Record(), "TCPIP0::192.168.1.50::inst0::INSTR", lan));
        EXPECT_EQ(lan.name, "RQ6713-1234567");
        EXPECT_EQ(lan.interface, 2);
        // The USB remote box is a RAW resource: no instrument.
        C::sInstrumentConnection box;
        EXPECT_FALSE(Listed(gui.Record(), "USB0::0x2C5E::0x4A37::1::RAW", box));

        // Connecting: information, probe array, ready.
        std::size_t mark = gui.Mark();
        gui.CurrentInstrument.Set(entry);
        ASSERT_TRUE(gui.WaitUntil([&](const sRecord& r) {
            const std::size_t information = r.Find<C::sInstrumentInformation>(
                eEntry::kInstrumentInformation, r.informations, mark,
                [&](const C::sInstrumentInformation& i) { return i.instrumentType == c.type; });
            const std::size_t probeArray = r.Find<C::sProbeArrayInformation>(
                eEntry::kProbeArrayInformation, r.probeArrays, information,
                [](const C::sProbeArrayInformation& p) { return !p.probes.empty(); });
            return r.Has(r.FindStatus(C::eInstrumentState::kReady, probeArray));
        })) << Errors(gui.Record(), mark);
        {
            const sRecord r = gui.Record();
            const C::sInstrumentInformation& information = r.informations.back();
            EXPECT_EQ(information.serialNumber, c.serialNumber);
            EXPECT_EQ(information.connection.resourceName, c.resource);
            EXPECT_EQ(information.connection.name, c.displayName);
            EXPECT_EQ(r.probeArrays.back().type, c.probeArrayType);
            EXPECT_EQ(r.probeArrays.back().probes.size(), c.probes);
            EXPECT_EQ(Errors(r, mark), "");
        }

        // One measurement: measuring, results, ready.
        mark = gui.Mark();
        gui.InstrumentState.Set(Measure(0, c.freqMin, c.freqMax));
        std::size_t results = 0;
        ASSERT_TRUE(WaitForRun(gui, mark, results)) << Errors(gui.Record(), mark);
        EXPECT_EQ(gui.Record().results[gui.Record().events[results].index].results.size(), c.probes);

        // A continuous run, then a single measurement asked for while it
        // runs: the second request is carried out.
        mark = gui.Mark();
        gui.InstrumentState.Set(Measure(1, c.freqMin, c.freqMax));
        ASSERT_TRUE(gui.WaitUntil([mark](const sRecord& r) { return r.Has(r.FindEntry(eEntry::kMeasurementResults, mark)); }))
            << Errors(gui.Record(), mark);
        mark = gui.Mark();
        gui.InstrumentState.Set(Measure(0, c.freqMin, c.freqMax));
        ASSERT_TRUE(WaitForRun(gui, mark, results)) << Errors(gui.Record(), mark);
        EXPECT_EQ(Errors(gui.Record(), mark), "");

        // The empty record disconnects; the resource scan goes on.
        mark = gui.Mark();
        gui.CurrentInstrument.Set(C::sInstrumentConnection());
        ASSERT_TRUE(gui.WaitUntil([mark](const sRecord& r) {
            const std::size_t gone = r.FindLog("Instrument has been disconnected", mark);
            return r.Has(gone) && r.CountLogs(kScanLog, gone) >= 2;
        }));
        const sRecord r = gui.Record();
        EXPECT_EQ(r.informations.back().instrumentType, C::eInstrumentType::kNone);
        EXPECT_TRUE(r.probeArrays.back().probes.empty());
        EXPECT_EQ(r.statuses.back().state, C::eInstrumentState::kWaitingForProbeArray);
        EXPECT_EQ(Errors(r, mark), "");
    }
}

// The program stops while a continuous run goes on: the stop ends the run
// at once, and the instrument is left with no acquisition running.
TEST(ZNRManagerEndToEnd, StoppingDuringAContinuousRunLeavesTheInstrumentIdle) {
    for (const auto& c : BothInstruments()) {
        SCOPED_TRACE(c.what);
        sDeviceSide side;
        CGuiStandIn& gui = side.gui;
        C::sInstrumentConnection entry;
        ASSERT_TRUE(gui.WaitUntil([&](const sRecord& r) { return Listed(r, c.resource, entry); }));
        std::size_t mark = gui.Mark();
        gui.CurrentInstrument.Set(entry);
        ASSERT_TRUE(gui.WaitUntil([&](const sRecord& r) {
            const std::size_t probeArray = r.Find<C::sProbeArrayInformation>(
                eEntry::kProbeArrayInformation, r.probeArrays, mark,
                [](const C::sProbeArrayInformation& p) { return !p.probes.empty(); });
            return r.Has(r.FindStatus(C::eInstrumentState::kReady, probeArray));
        })) << Errors(gui.Record(), mark);

        mark = gui.Mark();
        gui.InstrumentState.Set(Measure(1, c.freqMin, c.freqMax));
        ASSERT_TRUE(gui.WaitUntil([mark](const sRecord& r) {
            const std::size_t first = r.FindEntry(eEntry::kMeasurementResults, mark);
            return r.Has(r.FindEntry(eEntry::kMeasurementResults, first + 1));
        })) << Errors(gui.Record(), mark);

        const auto stopping = std::chrono::steady_clock::now();
        side.manager->Stop();
        side.manager.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(10));
        if (c.type == C::eInstrumentType::kZNR5170) {
            EXPECT_FALSE(side.simulator.Camera()->State().measuring);
        } else {
            EXPECT_FALSE(side.simulator.Teslameter().Running());
            const auto messages = side.simulator.Teslameter().ReceivedMessages();
            EXPECT_NE(std::find(messages.begin(), messages.end(), ":INIT:CONT 0;:ABOR;*OPC?"), messages.end());
        }
        EXPECT_EQ(Errors(gui.Record(), mark), "");
    }
}

} // namespace
} // namespace Testing
} // namespace KSV
