// A signal to quit (a kill, Ctrl+C, the end of the session) during a drift
// run, with the relay library loaded, in a program process of its own
// (QuitSignalProgram.cpp): the program ends normally with its whole teardown,
// asking nothing, and the run's recovery copy stays.

#include "gui/app/ApplicationTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QXmlStreamReader>

#include <csignal>
#include <ostream>

#include <signal.h>

namespace
{
struct sQuitSignal
{
    int number;
    const char* name;
};
// The case's name in ctest's list, not its bytes.
void PrintTo(const sQuitSignal& rSignal, std::ostream* pStream)
{
    *pStream << rSignal.name;
}

QByteArray contents(const QString& rPath)
{
    QFile file(rPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class QuitSignalTest : public ::testing::TestWithParam<sQuitSignal>
{
};

TEST_P(QuitSignalTest, ADriftRunEndsWithTheWholeTeardownAndKeepsItsRecoveryCopy)
{
    const sQuitSignal& rSignal = GetParam();
    const QString folder = ZNRTest::testRoot() + QStringLiteral("/quit-") + QLatin1String(rSignal.name);
    ASSERT_TRUE(QDir().mkpath(folder));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZNR_QUIT_SIGNAL_DIR"), folder);
    program.setProcessEnvironment(environment);
    // The relay library writes what it does to the process's output.
    program.setStandardOutputFile(folder + QStringLiteral("/output.txt"));
    program.setStandardErrorFile(folder + QStringLiteral("/errors.txt"));
    program.start(QStringLiteral(ZNR_QUIT_SIGNAL_PROGRAM), QStringList());
    ASSERT_TRUE(program.waitForStarted());
    const QString ready = folder + QStringLiteral("/ready");
    QDeadlineTimer deadline(120000);
    while (!QFileInfo::exists(ready) && program.state() == QProcess::Running && !deadline.hasExpired())
        program.waitForFinished(100);
    ASSERT_TRUE(QFileInfo::exists(ready)) << contents(folder + QStringLiteral("/errors.txt")).right(4000).toStdString();
    const QList<QByteArray> paths = contents(ready).split('\n');
    ASSERT_GE(paths.size(), 2);
    const QString socket = QFile::decodeName(paths[0]);
    const QString recovery = QFile::decodeName(paths[1]);
    ASSERT_TRUE(QFileInfo::exists(socket)) << socket.toStdString();
    ASSERT_TRUE(QFileInfo::exists(recovery)) << recovery.toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), rSignal.number), 0);
    ASSERT_TRUE(program.waitForFinished(60000));
    const std::string errors = contents(folder + QStringLiteral("/errors.txt")).right(4000).toStdString();
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(program.exitCode(), 0) << errors;

    // The bridge's termination: the relay library stopped and its socket went.
    ZNRTest::expectCallbackClearedBeforeTerminate(contents(folder + QStringLiteral("/output.txt")).toStdString());
    EXPECT_FALSE(QFileInfo::exists(socket));
    // The run was stopped before the log closed.
    const QString log = QString::fromUtf8(contents(folder + QStringLiteral("/ZNRTool.log")));
    const int received = log.indexOf(QLatin1String(rSignal.name) + QStringLiteral(" received: the application quits."));
    EXPECT_GE(received, 0) << log.right(2000).toStdString();
    EXPECT_GT(log.indexOf(QStringLiteral("Stop current operation."), received), received) << log.right(2000).toStdString();
    // The recovery copy is still there, a whole record file.
    ASSERT_TRUE(QFileInfo::exists(recovery));
    QFile copy(recovery);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&copy);
    int measurements = 0;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("measurement"))
            ++measurements;
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_GE(measurements, 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalTest,
                         ::testing::Values(sQuitSignal{SIGTERM, "SIGTERM"}, sQuitSignal{SIGINT, "SIGINT"},
                                           sQuitSignal{SIGHUP, "SIGHUP"}),
                         [](const ::testing::TestParamInfo<sQuitSignal>& rInfo) { return rInfo.param.name; });
} // namespace
