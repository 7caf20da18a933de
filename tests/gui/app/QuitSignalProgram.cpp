// Not a test of its own: the program that QuitSignalTest.cpp starts and then
// ends with a signal. The program is started as main starts it, the signal
// handling first; the drift page is opened from the menu and a continuous
// run started there, with the relay library loaded; once the run has its
// recovery copy, the paths the test checks are written to a file, and the
// event loop runs until the signal ends it. Then the teardown, as main does
// it, and a copy of the closed log for the test. ZNR_QUIT_SIGNAL_DIR names
// the test's folder; this process's own is removed when it ends.

#include "gui/app/Application.h"

#include "gui/app/Logger.h"
#include "gui/app/OperationPageWindowTest.h"
#include "gui/app/QuitSignals.h"
#include "gui/model/Operations/ChronologicalOperation.h"
#include "gui/model/Parameters/DurationParameters.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <memory>

namespace
{
using ZNRTest::waitFor;

const QString& folder()
{
    static const QString s_folder = qEnvironmentVariable("ZNR_QUIT_SIGNAL_DIR");
    return s_folder;
}

class QuitSignalProgram : public ZNRTest::COperationPageWindowTest
{
protected:
    ZNRTest::sProgramStart programStart() const override
    {
        ZNRTest::sProgramStart start;
        // Acquisitions of the simulated teslameter's own length.
        start.adjustSimulator = [](KSV::Simulator::sSimulatorConfig& rConfig) { rConfig.teslameter.timeScale = 1; };
        start.beforeStart = [] {
            ZNRTest::useRelayLibrary(ZNR_IPC_DLL_PATH, s_socket);
            QSettings user(ZNRTest::userSettingsFile(), QSettings::IniFormat);
            user.setValue(QStringLiteral("Storage/RecoveryPath"), folder() + QStringLiteral("/recovery"));
            user.sync();
            // As main: the handlers once the Qt application exists, before
            // the start-up.
            s_pQuitSignals = std::make_unique<CQuitSignals>();
            CApplication::instance()->connectQuitSignals(*s_pQuitSignals);
        };
        return start;
    }

    static inline std::string s_socket;
    static inline std::unique_ptr<CQuitSignals> s_pQuitSignals;
};

TEST_F(QuitSignalProgram, RunsADriftRunUntilASignalEndsIt)
{
    ASSERT_FALSE(folder().isEmpty()) << "run by the quit-signal test only";
    CApplication* pApplication = CApplication::instance();
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, pApplication,
                     &CApplication::onAboutToQuit);
    auto* pOperation = openPage<CChronologicalOperation>("menuDriftOperation", "driftPage");
    ASSERT_NE(pOperation, nullptr);
    fullRange(pOperation->getRangeParameters());
    CDurationParameters& rDuration = *pOperation->getDurationParameters();
    rDuration.setStepByStepMode(false);
    rDuration.setStopCondition(false);
    rDuration.setMinimalPeriod(0);
    ASSERT_TRUE(waitFor([] { return enabled("startButton"); }));
    click(item("startButton"));
    ASSERT_TRUE(waitFor(
        [&] { return pOperation->getMeasNumber() >= 2 && QFileInfo::exists(pOperation->recoveryFilePath()); }, 60000));

    QFile ready(folder() + QStringLiteral("/ready"));
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.write(QByteArray::fromStdString(s_socket) + '\n' + QFile::encodeName(pOperation->recoveryFilePath()) + '\n');
    ready.close();

    const QString log = pApplication->logger()->filePath();
    const int result = QCoreApplication::exec();
    pApplication->shutdown();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(QFile::copy(log, folder() + QStringLiteral("/ZNRTool.log")));
    s_pQuitSignals.reset();
}
} // namespace
