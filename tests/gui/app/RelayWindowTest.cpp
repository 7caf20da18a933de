// The program in its real window against the simulated instruments, with the
// relay library of this build tree named in its system settings and a client
// on the library's socket that knows only the message layout. The teslameter
// is connected from the connection page, through objectName, as a person
// connects it. One application per process: ctest runs each case alone.

#include "gui/app/Application.h"
#include "gui/app/ApplicationTestSupport.h"
#include "gui/app/WindowTestSupport.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Operations/ChronologicalOperation.h"
#include "gui/model/Operations/FieldMappingOperation.h"
#include "gui/model/Parameters/PositionsParameters.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Operations/OperationsManager.h"
#include "gui/viewmodel/MainViewModel.h"
#include "gui/viewmodel/Operations/DriftOperationViewModel.h"
#include "ipc-relay/ClientChecks.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using KSV::CInstrumentCatalog;
using ZNRTest::waitFor;
using namespace RelayTest;

const char* const kUsb = "USB0::0x2C5E::0x6B2C::1234567::INSTR";

// Index of the first message of that type (and status state, for a status);
// -1 when there is none.
int find(const std::vector<Bytes>& rMessages, uint32_t type, int state = -1)
{
    for (std::size_t i = 0; i < rMessages.size(); ++i)
    {
        const Bytes& m = rMessages[i];
        if (m.size() >= 16 && U32(m, 8) == type && (state < 0 || (m.size() >= 24 && I32(m, 16) == state)))
            return static_cast<int>(i);
    }
    return -1;
}

// Reads on a thread of its own, pausing after each message as a slow client
// does once it is told to, and keeps what it got.
class CReader
{
public:
    explicit CReader(RawClient& rClient) : m_thread([this, &rClient] {
        while (!m_stop.load())
        {
            Bytes message;
            const Got got = rClient.Read(message, 50);
            if (got == Got::Eof)
                break;
            if (got != Got::Message)
                continue;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_messages.push_back(message);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(m_pauseMs.load()));
        }
    })
    {
    }
    ~CReader()
    {
        m_stop.store(true);
        m_thread.join();
    }
    void setPause(int milliseconds) { m_pauseMs.store(milliseconds); }
    std::vector<Bytes> messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_pauseMs{0};
    std::mutex m_mutex;
    std::vector<Bytes> m_messages;
    std::thread m_thread;
};

class RelayWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ZNRTest::firstProgramOfProcess())
            GTEST_SKIP() << "the application object is one per process: run this case alone";
        ZNRTest::sProgramStart start;
        start.adjustSimulator = [this](KSV::Simulator::sSimulatorConfig& rConfig) {
            rConfig.teslameter.timeScale = m_timeScale;
        };
        // The teslameter is connected from the connection page.
        start.teslameterAsDefault = false;
        start.beforeStart = [this] { ZNRTest::useRelayLibrary(ZNR_IPC_DLL_PATH, m_socket); };
        ASSERT_NO_FATAL_FAILURE(ZNRTest::startProgram(m_program, start));
    }

    // The cases quit the program themselves.
    void TearDown() override { m_program.simulator.reset(); }

    QQuickItem* item(const QString& rObjectName, QQuickItem* pFrom = nullptr)
    {
        return ZNRTest::findItem(pFrom ? pFrom : m_program.pWindow->contentItem(), rObjectName);
    }
    static int rowOf(const char* pResource) { return ZNRTest::instrumentRow(pResource); }
    QString rowButton(int index)
    {
        QQuickItem* pRow = item(QStringLiteral("instrumentRow%1").arg(index));
        QQuickItem* pButton = pRow ? item(QStringLiteral("connectButton"), pRow) : nullptr;
        return pButton ? pButton->property("text").toString() : QString();
    }
    // The teslameter's row scrolled into view and its button pressed; true
    // once the page says it is connected and the instrument is ready.
    bool connectTeslameter()
    {
        if (!waitFor([] { return rowOf(kUsb) >= 0; }))
            return false;
        const int row = rowOf(kUsb);
        QQuickItem* pList = item(QStringLiteral("instrumentList"));
        if (!pList)
            return false;
        const int contain = 4; // ListView.Contain
        QMetaObject::invokeMethod(pList, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, contain));
        waitFor([] { return false; }, 100);
        QQuickItem* pRow = item(QStringLiteral("instrumentRow%1").arg(row));
        QQuickItem* pButton = pRow ? item(QStringLiteral("connectButton"), pRow) : nullptr;
        if (!pButton)
            return false;
        const QPointF centre = pButton->mapToScene(QPointF(pButton->width() / 2, pButton->height() / 2));
        QTest::mouseClick(m_program.pWindow, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        CInstrument& rInstrument = *CApplication::instance()->supervisor()->getInstrument();
        return waitFor([&] {
            return rowButton(rowOf(kUsb)) == "Connected" && rInstrument.getStatus() == CInstrument::KReady &&
                   rInstrument.getInstrumentProperties()->getProbesCount() == 8;
        });
    }

    // Acquisitions take no time unless a case stretches them.
    double m_timeScale = 0;
    ZNRTest::sRunningProgram m_program;
    std::string m_socket;
};

} // namespace

TEST_F(RelayWindowTest, TheClientFollowsTheTeslameterConnectedFromTheConnectionPage)
{
    using tState = CInstrumentCatalog::eInstrumentState;
    ASSERT_NE(item(QStringLiteral("instrumentSelectionPage")), nullptr);
    RawClient client;
    ConnectAndGreet(client, m_socket);
    std::vector<Bytes> messages;
    {
        CReader reader(client);
        ASSERT_TRUE(connectTeslameter());
        ASSERT_TRUE(waitFor([&] {
            messages = reader.messages();
            return find(messages, kTypeInformation) >= 0 &&
                   find(messages, kTypeStatus, static_cast<int>(tState::kReady)) >= 0;
        }));
        // Whatever else the connection sends settles first.
        waitFor([] { return false; }, 500);
        messages = reader.messages();
    }
    EXPECT_GE(find(messages, kTypeStatus), 0);
    // The last information carries the instrument and its probe array.
    const Bytes* pInfo = nullptr;
    for (const Bytes& rMessage : messages)
        if (rMessage.size() >= 16 && U32(rMessage, 8) == kTypeInformation)
            pInfo = &rMessage;
    ASSERT_NE(pInfo, nullptr);
    ASSERT_EQ(pInfo->size(), 16u + 724u);
    EXPECT_EQ(I32(*pInfo, 16), static_cast<int>(CInstrumentCatalog::eInstrumentType::kRQ6713));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&(*pInfo)[20])), "1234567");
    EXPECT_EQ(I32(*pInfo, 16 + 388), static_cast<int>(CInstrumentCatalog::eProbeArrayType::kZNR8081));
    EXPECT_EQ(I32(*pInfo, 16 + 720), 8);

    // Quit as main quits: the callback is cleared before Terminate.
    CApplication* pApplication = CApplication::instance();
    pApplication->onAboutToQuit();
    CapturedOutput output(ZNRTest::testRoot().toStdString() + "/relay-output.txt");
    pApplication->shutdown();
    ZNRTest::expectCallbackClearedBeforeTerminate(output.Text());
    Bytes message;
    EXPECT_EQ(client.Read(message), Got::Eof);
}

// With the mapping page open, the client's Start measures the current
// position as the page's own Start would; the client sees the run, and a
// client that connects afterwards is told nothing of it.
TEST_F(RelayWindowTest, AClientStartOnTheMappingPageMeasuresTheCurrentPosition)
{
    using tState = CInstrumentCatalog::eInstrumentState;
    // Generous bounds: a loaded machine under the sanitizers is slow.
    const int kPatience = 60000;
    RawClient client;
    ConnectAndGreet(client, m_socket);
    auto pReader = std::make_unique<CReader>(client);
    ASSERT_TRUE(connectTeslameter());

    QQuickItem* pEntry = item(QStringLiteral("menuFieldMappingOperation"));
    ASSERT_TRUE(ZNRTest::click(pEntry));
    ASSERT_TRUE(waitFor([this] { return item(QStringLiteral("fieldMappingPage")) != nullptr; }, kPatience));
    CApplication* pApplication = CApplication::instance();
    auto* pOperation =
        qobject_cast<CFieldMappingOperation*>(pApplication->operationsManager()->currentOperation());
    ASSERT_NE(pOperation, nullptr);
    CInstrument* pInstrument = pApplication->supervisor()->getInstrument();
    const CInstrumentProperties& rProperties = *pInstrument->getInstrumentProperties();
    pOperation->getRangeParameters()->setFmin(rProperties.getFreqMin());
    pOperation->getRangeParameters()->setFmax(rProperties.getFreqMax());
    pOperation->getRangeParameters()->setAveraging(1);
    pOperation->getPositionsParameters()->setPositionsCount(4);
    pOperation->getPositionsParameters()->computeAngleIncrement();
    ASSERT_TRUE(waitFor([&] { return pOperation->getReadyToOperate(); }, kPatience));
    ASSERT_EQ(pOperation->getCurrentIndexPosition(), 0);

    // Where the remote trigger is handled.
    QThread* pTriggerThread = nullptr;
    QObject context;
    QObject::connect(
        pInstrument, &CInstrument::remoteTriggered, &context,
        [&pTriggerThread] { pTriggerThread = QThread::currentThread(); }, Qt::DirectConnection);
    const std::size_t before = pReader->messages().size();
    ASSERT_TRUE(client.Send(Frame(kTypeStart)));
    ASSERT_TRUE(waitFor([&] {
        return pOperation->getSessionInProgress() && !pOperation->getMeasurementInProgress() &&
               pOperation->getIsPositionMeasured().value(0);
    }, kPatience));
    EXPECT_EQ(pTriggerThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 1);

    // After the Start: measuring, the measurement, then ready again, as the
    // last status.
    std::vector<Bytes> messages;
    std::vector<Bytes> after;
    int measuring = -1;
    int measurement = -1;
    int lastStatus = -1;
    int lastReady = -1;
    const auto sequence = [&] {
        std::string text;
        for (const Bytes& rMessage : after)
            text += std::to_string(U32(rMessage, 8)) +
                    (U32(rMessage, 8) == kTypeStatus ? "(" + std::to_string(I32(rMessage, 16)) + ")" : "") + " ";
        return text;
    };
    const bool seen = waitFor([&] {
        messages = pReader->messages();
        after.assign(messages.begin() + static_cast<std::ptrdiff_t>(before), messages.end());
        measuring = find(after, kTypeStatus, static_cast<int>(tState::kMeasuring));
        measurement = find(after, kTypeMeasurements);
        lastStatus = -1;
        for (std::size_t i = 0; i < after.size(); ++i)
            if (U32(after[i], 8) == kTypeStatus)
            {
                lastStatus = I32(after[i], 16);
                if (lastStatus == static_cast<int>(tState::kReady))
                    lastReady = static_cast<int>(i);
            }
        return measuring >= 0 && measurement >= 0 && lastStatus == static_cast<int>(tState::kReady);
    }, kPatience);
    ASSERT_TRUE(seen) << sequence();
    EXPECT_LT(measuring, measurement) << sequence();
    EXPECT_LT(measurement, lastReady) << sequence();
    // Exactly the one measurement, with the frequencies the page stored.
    const Bytes& rMessage = after[static_cast<std::size_t>(measurement)];
    const CMeasurement& rStored = *pOperation->getDataset()->getMeasurements()->at(0);
    const QVector<CProbeResult*>& rResults = rStored.probeResults();
    ASSERT_EQ(U32(rMessage, 28), static_cast<uint32_t>(rResults.size()));
    ASSERT_EQ(rMessage.size(), 36u + 20u * rResults.size());
    for (int i = 0; i < rResults.size(); ++i)
    {
        const std::size_t at = 36 + 20 * static_cast<std::size_t>(i);
        EXPECT_EQ(U32(rMessage, at), static_cast<uint32_t>(rResults[i]->getProbeNumber())) << i;
        EXPECT_DOUBLE_EQ(F64(rMessage, at + 4), rResults[i]->getFrequency()) << i;
    }
    EXPECT_EQ(U64(rMessage, 20), rStored.getTimestamp());
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const Bytes& rMessage) { return U32(rMessage, 8) == kTypeMeasurements; }),
              1);

    // A client that comes later: the greeting, then the answer to its Ping,
    // nothing of what went before.
    pReader.reset();
    client.Close();
    RawClient later;
    ConnectAndGreet(later, m_socket);
    ExpectPingAnswered(later);

    pApplication->onAboutToQuit();
    CapturedOutput output(ZNRTest::testRoot().toStdString() + "/relay-output.txt");
    pApplication->shutdown();
    ZNRTest::expectCallbackClearedBeforeTerminate(output.Text());
}

// Acquisitions of the simulated teslameter's own length, so that a slow
// client falls behind without filling its socket (the library would drop it).
class RelayDriftWindowTest : public RelayWindowTest
{
protected:
    RelayDriftWindowTest() { m_timeScale = 1; }
};

// A continuous drift run, started as its page starts it, feeds a client that
// pauses after every message; the program quits in the middle of the run.
TEST_F(RelayDriftWindowTest, QuittingDuringADriftRunLeavesNoCallAfterTerminate)
{
    RawClient client;
    ConnectAndGreet(client, m_socket);
    CReader reader(client);
    ASSERT_TRUE(connectTeslameter());

    CApplication* pApplication = CApplication::instance();
    CMainViewModel& rMain = *pApplication->mainViewModel();
    rMain.openOperationPage<CDriftOperation, CDriftOperationViewModel>(CMainViewModel::kDriftPage);
    auto* pPage = qobject_cast<CDriftOperationViewModel*>(rMain.getActivePageViewModel());
    ASSERT_NE(pPage, nullptr);
    CDriftOperation& rOperation = *pPage->getOperation();
    const CInstrumentProperties& rProperties = *pApplication->supervisor()->getInstrument()->getInstrumentProperties();
    rOperation.getRangeParameters()->setFmin(rProperties.getFreqMin());
    rOperation.getRangeParameters()->setFmax(rProperties.getFreqMax());
    rOperation.getRangeParameters()->setAveraging(1);
    CDurationParameters& rDuration = *rOperation.getDurationParameters();
    rDuration.setStepByStepMode(false);
    rDuration.setMinimalPeriod(0);
    rDuration.setStopCondition(false);
    pPage->start();
    ASSERT_TRUE(waitFor(
        [&] { return rOperation.getMeasNumber() >= 5 && find(reader.messages(), kTypeMeasurements) >= 0; }, 60000));
    ASSERT_TRUE(rOperation.getSessionInProgress());
    // The client falls behind: measurements wait in its socket.
    reader.setPause(250);
    ASSERT_TRUE(waitFor([&] {
        const std::vector<Bytes> read = reader.messages();
        const auto measurements = std::count_if(read.begin(), read.end(), [](const Bytes& rMessage) {
            return rMessage.size() >= 16 && U32(rMessage, 8) == kTypeMeasurements;
        });
        return measurements + 3 <= rOperation.getMeasNumber();
    }, 60000));

    // A loaded machine: every pool thread busy, so the next records wait in
    // the pool's queue while the program quits; the pool frees up a second
    // into the quit, while the library is still running. Qt's scene graph
    // converts images on the same pool, and a frame drawn while it is held
    // would stop the GUI thread until it frees up: the window stops drawing
    // first, and the pool is freed after a few seconds in any case.
    for (QWindow* pWindow : QGuiApplication::topLevelWindows())
        pWindow->hide();
    QCoreApplication::processEvents();
    QThreadPool& rPool = *QThreadPool::globalInstance();
    QSemaphore running;
    QSemaphore gate;
    QSemaphore quitting;
    const int threads = rPool.maxThreadCount();
    for (int i = 0; i < threads; ++i)
        rPool.start([&] {
            running.release();
            gate.acquire();
        });
    std::thread release([&gate, &quitting, threads] {
        if (quitting.tryAcquire(1, 5000))
            std::this_thread::sleep_for(std::chrono::seconds(1));
        gate.release(threads);
    });
    // However the case ends, the pool is freed.
    const auto freePool = qScopeGuard([&] {
        quitting.release();
        release.join();
    });
    ASSERT_TRUE(running.tryAcquire(threads, 10000));
    int queued = 0;
    QObject context;
    QObject::connect(pApplication->supervisor()->getInstrument(), &CInstrument::newMeasurement, &context,
                     [&queued](float, const CInstrumentCatalog::sMeasurementResults&) { ++queued; });
    ASSERT_TRUE(waitFor([&] { return queued >= 2; }, 30000));
    quitting.release();

    // Quit as main quits, the run still going and records still on their way.
    pApplication->onAboutToQuit();
    CapturedOutput output(ZNRTest::testRoot().toStdString() + "/relay-output.txt");
    pApplication->shutdown();
    const std::string text = output.Text();
    ZNRTest::expectCallbackClearedBeforeTerminate(text);
    const std::size_t terminating = text.find("ZNR IPC DLL Terminate...\n");
    ASSERT_NE(terminating, std::string::npos);
    // The queued records reached the library before it stopped, none after.
    EXPECT_NE(text.rfind("ZNR IPC DLL NewMeasurements", terminating), std::string::npos) << text;
    EXPECT_EQ(text.find("ZNR IPC DLL New", terminating), std::string::npos) << text.substr(terminating);
}
