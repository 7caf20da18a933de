// A signal to quit (a kill, Ctrl+C, the end of the session) sent to a program
// process of its own (QuitSignalProgram.cpp). During a drift run, with the
// relay library loaded, the program ends normally with its whole teardown,
// asking nothing, and the run's recovery copy stays; after a run that ended
// by its count the copy goes, as at the window's close. One that ends a box
// of the start-up ends the program too.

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

// The program process, running the case of it named.
class CQuitSignalProgram
{
public:
    CQuitSignalProgram(const QString& rFolderName, const char* pCase) : m_folder(ZNRTest::testRoot() + rFolderName)
    {
        EXPECT_TRUE(QDir().mkpath(m_folder));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZNR_QUIT_SIGNAL_DIR"), m_folder);
        process.setProcessEnvironment(environment);
        // The relay library writes what it does to the process's output.
        process.setStandardOutputFile(file("output.txt"));
        process.setStandardErrorFile(file("errors.txt"));
        process.start(QStringLiteral(ZNR_QUIT_SIGNAL_PROGRAM),
                      {QStringLiteral("--gtest_filter=") + QLatin1String(pCase)});
    }

    QString file(const char* pName) const { return m_folder + QLatin1Char('/') + QLatin1String(pName); }
    std::string errors() const { return contents(file("errors.txt")).right(4000).toStdString(); }

    // The lines of the file of paths; empty when it did not come.
    QList<QByteArray> waitReady()
    {
        if (!process.waitForStarted())
            return {};
        const QString ready = file("ready");
        QDeadlineTimer deadline(120000);
        while (!QFileInfo::exists(ready) && process.state() == QProcess::Running && !deadline.hasExpired())
            process.waitForFinished(100);
        return QFileInfo::exists(ready) ? contents(ready).split('\n') : QList<QByteArray>();
    }

    bool signal(int number) const { return ::kill(static_cast<pid_t>(process.processId()), number) == 0; }

    // Ended by itself with status 0 within the time.
    void expectNormalEnd(int milliseconds)
    {
        ASSERT_TRUE(process.waitForFinished(milliseconds)) << errors();
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << errors();
        EXPECT_EQ(process.exitCode(), 0) << errors();
    }

    QString log() const { return QString::fromUtf8(contents(file("ZNRTool.log"))); }

    QProcess process;

private:
    QString m_folder;
};

class QuitSignalTest : public ::testing::TestWithParam<sQuitSignal>
{
};

TEST_P(QuitSignalTest, ADriftRunEndsWithTheWholeTeardownAndKeepsItsRecoveryCopy)
{
    const sQuitSignal& rSignal = GetParam();
    CQuitSignalProgram program(QStringLiteral("/quit-") + QLatin1String(rSignal.name),
                               "QuitSignalProgram.RunsADriftRunUntilASignalEndsIt");
    const QList<QByteArray> paths = program.waitReady();
    ASSERT_GE(paths.size(), 2) << program.errors();
    const QString socket = QFile::decodeName(paths[0]);
    const QString recovery = QFile::decodeName(paths[1]);
    ASSERT_TRUE(QFileInfo::exists(socket)) << socket.toStdString();
    ASSERT_TRUE(QFileInfo::exists(recovery)) << recovery.toStdString();

    ASSERT_TRUE(program.signal(rSignal.number));
    ASSERT_NO_FATAL_FAILURE(program.expectNormalEnd(60000));

    // The bridge's termination: the relay library stopped and its socket went.
    ZNRTest::expectCallbackClearedBeforeTerminate(contents(program.file("output.txt")).toStdString());
    EXPECT_FALSE(QFileInfo::exists(socket));
    // The run was stopped before the log closed.
    const QString log = program.log();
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

// The run ended by itself, so nothing of it is to be saved: the copy goes as
// when the window closes.
TEST(QuitSignalAfterARunTest, ARunEndedByItsCountLeavesNoRecoveryCopy)
{
    CQuitSignalProgram program(QStringLiteral("/quit-after-run"),
                               "QuitSignalProgram.EndsADriftRunByItsCountThenWaitsForASignal");
    const QList<QByteArray> paths = program.waitReady();
    ASSERT_GE(paths.size(), 2) << program.errors();
    const QString recovery = QFile::decodeName(paths[1]);
    ASSERT_TRUE(QFileInfo::exists(recovery)) << recovery.toStdString();

    ASSERT_TRUE(program.signal(SIGTERM));
    ASSERT_NO_FATAL_FAILURE(program.expectNormalEnd(60000));
    EXPECT_GE(program.log().indexOf(QStringLiteral("SIGTERM received: the application quits.")), 0)
        << program.log().right(2000).toStdString();
    EXPECT_FALSE(QFileInfo::exists(recovery)) << recovery.toStdString();
}

// A box of the start-up runs an event loop of its own before the program's:
// the signal ends that loop, and the program must not run on after it.
TEST(QuitSignalAtStartUpTest, ASignalWhileTheLibraryBoxIsUpEndsTheProgram)
{
    CQuitSignalProgram program(QStringLiteral("/quit-start-up"),
                               "QuitSignalStartUpProgram.WaitsInTheLibraryBoxForASignal");
    const QList<QByteArray> lines = program.waitReady();
    ASSERT_GE(lines.size(), 1) << program.errors();
    EXPECT_TRUE(lines[0].contains("could not be loaded")) << lines[0].toStdString();

    ASSERT_TRUE(program.signal(SIGTERM));
    // No teardown of a loaded library to wait for.
    ASSERT_NO_FATAL_FAILURE(program.expectNormalEnd(10000));
    EXPECT_GE(program.log().indexOf(QStringLiteral("SIGTERM received: the application quits.")), 0)
        << program.log().right(2000).toStdString();
}
} // namespace
