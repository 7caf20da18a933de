#pragma once

// A simulated teslameter served over the emulation socket, the manager
// catalog watched like the manager watches it, the controller and the
// ZNR6x81 device on the simulator's USB resource; each test has its own
// directory for the sockets, the resource table and the custom scripts.

#include "ZNRManager/CatalogRecorder.h"
#include "ZNRManager/src/ZNR6x81Device.h"
#include "ZNRManager/src/ZNRController.h"
#include "simulator/Simulator.h"
#include "simulator/SimulatorTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace KSV {
namespace Testing {

using CSimulator = Simulator::CSimulator;
using CTeslameter = Simulator::CRQ6713Teslameter;
using sTeslameterSettings = Simulator::sTeslameterSettings;
using sError = CZNRDevice::sZNRDeviceError;
using sInstrumentState = CInstrumentCatalog::sInstrumentState;
using sProbeArrayInformation = CInstrumentCatalog::sProbeArrayInformation;

// The test's directory, with the custom-script directory inside.
class CDeviceDirectory : public Simulator::Testing::CTestDirectory {
public:
    CDeviceDirectory() : CTestDirectory("znr-6x81-test") { ::mkdir(Scripts().c_str(), 0700); }
    std::string Scripts() const { return path + "/CustomPAScripts"; }
};

class CZNR6x81Rig : public ::testing::Test {
public:
    // Instant acquisitions and router: a run ends by the next status read.
    static sTeslameterSettings Defaults() {
        sTeslameterSettings settings = Simulator::DefaultTeslameterSettings();
        settings.routerDelayMs = 0;
        settings.timeScale = 0;
        return settings;
    }

    static sInstrumentState Measurement(double low = 60, double high = 68) {
        sInstrumentState state;
        state.operatingMode = 2;
        state.freqMin = low;
        state.freqMax = high;
        return state;
    }

protected:
    // Serves the simulator and connects the device to it.
    void Start(const sTeslameterSettings& settings = Defaults()) {
        Simulator::sSimulatorConfig config;
        config.socketDirectory = directory.path;
        config.teslameter = settings;
        simulator = std::make_unique<CSimulator>(config);
        std::string error;
        ASSERT_TRUE(simulator->Start(&error)) << error;
        // Kept open across restarts of the simulator within a test.
        ASSERT_TRUE(resourceManager.Session() != 0 || resourceManager.Initialize());
        device = std::make_unique<CZNR6x81Device>(controller, &resourceManager, simulator->Resources().front().name,
                                                  scripts);
        CInstrumentCatalog::sInstrumentInformation information;
        const sError connected = device->Connect(information);
        ASSERT_EQ(connected.code, 4) << connected.message;
    }

    // Connects and reads the probe array, which must be found.
    void StartWithProbeArray(const sTeslameterSettings& settings = Defaults()) {
        Start(settings);
        bool changed = false;
        const sError scanned = device->ScanPA(probeArray, period, changed);
        ASSERT_EQ(scanned.code, 4) << scanned.message;
        ASSERT_FALSE(probeArray.probes.empty());
    }

    void TearDown() override {
        controller.Stop();
        device.reset();
        simulator.reset();
    }

    CTeslameter& Meter() { return simulator->Teslameter(); }

    std::size_t MessageCount() { return Meter().ReceivedMessages().size(); }
    // The messages the teslameter received from the index on.
    std::vector<std::string> MessagesSince(std::size_t first) {
        const auto all = Meter().ReceivedMessages();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
    }
    static std::size_t CountContaining(const std::vector<std::string>& messages, const std::string& text) {
        std::size_t count = 0;
        for (const auto& message : messages) {
            count += message.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // Polls the condition: some waits end on the simulator's side, where no
    // catalog notification wakes the recorder.
    static bool Eventually(const std::function<bool()>& done,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    bool HasLog(const std::string& message, std::int32_t level) {
        for (const auto& log : recorder.Record().logs) {
            if (log.message == message && log.level == level &&
                log.context == "ZNRManager.Controller.ZNR6x81Device") {
                return true;
            }
        }
        return false;
    }

    void WriteScript(const std::string& name, const std::string& text) {
        std::ofstream file(scripts + "/" + name);
        file << text;
    }

    // A script that is valid and sets nothing.
    static constexpr const char* kEmptyScript =
        "<KestrovaXmlInstrumentConfiguration ver=\"1.0\"><header/>"
        "<body type=\"tCIC_BODY_6713\" ver=\"1.0\"/></KestrovaXmlInstrumentConfiguration>";

    CDeviceDirectory directory;
    const std::string scripts = directory.Scripts();
    CZNRManagerCatalog catalog;
    CCatalogRecorder recorder{catalog};
    CZNRController controller{catalog, scripts};
    Instrument::CVISAResourceManager resourceManager;
    std::unique_ptr<CSimulator> simulator;
    std::unique_ptr<CZNR6x81Device> device;
    sProbeArrayInformation probeArray;
    double period = 0;
};

} // namespace Testing
} // namespace KSV
