#pragma once

// What the tests that start the whole application share.

#include "gui/app/Constants.h"
#include "gui/support/GuiTestEnvironment.h"
#include "ipc-relay/CapturedOutput.h"
#include "simulator/Simulator.h"
#include "tests/support/SimulatorSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <functional>
#include <memory>
#include <string>

namespace ZNRTest
{
// Runs the GUI thread's events until done() holds; false when the time is up.
inline bool waitFor(const std::function<bool()>& rDone, int milliseconds = 20000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!rDone())
    {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The user INI the program reads and writes, in the private settings folder.
inline QString userSettingsFile()
{
    return userSettingsDirectory() + QLatin1Char('/') + AppConstants::kUserSettingsOrganization + QLatin1Char('/') +
           AppConstants::kUserSettingsApplication + QStringLiteral(".ini");
}

// Every test that starts the program turns the start-up version check off in
// its user INI, so that no request is ever sent; only version tests leave it on.
inline void disableStartUpVersionCheck()
{
    QSettings user(QSettings::IniFormat, QSettings::UserScope, AppConstants::kUserSettingsOrganization,
                   AppConstants::kUserSettingsApplication);
    user.setValue(QStringLiteral("Version/CheckForNewVersion"), false);
    user.sync();
    ASSERT_EQ(user.status(), QSettings::NoError);
}

// The simulated instruments, with their sockets and resource table in the
// test folder, the table being the one our VISA library reads; acquisitions
// take no time; a test may adjust the rest of the configuration. Null (with a
// test failure) when they cannot start.
inline std::unique_ptr<KSV::Simulator::CSimulator> startSimulator(
    const std::function<void(KSV::Simulator::sSimulatorConfig&)>& rAdjust = {})
{
    KSV::Simulator::sSimulatorConfig config = simulatorConfig(testRoot());
    if (rAdjust)
        rAdjust(config);
    auto pSimulator = std::make_unique<KSV::Simulator::CSimulator>(config);
    std::string error;
    if (!pSimulator->Start(&error))
    {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return pSimulator;
}

// Names a private copy of the relay library at pBuiltLibrary (so that the
// build tree's file modes do not matter) in the system settings, and gives the
// path of the socket it will offer.
inline void useRelayLibrary(const char* pBuiltLibrary, std::string& rSocket)
{
    const QString library = testRoot() + QStringLiteral("/libZNR_IPC_DLL.so");
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(pBuiltLibrary), library));
    ASSERT_TRUE(QFile::setPermissions(library, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QSettings system(QSettings::IniFormat, QSettings::SystemScope, AppConstants::kSystemSettingsOrganization,
                     AppConstants::kSystemSettingsApplication);
    system.setValue(QStringLiteral("ExternalLibrary/ExternalLibrary"), library);
    system.sync();
    ASSERT_EQ(system.status(), QSettings::NoError);
    rSocket = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString() + "/KestrovaExternalLibraryDemo";
}

// The relay library's output at exit: the start callback is cleared before
// its Terminate begins, and Terminate ends.
inline void expectCallbackClearedBeforeTerminate(const std::string& rText)
{
    const std::size_t cleared = rText.find("ZNR IPC DLL SetStartCallback cleared\n");
    const std::size_t terminating = rText.find("ZNR IPC DLL Terminate...\n");
    ASSERT_NE(cleared, std::string::npos) << rText;
    ASSERT_NE(terminating, std::string::npos) << rText;
    EXPECT_LT(cleared, terminating) << rText;
    EXPECT_NE(rText.find("ZNR IPC DLL Terminated\n"), std::string::npos) << rText;
}
} // namespace ZNRTest
