// The program's own window over long runs, under xvfb-run:
// - a continuous drift run of 64 probes on the Time tab, the simulated
//   teslameter measuring as fast as it can, so the program takes measurements
//   as fast as it is able to; after 1,000, 5,000, 10,000 and 20,000 of them the
//   GUI thread's busy time per measurement over the stretch and the worst
//   answer to a ping sent every 100 ms (see CPinger); then
//   Stop is pressed (its click queued behind whatever waits) and timed until
//   the run has ended and the instrument is ready again;
// - a 1-hour and a 24-hour record of 64 probes loaded on the advanced page,
//   then the 3D tab opened: the time until its first frame with the scatter
//   built, and the worst ping meanwhile.
// Each part runs in a child process of its own (the application object is
// one per process), in a private home with first-start settings.
//   long_run_window [run | 3d [hours...]]        (default: both; 1 and 24 h)

#include "gui/app/Application.h"
#include "gui/app/Constants.h"
#include "gui/app/ModalDialogs.h"
#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Operations/ChronologicalOperation.h"
#include "gui/model/Operations/OperationsManager.h"
#include "gui/model/Parameters/DurationParameters.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/RecordFiles/ResultsFile.h"
#include "gui/model/RecordFiles/ResultsSerializer.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"
#include "simulator/Simulator.h"
#include "tests/support/EventLoopSupport.h"
#include "tests/support/QuickWindowSupport.h"
#include "tests/support/RunSupport.h"
#include "tests/support/SimulatorSupport.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int kProbes = 64;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The calling thread's CPU time, in milliseconds.
double threadCpuMs()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return time.tv_sec * 1e3 + time.tv_nsec / 1e6;
}

// Every 100 ms, from a thread of its own, asks the GUI thread for an answer,
// as a window manager's ping (_NET_WM_PING) does, and keeps the worst wait: a
// question still unanswered counts for the time it has waited. Qt answers a
// real ping while it handles the window's X events; under this Xvfb, with no
// window manager, the window never answered one (not even idle), so the
// question is a call queued to the GUI thread, which waits in the same event
// loop turns and on the same render-thread syncs.
class CPinger
{
public:
    explicit CPinger(QObject* pGuiObject) : m_pGuiObject(pGuiObject)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~CPinger()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // The worst answer since the last call, in milliseconds.
    double takeWorst()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        double worst = m_worst;
        for (const auto& rPending : m_pending)
            worst = std::max(worst, msSince(rPending.second));
        m_worst = 0;
        return worst;
    }

private:
    void run()
    {
        quint32 next = 1;
        while (!m_stop)
        {
            const quint32 id = next++;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_pending[id] = Clock::now();
            }
            QMetaObject::invokeMethod(
                m_pGuiObject,
                [this, id] {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    const auto it = m_pending.find(id);
                    if (it == m_pending.end())
                        return;
                    m_worst = std::max(m_worst, msSince(it->second));
                    m_pending.erase(it);
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    QObject* m_pGuiObject;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::map<quint32, Clock::time_point> m_pending;
    double m_worst = 0;
};

// The simulated teslameter with a 64-probe array, measuring without delay.
std::unique_ptr<KSV::Simulator::CSimulator> startSimulator(const QString& rRoot)
{
    KSV::Simulator::sSimulatorConfig config = ZNRTest::simulatorConfig(rRoot);
    config.teslameter.peripherals = {KSV::Simulator::MakeProbeArrayPeripheral({1}, 8181, 4343, kProbes)};
    config.znr5170 = false;
    auto pSimulator = std::make_unique<KSV::Simulator::CSimulator>(config);
    std::string error;
    if (!pSimulator->Start(&error))
    {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return nullptr;
    }
    return pSimulator;
}

// A private home with first-start settings: no version check, the simulated
// teslameter as the default instrument. Before the application object.
void prepareHome(const QString& rRoot)
{
    const QString home = rRoot + QStringLiteral("/home");
    for (const char* pFolder : {"/home/.config", "/home/.local/share", "/home/.cache", "/runtime"})
        QDir().mkpath(rRoot + QLatin1String(pFolder));
    QFile::setPermissions(rRoot + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(rRoot + QStringLiteral("/runtime")));
}

class CProgram
{
public:
    explicit CProgram(const QString& rRoot) : m_pSimulator(startSimulator(rRoot)) {}
    ~CProgram()
    {
        if (m_started)
        {
            CApplication::instance()->onAboutToQuit();
            CApplication::instance()->shutdown();
        }
        m_pSimulator.reset();
    }

    bool start()
    {
        if (!m_pSimulator)
            return false;
        QSettings user(QSettings::IniFormat, QSettings::UserScope, AppConstants::kUserSettingsOrganization,
                       AppConstants::kUserSettingsApplication);
        user.setValue(QStringLiteral("Version/CheckForNewVersion"), false);
        user.setValue(QStringLiteral("Instrument/DefaultInstrument"),
                      QString::fromStdString(m_pSimulator->Resources().front().name));
        user.sync();
        m_started = true;
        CApplication::instance()->start();
        const QList<QObject*> roots = CApplication::instance()->engine()->rootObjects();
        m_pWindow = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.front());
        if (!m_pWindow || !QTest::qWaitForWindowExposed(m_pWindow))
            return false;
        return ZNRTest::processUntil(
            [this] { return item("statusText") && item("statusText")->property("text") == "Ready"; }, 60000);
    }

    QQuickItem* item(const char* pName) const
    {
        return m_pWindow ? ZNRTest::findItem(m_pWindow->contentItem(), QString::fromLatin1(pName)) : nullptr;
    }
    void click(const char* pName) const
    {
        QQuickItem* pItem = item(pName);
        if (!pItem)
            return;
        const QPointF centre = pItem->mapToScene(QPointF(pItem->width() / 2, pItem->height() / 2));
        QTest::mouseClick(m_pWindow, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    // A click that waits its turn behind everything queued for the GUI
    // thread, as the user's does when the thread is busy.
    void queuedClick(const char* pName) const
    {
        QQuickItem* pItem = item(pName);
        if (!pItem)
            return;
        const QPointF centre = pItem->mapToScene(QPointF(pItem->width() / 2, pItem->height() / 2));
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(m_pWindow, new QMouseEvent(type, centre, m_pWindow->mapToGlobal(centre.toPoint()),
                                                                   Qt::LeftButton,
                                                                   type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                                    : Qt::NoButton,
                                                                   Qt::NoModifier));
    }
    CChronologicalOperation* openPage(const char* pMenuEntry, const char* pPage) const
    {
        click(pMenuEntry);
        if (!ZNRTest::processUntil([&] { return item(pPage) != nullptr; }, 20000))
            return nullptr;
        return qobject_cast<CChronologicalOperation*>(CApplication::instance()->operationsManager()->currentOperation());
    }
    static CInstrument* instrument() { return CApplication::instance()->supervisor()->getInstrument(); }
    QQuickWindow* window() const { return m_pWindow; }

private:
    std::unique_ptr<KSV::Simulator::CSimulator> m_pSimulator;
    QQuickWindow* m_pWindow = nullptr;
    bool m_started = false;
};

void fullRange(CChronologicalOperation& rOperation)
{
    const CInstrumentProperties* pProperties = CProgram::instrument()->getInstrumentProperties();
    CRangeParameters* pRange = rOperation.getRangeParameters();
    pRange->setFmin(pProperties->getFreqMin());
    pRange->setFmax(pProperties->getFreqMax());
    pRange->computeFcentralRelativeRange();
    pRange->setAveraging(1);
}

int runPart(const QString& rRoot)
{
    CProgram program(rRoot);
    if (!program.start())
        return 1;
    CChronologicalOperation* pOperation = program.openPage("menuDriftOperation", "driftPage");
    if (!pOperation)
        return 1;
    fullRange(*pOperation);
    CDurationParameters* pDuration = pOperation->getDurationParameters();
    pDuration->setStopCondition(false);
    ZNRTest::asFastAsTheInstrument(*pDuration);
    program.click("timeTab");
    ZNRTest::processFor(500);
    CModalDialogs::setMessageBoxAnswerer([](const sMessageBox&) { return QMessageBox::Ok; });

    CPinger pinger(program.window());
    if (!ZNRTest::processUntil(
            [&] { return program.item("startButton") && program.item("startButton")->isEnabled(); }, 20000))
        return 1;
    program.click("startButton");
    int counted = 0;
    double cpu = threadCpuMs();
    pinger.takeWorst();
    for (const int checkpoint : {1000, 5000, 10000, 20000})
    {
        if (!ZNRTest::processUntil([&] { return pOperation->getMeasNumber() >= checkpoint; }, 30 * 60 * 1000))
        {
            std::printf("run stalled at %d measurements\n", pOperation->getMeasNumber());
            return 1;
        }
        const int now = pOperation->getMeasNumber();
        const double cpuNow = threadCpuMs();
        std::printf("run %d measurements: %.2f ms per measurement on the GUI thread, ping %.0f ms\n", checkpoint,
                    (cpuNow - cpu) / (now - counted), pinger.takeWorst());
        std::fflush(stdout);
        cpu = cpuNow;
        counted = now;
    }
    const Clock::time_point pressed = Clock::now();
    program.queuedClick("stopButton");
    const bool stopped = ZNRTest::processUntil(
        [&] {
            return !pOperation->getSessionInProgress() && CProgram::instrument()->getStatus() == CInstrument::KReady;
        },
        10 * 60 * 1000);
    std::printf("stop took %.0f ms%s\n", msSince(pressed), stopped ? "" : " (not stopped after 10 min)");
    CModalDialogs::setMessageBoxAnswerer(nullptr);
    return stopped ? 0 : 1;
}

// A drift record of hours at one measurement a second, 64 probes.
bool writeRecord(const QString& rPath, double hours)
{
    CDataset dataset(1);
    dataset.setScenario(QStringLiteral("Drift"));
    const QDateTime start(QDate(2026, 12, 19), QTime(0, 0));
    const quint64 first = 1766102400000ULL;
    dataset.setFirstMeasDateTime(start);
    dataset.setFirstMeasTimeStamp(first);
    dataset.getInstrumentProperties()->setProbesCount(kProbes);
    dataset.getInstrumentProperties()->setGyroRatio(42.577478518);
    const int measurements = static_cast<int>(hours * 3600);
    double walk = 0;
    for (int m = 1; m <= measurements; ++m)
    {
        auto* pMeasurement = new CMeasurement;
        pMeasurement->setIndex(m);
        pMeasurement->setTimestamp(first + 1000ULL * static_cast<quint64>(m - 1));
        pMeasurement->setDateTime(start.addSecs(m - 1));
        walk += ((m * 7919) % 13 - 6) * 1e-8;
        for (int p = 0; p < kProbes; ++p)
        {
            auto* pResult = new CProbeResult;
            pResult->setProbeNumber(p + 1);
            pResult->setFrequency(static_cast<float>(63.87 + p * 1e-4 + walk + ((m + p) % 97) * 1e-7));
            pResult->setStdDev(0.1f);
            pResult->setNbValidAcquisitions(10);
            pMeasurement->getProbeResults()->append(pResult);
        }
        pMeasurement->updateStatistics();
        dataset.getMeasurements()->append(pMeasurement);
    }
    CResultsFile file(rPath);
    CXmlResultsSerializer writer;
    const bool ok = file.open() && writer.serialize(dataset, file, QStringLiteral("ZNRTool")) && file.close();
    dataset.clear();
    return ok;
}

int chart3DPart(const QString& rRoot, double hours)
{
    const QString path = rRoot + QStringLiteral("/record.qdv.xml");
    if (!writeRecord(path, hours))
    {
        std::fprintf(stderr, "the record was not written\n");
        return 1;
    }
    CProgram program(rRoot);
    if (!program.start())
        return 1;
    CChronologicalOperation* pOperation = program.openPage("menuAdvancedOperation", "advancedPage");
    if (!pOperation)
        return 1;
    CModalDialogs::setMessageBoxAnswerer([](const sMessageBox&) { return QMessageBox::Ok; });
    CModalDialogs::setFileAnswerer([&](const sFileDialog&) { return path; });
    program.click("loadButton");
    const int measurements = static_cast<int>(hours * 3600);
    if (!ZNRTest::processUntil(
            [&] { return pOperation->getDataset()->getMeasurements()->size() == measurements; }, 10 * 60000))
        return 1;
    ZNRTest::processFor(1000);

    CPinger pinger(program.window());
    ZNRTest::processFor(300);
    pinger.takeWorst();
    // The first frame that draws the graph holding its items, built over the
    // whole record (not over the slider's first range): what a frame shows
    // is what its sync, with the GUI thread held, found.
    std::atomic<bool> syncedDrawn{false};
    std::atomic<bool> graphDrawn{false};
    Clock::time_point firstDrawn;
    // Looked for once they exist, not along the whole window at every sync,
    // which holds the GUI thread.
    QPointer<QQuickItem> pGraph;
    QPointer<QObject> pFiller;
    const QMetaObject::Connection onSync = QObject::connect(
        program.window(), &QQuickWindow::afterSynchronizing, program.window(),
        [&] {
            if (!pGraph)
            {
                QQuickItem* pChart = program.item("chart3D");
                pGraph = pChart ? ZNRTest::findItem(pChart, QStringLiteral("graph")) : nullptr;
                pFiller = pChart ? pChart->property("filler").value<QObject*>() : nullptr;
            }
            syncedDrawn = pGraph && pGraph->isVisible() && pFiller && !pFiller->property("building").toBool() &&
                          pFiller->property("resultsCount").toInt() == measurements * kProbes;
        },
        Qt::DirectConnection);
    const QMetaObject::Connection onSwap = QObject::connect(
        program.window(), &QQuickWindow::frameSwapped, program.window(),
        [&] {
            if (syncedDrawn && !graphDrawn)
            {
                firstDrawn = Clock::now();
                graphDrawn = true;
            }
        },
        Qt::DirectConnection);
    const Clock::time_point clicked = Clock::now();
    program.click("chart3DTab");
    const bool drawn = ZNRTest::processUntil([&] { return graphDrawn.load(); }, 10 * 60000);
    QObject::disconnect(onSync);
    QObject::disconnect(onSwap);
    const double firstFrame = drawn ? std::chrono::duration<double, std::milli>(firstDrawn - clicked).count() : 0;
    // The pings meanwhile, and over the frames that follow.
    ZNRTest::processFor(1000);
    std::printf("3d %g h: first frame %.0f ms, worst ping %.0f ms%s\n", hours, firstFrame, pinger.takeWorst(),
                drawn ? "" : " (no frame after 10 min)");
    CModalDialogs::setMessageBoxAnswerer(nullptr);
    CModalDialogs::setFileAnswerer(nullptr);
    return drawn ? 0 : 1;
}

int child(int argc, char** argv, const QStringList& rPart)
{
    QTemporaryDir root;
    prepareHome(root.path());
    CApplication::prepareProcess();
    QApplication application(argc, argv);
    AppConstants::setApplicationDirectory(QCoreApplication::applicationDirPath());
    return rPart.value(0) == QLatin1String("run") ? runPart(root.path()) : chart3DPart(root.path(), rPart.value(1).toDouble());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "--part")
    {
        QStringList part;
        for (int i = 2; i < argc; ++i)
            part << QString::fromLocal8Bit(argv[i]);
        int childArgc = 1;
        return child(childArgc, argv, part);
    }
    const std::string which = argc > 1 ? argv[1] : "";
    std::vector<std::vector<std::string>> parts;
    if (which.empty() || which == "run")
        parts.push_back({"run"});
    if (which.empty() || which == "3d")
    {
        if (argc > 2)
        {
            for (int i = 2; i < argc; ++i)
                parts.push_back({"3d", argv[i]});
        }
        else
        {
            parts.push_back({"3d", "1"});
            parts.push_back({"3d", "24"});
        }
    }
    int failures = 0;
    for (const auto& rPart : parts)
    {
        std::vector<char*> arguments{argv[0], const_cast<char*>("--part")};
        for (const std::string& rWord : rPart)
            arguments.push_back(const_cast<char*>(rWord.c_str()));
        arguments.push_back(nullptr);
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0)
        {
            execv("/proc/self/exe", arguments.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
