// The application object started as main starts it, over the device side and
// the simulated instruments, with the system setting ExternalLibrary naming
// the relay library of this build tree, and a client on the library's socket
// that knows only the message layout.

#include "gui/app/Application.h"

#include "gui/app/ApplicationTestSupport.h"
#include "gui/app/Constants.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Results/Measurement.h"
#include "ipc-relay/ClientChecks.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

namespace
{
using KSV::CInstrumentCatalog;

class ApplicationRelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_simulator = ZNRTest::startSimulator();
        ASSERT_TRUE(m_simulator);
        ZNRTest::disableStartUpVersionCheck();
        ZNRTest::useRelayLibrary(ZNR_IPC_DLL_PATH, m_socket);
        if (HasFatalFailure())
            return;
        QCoreApplication::setOrganizationName(AppConstants::kOrganizationName);
        QCoreApplication::setApplicationName(AppConstants::kApplicationName);
    }

    std::unique_ptr<KSV::Simulator::CSimulator> m_simulator;
    std::string m_socket;
};

// Runs the GUI thread's event loop, collecting what reaches the client, until
// done() holds or the time is up.
bool collectUntil(RelayTest::RawClient& rClient, std::vector<RelayTest::Bytes>& rMessages,
                  const std::function<bool()>& rDone, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!rDone() && timer.elapsed() < timeoutMs)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        RelayTest::Bytes message;
        while (rClient.Read(message, 0) == RelayTest::Got::Message)
            rMessages.push_back(message);
    }
    return rDone();
}

// Index of the first message of that type (and status state, for a status)
// at or after `from`; -1 when there is none.
int find(const std::vector<RelayTest::Bytes>& rMessages, uint32_t type, int state = -1, std::size_t from = 0)
{
    for (std::size_t i = from; i < rMessages.size(); ++i)
    {
        const RelayTest::Bytes& m = rMessages[i];
        if (m.size() >= 16 && RelayTest::U32(m, 8) == type &&
            (state < 0 || (m.size() >= 24 && RelayTest::I32(m, 16) == state)))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

// The teslameter connected as the connection page connects it; the client's
// start measures once, as the open operation does on a remote start.
TEST_F(ApplicationRelayTest, ClientFollowsTheInstrumentAndStartsAMeasurement)
{
    using namespace RelayTest;
    using tState = CInstrumentCatalog::eInstrumentState;
    const QString resource = QStringLiteral("USB0::0x2C5E::0x6B2C::1234567::INSTR");
    CApplication* pApplication = CApplication::instance();
    CInstrumentSupervisor& rSupervisor = *pApplication->supervisor();
    CInstrument& rInstrument = *rSupervisor.getInstrument();
    CInstrumentProperties& rProperties = *rInstrument.getInstrumentProperties();
    ZNRTest::CMessageBoxRecorder boxes; // a refused library would show here
    pApplication->start();
    EXPECT_TRUE(boxes.boxes.empty());

    // Greeted before the device side's notifications reach the GUI thread.
    RawClient client;
    ConnectAndGreet(client, m_socket);
    std::vector<Bytes> messages;
    ASSERT_TRUE(collectUntil(client, messages, [&] {
        for (const CConnectedInstrument& rEntry : *rSupervisor.getConnectedInstruments())
            if (rEntry.resourceName() == resource)
                return true;
        return false;
    }));
    rSupervisor.setActiveInstrument(resource);
    ASSERT_TRUE(collectUntil(client, messages, [&] {
        return rInstrument.getStatus() == CInstrument::KReady && rProperties.getProbesCount() == 8 &&
               find(messages, kTypeStatus, static_cast<int>(tState::kReady)) >= 0;
    }));
    // The last information carries the instrument and its probe array.
    collectUntil(client, messages, [] { return false; }, 300);
    int information = -1;
    for (int at = find(messages, kTypeInformation); at >= 0; at = find(messages, kTypeInformation, -1, at + 1))
        information = at;
    ASSERT_GE(information, 0);
    const Bytes& info = messages[static_cast<std::size_t>(information)];
    ASSERT_EQ(info.size(), 16u + 724u);
    EXPECT_EQ(I32(info, 16), static_cast<int>(CInstrumentCatalog::eInstrumentType::kRQ6713));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&info[20])), "1234567");
    EXPECT_EQ(I32(info, 16 + 388), static_cast<int>(CInstrumentCatalog::eProbeArrayType::kZNR8081));
    EXPECT_EQ(I32(info, 16 + 720), 8);

    // The client's start reaches the instrument model on the GUI thread as a
    // remote trigger; the test measures there, as the open operation would.
    bool triggerOnGuiThread = false;
    std::vector<std::unique_ptr<CMeasurement>> measurements;
    QObject::connect(&rInstrument, &CInstrument::newMeasResults,
                     [&measurements](CMeasurement* p) { measurements.emplace_back(p); });
    QObject::connect(&rInstrument, &CInstrument::remoteTriggered, [&] {
        triggerOnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        rInstrument.measureProbeArray(false, rProperties.getFreqMin(), rProperties.getFreqMax(), 1);
    });
    const std::size_t before = messages.size();
    ASSERT_TRUE(client.Send(Frame(kTypeStart)));
    ASSERT_TRUE(collectUntil(client, messages, [&] {
        const int measuring = find(messages, kTypeStatus, static_cast<int>(tState::kMeasuring), before);
        return measuring >= 0 && find(messages, kTypeMeasurements, -1, before) >= 0 &&
               find(messages, kTypeStatus, static_cast<int>(tState::kReady), measuring) >= 0;
    }));
    EXPECT_TRUE(triggerOnGuiThread);
    ASSERT_EQ(measurements.size(), 1u);
    // Measuring comes first; the measurement and the next ready are forwarded
    // by tasks of their own, in no guaranteed order.
    const int measuring = find(messages, kTypeStatus, static_cast<int>(tState::kMeasuring), before);
    const int measured = find(messages, kTypeMeasurements, -1, before);
    EXPECT_LT(measuring, measured);
    const Bytes& m = messages[static_cast<std::size_t>(measured)];
    const QVector<CProbeResult*>& results = measurements[0]->probeResults();
    ASSERT_EQ(U32(m, 28), static_cast<uint32_t>(results.size()));
    ASSERT_EQ(m.size(), 36u + 20u * results.size());
    EXPECT_EQ(U64(m, 20), measurements[0]->getTimestamp());
    for (int i = 0; i < results.size(); ++i)
    {
        const std::size_t at = 36 + 20 * static_cast<std::size_t>(i);
        EXPECT_EQ(static_cast<int>(U32(m, at)), results[i]->getProbeNumber()) << i;
        EXPECT_EQ(F64(m, at + 4), results[i]->getFrequency()) << i;
    }

    // A client connecting later is greeted and gets nothing replayed.
    client.Close();
    RawClient later;
    ConnectAndGreet(later, m_socket);
    std::vector<Bytes> late;
    collectUntil(later, late, [] { return false; }, 500);
    EXPECT_TRUE(late.empty());

    // Quit as main quits: the callback is cleared before Terminate.
    pApplication->onAboutToQuit();
    CapturedOutput output(ZNRTest::testRoot().toStdString() + "/relay-output.txt");
    pApplication->shutdown();
    ZNRTest::expectCallbackClearedBeforeTerminate(output.Text());
    Bytes message;
    EXPECT_EQ(later.Read(message), Got::Eof);
    m_simulator.reset();
}
