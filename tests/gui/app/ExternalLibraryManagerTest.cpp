// The bridge against libraries it really loads: the test's own stub (which
// notes every call) and the relay library of this build tree, with an
// independent client on its socket. Each test loads a private copy, so every
// test starts with fresh library state.

#include "gui/app/ExternalLibraryManager.h"

#include "gui/app/ApplicationTestSupport.h"
#include "gui/support/GuiTestEnvironment.h"
#include "ipc-relay/ClientChecks.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <dlfcn.h>
#include <mutex>

using KSV::CInstrumentCatalog;

namespace
{
// Holds copies, because the category pointer in Qt's log context need not outlive the handler
// call, while the tests read these lines later.
struct sLogLine
{
    QtMsgType type;
    QString category;
    QString text;
};

// Guards g_logLines: Qt calls the handler on whichever thread logs, while the test thread reads.
// SetUp may clear the lines without it because the handler is not installed yet.
std::mutex g_logMutex;
std::vector<sLogLine> g_logLines;
// The handler found by SetUp. captureMessage passes each message on to it, and TearDown puts it
// back.
QtMessageHandler g_previousHandler = nullptr;

// The lock ends before the message is passed on: std::mutex is not recursive, so a previous
// handler that led to another log message on this thread would otherwise deadlock.
void captureMessage(QtMsgType type, const QMessageLogContext& rContext, const QString& rText)
{
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_logLines.push_back({type, QString::fromLatin1(rContext.category), rText});
    }
    g_previousHandler(type, rContext, rText);
}

const QString kCategory = QStringLiteral("ZNRGUI.CExternalLibraryManager");

// dlopen hands back the image already in memory when the same file is opened twice, hence one copy
// per test in m_dir. The helpers use this too: they reopen the bridge's library by path and talk
// to that very image.
class ExternalLibraryBridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        g_logLines.clear();
        g_previousHandler = qInstallMessageHandler(&captureMessage);
    }
    // Leaves m_dir, which one test makes the current directory, before the fixture's destruction
    // removes that folder.
    void TearDown() override
    {
        qInstallMessageHandler(g_previousHandler);
        QDir::setCurrent(m_savedDirectory);
    }

    // A copy of a built library in this test's folder.
    QString copyLibrary(const char* pSource, const QString& rName,
                        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                         QFile::ExeOther)
    {
        const QString path = m_dir.filePath(rName);
        EXPECT_TRUE(QFile::copy(QString::fromLocal8Bit(pSource), path)) << pSource;
        // Set explicitly, because QFile::copy takes over the source's mode, which depends on how
        // the build tree was made. The default argument amounts to 0755, writable by the owner
        // alone.
        EXPECT_TRUE(QFile::setPermissions(path, permissions));
        return path;
    }

    static bool isLoaded(const QString& rPath)
    {
        void* pHandle = dlopen(QFile::encodeName(rPath).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (pHandle)
            dlclose(pHandle);
        return pHandle != nullptr;
    }

    // What the stub at that path noted, in order.
    static std::vector<std::string> journal(const QString& rPath)
    {
        std::vector<std::string> entries;
        // RTLD_NOLOAD yields a handle only if the library is already in memory, so asking never
        // loads it. The "not loaded" entry below is therefore evidence that the bridge did not
        // load it either.
        void* pHandle = dlopen(QFile::encodeName(rPath).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!pHandle)
            return {"not loaded"};
        reinterpret_cast<void (*)(std::vector<std::string>*)>(dlsym(pHandle, "StubJournal"))(&entries);
        dlclose(pHandle);
        return entries;
    }

    // F must be the exact pointer type of the exported function, since the cast from dlsym checks
    // nothing. The library has to be loaded by a bridge beforehand.
    template <typename F>
    static F stubControl(const QString& rPath, const char* pName)
    {
        void* pHandle = dlopen(QFile::encodeName(rPath).constData(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(pHandle, nullptr);
        F function = reinterpret_cast<F>(dlsym(pHandle, pName));
        dlclose(pHandle); // still loaded: the bridge never unloads it
        return function;
    }

    // Probe i gets number i + 1 and frequency 63.87 + i / 1000, so results(2) holds 63.87 and
    // 63.871. A count of 0 gives a record with a timestamp and no probes. The number is a single
    // byte, so counts must stay below 256.
    static CInstrumentCatalog::sMeasurementResults results(std::size_t count)
    {
        CInstrumentCatalog::sMeasurementResults measurements;
        measurements.timestamp = 1766000000123ull;
        for (std::size_t i = 0; i < count; ++i)
        {
            CInstrumentCatalog::sProbeMeasurement probe;
            probe.probeNumber = static_cast<std::uint8_t>(i + 1);
            probe.frequency = 63.87 + static_cast<double>(i) / 1000;
            probe.nbValid = 10;
            probe.stdDev = 0.25f;
            measurements.results.push_back(probe);
        }
        return measurements;
    }

    // One record of each kind, the arguments gone when the slot returns.
    static void forwardOneOfEach(CExternalLibraryManager& rBridge)
    {
        CInstrumentCatalog::sInstrumentInformation information;
        information.serialNumber = "SN-1";
        CInstrumentCatalog::sProbeArrayInformation probeArray;
        probeArray.serialNumber = "PA-1";
        rBridge.onNewInstrumentInformation(information, probeArray);
        CInstrumentCatalog::sInstrumentStatus status;
        status.state = CInstrumentCatalog::eInstrumentState::kMeasuring;
        rBridge.onNewInstrumentStatus(status);
        // With the complete stub the three calls are noted as "NewInstrumentInformation SN-1
        // PA-1", "NewInstrumentStatus 3" and "NewMeasurements 30 3", the last 3 being the number
        // of probes.
        rBridge.onNewMeasurements(30.0f, results(3));
    }

    // Matches type and category exactly and keeps the order of arrival. It returns copies, so the
    // caller can compare them without holding the lock.
    static std::vector<QString> lines(QtMsgType type, const QString& rCategory)
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        std::vector<QString> found;
        for (const sLogLine& line : g_logLines)
            if (line.type == type && line.category == rCategory)
                found.push_back(line.text);
        return found;
    }

    QTemporaryDir m_dir;
    // Read when the fixture is constructed, before a test can change the directory.
    const QString m_savedDirectory = QDir::currentPath();
    ZNRTest::CMessageBoxRecorder m_boxes;
};

} // namespace

// Every way a library is refused, or not used, leaves the program running
// with nothing forwarded and no Terminate at exit.
TEST_F(ExternalLibraryBridge, RefusedOrUnusableLibrariesForwardNothing)
{
    // These two fragments also select the branch of the checks below: a case whose refusal equals
    // notLoaded expects a reason in the log, the other a fixed sentence.
    const QString notLoaded = QStringLiteral("could not be loaded");
    const QString unfit = QStringLiteral("does not meet the requirements");
    struct sCase
    {
        const char* pWhat;
        QString path;
        QString refusal;     // "could not be loaded", "does not meet the requirements" or none
        QString reason;      // after "could not be loaded: "
        QString libraryFile; // the file that must stay unloaded, or the stub to ask
        // Compared only when libraryFile is set.
        std::vector<std::string> journal;
    };
    // Lies in the folder that becomes the current directory, under the very name the two relative
    // cases ask for. No case may load it, so both can share the one copy.
    const QString planted = copyLibrary(ZNR_STUB_COMPLETE, QStringLiteral("libplanted.so"));
    // Mode 0770 here and 0707 for the next copy: each file has just one of the two forbidden write
    // permissions, so a check that looked at only one of them would fail a case.
    const QString groupWritable = copyLibrary(
        ZNR_STUB_COMPLETE, QStringLiteral("libgroupwritable.so"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup);
    const QString othersWritable = copyLibrary(ZNR_STUB_COMPLETE, QStringLiteral("libotherswritable.so"),
                                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    const QString incomplete = copyLibrary(ZNR_STUB_INCOMPLETE, QStringLiteral("libincomplete.so"));
    const QString uninitialized = copyLibrary(ZNR_STUB_UNINITIALIZED, QStringLiteral("libuninitialized.so"));
    const sCase cases[] = {
        {"empty path", QString(), QString(), QString(), QString(), {}},
        {"missing file", m_dir.filePath(QStringLiteral("absent.so")), notLoaded,
         QStringLiteral("No such file or directory"), QString(), {}},
        {"bare name", QStringLiteral("libplanted.so"), notLoaded,
         QStringLiteral("the path is not absolute"), planted, {"not loaded"}},
        {"relative path", QStringLiteral("./libplanted.so"), notLoaded, QStringLiteral("the path is not absolute"),
         planted, {"not loaded"}},
        {"directory", m_dir.path(), notLoaded, QStringLiteral("it is not a regular file"), QString(), {}},
        {"group-writable file", groupWritable, notLoaded,
         QStringLiteral("the file may be written by its group or by others"), groupWritable, {"not loaded"}},
        {"file writable by others", othersWritable, notLoaded,
         QStringLiteral("the file may be written by its group or by others"), othersWritable, {"not loaded"}},
        // Resolved exports stay; only the callback is cleared at exit.
        {"library without IsTerminated", incomplete, unfit, QString(), incomplete, {"SetStartCallback cleared"}},
        {"library answering IsInitialized false", uninitialized, QString(), QString(), uninitialized,
         {"Initialize", "IsInitialized", "SetStartCallback registered", "SetStartCallback cleared"}},
    };
    // Makes "./libplanted.so" name an existing, loadable file, so that only the rule about
    // absolute paths can refuse it.
    QDir::setCurrent(m_dir.path());
    for (const sCase& c : cases)
    {
        SCOPED_TRACE(c.pWhat);
        // The cases share the recorder and the log, and each expects exactly one box and one
        // critical line or none, so both start empty.
        m_boxes.boxes.clear();
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_logLines.clear();
        }
        {
            CExternalLibraryManager bridge;
            bridge.Initialize(c.path);
            forwardOneOfEach(bridge);
            // Lets queued tasks run before Terminate. A record wrongly forwarded would then
            // already be in the stub's journal when it is compared, and could not be hidden by the
            // shutdown.
            QThreadPool::globalInstance()->waitForDone();
            bridge.Terminate();
        }

        const std::vector<QString> critical = lines(QtCriticalMsg, kCategory);
        // Covers the empty path and the library that answers IsInitialized with false: neither is
        // reported to the user, though nothing is forwarded.
        if (c.refusal.isEmpty())
        {
            EXPECT_TRUE(m_boxes.boxes.empty());
            EXPECT_TRUE(critical.empty());
        }
        else
        {
            // Asserted rather than expected, because front() on an empty vector is undefined. The
            // same goes for the critical lines.
            ASSERT_EQ(m_boxes.boxes.size(), 1u);
            const sMessageBox& box = m_boxes.boxes.front();
            EXPECT_EQ(box.icon, QMessageBox::Critical);
            EXPECT_EQ(box.text, QStringLiteral("Error loading external library"));
            ASSERT_EQ(critical.size(), 1u);
            if (c.refusal == notLoaded)
            {
                EXPECT_EQ(box.informativeText,
                          QStringLiteral("The external library '%1' could not be loaded, features provided by this "
                                         "library will be disabled")
                              .arg(c.path));
                EXPECT_EQ(critical.front(),
                          QStringLiteral("The external library '%1' could not be loaded: %2").arg(c.path, c.reason));
            }
            else
            {
                EXPECT_EQ(box.informativeText,
                          QStringLiteral("The external library '%1' does not meet the requirements").arg(c.path));
                EXPECT_EQ(critical.front(),
                          QStringLiteral("The external library '%1' does not meet the requirements.").arg(c.path));
            }
        }
        // Stricter than the check above: with no path set, no message of whatever type or category
        // may appear.
        if (c.path.isEmpty())
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            EXPECT_TRUE(g_logLines.empty());
        }
        if (!c.libraryFile.isEmpty())
        {
            EXPECT_EQ(journal(c.libraryFile), c.journal);
        }
    }
}

TEST_F(ExternalLibraryBridge, ForwardsCopiesAndLetsItsTasksEndBeforeTerminate)
{
    const QString path = copyLibrary(ZNR_STUB_COMPLETE, QStringLiteral("libstub.so"));
    CExternalLibraryManager bridge;
    bridge.Initialize(path);
    // Read without waiting: the three calls must have happened by the time Initialize returns, and
    // the callback is registered only after IsInitialized has answered.
    EXPECT_EQ(journal(path),
              (std::vector<std::string>{"Initialize", "IsInitialized", "SetStartCallback registered"}));
    EXPECT_EQ(lines(QtDebugMsg, QStringLiteral("default")),
              (std::vector<QString>{QStringLiteral(" Loading external library: %1").arg(path),
                                    QStringLiteral("CExternalLibraryManager::Initialize exit")}));
    EXPECT_EQ(lines(QtInfoMsg, kCategory),
              std::vector<QString>{QStringLiteral("Library %1 has been loaded successfully, initializing...").arg(path)});
    EXPECT_TRUE(m_boxes.boxes.empty());

    // Slow calls, so that many tasks are still queued or running at exit.
    stubControl<void (*)(int)>(path, "StubSetCallDuration")(20);
    forwardOneOfEach(bridge);
    // More tasks than the pool can run at once: with 4 threads, 22 measurements. The added 10
    // ensures that measurement 7, looked for below, exists on small pools too.
    const int measurements = 3 * QThreadPool::globalInstance()->maxThreadCount() + 10;
    // The probe count cycles through 0 to 4, so empty records are forwarded as well. Measurement 7
    // carries 7 % 5 = 2 probes and is noted as "NewMeasurements 7 2".
    for (int i = 0; i < measurements; ++i)
        bridge.onNewMeasurements(static_cast<float>(i), results(static_cast<std::size_t>(i % 5)));
    // Deliberately no wait for the pool first: Terminate itself has to let the queued tasks
    // finish.
    bridge.Terminate();

    const std::vector<std::string> entries = journal(path);
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries.back(), "Terminate");
    int measurementCalls = 0;
    for (const std::string& entry : entries)
    {
        // rfind with position 0 can match only at the start, so it is a prefix test.
        EXPECT_EQ(entry.rfind("after Terminate", 0), std::string::npos) << entry;
        measurementCalls += entry.rfind("NewMeasurements ", 0) == 0;
    }
    // One more than the loop sent, for the measurement of forwardOneOfEach.
    EXPECT_EQ(measurementCalls, measurements + 1);
    const auto has = [&entries](const std::string& entry) {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    };
    EXPECT_TRUE(has("NewInstrumentInformation SN-1 PA-1"));
    EXPECT_TRUE(has("NewInstrumentStatus 3"));
    EXPECT_TRUE(has("NewMeasurements 30 3"));
    EXPECT_TRUE(has("NewMeasurements 7 2"));
    // Presence is enough: the last entry is Terminate, so the clearing came before it.
    const auto cleared = std::find(entries.begin(), entries.end(), "SetStartCallback cleared");
    EXPECT_NE(cleared, entries.end());
    // In the order of the slots, however many pool threads there are: the
    // client never sees a status overtaken by an older one.
    std::vector<std::string> forwarded;
    for (const std::string& entry : entries)
        if (entry.rfind("New", 0) == 0)
            forwarded.push_back(entry);
    std::vector<std::string> sent{"NewInstrumentInformation SN-1 PA-1", "NewInstrumentStatus 3", "NewMeasurements 30 3"};
    for (int i = 0; i < measurements; ++i)
        sent.push_back("NewMeasurements " + std::to_string(i) + " " + std::to_string(i % 5));
    EXPECT_EQ(forwarded, sent);

    // Terminated: the slots still queue tasks, which call nothing.
    forwardOneOfEach(bridge);
    // Without this wait the journal could be compared before the late tasks had run, and a call
    // made by them would go unnoticed.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(journal(path), entries);
}

TEST_F(ExternalLibraryBridge, StartCommandReachesTheGuiThreadUntilTheCallbackIsCleared)
{
    const QString path = copyLibrary(ZNR_STUB_COMPLETE, QStringLiteral("libstub.so"));
    CExternalLibraryManager bridge;
    bridge.Initialize(path);
    QThread* pReceivingThread = nullptr;
    int starts = 0;
    // Lives on the GUI thread, so a signal emitted on another thread is queued to it. Declared
    // after the variables its lambda captures by reference, it is destroyed before them.
    QObject receiver;
    QObject::connect(&bridge, &CExternalLibraryManager::startRequested, &receiver, [&] {
        pReceivingThread = QThread::currentThread();
        ++starts;
    });
    QSignalSpy spy(&bridge, &CExternalLibraryManager::startRequested);

    // Fetched once and used again after Terminate, which works because the library stays loaded.
    const auto pressStart = stubControl<void (*)()>(path, "StubPressStart");
    pressStart();
    EXPECT_EQ(starts, 0); // queued to the GUI thread, not called on the library's
    EXPECT_EQ(spy.count(), 1); // emitted on the library's thread, which has ended
    // Runs the event loop, which delivers the queued call, and returns as soon as it has arrived
    // or after ten seconds.
    EXPECT_TRUE(QTest::qWaitFor([&starts] { return starts == 1; }, 10000));
    EXPECT_EQ(pReceivingThread, QCoreApplication::instance()->thread());

    bridge.Terminate();
    pressStart();
    // Would deliver a start that had been queued in spite of the cleared callback, so the counts
    // below can reveal it.
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(starts, 1);
}

// The relay library of this build tree and a client that knows only the
// message layout: Hello, the three records, a start, and the order at exit.
TEST_F(ExternalLibraryBridge, RelayLibraryServesItsClientUntilTerminate)
{
    using namespace RelayTest;
    const QString path = copyLibrary(ZNR_IPC_DLL_PATH, QStringLiteral("libZNR_IPC_DLL.so"));
    const std::string socket = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString() + "/KestrovaExternalLibraryDemo";
    CExternalLibraryManager bridge;
    bridge.Initialize(path);
    RawClient client;
    // The greeting is finished before a record is sent, so the next message the client reads is
    // the information record.
    ConnectAndGreet(client, socket);

    CInstrumentCatalog::sInstrumentInformation information;
    information.instrumentType = CInstrumentCatalog::eInstrumentType::kRQ6713;
    information.serialNumber = "1234567";
    CInstrumentCatalog::sProbeArrayInformation probeArray;
    probeArray.type = CInstrumentCatalog::eProbeArrayType::kZNR8081;
    probeArray.serialNumber = "4242";
    probeArray.probes.resize(8);
    bridge.onNewInstrumentInformation(information, probeArray);
    Bytes message;
    ASSERT_EQ(client.Read(message), Got::Message);
    // A 16-byte header, with the type at byte 8, and a 724-byte body. The probe count is the last
    // field, at 720 in the body, and the instrument's serial number starts at 4, hence byte 20.
    ASSERT_EQ(message.size(), 16u + 724u);
    EXPECT_EQ(U32(message, 8), kTypeInformation);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&message[20])), "1234567");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&message[16 + 392])), "4242");
    EXPECT_EQ(I32(message, 16 + 720), 8);

    CInstrumentCatalog::sInstrumentStatus status;
    status.state = CInstrumentCatalog::eInstrumentState::kReady;
    bridge.onNewInstrumentStatus(status);
    ASSERT_EQ(client.Read(message), Got::Message);
    ASSERT_EQ(message.size(), 24u);
    EXPECT_EQ(U32(message, 8), kTypeStatus);
    EXPECT_EQ(I32(message, 16), static_cast<int>(CInstrumentCatalog::eInstrumentState::kReady));

    bridge.onNewMeasurements(12.5f, results(2));
    ASSERT_EQ(client.Read(message), Got::Message);
    // The probes start at byte 36 and take 20 bytes each, so two make 76 bytes. Each frequency
    // lies 4 bytes into its probe, at 40 and 60.
    ASSERT_EQ(message.size(), 36u + 2 * 20u);
    EXPECT_EQ(U32(message, 8), kTypeMeasurements);
    EXPECT_EQ(F32(message, 16), 12.5f);
    EXPECT_EQ(U32(message, 28), 2u);
    EXPECT_EQ(F64(message, 36 + 4), 63.87);
    // Exact comparison is sound: results() computes the same double expression, and the message
    // carries it as a double.
    EXPECT_EQ(F64(message, 56 + 4), 63.87 + 1.0 / 1000);

    // Created before the client sends its start, so the signal cannot be missed.
    QSignalSpy spy(&bridge, &CExternalLibraryManager::startRequested);
    ASSERT_TRUE(client.Send(Frame(kTypeStart)));
    EXPECT_TRUE(QTest::qWaitFor([&spy] { return spy.count() == 1; }, 10000));

    CapturedOutput output(m_dir.filePath(QStringLiteral("out.txt")).toStdString());
    bridge.Terminate();
    ZNRTest::expectCallbackClearedBeforeTerminate(output.Text());
    // End of stream straight away: the connection is closed and no further message was waiting in
    // it.
    EXPECT_EQ(client.Read(message), Got::Eof);
}

// Quitting while records still stream to a client that reads nothing: every
// call the bridge queued reaches the library before its Terminate, none after.
TEST_F(ExternalLibraryBridge, QuittingWhileTheClientReadsNothingEndsCleanly)
{
    using namespace RelayTest;
    const QString path = copyLibrary(ZNR_IPC_DLL_PATH, QStringLiteral("libZNR_IPC_DLL.so"));
    const std::string socket = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString() + "/KestrovaExternalLibraryDemo";
    CExternalLibraryManager bridge;
    bridge.Initialize(path);
    RawClient client;
    ConnectAndGreet(client, socket);

    // Capturing starts before the first record, because the line of every single call is counted
    // below.
    CapturedOutput output(m_dir.filePath(QStringLiteral("out.txt")).toStdString());
    // By the layout checked in the previous test, 64 probes make 36 + 64 * 20 = 1316 bytes, so 400
    // messages come to 526400 bytes.
    const int measurements = 400; // full-size messages, far more than the socket holds
    for (int i = 0; i < measurements; ++i)
        bridge.onNewMeasurements(static_cast<float>(i), results(64));
    bridge.Terminate();
    const std::string text = output.Text();

    const std::size_t terminating = text.find("ZNR IPC DLL Terminate...\n");
    // Has to stop the test on failure, since substr would throw for npos.
    ASSERT_NE(terminating, std::string::npos) << text;
    // The output is split at the Terminate line: all 400 calls must stand before it and none
    // after.
    EXPECT_EQ(Count(text.substr(0, terminating), "ZNR IPC DLL NewMeasurements\n"), std::size_t(measurements));
    EXPECT_EQ(Count(text.substr(terminating), "ZNR IPC DLL NewMeasurements\n"), 0u);
    ZNRTest::expectCallbackClearedBeforeTerminate(text);
}
