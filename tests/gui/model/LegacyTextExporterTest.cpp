/*
 * Runs the text exporter on a small dataset and compares its output byte for byte with golden
 * files, then checks what it refuses, how it writes NaN parameters and how a normal save produces
 * the legacy file. SetUp rebuilds the same three measurements before each test, with fresh
 * services and a fixed locale. Most tests go through exportTo, which opens, writes and closes one
 * file; the last one goes through RecordFiles::saveDataset and reads the questions it raised from
 * m_boxes.
 */
#include "gui/model/RecordFileFixtures.h"
#include "gui/model/RecordFiles/LegacyTextExporter.h"
#include "gui/model/RecordFiles/RecordFileSteps.h"
#include "gui/model/RecordFiles/ResultsFile.h"
#include "gui/model/RecordFiles/ResultsSerializer.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <memory>

namespace
{
using namespace RecordFileTest;

Q_LOGGING_CATEGORY(lcTest, "ZNRGUI.Test.LegacyTextExporter")

const QString kSrc = QStringLiteral("ZNRTool v10.3.6");

class LegacyTextExporterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings files go before the services are built, so that preferences saved by an
        // earlier test are not picked up.
        ZNRTest::removeSettingsFiles();
        m_services = std::make_unique<CServices>();
        // The block titles carry the date in the locale's short form.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        buildMapping();
    }
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // Two measured positions and one never measured; the ratio is 0, so every
    // tesla value is undefined and written as 0.
    void buildMapping()
    {
        describeRun(m_dataset, QStringLiteral("Mapping"));
        // The euro sign is byte 0x80 in Windows-1252 and does not exist in Latin-1, so this
        // comment tells the two encodings apart; the degree sign is 0xB0 in both.
        m_dataset.setComment(QStringLiteral("run \u20ac 5 \u00b0C"));
        m_dataset.getInstrumentProperties()->setGyroRatio(0);
        m_dataset.add(measurement(1, kStart, {{1, 63.8, 0.5, 10}, {2, 63.9, 0.25, 9}}, 0.0, QStringLiteral("ref")));
        // One probe with a value and one without puts a mixed block into the output.
        m_dataset.add(measurement(2, kStart + 60000, {{1, 100.0, 0.5, 10}, {2, qQNaN(), qQNaN(), 0}}, 120.0));
        m_dataset.add(measurement(3, 0, {{1, qQNaN(), qQNaN(), 0}, {2, qQNaN(), qQNaN(), 0}}, 240.0));
        // kStart is 12:07:09 UTC on this day. The wall-clock time is set by hand, so it does not
        // pass through the time zone of the machine running the test.
        m_dataset.getMeasurements()->at(0)->setDateTime(QDateTime(QDate(2024, 5, 3), QTime(14, 7, 9)));
        m_dataset.getMeasurements()->at(1)->setDateTime(QDateTime(QDate(2024, 5, 3), QTime(14, 8, 9)));
    }

    QString path(const QString& rName) const { return m_dir.path() + QLatin1Char('/') + rName; }

    // Stops at the first step that fails: after a refused write, close() is not called here and
    // the file object simply goes out of scope. RefusalsWriteNothing relies on the target staying
    // as it was in that case too.
    bool exportTo(const QString& rPath, int layout)
    {
        CResultsFile file(rPath);
        return file.open() && CLegacyTextExporter::write(QStringLiteral("\r\n"), m_dataset, file, kSrc, layout) &&
               file.close();
    }

    static constexpr quint64 kStart = 1714738029000;
    QTemporaryDir m_dir;
    std::unique_ptr<CServices> m_services;
    ZNRTest::CMessageBoxRecorder m_boxes;
    CTestDataset m_dataset;
};

// The golden files were written by hand from the three layouts; they are
// Windows-1252 with CRLF line ends.
TEST_F(LegacyTextExporterTest, LayoutsMatchTheirGoldenFiles)
{
    for (const auto& [layout, golden] : {std::pair{CUtils::KHolV9, "HolV9.hol"}, std::pair{CUtils::KHolV8, "HolV8.hol"},
                                         std::pair{CUtils::KHol5107, "Hol5107.hol"}})
    {
        SCOPED_TRACE(golden);
        // Each layout is written over the output of the one before, so a leftover tail of a longer
        // file would show up as a difference.
        const QString target = path(QStringLiteral("scan.hol"));
        ASSERT_TRUE(exportTo(target, layout));
        // Raw bytes are compared, so a change of encoding or line ends fails as well as a change
        // of text.
        const QByteArray expected = readAll(QStringLiteral(ZNR_GOLDEN_DIR "/") + QLatin1String(golden));
        const QByteArray actual = readAll(target);
        EXPECT_EQ(actual, expected) << actual.toStdString();
    }
}

TEST_F(LegacyTextExporterTest, RefusalsWriteNothing)
{
    const QString target = path(QStringLiteral("kept.hol"));
    ASSERT_TRUE(writeAll(target, "mine"));
    // None of these numbers is accepted as a layout.
    for (int layout : {0, 4, -1})
        EXPECT_FALSE(exportTo(target, layout)) << layout;
    // An empty dataset is refused even with a valid layout. The file is opened by hand here, to
    // see what close() reports after the refusal.
    CTestDataset empty;
    CResultsFile file(target);
    ASSERT_TRUE(file.open());
    EXPECT_FALSE(CLegacyTextExporter::write(QStringLiteral("\r\n"), empty, file, kSrc, CUtils::KHolV9));
    // Closing fails after a refused write, and the old content stays in place.
    EXPECT_FALSE(file.close());
    EXPECT_EQ(readAll(target), "mine");
}

// What is not a number in the parameters is written as 0, like the values.
TEST_F(LegacyTextExporterTest, MissingParametersAreZero)
{
    CRangeParameters& range = *m_dataset.getRangeParameters();
    range.setFcentral(qQNaN());
    range.setRelativeRange(qQNaN());
    m_dataset.getInstrumentProperties()->setAcquisitionPeriod(qQNaN());
    m_dataset.setScenario(QStringLiteral("Drift")); // the all-NaN measurement gets its block
    const QString target = path(QStringLiteral("missing.hol"));
    ASSERT_TRUE(exportTo(target, CUtils::KHolV8));
    // Latin-1 maps each byte to one character, so the ASCII searches below work whatever else the
    // file holds.
    const QString text = QString::fromLatin1(readAll(target));
    EXPECT_TRUE(text.contains(QStringLiteral("Measurement parameters : 2/10/0/0/0\r\n")));
    // All three measurements have a heading, and the one without values supplies the line of zeros
    // checked next.
    EXPECT_EQ(text.count(QStringLiteral("-> Meas. #")), 3);
    EXPECT_TRUE(text.contains(QStringLiteral("max/min val.: 0.0000000/ 0.0000000  (# 0/#0)\r\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("nan"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("inf"))) << text.toStdString();
}

TEST_F(LegacyTextExporterTest, SaveWritesTheLegacyFileBesideTheRecord)
{
    CUserPreferences& user = *m_services->Preferences()->getUserPreferences();
    CXmlMappingResultsSerializer writer;
    const QString chosen = path(QStringLiteral("scan.qdv.xml"));
    // The whole double suffix is replaced: scan.qdv.xml gives scan.hol, not scan.qdv.hol.
    const QString legacy = path(QStringLiteral("scan.hol"));

    user.setLegacyExportFormatHol(CUtils::KNone);
    EXPECT_TRUE(RecordFiles::saveDataset(m_dataset, chosen, writer, lcTest()).ok);
    EXPECT_TRUE(QFileInfo::exists(chosen));
    EXPECT_FALSE(QFileInfo::exists(legacy));

    user.setLegacyExportFormatHol(CUtils::KHolV9);
    EXPECT_TRUE(RecordFiles::saveDataset(m_dataset, chosen, writer, lcTest()).ok);
    EXPECT_EQ(readAll(legacy), readAll(QStringLiteral(ZNR_GOLDEN_DIR "/HolV9.hol")));
    // The record of the first save was already there and was replaced without a question; only an
    // existing legacy file raises one.
    EXPECT_TRUE(m_boxes.boxes.empty());

    // An existing legacy file: No (the default) keeps it, and the save counts as done.
    ASSERT_TRUE(writeAll(legacy, "mine"));
    // No answer is queued, so the box ends with its default.
    const RecordFiles::sSaveResult kept = RecordFiles::saveDataset(m_dataset, chosen, writer, lcTest());
    EXPECT_TRUE(kept.recordSaved);
    EXPECT_TRUE(kept.ok);
    EXPECT_EQ(readAll(legacy), "mine");
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    const sMessageBox& rBox = m_boxes.boxes[0];
    EXPECT_EQ(rBox.icon, QMessageBox::Warning);
    EXPECT_EQ(rBox.text, QStringLiteral("scan.hol already exists"));
    EXPECT_EQ(rBox.informativeText, QStringLiteral("Do you want to replace it?"));
    EXPECT_EQ(rBox.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(rBox.defaultButton, QMessageBox::No);

    // The queued Yes answers the box of the next save, which then replaces "mine" with the full
    // export.
    m_boxes.answers.push_back(QMessageBox::Yes);
    EXPECT_TRUE(RecordFiles::saveDataset(m_dataset, chosen, writer, lcTest()).ok);
    EXPECT_EQ(readAll(legacy), readAll(QStringLiteral(ZNR_GOLDEN_DIR "/HolV9.hol")));
}
} // namespace
