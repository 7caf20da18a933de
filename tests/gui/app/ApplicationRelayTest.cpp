// The application object started as main starts it, with the system setting
// ExternalLibrary naming the relay library of this build tree, and a client
// on the library's socket that knows only the message layout.

#include "gui/app/Application.h"

#include "gui/app/ApplicationTestSupport.h"
#include "gui/app/Constants.h"
#include "ipc-relay/ClientChecks.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <memory>

namespace
{
class ApplicationRelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_simulator = ZNRTest::startSimulator();
        ASSERT_TRUE(m_simulator);
        const QString root = ZNRTest::testRoot();

        // A private copy, so that the build tree's file modes do not matter.
        const QString library = root + QStringLiteral("/libZNR_IPC_DLL.so");
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZNR_IPC_DLL_PATH), library));
        ASSERT_TRUE(QFile::setPermissions(library, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QSettings system(QSettings::IniFormat, QSettings::SystemScope, AppConstants::kSystemSettingsOrganization,
                         AppConstants::kSystemSettingsApplication);
        system.setValue(QStringLiteral("ExternalLibrary/ExternalLibrary"), library);
        system.sync();
        ASSERT_EQ(system.status(), QSettings::NoError);

        m_socket = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString() + "/KestrovaExternalLibraryDemo";
        QCoreApplication::setOrganizationName(AppConstants::kOrganizationName);
        QCoreApplication::setApplicationName(AppConstants::kApplicationName);
    }

    std::unique_ptr<KSV::Simulator::CSimulator> m_simulator;
    std::string m_socket;
};
} // namespace

TEST_F(ApplicationRelayTest, ClientIsGreetedWhileTheProgramRunsAndReleasedAtExit)
{
    using namespace RelayTest;
    CApplication* pApplication = CApplication::instance();
    pApplication->start();
    ZNRTest::CMessageBoxRecorder boxes; // none expected; a refusal would show here
    RawClient client;
    ConnectAndGreet(client, m_socket);
    EXPECT_TRUE(boxes.boxes.empty());

    // A client connecting later gets its own greeting and nothing replayed.
    client.Close();
    RawClient later;
    ConnectAndGreet(later, m_socket);
    Bytes message;
    EXPECT_EQ(later.Read(message, 500), Got::Timeout);

    pApplication->onAboutToQuit();
    CapturedOutput output(ZNRTest::testRoot().toStdString() + "/relay-output.txt");
    pApplication->shutdown();
    ZNRTest::expectCallbackClearedBeforeTerminate(output.Text());
    EXPECT_EQ(later.Read(message), Got::Eof);
    m_simulator.reset();
}
