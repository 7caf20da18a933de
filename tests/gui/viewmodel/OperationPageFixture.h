/*
 * Runs a simulated teslameter, a device manager and the GUI's instrument supervisor in one
 * process, joined through a shared catalog, so a page test can drive a whole measurement. The
 * constructor starts the simulator before it makes the manager, and the destructor stops the
 * manager before the members go. Tests wait by pumping Qt events with processUntil, since the test
 * body runs on the thread that must also deliver them.
 */
#pragma once

// The page view models' tests stand on the whole device side: the instrument
// model and its supervisor, the device manager, and the simulated teslameter
// with its eight-probe array reached through our VISA library. Boxes are
// answered by the recorder.

#include "ZNRManager/src/ZNRManager.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/InstrumentModelSupport.h"
#include "gui/model/Operations/OperationsManager.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"
#include "gui/support/GuiTestEnvironment.h"
#include "simulator/Simulator.h"
#include "visa/VisaTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <string>

namespace ZNRTest
{
// The condition is asked once more after the loop, so one met during the last pass still counts;
// it must therefore bear being called again after it has held. A timeout returns false and fails
// nothing by itself, so callers wrap the call in ASSERT_TRUE.
inline bool processUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class COperationPageTest : public ::testing::Test
{
protected:
    static constexpr const char* kTeslameter = "USB0::0x2C5E::0x6B2C::1234567::INSTR";

    // Static, because it runs in the initialiser list while the fixture is still being built; the
    // sandbox passed in must already exist.
    static KSV::Simulator::sSimulatorConfig simulatorConfig(const VisaTest::CSandbox& rSandbox)
    {
        KSV::Simulator::sSimulatorConfig config;
        config.socketDirectory = rSandbox.dir;
        config.resourceTable = rSandbox.TablePath();
        config.teslameter.timeScale = 0;
        config.teslameter.routerDelayMs = 0;
        config.znr5170 = false;
        return config;
    }

    COperationPageTest()
        : preferences("Kestrova/ZNRTool_VTest", "ZNRToolApplicationSettings", "Kestrova/ZNRToolTest",
                      "ZNRToolUserSettings"),
          simulator(simulatorConfig(sandbox)), supervisor(catalog)
    {
        quietAdapter();
        CPreferencesAccess::install(&preferences);
        preferences.getUserPreferences()->setDefaultInstrument(QString::fromLatin1(kTeslameter));
        std::string error;
        // EXPECT, as ASSERT returns from the function and cannot be used in a constructor.
        EXPECT_TRUE(simulator.Start(&error)) << error;
        manager = std::make_unique<KSV::CZNRManager>(catalog, sandbox.Path("scripts"));
        supervisor.syncCatalog();
        manager->SyncControls();
        manager->SyncObservers();
        // Both sides subscribe before Operate, so the subscriptions stand when the manager begins
        // its work.
        supervisor.subscribe();
        manager->Subscribe();
        manager->Operate();
    }
    ~COperationPageTest() override
    {
        // The operation goes first, while the manager and the instrument still exist.
        operations.clearCurrentOperation();
        manager->Stop();
        manager.reset();
        // A null receiver and type 0 deliver all events still posted to this thread, while the
        // objects they may be meant for are alive.
        QCoreApplication::sendPostedEvents(nullptr, 0);
        // The preferences are a member and die after this body, so the installed pointer is
        // withdrawn first.
        CPreferencesAccess::install(nullptr);
        removeSettingsFiles();
    }

    CInstrument& instrument() { return *supervisor.getInstrument(); }
    bool waitReady()
    {
        return processUntil([&] { return instrument().getStatus() == CInstrument::KReady; });
    }
    CUserPreferences& user() { return *preferences.getUserPreferences(); }

    // Declaration order is construction order: the simulator needs the sandbox, and the supervisor
    // needs the catalog.
    CPreferences preferences;
    VisaTest::CSandbox sandbox;
    KSV::Simulator::CSimulator simulator;
    tCatalog catalog;
    CInstrumentSupervisor supervisor;
    // A pointer, so that it can be made after the simulator has started and destroyed before the
    // catalog it refers to.
    std::unique_ptr<KSV::CZNRManager> manager;
    COperationsManager operations;
    CMessageBoxRecorder boxes;
};
} // namespace ZNRTest
