/*
 * Runs CLogger against real files in a temporary directory and checks the bytes it leaves there.
 * The cases cover the line format, what a new logger does with an existing file, writes from
 * several threads, the cut to a tail once the file grows too large, and paths that are blocked by
 * a folder. Most cases read the log back through their own file handle while the logger still
 * exists, so a line has to be in the file by the time write returns.
 */
#include "gui/app/Logger.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace
{
// Has to match the name CLogger builds, version included: the first test compares filePath() with
// it.
const QString kLogName = QStringLiteral("ZNRTool_V10.3.6.log");
const QMessageLogContext kContext;

QByteArray readAll(const QString& rPath)
{
    QFile file(rPath);
    // A file that cannot be opened gives the same empty array as an empty file, so an emptiness
    // check alone does not prove that the file exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList linesOf(const QString& rPath)
{
    QStringList lines = QString::fromUtf8(readAll(rPath)).split(QLatin1Char('\n'));
    // Every line ends in a newline, so "a\nb\n" splits into "a", "b" and "". Dropping that last
    // piece makes the list size the number of lines, and an empty file gives an empty list. A last
    // line without its newline would stay in the list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

class LoggerTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running without a directory.
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }
    // Only composes the path. None of the three nested folders exists until a logger or mkpath
    // creates them.
    QString dir() const { return m_root.filePath(QStringLiteral("data/Kestrova/ZNRTool")); }
    QString log() const { return dir() + QLatin1Char('/') + kLogName; }

    // Each test gets its own fixture object and so its own directory, which is removed after the
    // loggers in the test body are gone.
    QTemporaryDir m_root;
};

TEST_F(LoggerTest, OneLinePerMessageInAFolderItCreates)
{
    // Mended: the folder was never created, so a first run had no log.
    ASSERT_FALSE(QDir(dir()).exists());
    CLogger logger(dir());
    EXPECT_EQ(logger.filePath(), log());
    ASSERT_TRUE(logger.isOpen());
    const struct
    {
        // Value 7 is none of Qt's message types and must still give a line, with empty brackets.
        // The fatal entry must only be written, since the loop goes on after it.
        QtMsgType type;
        const char* level;
    } kTypes[] = {{QtDebugMsg, "DEBUG"}, {QtInfoMsg, "INFO"},   {QtWarningMsg, "WARN"},
                  {QtCriticalMsg, "CRIT"}, {QtFatalMsg, "FATAL"}, {static_cast<QtMsgType>(7), ""}};
    for (const auto& rType : kTypes)
        logger.write(rType.type, kContext, QStringLiteral("Sonde \u00b5T %1").arg(QLatin1String(rType.level)));
    const QStringList lines = linesOf(log());
    ASSERT_EQ(lines.size(), 6);
    // The level may be empty to let the unknown type through. The text contains a non-ASCII sign
    // and linesOf decodes UTF-8, so a match also shows the encoding of the file.
    const QRegularExpression shape(
        QStringLiteral("^\\[([A-Z]*)\\] \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} - Sonde \u00b5T (.*)$"));
    for (int i = 0; i < lines.size(); ++i)
    {
        const QRegularExpressionMatch match = shape.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(match.captured(1), QLatin1String(kTypes[i].level));
        EXPECT_EQ(match.captured(2), QLatin1String(kTypes[i].level));
    }
}

TEST_F(LoggerTest, EachRunStartsAFreshFileUnlessAnotherInstanceWritesIt)
{
    {
        // The inner block ends the first run: this logger is destroyed before the next one is
        // built.
        CLogger first(dir());
        first.write(QtInfoMsg, kContext, QStringLiteral("first run"));
    }
    {
        CLogger second(dir());
        // Checked before the second logger writes, so it is the constructor that empties the file,
        // not the first message.
        EXPECT_TRUE(readAll(log()).isEmpty());
        second.write(QtInfoMsg, kContext, QStringLiteral("second run"));

        // Mended: a second instance used to delete the file the first one
        // still writes.
        CLogger other(dir());
        // Two loggers now write the same file in turn. Three lines in call order show that each
        // write lands at the current end of the file and not at an offset remembered by its
        // logger.
        other.write(QtInfoMsg, kContext, QStringLiteral("other instance"));
        second.write(QtInfoMsg, kContext, QStringLiteral("second run again"));
        const QStringList lines = linesOf(log());
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines[0].endsWith(QLatin1String(" - second run")));
        EXPECT_TRUE(lines[1].endsWith(QLatin1String(" - other instance")));
        EXPECT_TRUE(lines[2].endsWith(QLatin1String(" - second run again")));
    }
    CLogger alone(dir());
    EXPECT_TRUE(readAll(log()).isEmpty());
}

TEST_F(LoggerTest, EightThreadsWriteWholeLines)
{
    CLogger logger(dir());
    constexpr int kThreads = 8;
    constexpr int kLines = 2000;
    // All threads start at once, so that their first lines collide: Qt
    // builds what formats a date on first use.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // The thread number is copied because the loop changes it. The logger and the flag are
        // shared by reference and must outlive the threads, which the joins below ensure.
        threads.emplace_back([&logger, &go, t] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < kLines; ++i)
                logger.write(QtInfoMsg, kContext, QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(QString(40, QLatin1Char('x'))));
        });
    }
    go = true;
    // Joined before anything is read or asserted: the file is then complete, and no early return
    // can destroy a running thread.
    for (auto& rThread : threads)
        rThread.join();
    const QStringList lines = linesOf(log());
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // One digit is enough for threads 0 to 7. More than ten threads would need a wider group here.
    const QRegularExpression shape(QStringLiteral("^\\[INFO\\] \\S+ - thread (\\d) line (\\d+) x{40}$"));
    std::map<int, int> next;
    for (const QString& rLine : lines)
    {
        const QRegularExpressionMatch match = shape.match(rLine);
        ASSERT_TRUE(match.hasMatch()) << rLine.toStdString();
        // Each thread's lines keep their order.
        const int thread = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), next[thread]++);
    }
}

TEST_F(LoggerTest, RotationCutsToTheTailOnlyBeyondTheLimit)
{
    const struct
    {
        // The limit itself is still allowed; one byte more triggers the cut.
        qint64 size;
        bool rotated;
    } kCases[] = {{CLogger::kRotationSize, false}, {CLogger::kRotationSize + 1, true}};
    for (const auto& rCase : kCases)
    {
        CLogger logger(dir());
        logger.write(QtInfoMsg, kContext, QStringLiteral("head"));
        // A sparse file: the size counts, not the disk it takes.
        ASSERT_TRUE(QFile::resize(log(), rCase.size));
        QFile marker(log());
        ASSERT_TRUE(marker.open(QIODevice::ReadWrite));
        // Overwrites the last four bytes, so the size stays at the value under test while the end
        // becomes recognisable.
        ASSERT_TRUE(marker.seek(rCase.size - 4));
        marker.write("TAIL");
        marker.close();
        logger.write(QtInfoMsg, kContext, QStringLiteral("after"));

        QFile file(log());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The number of old bytes expected in front of the new line. Four bytes before that point
        // the marker must begin, directly followed by the new line.
        const qint64 kept = rCase.rotated ? CLogger::kKeptTail : rCase.size;
        ASSERT_TRUE(file.seek(kept - 4));
        const QByteArray lastLine = file.readAll();
        EXPECT_TRUE(lastLine.startsWith("TAIL[INFO] ")) << rCase.size;
        EXPECT_TRUE(lastLine.endsWith(" - after\n")) << rCase.size;
        // lastLine includes the 4 marker bytes. The new line has 39 bytes, so lastLine has 43 and
        // the file must hold kept + 43 - 4 = kept + 39.
        EXPECT_EQ(file.size(), kept + lastLine.size() - 4) << rCase.size;
        file.seek(0);
        // The "head" line opens the file only as long as nothing was cut off the front.
        EXPECT_EQ(file.read(6) == "[INFO]", !rCase.rotated) << rCase.size;
    }
}

TEST_F(LoggerTest, AFailedTailCopyKeepsTheLog)
{
    CLogger logger(dir());
    logger.write(QtInfoMsg, kContext, QStringLiteral("head"));
    // The temporary file cannot be written: a folder stands in its place.
    ASSERT_TRUE(QDir().mkpath(log() + QStringLiteral(".tmp")));
    // Beyond the limit, so the next write attempts the cut and runs into the folder.
    ASSERT_TRUE(QFile::resize(log(), CLogger::kRotationSize + 1));
    logger.write(QtInfoMsg, kContext, QStringLiteral("after"));

    // Mended: the log used to be replaced by whatever the copy produced.
    QFile file(log());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Larger than before the write: nothing was cut and the new line was still added.
    EXPECT_GT(file.size(), CLogger::kRotationSize + 1);
    EXPECT_TRUE(file.read(6) == "[INFO]");
    // Skips exactly the old content, so only the new line is left to read.
    ASSERT_TRUE(file.seek(CLogger::kRotationSize + 1));
    EXPECT_TRUE(file.readAll().endsWith(" - after\n"));
}

TEST_F(LoggerTest, AnUnopenableFileLeavesTheLoggerSilent)
{
    ASSERT_TRUE(QDir().mkpath(log())); // a folder where the file should be
    CLogger logger(dir());
    EXPECT_FALSE(logger.isOpen());
    // Must return without effect; the folder is still there afterwards.
    logger.write(QtInfoMsg, kContext, QStringLiteral("nowhere"));
    EXPECT_TRUE(QFileInfo(log()).isDir());
}
} // namespace
