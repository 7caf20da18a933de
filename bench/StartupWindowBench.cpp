// Time from process start to the main window's first frame: ZNRTool against
// the simulated instruments, beside a minimal QML window with the same Qt
// imports, in the same run. Each child is timed from its start until the
// scene graph reports its first rendered frame (QSG_RENDER_TIMING), then
// ended. Run on a display: xvfb-run -a build/bench/startup_window [rounds].

#include "simulator/Simulator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// The window must set visible itself, because the engine only creates it; left hidden, it would
// render no frame and its child would run into the 60 s limit. Loading the four imports counts
// towards the baseline time.
const char* const kMinimalWindow = R"(
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtGraphicalEffects 1.15
ApplicationWindow {
    visible: true
    width: 1024
    height: 768
    title: "minimal"
}
)";

// Runs in a child process: main starts this same executable again with --minimal-window. The event
// loop has no exit condition of its own; the parent kills the process once it has seen the first
// frame.
int runMinimalWindow(int argc, char** argv)
{
    QApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(kMinimalWindow);
    return application.exec();
}

// Milliseconds from starting the program to its first frame; negative when
// it ended or stayed silent for 60 s.
double timeToFirstFrame(const QString& rProgram, const QStringList& rArguments, const QProcessEnvironment& rEnv)
{
    // The parent needs no event loop for this object, since the waitFor calls below drive its
    // input and its state changes.
    QProcess process;
    process.setProcessEnvironment(rEnv);
    // Qt's log output normally goes to stderr, while readAll reads the current read channel,
    // stdout by default. Merging the two lets the loop below find the frame report in either.
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    // Started before process.start, so that creating the process and loading its libraries are
    // part of the measured time.
    timer.start();
    process.start(rProgram, rArguments);
    QByteArray output;
    double elapsed = -1;
    // The second condition drains what a child wrote just before it ended, so a late frame report
    // or error text is not lost.
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0)
    {
        if (timer.elapsed() > 60000)
            break;
        // Returns as soon as output arrives, so the 50 ms do not round the result up; they only
        // bound how long a silent child can delay the next check of the time limit.
        process.waitForReadyRead(50);
        output += process.readAll();
        // Searches everything received so far, not just the last piece, because the text can be
        // split across two reads.
        if (output.contains("Frame rendered"))
        {
            // Nanoseconds to milliseconds with the fraction kept: 412300000 ns gives 412.3.
            elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            break;
        }
    }
    // The child is also ended after a success. Waiting for it keeps it from competing with the
    // next child for the processor and the display.
    process.kill();
    process.waitForFinished(10000);
    if (elapsed < 0)
        std::fprintf(stderr, "%s gave no frame:\n%s\n", qPrintable(rProgram), output.right(2000).constData());
    return elapsed;
}

// Takes a copy, so that sorting leaves the caller's list in the order of the rounds.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Seven values give index 3, the middle one; four give index 2, the upper of the two middle
    // ones. Failed runs are stored as -1 and sort to the front, which pulls the median down.
    return values.empty() ? -1 : values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    // Decided before anything else is set up, so that a child in this mode starts no simulator and
    // no further children.
    if (argc > 1 && std::string(argv[1]) == "--minimal-window")
        return runMinimalWindow(argc, argv);
    // atoi yields 0 for text that is no number, so "abc", "0" and "-3" all give one round. At
    // least one round is needed, as the report reads the minimum and maximum of each list.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    QCoreApplication application(argc, argv);
    // A fresh home for every child: first-start settings, no user's files.
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    for (const char* pFolder : {"home/.config", "home/.local/share", "home/.cache", "runtime", "sockets"})
        QDir().mkpath(root.filePath(QString::fromLatin1(pFolder)));
    // A runtime folder is expected to be open to its owner alone (mode 0700); Qt warns about other
    // permissions.
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The start-up version check stays off: no request leaves the machine.
    QDir().mkpath(root.filePath(QStringLiteral("home/.config/Kestrova/ZNRTool")));
    QFile userSettings(root.filePath(QStringLiteral("home/.config/Kestrova/ZNRTool/ZNRToolUserSettings.ini")));
    if (userSettings.open(QIODevice::WriteOnly))
        userSettings.write("[Version]\nCheckForNewVersion=false\n");
    // Closing flushes the buffered text to disk, which has to happen before the first child reads
    // it.
    userSettings.close();

    KSV::Simulator::sSimulatorConfig config;
    // Both paths lie in the temporary folder. The resource table's path is also handed to the
    // children below, which is how they find the simulated instruments.
    config.socketDirectory = root.filePath(QStringLiteral("sockets")).toStdString();
    config.resourceTable = root.filePath(QStringLiteral("visa-resources")).toStdString();
    KSV::Simulator::CSimulator simulator(config);
    std::string error;
    if (!simulator.Start(&error))
    {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }

    // Starts from the caller's environment, so that DISPLAY and the library paths still reach the
    // children; only the entries below are replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("ZNR_VISA_RESOURCES"), QString::fromStdString(config.resourceTable));
    env.insert(QStringLiteral("QSG_RENDER_TIMING"), QStringLiteral("1"));
    // A platform chosen by the caller is kept.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    const QString program = QStringLiteral(ZNR_PROGRAM_PATH);
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> programTimes;
    std::vector<double> minimalTimes;
    for (int round = 0; round < rounds; ++round)
    {
        // Alternating order, so neither profits from the other's warm caches alone.
        const bool programFirst = round % 2 == 0;
        for (int i = 0; i < 2; ++i)
        {
            // Round 0 runs the program and then the minimal window; round 1 has programFirst
            // false, so i = 0 takes the else branch and the minimal window goes first.
            if ((i == 0) == programFirst)
                programTimes.push_back(timeToFirstFrame(program, {}, env));
            else
                minimalTimes.push_back(timeToFirstFrame(self, {QStringLiteral("--minimal-window")}, env));
        }
    }
    simulator.Stop();

    const auto report = [](const char* pName, const std::vector<double>& rTimes) {
        std::printf("%-16s median %8.1f ms   min %8.1f ms   max %8.1f ms   (%zu runs)\n", pName, median(rTimes),
                    *std::min_element(rTimes.begin(), rTimes.end()), *std::max_element(rTimes.begin(), rTimes.end()),
                    rTimes.size());
    };
    report("ZNRTool", programTimes);
    report("minimal window", minimalTimes);
    // Medians of 1200 ms and 800 ms print as 1.50. The ratio is only reported: the exit code
    // depends on whether each run gave a frame, not on the goal.
    const double ratio = median(programTimes) / median(minimalTimes);
    std::printf("ratio of the medians: %.2f (goal: within 1.5)\n", ratio);
    const bool failed = std::any_of(programTimes.begin(), programTimes.end(), [](double t) { return t < 0; }) ||
                        std::any_of(minimalTimes.begin(), minimalTimes.end(), [](double t) { return t < 0; });
    return failed ? 1 : 0;
}
