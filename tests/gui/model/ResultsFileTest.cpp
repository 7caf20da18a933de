/*
 * Checks CResultsFile and makePrivatePath against real files and folders under a temporary
 * directory. A document goes through open(), device(), markAppendPosition() and close(), and
 * nothing may appear at the target path before close() succeeds. Appends go through
 * reopenForAppend() on the same object, because it holds the position marked by the earlier write.
 * Results are read back by path, so they show what another reader of the file would find. The
 * folder tests compare modes and ownership, which makes them depend on POSIX calls.
 */
#include "gui/model/RecordFiles/PrivateDirectory.h"
#include "gui/model/RecordFiles/ResultsFile.h"
#include "gui/model/ChildProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using RecordFileTest::inChildWithFileSizeLimit;

QByteArray readAll(const QString& rPath)
{
    QFile file(rPath);
    // A file that cannot be opened reads as a marker text, so it can't pass for an empty file in a
    // comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& rPath, const QByteArray& rContent)
{
    QFile file(rPath);
    // ASSERT_TRUE returns from this helper only: a failure is recorded, but the calling test runs
    // on. WriteOnly also truncates, which lets a test cut an existing file short.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(rContent), rContent.size());
}

// Writes "<doc>" + body + "</doc>" with the append position after the body.
void writeDocument(CResultsFile& rFile, const QByteArray& rBody)
{
    ASSERT_TRUE(rFile.open());
    rFile.device()->write("<doc>" + rBody);
    // Must stand between the two writes. For the body "a" the position is 5 + 1 = 6, just before
    // the closing text.
    rFile.markAppendPosition();
    rFile.device()->write("</doc>\n");
    ASSERT_TRUE(rFile.close());
}

mode_t modeOf(const QString& rPath)
{
    struct stat info;
    // The mask keeps the permission, set-id and sticky bits and drops the file type. A failed stat
    // gives 0, which equals none of the modes expected below.
    return stat(QFile::encodeName(rPath).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class ResultsFileTest : public ::testing::Test
{
protected:
    QTemporaryDir m_dir;
    QString path(const QString& rName) const { return m_dir.path() + QLatin1Char('/') + rName; }
};
} // namespace

TEST_F(ResultsFileTest, WholeWriteReplacesOnlyWhenClosed)
{
    // Neither sub nor sub/dir exists yet, so the write also has to create the folders on the way.
    const QString target = path("sub/dir/record.qdv.xml");
    CResultsFile file(target);
    writeDocument(file, "a");
    EXPECT_EQ(readAll(target), "<doc>a</doc>\n");
    EXPECT_EQ(file.appendPosition(), 6);

    // Open, write, then drop: the old file stays, byte for byte.
    {
        CResultsFile second(target);
        ASSERT_TRUE(second.open());
        second.device()->write("something else");
        second.discard();
        EXPECT_FALSE(second.close());
    }
    {
        CResultsFile third(target);
        ASSERT_TRUE(third.open());
        third.device()->write("left open");
    } // destroyed without close
    EXPECT_EQ(readAll(target), "<doc>a</doc>\n");
    // Neither abandoned write may leave a second visible file beside the record.
    EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files), QStringList{"record.qdv.xml"});
}

TEST_F(ResultsFileTest, AppendsGoBeforeTheClosingText)
{
    const QString target = path("r.xml");
    CResultsFile file(target);
    writeDocument(file, "a");
    // The position moves from 6 to 7, 9 and 12. The loop never writes the closing text, yet it
    // must follow the body after each close().
    for (const char* pPart : {"b", "cc", "ddd"})
    {
        ASSERT_TRUE(file.reopenForAppend());
        file.device()->write(pPart);
        file.markAppendPosition();
        ASSERT_TRUE(file.close());
    }
    EXPECT_EQ(readAll(target), "<doc>abccddd</doc>\n");
    EXPECT_EQ(file.appendPosition(), 12);

    // Reopened, nothing written: the file stays as it is.
    ASSERT_TRUE(file.reopenForAppend());
    EXPECT_TRUE(file.close());
    EXPECT_EQ(readAll(target), "<doc>abccddd</doc>\n");
}

TEST_F(ResultsFileTest, AppendRefusedWithoutAnEarlierWriteOrOnAChangedFile)
{
    const QString target = path("r.xml");
    CResultsFile never(target);
    EXPECT_FALSE(never.reopenForAppend());
    EXPECT_EQ(never.device(), nullptr);
    EXPECT_FALSE(QFile::exists(target));

    CResultsFile file(target);
    writeDocument(file, "0123456789");
    // The marked position is 5 + 10 = 15, but the file now ends at 5, so there is no valid place
    // to append.
    writeAll(target, "<doc>"); // cut short by someone else
    EXPECT_FALSE(file.reopenForAppend());
    EXPECT_EQ(readAll(target), "<doc>");
}

// A write that fails at the disk (here a file-size limit, which holds for
// root as well) reports failure and leaves the old file byte-identical.
TEST_F(ResultsFileTest, FailedWriteKeepsTheOldFile)
{
    const QString target = path("r.xml");
    const QByteArray old = "<doc>old content</doc>\n";
    writeAll(target, old);

    const int code = inChildWithFileSizeLimit(1000, [&target]() {
        CResultsFile file(target);
        if (!file.open())
            return 2;
        // The result of write() is ignored on purpose, since data may still be buffered; close()
        // is where the failure has to show.
        file.device()->write(QByteArray(5000, 'x'));
        return file.close() ? 1 : 0;
    });
    EXPECT_EQ(code, 0) << "1: close() reported success, 2: open() failed";
    EXPECT_EQ(readAll(target), old);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"r.xml"});
}

TEST_F(ResultsFileTest, FailedAppendLeavesTheFileWhole)
{
    const QString target = path("r.xml");
    CResultsFile file(target);
    writeDocument(file, "a");
    const QByteArray before = readAll(target);

    // The 13 bytes of the existing document fit within the limit of 64, so it is the 500 new bytes
    // that fail.
    const int code = inChildWithFileSizeLimit(64, [&file]() {
        if (!file.reopenForAppend())
            return 2;
        file.device()->write(QByteArray(500, 'x'));
        return file.close() ? 1 : 0;
    });
    EXPECT_EQ(code, 0) << "1: close() reported success, 2: reopening failed";
    EXPECT_EQ(readAll(target), before);
}

TEST_F(ResultsFileTest, PrivatePathCreatesMissingFoldersForThisUserOnly)
{
    const QString base = path("tmp");
    ASSERT_TRUE(QDir().mkpath(base));
    // Folders made by mkpath depend on the umask, so the mode is set explicitly for the exact
    // comparison below.
    chmod(QFile::encodeName(base).constData(), 0755);
    const QString recovery = base + "/ZNRTool/recovery";
    QString reason;
    ASSERT_TRUE(RecordFiles::makePrivatePath(recovery, &reason)) << reason.toStdString();
    EXPECT_EQ(modeOf(base + "/ZNRTool"), 0700u);
    EXPECT_EQ(modeOf(recovery), 0700u);
    EXPECT_EQ(modeOf(base), 0755u) << "an existing folder keeps its mode";
    EXPECT_TRUE(RecordFiles::makePrivatePath(recovery)) << "a second call finds its own folders";

    writeAll(base + "/file", "x");
    EXPECT_FALSE(RecordFiles::makePrivatePath(base + "/file/recovery", &reason));
    EXPECT_TRUE(reason.contains("not a folder")) << reason.toStdString();
}

// Another user's folder on the way (planted in the shared temporary folder)
// is refused, also through a symbolic link. Needs root to hand a folder over.
TEST_F(ResultsFileTest, PrivatePathRefusesAFolderOfAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    const uid_t stranger = 54321;
    const QString planted = path("ZNRTool");
    // Only the parent is handed over afterwards; recovery itself stays with root. The refusal
    // therefore has to come from checking the folders on the way, not just the last one.
    ASSERT_TRUE(QDir().mkpath(planted + "/recovery"));
    ASSERT_EQ(chown(QFile::encodeName(planted).constData(), stranger, stranger), 0);

    QString reason;
    EXPECT_FALSE(RecordFiles::makePrivatePath(planted + "/recovery", &reason));
    EXPECT_TRUE(reason.contains("another user")) << reason.toStdString();

    const QString link = path("link");
    ASSERT_EQ(symlink(QFile::encodeName(planted).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(RecordFiles::makePrivatePath(link + "/recovery"));
    // lchown changes the owner of the link itself, where chown would follow it to the folder.
    // Until here the link belonged to root and only its target to the stranger.
    ASSERT_EQ(lchown(QFile::encodeName(link).constData(), stranger, stranger), 0);
    EXPECT_FALSE(RecordFiles::makePrivatePath(link));
}
