// The program's message handler as the program runs it: each message is
// written to the log file on the logging thread and handed over to the GUI
// thread, which adds it to the in-window list and the status line. A batch
// is timed from the first message to the last entry listed, with one and
// with eight logging threads. The second figure is the heap one in-window
// entry costs. Qt's previous handler is replaced by a sink, so that the
// console does not count.
#include "gui/app/Application.h"
#include "gui/app/Logger.h"
#include "gui/viewmodel/MainViewModel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <malloc.h>

#include <thread>
#include <vector>

namespace
{
constexpr int kBatch = 20000;

void sink(QtMsgType, const QMessageLogContext&, const QString&) {}

int listed()
{
    return CApplication::instance()->mainViewModel()->getLogMessageList()->rowCount();
}

// Runs the GUI thread's event loop until the list holds that many entries.
void waitUntilListed(int target)
{
    QEventLoop loop;
    const CLogMessageList* pList = CApplication::instance()->mainViewModel()->getLogMessageList();
    const QMetaObject::Connection connection =
        QObject::connect(pList, &QAbstractItemModel::rowsInserted, &loop, [&loop, target] {
            if (listed() >= target)
                loop.quit();
        });
    if (listed() < target)
        loop.exec();
    QObject::disconnect(connection);
}

void BM_HandlerFileAndHandOver(benchmark::State& rState)
{
    const int threads = static_cast<int>(rState.range(0));
    const int perThread = kBatch / threads;
    QLoggingCategory category("ZNRGUI.Bench.Measurement");
    for (auto _ : rState)
    {
        const int target = listed() + perThread * threads;
        QElapsedTimer timer;
        timer.start();
        std::vector<std::thread> loggers;
        for (int t = 0; t < threads; ++t)
        {
            loggers.emplace_back([&category, perThread, t] {
                for (int i = 0; i < perThread; ++i)
                    qCInfo(category).noquote() << QStringLiteral("Probe %1 measured 63.8612345 MHz, run %2").arg(t).arg(i);
            });
        }
        waitUntilListed(target);
        for (auto& rLogger : loggers)
            rLogger.join();
        rState.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    rState.counters["messages/s"] =
        benchmark::Counter(static_cast<double>(kBatch) * rState.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HandlerFileAndHandOver)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_InWindowEntryHeap(benchmark::State& rState)
{
    QLoggingCategory category("ZNRGUI.Bench.Memory");
    double bytesPerEntry = 0;
    for (auto _ : rState)
    {
        QCoreApplication::processEvents();
        const int target = listed() + kBatch;
        const std::size_t before = mallinfo2().uordblks;
        std::thread logger([&category] {
            for (int i = 0; i < kBatch; ++i)
                qCInfo(category).noquote() << QStringLiteral("Probe 3 measured 63.8612345 MHz, run %1").arg(i);
        });
        waitUntilListed(target);
        logger.join();
        QCoreApplication::processEvents();
        const std::size_t after = mallinfo2().uordblks;
        bytesPerEntry = static_cast<double>(after - before) / kBatch;
    }
    rState.counters["bytes/entry"] = bytesPerEntry;
}
BENCHMARK(BM_InWindowEntryHeap)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // A private home: the program's settings and log go there.
    QTemporaryDir root;
    const auto setFolder = [&root](const char* pVariable, const char* pFolder) {
        const QString path = root.filePath(QString::fromLatin1(pFolder));
        QDir().mkpath(path);
        qputenv(pVariable, QFile::encodeName(path));
    };
    setFolder("HOME", "home");
    setFolder("XDG_CONFIG_HOME", "home/.config");
    setFolder("XDG_DATA_HOME", "home/.local/share");
    setFolder("XDG_CACHE_HOME", "home/.cache");
    qputenv("ZNR_VISA_RESOURCES", QFile::encodeName(root.filePath(QStringLiteral("no-instruments"))));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, root.filePath(QStringLiteral("system")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root.filePath(QStringLiteral("user")));
    // The start-up version check stays off: no request leaves the machine.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kestrova/ZNRTool"),
              QStringLiteral("ZNRToolUserSettings"))
        .setValue(QStringLiteral("Version/CheckForNewVersion"), false);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    qInstallMessageHandler(&sink);
    CApplication* pApplication = CApplication::instance();
    pApplication->start();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const qint64 logBytes = QFileInfo(pApplication->logger()->filePath()).size();
    pApplication->onAboutToQuit();
    pApplication->shutdown();
    qInstallMessageHandler(nullptr);
    return logBytes > 0 ? 0 : 1;
}
