// The instrument model and its supervisor over the whole device side: the
// manager with its controller and devices, the simulated instruments reached
// through our VISA library, started in the program's order. The test plays
// the user: the default instrument in the user settings, a measurement, a
// press of the remote box, a disconnection.

#include "ZNRManager/src/ZNRManager.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/InstrumentModelSupport.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"
#include "gui/model/Results/Measurement.h"
#include "simulator/Simulator.h"
#include "visa/VisaTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using ZNRTest::tCatalog;

// Runs the GUI thread's event loop until done() holds or the time is up.
bool processUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    // The condition is tried before the clock, so one that already holds returns without handling
    // an event. The last line asks done() again instead of reporting the timeout, so a condition
    // met in the final pass still counts. done() therefore runs at least twice and must have no
    // side effects.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Used where nothing more should happen: it gives an unwanted signal time to arrive. A plain sleep
// would not do, since queued notifications reach this thread only while its event loop runs.
void processFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct sCase
{
    // Becomes the last part of the test's name, so GoogleTest accepts only letters, digits and
    // underscores here, and each case needs a different one.
    const char* name;
    std::string resource;
    const char* model;
    const char* serial;
    const char* interfaceText;
    // Major and minor numbers in the order arm, dsp, cpld. The test builds its own array in the
    // same order and compares by index.
    unsigned int firmware[6];
    const char* paModel;
    int probes;
    bool usbRemoteBox; // else the box wired to the camera
};

const sCase kCases[] = {
    {"teslameter_on_USB", "USB0::0x2C5E::0x6B2C::1234567::INSTR", "RQ6713", "1234567", "USB", {1, 30, 2, 5, 0, 17},
     "ZNR8081", 8, true},
    {"camera_on_a_serial_line", "ASRL101::INSTR", "ZNR5170", "51700017", "Serial", {0, 0, 0, 0, 0, 0}, "ZNR5178",
     24, false},
};

KSV::Simulator::sSimulatorConfig simulatorConfig(const VisaTest::CSandbox& rSandbox)
{
    KSV::Simulator::sSimulatorConfig config;
    config.socketDirectory = rSandbox.dir;
    config.resourceTable = rSandbox.TablePath();
    config.teslameter.timeScale = 0;
    config.teslameter.routerDelayMs = 0;
    // The first case's expected numbers come from this text: arm1.30, dsp2.5 and cpld0.17 give {1,
    // 30, 2, 5, 0, 17}. Change the two together.
    config.teslameter.firmware = "RQ-2.4.0-arm1.30-dsp2.5-cpld0.17";
    // Set for both cases; usbRemoteBox only decides which simulated button the test presses.
    config.remoteBox = true;
    return config;
}

class InstrumentEndToEndTest : public ::testing::TestWithParam<sCase>
{
protected:
    // Members are built in the order they are declared: the sandbox before the simulator
    // configured from it, the catalog before the supervisor that takes it. The manager is left for
    // the body, because the simulator has to be started first.
    InstrumentEndToEndTest()
        : preferences("Kestrova/ZNRTool_VTest", "ZNRToolApplicationSettings", "Kestrova/ZNRToolTest",
                      "ZNRToolUserSettings"),
          simulator(simulatorConfig(sandbox)), supervisor(catalog)
    {
        ZNRTest::quietAdapter();
        CPreferencesAccess::install(&preferences);
        std::string error;
        // GoogleTest's fatal assertions cannot be used in a constructor, so a failed start is
        // recorded with its error text and construction goes on.
        EXPECT_TRUE(simulator.Start(&error)) << error;
        manager = std::make_unique<KSV::CZNRManager>(catalog, sandbox.Path("scripts"));
    }
    ~InstrumentEndToEndTest() override
    {
        // The manager is stopped and destroyed by hand while the catalog, supervisor and simulator
        // still exist. With it gone, the delivery below empties the queue with no manager left to
        // add to it.
        manager->Stop();
        manager.reset();
        // Whatever the device side had queued for the GUI thread.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        // install() was given a plain pointer to a member, so it is withdrawn before that member
        // is destroyed.
        CPreferencesAccess::install(nullptr);
    }

    // The device side's start, in the program's order.
    void start()
    {
        // Both sides synchronise before either subscribes, and Operate() comes after both
        // subscriptions, so the supervisor is already listening when the device side begins its
        // work.
        supervisor.syncCatalog();
        manager->SyncControls();
        manager->SyncObservers();
        supervisor.subscribe();
        manager->Subscribe();
        manager->Operate();
        supervisor.setRemoteBoxBusyLedOnWhileMeasuring();
    }

    CInstrument& instrument() { return *supervisor.getInstrument(); }
    CInstrumentProperties& properties() { return *instrument().getInstrumentProperties(); }

    CPreferences preferences;
    VisaTest::CSandbox sandbox;
    KSV::Simulator::CSimulator simulator;
    tCatalog catalog;
    CInstrumentSupervisor supervisor;
    std::unique_ptr<KSV::CZNRManager> manager;
};

TEST_P(InstrumentEndToEndTest, DefaultInstrumentConnectMeasureTriggerDisconnect)
{
    const sCase& rCase = GetParam();
    // Set before start(), because only a default found in the very first list gives the
    // first-connection signal counted below.
    preferences.getUserPreferences()->setDefaultInstrument(QString::fromStdString(rCase.resource));
    QSignalSpy firstSpy(&supervisor, &CInstrumentSupervisor::firstConnectionWithDefaultInstrument);
    // Created before start() so that it covers the whole run; the test's last line expects it to
    // be empty.
    QSignalSpy errorSpy(&instrument(), &CInstrument::newError);
    start();

    // Connected at once from the first list, probe array read, ready.
    ASSERT_TRUE(processUntil([&] {
        // Both must hold in the same pass, since the checks below read the properties at once
        // without waiting again.
        return instrument().getStatus() == CInstrument::KReady && properties().getProbesCount() == rCase.probes;
    })) << "status " << instrument().getStatusString().toStdString();
    EXPECT_EQ(firstSpy.count(), 1);
    EXPECT_TRUE(supervisor.getHasActiveInstrument());
    EXPECT_EQ(properties().getId().toStdString(), rCase.resource);
    EXPECT_EQ(properties().getMUModel(), rCase.model);
    EXPECT_EQ(properties().getMUSerialNum(), rCase.serial);
    EXPECT_EQ(properties().getMUInterfaceType(), rCase.interfaceText);
    const unsigned int firmware[6] = {properties().getRQ6713ArmFwVerMaj(),  properties().getRQ6713ArmFwVerMin(),
                                      properties().getRQ6713DspFwVerMaj(),  properties().getRQ6713DspFwVerMin(),
                                      properties().getRQ6713CpldFwVerMaj(), properties().getRQ6713CpldFwVerMin()};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(firmware[i], rCase.firmware[i]) << i;
    EXPECT_EQ(properties().getPAModel(), rCase.paModel);
    EXPECT_EQ(instrument().getProbeProperties()->size(), rCase.probes);
    EXPECT_EQ(instrument().getStatusString(), "Ready");

    // One measurement: measuring, the measurement with every probe in order
    // and the record's timestamp, ready again.
    std::vector<QString> statusTexts;
    QObject::connect(&instrument(), &CInstrument::StatusStringChanged,
                     [&statusTexts](const QString& rText) { statusTexts.push_back(rText); });
    // The signal hands over a raw pointer and this vector takes ownership, so no other receiver
    // may delete the measurement.
    std::vector<std::unique_ptr<CMeasurement>> measurements;
    QObject::connect(&instrument(), &CInstrument::newMeasResults,
                     [&measurements](CMeasurement* p) { measurements.emplace_back(p); });
    std::vector<std::uint64_t> recordTimestamps;
    QObject::connect(&instrument(), &CInstrument::newMeasurement,
                     [&recordTimestamps](float, const tCatalog::sMeasurementResults& rResults) {
                         recordTimestamps.push_back(rResults.timestamp);
                     });
    // The instrument's own limits serve as the requested range, and every probe's frequency must
    // later lie strictly between them.
    const double lower = properties().getFreqMin();
    const double upper = properties().getFreqMax();
    instrument().measureProbeArray(false, lower, upper, 1);
    // Ready alone would not be enough, as the instrument was already ready before the call; a
    // delivered measurement shows that the cycle has run.
    ASSERT_TRUE(processUntil([&] { return !measurements.empty() && instrument().getStatus() == CInstrument::KReady; }));
    // Leaves time for a second measurement or another status change, either of which would break
    // the exact comparisons that follow.
    processFor(300);
    ASSERT_EQ(measurements.size(), 1u);
    EXPECT_EQ(statusTexts, (std::vector<QString>{"Measuring", "Ready"}));
    const QVector<CProbeResult*>& results = measurements[0]->probeResults();
    ASSERT_EQ(results.size(), rCase.probes);
    for (int i = 0; i < results.size(); ++i)
    {
        // Probe numbers start at 1: with 8 probes, indexes 0 to 7 must hold probes 1 to 8.
        EXPECT_EQ(results[i]->getProbeNumber(), i + 1);
        EXPECT_GT(results[i]->getFrequency(), lower) << i;
        EXPECT_LT(results[i]->getFrequency(), upper) << i;
    }
    ASSERT_EQ(recordTimestamps.size(), 1u);
    EXPECT_EQ(measurements[0]->getTimestamp(), recordTimestamps[0]);
    // A timestamp left at zero would pass the equality above if both sides had it, but fails here.
    EXPECT_GT(recordTimestamps[0], 1700000000000ull);

    // One press of the remote box.
    QSignalSpy triggerSpy(&instrument(), &CInstrument::remoteTriggered);
    if (rCase.usbRemoteBox)
        simulator.RemoteBox()->SetStartButton(true);
    else
        simulator.Camera()->SetButtonPressed(true);
    // The result is kept and checked later, so the button is released whether or not the trigger
    // came.
    const bool triggered = processUntil([&] { return triggerSpy.count() >= 1; }, 10000);
    // The button stays down for another 600 ms and is then watched for 400 ms after release:
    // neither holding nor releasing may count as a second trigger.
    processFor(600);
    if (rCase.usbRemoteBox)
        simulator.RemoteBox()->SetStartButton(false);
    else
        simulator.Camera()->SetButtonPressed(false);
    processFor(400);
    EXPECT_TRUE(triggered);
    EXPECT_EQ(triggerSpy.count(), 1);

    // The user's disconnection clears the properties, and it holds while the
    // lists go on.
    supervisor.disconnectActiveInstrument();
    // The properties are cleared through the event loop some time after the call, so the test
    // waits for them.
    ASSERT_TRUE(processUntil([&] { return properties().getMUModel().isEmpty() && properties().getProbesCount() == 0; }));
    // At one list every 200 ms this spans about five lists that can still name the default
    // instrument; none may bring the connection back.
    processFor(1000);
    EXPECT_FALSE(supervisor.getHasActiveInstrument());
    EXPECT_EQ(properties().getId(), "");
    EXPECT_EQ(properties().getPAModel(), "");
    EXPECT_EQ(properties().getMUInterfaceType(), "Unknown");
    EXPECT_TRUE(instrument().getProbeProperties()->isEmpty());
    EXPECT_EQ(instrument().getStatus(), CInstrument::KWaitingForPA);
    EXPECT_EQ(firstSpy.count(), 1);
    EXPECT_EQ(errorSpy.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Instruments, InstrumentEndToEndTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<sCase>& rInfo) { return std::string(rInfo.param.name); });
} // namespace
