// Not a test of its own: the program that QuitSignalTest.cpp starts and then
// ends with a signal, each case naming the one it runs with --gtest_filter.
// The program is started as main starts it, the signal handling first. In the
// drift cases the drift page is opened from the menu and a run started there,
// with the relay library loaded; once the run has its recovery copy (and, for
// a counted run, has ended), the paths the test checks are written to a file,
// and the event loop runs until the signal ends it. Then the teardown, as main
// does it, and a copy of the closed log for the test. In the start-up case the
// relay library named does not exist, and the file is written while its error
// box is up. ZNR_QUIT_SIGNAL_DIR names the test's folder; this process's own
// is removed when it ends.

#include "gui/app/Application.h"

#include "gui/app/Logger.h"
#include "gui/app/OperationPageWindowTest.h"
#include "gui/app/QuitSignals.h"
#include "gui/model/Operations/ChronologicalOperation.h"
#include "gui/model/Parameters/DurationParameters.h"
#include "tests/support/RunSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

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

    void runDrift(bool counted);

    static inline std::string s_socket;
    static inline std::unique_ptr<CQuitSignals> s_pQuitSignals;
};

// The file the test waits for, one path a line; it appears whole.
void writeReady(const QByteArray& rLines)
{
    const QString ready = folder() + QStringLiteral("/ready");
    QFile part(ready + QStringLiteral(".part"));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    ASSERT_EQ(part.write(rLines), rLines.size());
    part.close();
    ASSERT_TRUE(part.rename(ready));
}

// The event loop until the signal, then main's teardown; the log is copied
// once closed.
void runUntilTheSignal()
{
    CApplication* pApplication = CApplication::instance();
    const QString log = pApplication->logger()->filePath();
    const int result = QCoreApplication::exec();
    pApplication->shutdown();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(QFile::copy(log, folder() + QStringLiteral("/ZNRTool.log")));
}

// A continuous run, or one that ends by its count before the signal.
void QuitSignalProgram::runDrift(bool counted)
{
    ASSERT_FALSE(folder().isEmpty()) << "run by the quit-signal test only";
    CApplication* pApplication = CApplication::instance();
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, pApplication,
                     &CApplication::onAboutToQuit);
    auto* pOperation = openPage<CChronologicalOperation>("menuDriftOperation", "driftPage");
    ASSERT_NE(pOperation, nullptr);
    fullRange(pOperation->getRangeParameters());
    CDurationParameters& rDuration = *pOperation->getDurationParameters();
    rDuration.setStopCondition(counted);
    rDuration.setStopConditionIsDuration(false);
    rDuration.setMeasurementCount(3);
    ZNRTest::asFastAsTheInstrument(rDuration);
    ASSERT_TRUE(waitFor([] { return enabled("startButton"); }));
    click(item("startButton"));
    ASSERT_TRUE(waitFor(
        [&] {
            return pOperation->getMeasNumber() >= (counted ? 3 : 2) &&
                   QFileInfo::exists(pOperation->recoveryFilePath()) &&
                   pOperation->getSessionInProgress() != counted;
        },
        60000));

    ASSERT_NO_FATAL_FAILURE(writeReady(QByteArray::fromStdString(s_socket) + '\n' +
                                       QFile::encodeName(pOperation->recoveryFilePath()) + '\n'));
    runUntilTheSignal();
    s_pQuitSignals.reset();
}

TEST_F(QuitSignalProgram, RunsADriftRunUntilASignalEndsIt)
{
    runDrift(false);
}

TEST_F(QuitSignalProgram, EndsADriftRunByItsCountThenWaitsForASignal)
{
    runDrift(true);
}

// As main, with nothing between the start and the event loop: the signal
// comes while the start is held by the box that says the library is missing.
TEST(QuitSignalStartUpProgram, WaitsInTheLibraryBoxForASignal)
{
    ASSERT_FALSE(folder().isEmpty()) << "run by the quit-signal test only";
    const std::unique_ptr<KSV::Simulator::CSimulator> pSimulator = ZNRTest::startSimulator();
    ASSERT_TRUE(pSimulator);
    ZNRTest::disableStartUpVersionCheck();
    QSettings system(QSettings::IniFormat, QSettings::SystemScope, AppConstants::kSystemSettingsOrganization,
                     AppConstants::kSystemSettingsApplication);
    system.setValue(QStringLiteral("ExternalLibrary/ExternalLibrary"),
                    folder() + QStringLiteral("/missing/libZNR_IPC_DLL.so"));
    system.sync();
    ASSERT_EQ(system.status(), QSettings::NoError);

    CQuitSignals quitSignals;
    CApplication* pApplication = CApplication::instance();
    pApplication->connectQuitSignals(quitSignals);
    // Runs in the box's own event loop.
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [&boxWatch] {
        if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        {
            boxWatch.stop();
            writeReady(pBox->informativeText().toUtf8() + '\n');
        }
    });
    boxWatch.start(50);
    QCoreApplication::setOrganizationName(AppConstants::kOrganizationName);
    QCoreApplication::setApplicationName(AppConstants::kApplicationName);
    pApplication->start();
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, pApplication,
                     &CApplication::onAboutToQuit);
    runUntilTheSignal();
}
} // namespace
