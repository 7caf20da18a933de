// The application object over the whole device side: started as main starts
// it, with the simulated instruments behind our VISA library and the default
// instrument in the user settings file. Each case needs a process of its own
// (the application object is one per process), which must also end clean:
// under the sanitizers a leak at exit fails the case.

#include "gui/app/Application.h"
#include "gui/app/ApplicationTestSupport.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Results/Measurement.h"
#include "simulator/Simulator.h"
#include "visa/VisaTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSignalSpy>


#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
using tCatalog = KSV::CInstrumentCatalog;

// Runs the GUI thread's event loop until done() holds or the time is up.
bool processUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void processFor(int ms)
{
    processUntil([] { return false; }, ms);
}

struct sCase
{
    const char* name;
    const char* resource;
    const char* model;
    const char* serial;
    const char* interfaceText;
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

void PrintTo(const sCase& rCase, std::ostream* pStream) { *pStream << rCase.name; }

KSV::Simulator::sSimulatorConfig simulatorConfig(const VisaTest::CSandbox& rSandbox)
{
    KSV::Simulator::sSimulatorConfig config;
    config.socketDirectory = rSandbox.dir;
    config.resourceTable = rSandbox.TablePath();
    config.teslameter.timeScale = 0;
    config.teslameter.routerDelayMs = 0;
    config.teslameter.firmware = "RQ-2.4.0-arm1.30-dsp2.5-cpld0.17";
    config.remoteBox = true;
    return config;
}

// The user's choice of default instrument, in the file the program reads.
void writeDefaultInstrument(const char* pResource)
{
    CServices services;
    CUserPreferences& rUser = *services.Preferences()->getUserPreferences();
    rUser.setDefaultInstrument(QString::fromLatin1(pResource));
    rUser.save();
}

void pressRemoteBox(KSV::Simulator::CSimulator& rSimulator, bool usb, bool pressed)
{
    if (usb)
        rSimulator.RemoteBox()->SetStartButton(pressed);
    else
        rSimulator.Camera()->SetButtonPressed(pressed);
}

// The whole run of one case, in the child process.
void runCase(const sCase& rCase)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ZNRGUI.Model.Instrument.CGUICatalogInterfaceManager.debug=false"));
    VisaTest::CSandbox sandbox;
    KSV::Simulator::CSimulator simulator(simulatorConfig(sandbox));
    std::string error;
    ASSERT_TRUE(simulator.Start(&error)) << error;
    writeDefaultInstrument(rCase.resource);
    ZNRTest::disableStartUpVersionCheck();

    CApplication* pApplication = CApplication::instance();
    CInstrumentSupervisor& rSupervisor = *pApplication->supervisor();
    CInstrument& rInstrument = *rSupervisor.getInstrument();
    CInstrumentProperties& rProperties = *rInstrument.getInstrumentProperties();
    QSignalSpy firstSpy(&rSupervisor, &CInstrumentSupervisor::firstConnectionWithDefaultInstrument);
    QSignalSpy errorSpy(&rInstrument, &CInstrument::newError);
    pApplication->start();
    EXPECT_EQ(pApplication->engine()->rootContext()->contextProperty(QStringLiteral("InstrumentSupervisor"))
                  .value<QObject*>(),
              &rSupervisor);

    // Connected from the first list, probe array read, ready.
    ASSERT_TRUE(processUntil([&] {
        return rInstrument.getStatus() == CInstrument::KReady && rProperties.getProbesCount() == rCase.probes;
    })) << "status " << rInstrument.getStatusString().toStdString();
    EXPECT_EQ(firstSpy.count(), 1);
    EXPECT_TRUE(rSupervisor.getHasActiveInstrument());
    EXPECT_EQ(rProperties.getId(), rCase.resource);
    EXPECT_EQ(rProperties.getMUModel(), rCase.model);
    EXPECT_EQ(rProperties.getMUSerialNum(), rCase.serial);
    EXPECT_EQ(rProperties.getMUInterfaceType(), rCase.interfaceText);
    const unsigned int firmware[6] = {rProperties.getRQ6713ArmFwVerMaj(),  rProperties.getRQ6713ArmFwVerMin(),
                                      rProperties.getRQ6713DspFwVerMaj(),  rProperties.getRQ6713DspFwVerMin(),
                                      rProperties.getRQ6713CpldFwVerMaj(), rProperties.getRQ6713CpldFwVerMin()};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(firmware[i], rCase.firmware[i]) << i;
    EXPECT_EQ(rProperties.getPAModel(), rCase.paModel);
    EXPECT_EQ(rInstrument.getProbeProperties()->size(), rCase.probes);
    EXPECT_EQ(rInstrument.getStatusString(), "Ready");

    // One measurement over the array's band: measuring, the measurement with
    // every probe in order and the record's timestamp, ready again.
    std::vector<QString> statusTexts;
    QObject::connect(&rInstrument, &CInstrument::StatusStringChanged,
                     [&statusTexts](const QString& rText) { statusTexts.push_back(rText); });
    std::vector<std::unique_ptr<CMeasurement>> measurements;
    QObject::connect(&rInstrument, &CInstrument::newMeasResults,
                     [&measurements](CMeasurement* p) { measurements.emplace_back(p); });
    std::vector<std::uint64_t> recordTimestamps;
    QObject::connect(&rInstrument, &CInstrument::newMeasurement,
                     [&recordTimestamps](float, const tCatalog::sMeasurementResults& rResults) {
                         recordTimestamps.push_back(rResults.timestamp);
                     });
    const double lower = rProperties.getFreqMin();
    const double upper = rProperties.getFreqMax();
    rInstrument.measureProbeArray(false, lower, upper, 1);
    ASSERT_TRUE(processUntil([&] { return !measurements.empty() && rInstrument.getStatus() == CInstrument::KReady; }));
    processFor(300);
    ASSERT_EQ(measurements.size(), 1u);
    EXPECT_EQ(statusTexts, (std::vector<QString>{"Measuring", "Ready"}));
    const QVector<CProbeResult*>& results = measurements[0]->probeResults();
    ASSERT_EQ(results.size(), rCase.probes);
    for (int i = 0; i < results.size(); ++i)
    {
        EXPECT_EQ(results[i]->getProbeNumber(), i + 1);
        EXPECT_GT(results[i]->getFrequency(), lower) << i;
        EXPECT_LT(results[i]->getFrequency(), upper) << i;
    }
    ASSERT_EQ(recordTimestamps.size(), 1u);
    EXPECT_EQ(measurements[0]->getTimestamp(), recordTimestamps[0]);
    EXPECT_GT(recordTimestamps[0], 1700000000000ull);

    // One press of the remote box, held as a hand holds it.
    QSignalSpy triggerSpy(&rInstrument, &CInstrument::remoteTriggered);
    pressRemoteBox(simulator, rCase.usbRemoteBox, true);
    const bool triggered = processUntil([&] { return triggerSpy.count() >= 1; }, 10000);
    processFor(600);
    pressRemoteBox(simulator, rCase.usbRemoteBox, false);
    processFor(400);
    EXPECT_TRUE(triggered);
    EXPECT_EQ(triggerSpy.count(), 1);

    // The user's disconnection clears the properties, and it holds while the
    // lists go on.
    rSupervisor.disconnectActiveInstrument();
    ASSERT_TRUE(processUntil([&] { return rProperties.getMUModel().isEmpty() && rProperties.getProbesCount() == 0; }));
    processFor(1000);
    EXPECT_FALSE(rSupervisor.getHasActiveInstrument());
    EXPECT_EQ(rProperties.getId(), "");
    EXPECT_EQ(rProperties.getPAModel(), "");
    EXPECT_EQ(rProperties.getMUInterfaceType(), "Unknown");
    EXPECT_TRUE(rInstrument.getProbeProperties()->isEmpty());
    EXPECT_EQ(rInstrument.getStatus(), CInstrument::KWaitingForPA);
    EXPECT_EQ(firstSpy.count(), 1);
    EXPECT_EQ(errorSpy.count(), 0);

    // Quit as main quits.
    pApplication->onAboutToQuit();
    pApplication->shutdown();
}

class ApplicationEndToEndTest : public ::testing::TestWithParam<sCase>
{
};

TEST_P(ApplicationEndToEndTest, DefaultInstrumentConnectMeasureTriggerDisconnectQuit)
{
    // ctest runs each case in a process of its own; a direct run of the
    // binary gets the first case only.
    static bool s_applicationUsed = false;
    if (s_applicationUsed)
        GTEST_SKIP() << "the application object is one per process: run this case alone";
    s_applicationUsed = true;
    runCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Instruments, ApplicationEndToEndTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<sCase>& rInfo) { return std::string(rInfo.param.name); });
} // namespace
