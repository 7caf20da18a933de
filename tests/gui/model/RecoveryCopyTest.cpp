/*
 * Checks when the recovery copy of a running measurement reaches the disk, and that the file loads
 * back with the expected number of measurements. The fixture prepares fresh settings, a temporary
 * folder and a data set. accept() grows that data set and hands each new measurement to the copy;
 * measurementsInFile() then reads the file back through the results deserializer. Around these two
 * steps the tests switch recovery off, block the folder or kill the writing process.
 */
#include "gui/model/InstrumentModelSupport.h"
#include "gui/model/RecordFileFixtures.h"
#include "gui/model/RecordFiles/RecoveryCopy.h"
#include "gui/model/RecordFiles/ResultsDeserializer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <poll.h>

namespace
{
using namespace RecordFileTest;

constexpr quint64 kStart = 1714738029000;

class RecoveryCopyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before the services are created, so that they don't pick up settings a
        // previous test left behind.
        ZNRTest::removeSettingsFiles();
        m_services = std::make_unique<CServices>();
        CUserPreferences& user = *m_services->Preferences()->getUserPreferences();
        user.setRecoveryEnabled(true);
        user.setRecoveryMaxUnsavedMeasurements(2);
        // The ZNRTool folder doesn't exist yet: a write has to create it, and tests can block it
        // by putting a file under that name.
        user.setRecoveryPath(m_dir.path() + QStringLiteral("/ZNRTool/recovery"));
        describeRun(m_dataset, QStringLiteral("Drift"));
        m_dataset.setFirstMeasTimeStamp(kStart + 1000);
    }

    QString recoveryFile() const
    {
        return CRecoveryCopy::pathFor(m_services->Preferences()->getUserPreferences()->getRecoveryPath(),
                                      QStringLiteral("Drift"), QDateTime(QDate(2024, 5, 3), QTime(14, 7, 9)));
    }

    // The run accepts measurements up to number last.
    void accept(CRecoveryCopy& rCopy, int last)
    {
        // Continues after what the data set already holds: accept(copy, 3) after accept(copy, 1)
        // adds 2 and 3. Clearing the data set restarts the numbering at 1.
        for (int index = m_dataset.getMeasurements()->size() + 1; index <= last; ++index)
        {
            m_dataset.add(measurement(index, kStart + 1000 * index, {{1, 63.8, 0.1, 10, 0.5}, {2, 63.9, 0.2, 9, 1.5}}));
            rCopy.addMeasurement(m_dataset, *m_dataset.getMeasurements()->last());
        }
    }

    // The measurements the copy holds, read as a load would; -1 if it does
    // not load whole (a load would take a copy cut short, with a warning).
    int measurementsInFile() const
    {
        QFile file(recoveryFile());
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        CTestDataset read;
        CXmlResultsDeserializer reader;
        // In place before the load, so that a warning logged during it turns the result into -1.
        ZNRTest::CMessageCapture log("ZNRGUI.Model.RecordFiles.CXmlResultsDeserializer");
        if (!reader.deserialize(&file, read) || !ZNRTest::CMessageCapture::messages().empty())
            return -1;
        return read.getMeasurements()->size();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CServices> m_services;
    ZNRTest::CMessageBoxRecorder m_boxes;
    CTestDataset m_dataset;
};

TEST_F(RecoveryCopyTest, WholeAtTheFirstThenAppendsPastTheLimit)
{
    EXPECT_TRUE(recoveryFile().endsWith(QStringLiteral("/ZNRTool/recovery/Drift_2024-05-03_14-07-09.qdv.xml")));
    for (int slopeSamples : {0, 10})
    {
        SCOPED_TRACE(slopeSamples);
        // Each pass starts from an empty data set and a new copy, so its first write is a whole
        // one.
        m_dataset.clear();
        describeRun(m_dataset, QStringLiteral("Drift"));
        m_dataset.getDriftParameters()->setSlopeCalculationSamples(slopeSamples);
        m_dataset.setFirstMeasTimeStamp(kStart + 1000);
        CRecoveryCopy copy(recoveryFile());
        // Written at 1, then once more than two wait: at 4, 7 and 10.
        const std::vector<std::pair<int, int>> steps = {{1, 1}, {3, 1}, {4, 4}, {6, 4}, {7, 7}, {10, 10}};
        for (const auto& [last, inFile] : steps)
        {
            accept(copy, last);
            EXPECT_EQ(measurementsInFile(), inFile) << "after measurement " << last;
        }
        const QString text = QString::fromUtf8(readAll(recoveryFile()));
        // A second closing tag would mean that an append went behind the old end of the document
        // instead of in front of it.
        EXPECT_EQ(text.count(QStringLiteral("</measurements>")), 1);
        EXPECT_EQ(text.count(QStringLiteral("</KestrovaXmlRecord>")), 1);
        // The appended lines follow the headings of the whole write.
        const QString line = slopeSamples > 0 ? QStringLiteral("63.8000000;0.100;10;0.5\n")
                                              : QStringLiteral("63.8000000;0.100;10\n");
        EXPECT_EQ(text.count(line), 10) << text.toStdString();
        // Times count from the first measurement: number 10 lies at kStart + 10000 and the first
        // at kStart + 1000, which gives 9000.
        EXPECT_TRUE(text.contains(QStringLiteral("<timestamp>9000</timestamp>")));
        EXPECT_TRUE(m_boxes.boxes.empty());
        copy.remove();
        EXPECT_FALSE(QFileInfo::exists(recoveryFile()));
    }
}

TEST_F(RecoveryCopyTest, NothingWrittenWhenDisabled)
{
    m_services->Preferences()->getUserPreferences()->setRecoveryEnabled(false);
    CRecoveryCopy copy(recoveryFile());
    accept(copy, 5);
    EXPECT_FALSE(QFileInfo::exists(recoveryFile()));
    // Not even the parent folder may appear.
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + QStringLiteral("/ZNRTool")));
}

// A failed write counts as a write: the next one is due after as many
// measurements as after one that succeeded, so a folder that stays
// unwritable is reported at 1, 4, 7 and 10 with a limit of 2.
TEST_F(RecoveryCopyTest, AnUnwritableFolderIsReportedAtEachDueWrite)
{
    // A regular file under the folder's name makes creating the folder fail even for root, which
    // permission bits would not.
    ASSERT_TRUE(writeAll(m_dir.path() + QStringLiteral("/ZNRTool"), "a file where the folder should be"));
    CRecoveryCopy copy(recoveryFile());
    std::vector<int> reportedAt;
    for (int index = 1; index <= 12; ++index)
    {
        const std::size_t before = m_boxes.boxes.size();
        accept(copy, index);
        if (m_boxes.boxes.size() != before)
            reportedAt.push_back(index);
    }
    // After the failure at 1, numbers 2 and 3 wait; 4 makes three, more than the limit, so a write
    // is due. At 12 only two wait again.
    EXPECT_EQ(reportedAt, (std::vector<int>{1, 4, 7, 10}));
    for (const sMessageBox& rBox : m_boxes.boxes)
    {
        EXPECT_EQ(rBox.icon, QMessageBox::Critical);
        EXPECT_EQ(rBox.text, QStringLiteral("Failed to write recovery file"));
        EXPECT_EQ(rBox.informativeText,
                  QStringLiteral("The results could not be saved to the recovery file. Please make sure that the "
                                 "directory is writable."));
    }
}

// Until a whole write succeeded there is nothing to append to: the next
// write that is due is a whole one again.
TEST_F(RecoveryCopyTest, AfterAFailedFirstWriteTheNextWriteIsWhole)
{
    const QString inTheWay = m_dir.path() + QStringLiteral("/ZNRTool");
    ASSERT_TRUE(writeAll(inTheWay, "a file where the folder should be"));
    CRecoveryCopy copy(recoveryFile());
    accept(copy, 1);
    ASSERT_EQ(m_boxes.boxes.size(), 1u);

    ASSERT_TRUE(QFile::remove(inTheWay));
    accept(copy, 3);
    // Only 2 and 3 wait since the failed write, so none is due and there is still no file to load.
    EXPECT_EQ(measurementsInFile(), -1);
    accept(copy, 4);
    // Holding all four shows a whole write, since an append would have lacked measurement 1.
    EXPECT_EQ(measurementsInFile(), 4);
    accept(copy, 7);
    EXPECT_EQ(measurementsInFile(), 7);
    EXPECT_EQ(m_boxes.boxes.size(), 1u);
}

// A writer killed at any moment leaves a file that loads, holding every
// write that had completed.
TEST_F(RecoveryCopyTest, KilledWriterLeavesAWholeFile)
{
    // With a limit of 0 a single waiting measurement is already too many, so every accepted one is
    // written at once.
    m_services->Preferences()->getUserPreferences()->setRecoveryMaxUnsavedMeasurements(0);
    for (int killAfter : {3, 40, 400})
    {
        SCOPED_TRACE(killAfter);
        m_dataset.clear();
        describeRun(m_dataset, QStringLiteral("Drift"));
        // The killed child of the previous pass never removed its file, which could otherwise be
        // mistaken for this pass's result.
        QFile::remove(recoveryFile());
        int reports[2];
        ASSERT_EQ(pipe(reports), 0);
        // The child fills its own copy of the data set; the parent learns of its progress only
        // through the pipe and the file.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(reports[0]);
            CRecoveryCopy copy(recoveryFile());
            for (int index = 1; index <= 100000; ++index)
            {
                accept(copy, index);
                // Sent only after accept() returned, so a number in the pipe stands for a finished
                // write.
                if (write(reports[1], &index, sizeof index) != sizeof index)
                    _exit(1);
            }
            // Skips destructors and the rest of the test run, which would otherwise delete the
            // temporary folder the parent still reads.
            _exit(0);
        }
        // While the parent held this end open, the draining loop below would never see the end of
        // the pipe and would hang.
        close(reports[1]);
        int completed = 0;
        int value = 0;
        while (completed < killAfter && read(reports[0], &value, sizeof value) == sizeof value)
            completed = value;
        kill(child, SIGKILL);
        int status = 0;
        // Once the child is gone no more numbers can arrive, so the drain that follows finds the
        // last one reported.
        waitpid(child, &status, 0);
        while (read(reports[0], &value, sizeof value) == sizeof value)
            completed = value;
        close(reports[0]);

        const int held = measurementsInFile();
        // If 57 was the last number reported, the file holds 57, or 58 when the kill fell between
        // write and report. A file that doesn't load gives -1 and fails here.
        EXPECT_GE(held, completed);
        EXPECT_LE(held, completed + 1) << "a write may have finished without its report";
    }
}
} // namespace
