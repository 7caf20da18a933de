/*
 * Writes measurement records, reads them back and compares the two, and feeds hand-built records
 * to the readers to see what they accept and refuse. Round trips, cut files and failed saves go
 * through real files in the fixture's temporary folder, while most other reading tests build XML
 * with record() and pass it through a QBuffer. Where the fast number and data paths are tested,
 * Qt's conversions and QXmlStreamReader supply the expected values instead of literals. Refusals
 * by the load and save steps are checked through the recorded message boxes and, in places, the
 * captured log.
 */
#include "gui/model/InstrumentModelSupport.h"
#include "gui/model/RecordFileFixtures.h"
#include "gui/model/RecordFiles/DataBlockDevice.h"
#include "gui/model/RecordFiles/RecordFileSteps.h"
#include "gui/model/RecordFiles/RecordText.h"
#include "gui/model/RecordFiles/ResultsDeserializer.h"
#include "gui/model/RecordFiles/ResultsFile.h"
#include "gui/model/RecordFiles/ResultsSerializer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

namespace
{
using namespace RecordFileTest;

// The load and save steps get this category as an argument, so their own messages can be captured
// by its prefix apart from those logged under ZNRGUI.Model.RecordFiles.
Q_LOGGING_CATEGORY(lcTest, "ZNRGUI.Test.RecordFile")

constexpr quint64 kStart = 1714738029000; // 2024-05-03 12:07:09 UTC

// Two NaNs count as equal here, which == would deny, because NaN stands for a value that was not
// measured. A NaN on one side only makes the difference NaN, the comparison false and the numbers
// different. The tolerance of 1e-9 is far below the last of the seven decimals of a frequency, so
// 63.8123456 and 63.8123457 are still told apart.
bool sameNumber(double a, double b)
{
    return (qIsNaN(a) && qIsNaN(b)) || qAbs(a - b) < 1e-9;
}

// Has to choose by the same scenario test as save(): a mapping record holds one list per quantity,
// such as freq and nbValid, while a time series holds one line per probe in its data element.
std::unique_ptr<CXmlResultsDeserializer> readerFor(const CDataset& rDataset)
{
    if (rDataset.getScenario() == QLatin1String("Mapping"))
        return std::make_unique<CXmlMappingResultsDeserializer>();
    return std::make_unique<CXmlResultsDeserializer>();
}

class RecordFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings files are removed before the services are built, so that a test does not
        // start from settings an earlier one left behind.
        ZNRTest::removeSettingsFiles();
        m_services = std::make_unique<CServices>();
    }

    QString path(const QString& rName) const { return m_dir.path() + QLatin1Char('/') + rName; }

    // Writes through a results file as a save does.
    bool save(CDataset& rDataset, const QString& rPath)
    {
        CResultsFile file(rPath);
        // The writer is held by its base type, so both forms of record go through the same
        // serialize() call; only the choice of class depends on the scenario.
        std::unique_ptr<CXmlResultsSerializer> pWriter;
        if (rDataset.getScenario() == QLatin1String("Mapping"))
            pWriter = std::make_unique<CXmlMappingResultsSerializer>();
        else
            pWriter = std::make_unique<CXmlResultsSerializer>();
        // The steps run in this order and stop at the first that fails. The result of close()
        // counts too: a record that was serialized but could not be closed is a failed save.
        return file.open() && pWriter->serialize(rDataset, file, QStringLiteral("ZNRTool v10.3.6")) && file.close();
    }

    // Googletest builds a new fixture for each test, so each one gets a folder of its own, which
    // Qt removes together with the object.
    QTemporaryDir m_dir;
    std::unique_ptr<CServices> m_services;
    // Collects the message boxes raised during a test. The list grows over the whole test, so
    // loops that expect exactly one box per case must clear it first.
    ZNRTest::CMessageBoxRecorder m_boxes;
};

// One case of the round trip: how to fill a dataset, what its file must look like as text, and
// which timestamps come back. The timestamps are listed separately because writing changes them
// from absolute to relative times.
struct sRoundTrip
{
    const char* name;
    // Receives an empty dataset made for this case alone, so cases cannot influence each other.
    std::function<void(CTestDataset&)> build;
    // Texts the file must hold, and must not.
    QStringList present;
    // Matched as plain substrings of the whole file, so a short text such as "<angle" rules out
    // the element with or without attributes.
    QStringList absent;
    // Expected timestamps after reading back.
    QVector<quint64> timestamps;
};

// Time series of two probes; the first measurement is the reference.
void timeSeries(CTestDataset& rDataset, int slopeSamples)
{
    describeRun(rDataset, QStringLiteral("Drift"));
    // With 0 samples the file has no slope column, although the probe results below do carry
    // slopes; with 10 samples the slope becomes the fourth field of each line.
    rDataset.getDriftParameters()->setSlopeCalculationSamples(slopeSamples);
    // Timestamps are written relative to this one: kStart becomes 0 and kStart + 60000 becomes
    // 60000.
    rDataset.setFirstMeasTimeStamp(kStart);
    rDataset.setComment(QStringLiteral("run A"));
    // Each probe gives its number, frequency, deviation, valid count and slope. The NaNs sit in
    // different fields, the deviation here and the frequency and slope in the next measurement, so
    // that each of these fields is written and read back as nan once.
    rDataset.add(measurement(1, kStart, {{1, 63.8123456, 0.125, 10, 0.5}, {2, 63.9, qQNaN(), 9, -1.25}}));
    rDataset.add(measurement(2, kStart + 60000, {{1, 63.8123457, 0.25, 10, 2.5}, {2, qQNaN(), 1.5, 0, qQNaN()}},
                             12.5, QStringLiteral("second")));
}

const std::vector<sRoundTrip>& roundTrips()
{
    // Built once, on the first call, and shared from then on. The lambdas run later, when the test
    // passes them a dataset, so nothing is measured or written while the table is set up.
    static const std::vector<sRoundTrip> kCases = {
        {"slopes off: three headings, three fields",
         [](CTestDataset& rDataset) { timeSeries(rDataset, 0); },
         {"<col index=\"3\">No.Valid Acquisitions</col>", "63.8123456;0.125;10\n", "<timestamp>0</timestamp>",
          "<timestamp>60000</timestamp>", "<angle>12.50</angle>", "nan;1.500;0\n"},
         {"<col index=\"4\"", "63.8123456;0.125;10;"},
         {0, 60000}},
        {"slopes on: four headings, four fields",
         [](CTestDataset& rDataset) { timeSeries(rDataset, 10); },
         {"<col index=\"4\" units=\"ppm/h\">Slope [ppm/h]</col>", "63.8123456;0.125;10;0.5\n",
          "63.9000000;nan;9;-1.25\n", "nan;1.500;0;nan\n"},
         {},
         {0, 60000}},
        {"a time series without angle has no angle element",
         [](CTestDataset& rDataset) {
             timeSeries(rDataset, 0);
             // Of the two measurements only the second was given an angle, 12.5. Setting it to NaN
             // leaves none, and then the element must be left out rather than written as nan.
             rDataset.getMeasurements()->at(1)->setAngle(qQNaN());
         },
         {},
         {"<angle"},
         {0, 60000}},
        {"a raw 0 stays 0, a time before the reference is 0",
         [](CTestDataset& rDataset) {
             timeSeries(rDataset, 0);
             // A raw timestamp of 0 marks a position without a time, so it must stay 0 instead of
             // having the reference subtracted from it.
             rDataset.add(measurement(3, 0, {{1, 63.8, 0.1, 10}, {2, 63.9, 0.1, 10}}));
             // This time lies 5000 ms before the reference. An unsigned subtraction would wrap to
             // 18446744073709546616, which is why the file must not hold the text 18446744073709;
             // the writer has to give 0.
             rDataset.add(measurement(4, kStart - 5000, {{1, 63.8, 0.1, 10}, {2, 63.9, 0.1, 10}}));
         },
         {},
         {"18446744073709"},
         {0, 60000, 0, 0}},
        {"control characters in comments are left out, the save goes through",
         [](CTestDataset& rDataset) {
             timeSeries(rDataset, 0);
             // XML 1.0 does not allow these control characters, U+FFFE or half a surrogate pair,
             // and one of them left in the text would make the file unreadable. The comment in the
             // next line also holds a tab, which XML does allow and which therefore has to
             // survive.
             rDataset.setComment(QStringLiteral("bad\x01mark\x1f") + QChar(0xFFFE) + QChar(0xD800) + "end");
             rDataset.getMeasurements()->at(1)->setComment(QStringLiteral("tab\there\x07"));
         },
         {"<comment>badmarkend</comment>", "<comment>tab\there</comment>"},
         {},
         {0, 60000}},
        {"a mapping with an unmeasured position",
         [](CTestDataset& rDataset) {
             describeRun(rDataset, QStringLiteral("Mapping"));
             rDataset.getPositionsParameters()->setPositionsCount(3);
             rDataset.getPositionsParameters()->setAngleIncrement(120);
             rDataset.getPositionsParameters()->setRepeatFirstPosition(false);
             rDataset.setFirstMeasTimeStamp(kStart);
             rDataset.add(measurement(1, kStart, {{1, 63.8, 0.5, 10}, {2, 63.9, 0.25, 9}}, 0.0));
             // The unmeasured position keeps its place and angle but has timestamp 0, NaN values
             // and no valid acquisitions. It is written as "nan nan" and reads back with timestamp
             // 0, the same as the reference measurement.
             rDataset.add(measurement(2, 0, {{1, qQNaN(), qQNaN(), 0}, {2, qQNaN(), qQNaN(), 0}}, 120.0));
             // No angle is given here, and unlike in a time series the mapping form still writes
             // the element, with nan as its text.
             rDataset.add(measurement(3, kStart + 60000, {{1, 63.81, 0.5, 10}, {2, 63.91, 0.25, 9}}));
         },
         {"<positionsCount>3</positionsCount>", "<angleIncrement>120</angleIncrement>",
          "<repeatFirstPosition>0</repeatFirstPosition>", "<freq units=\"MHz\">nan nan</freq>",
          "<angle units=\"deg\">nan</angle>", "<nbValid>10 9</nbValid>", "<max units=\"MHz\" probe=\"2\">63.9000000</max>"},
         {"<headings"},
         {0, 0, 60000}},
    };
    return kCases;
}

// Each case is built, saved, checked as text and then read into a second dataset that is compared
// with the first. Checking the text as well catches an error that writer and reader share and that
// would cancel out in the comparison.
TEST_F(RecordFileTest, RoundTrip)
{
    for (const sRoundTrip& rCase : roundTrips())
    {
        SCOPED_TRACE(rCase.name);
        CTestDataset written;
        rCase.build(written);
        // The cases share one file name, so each save also replaces the record of the case before
        // it.
        const QString file = path(QStringLiteral("trip.qdv.xml"));
        ASSERT_TRUE(save(written, file));
        const QString text = QString::fromUtf8(readAll(file));
        for (const QString& rPresent : rCase.present)
            EXPECT_TRUE(text.contains(rPresent)) << rPresent.toStdString() << "\n" << text.toStdString();
        for (const QString& rAbsent : rCase.absent)
            EXPECT_FALSE(text.contains(rAbsent)) << rAbsent.toStdString();

        CTestDataset read;
        QFile device(file);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        // The reader is chosen from the dataset that was written, because the one to be read into
        // has no scenario yet.
        auto pReader = readerFor(written);
        ASSERT_TRUE(pReader->deserialize(&device, read)) << pReader->errorString().toStdString();

        EXPECT_EQ(read.getScenario(), written.getScenario());
        // The writer drops characters XML cannot hold, so the comment that comes back equals the
        // cleaned text and not the one that was set.
        EXPECT_EQ(read.getComment(), RecordFiles::cleanXmlText(written.getComment()));
        EXPECT_EQ(read.getFirstMeasDateTime(), written.getFirstMeasDateTime());
        // The absolute reference survives only as the date and time in the header. After reading,
        // times count from that moment, so the reference timestamp itself is 0.
        EXPECT_EQ(read.getFirstMeasTimeStamp(), 0u);
        EXPECT_EQ(read.getMeasProbesCount(), 2);
        // The literals from here to the gyro ratio hold for both scenarios, since no case in the
        // table changes these settings.
        EXPECT_EQ(read.getRangeParameters()->getAveraging(), 10);
        EXPECT_DOUBLE_EQ(read.getRangeParameters()->getFcentral(), 63.85);
        EXPECT_DOUBLE_EQ(read.getRangeParameters()->getRelativeRange(), 1000);
        EXPECT_DOUBLE_EQ(read.getDurationParameters()->getMinimalPeriod(), 0.25);
        EXPECT_EQ(read.getDriftParameters()->getSlopeCalculationSamples(),
                  written.getDriftParameters()->getSlopeCalculationSamples());
        const CInstrumentProperties& instrument = *read.getInstrumentProperties();
        EXPECT_EQ(instrument.getMUModel(), QStringLiteral("RQ6713"));
        EXPECT_EQ(instrument.getInstrumentType(), CInstrumentProperties::eInstrumentType::kRQ6713);
        EXPECT_EQ(instrument.interfaceNumber(), 1);
        EXPECT_EQ(instrument.getPAType(), CInstrumentProperties::eProbeArrayType::kZNR8081);
        EXPECT_EQ(instrument.getMUCalibrationDate().date(), QDate(2024, 1, 15));
        EXPECT_DOUBLE_EQ(instrument.getFreqCentral(), 64.0);
        EXPECT_DOUBLE_EQ(instrument.getGyroRatio(), 42.5774785);

        const QVector<CMeasurement*>& expected = *written.getMeasurements();
        const QVector<CMeasurement*>& actual = *read.getMeasurements();
        ASSERT_EQ(actual.size(), expected.size());
        // The duration parameters must report the number of measurements found in the file.
        EXPECT_EQ(read.getDurationParameters()->getMeasurementCount(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE(i);
            const CMeasurement& rWritten = *expected[i];
            const CMeasurement& rRead = *actual[i];
            EXPECT_EQ(rRead.getIndex(), rWritten.getIndex());
            // Compared with the case's list, since the written dataset still holds absolute times.
            // QVector::value() gives 0 for an index past the end, so a list that is too short
            // would read as expecting 0.
            EXPECT_EQ(rRead.getTimestamp(), rCase.timestamps.value(i));
            EXPECT_TRUE(sameNumber(rRead.getAngle(), rWritten.getAngle()));
            EXPECT_EQ(rRead.getComment(), RecordFiles::cleanXmlText(rWritten.getComment()));
            ASSERT_EQ(rRead.probeResults().size(), rWritten.probeResults().size());
            for (int p = 0; p < rWritten.probeResults().size(); ++p)
            {
                const CProbeResult& rIn = *rWritten.probeResults()[p];
                const CProbeResult& rOut = *rRead.probeResults()[p];
                EXPECT_EQ(rOut.getProbeNumber(), rIn.getProbeNumber());
                EXPECT_TRUE(sameNumber(rOut.getFrequency(), rIn.getFrequency())) << rOut.getFrequency();
                EXPECT_TRUE(sameNumber(rOut.getStdDev(), rIn.getStdDev()));
                EXPECT_EQ(rOut.getNbValidAcquisitions(), rIn.getNbValidAcquisitions());
                // A slope comes back only from a time series saved with slopes on. In the other
                // cases NaN is expected even where the written result holds a number such as 0.5.
                const bool withSlope = written.getDriftParameters()->getSlopeCalculationSamples() > 0 &&
                                       written.getScenario() != QLatin1String("Mapping");
                EXPECT_TRUE(sameNumber(rOut.getSlope(), withSlope ? rIn.getSlope() : qQNaN()));
            }
        }
    }
}

// The writers and readers format and parse millions of numbers on a fast
// path of their own; whatever the value, the text must be Qt's, and a text
// must read back as Qt reads it. Exact ties, negative zero, values that are
// not finite and floats widened to double are the cases where the two ways
// part.
TEST(RecordNumbersTest, SameTextsAndValuesAsQt)
{
    // At 0 decimals 0.5 and 2.5 are exact ties, and at 3 decimals 0.0625 is one, between 0.062 and
    // 0.063. The last two values lie near 2^53 and 2^52, where a double has no bits left for a
    // fraction, and 5e-324 is the smallest positive double.
    std::vector<double> values = {0.0,    -0.0,    0.5,    2.5,     -2.5,   0.125,   0.0625, 63.85,  15.975,
                                  1e-7,   1e-5,    123456.5, 1234567, 1e20, 1e300,   -1e-300, 5e-324,
                                  qQNaN(), -qQNaN(), qInf(), -qInf(), 9007199254740993.0, 4503599627370497.5};
    // The constant seed makes each run test the same values, so a failure can be repeated.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> spread(-1000, 1000);
    for (int i = 0; i < 20000; ++i)
    {
        const double value = spread(random);
        values.push_back(value);
        // The detour through float leaves a double whose decimal digits differ from those of the
        // value it came from after about the seventh.
        values.push_back(static_cast<double>(static_cast<float>(value)));
        // Puts the value next to a tie at 3 decimals. Most such sums are not exact in binary, so
        // the right rounding depends on digits far behind the visible 5.
        values.push_back(std::round(value * 1000) / 1000 + 0.0005);
        // Sixteenths are exact in binary and run from -600 to 649.9375. They give true ties at
        // several precisions: .5 at 0 decimals, .25 at 1 and .0625 at 3.
        values.push_back(i / 16.0 - 600);
    }
    for (const double value : values)
    {
        for (int decimals : {0, 1, 3, 7, 8})
            ASSERT_EQ(RecordFiles::fixed(value, decimals), QString::number(value, 'f', decimals)) << value;
        // The short form has to match Qt's 'g' format with 6 significant digits, including its
        // switch to an exponent for very large and very small values.
        const QString text = QString::number(value, 'g', 6);
        ASSERT_EQ(RecordFiles::shortest(value), text) << value;
        const QString precise = QString::number(value, 'f', 12);
        // Both forms are parsed back: the short one may hold an exponent, the one with 12 decimals
        // has long runs of digits.
        for (const QString& rText : {text, precise})
        {
            const double expected = rText.toDouble();
            const double actual = RecordFiles::toNumber(QStringRef(&rText));
            // The values must be equal to the last bit, without a tolerance; only NaN needs a test
            // of its own because it is not equal to itself.
            ASSERT_TRUE(actual == expected || (qIsNaN(actual) && qIsNaN(expected))) << rText.toStdString();
            // As bytes, also with digits after the field that a reader may look at.
            const QByteArray bytes = rText.toLatin1() + ";12345678";
            // The field ends here, before the appended semicolon and digits. A reader that ran
            // past this point would take more than the field, and the value would differ.
            const char* pEnd = bytes.constData() + rText.size();
            const double fromBytes = RecordFiles::toNumber(bytes.constData(), pEnd);
            ASSERT_TRUE(fromBytes == expected || (qIsNaN(fromBytes) && qIsNaN(expected))) << rText.toStdString();
            double plain = 0;
            // The third argument is the end of the bytes that may be looked at: one semicolon and
            // eight digits make the 9 behind the field. The call covers plain decimals only, so
            // its value is compared just when it consumed the whole text; a text such as nan or
            // 1e+20 is left to toNumber().
            const char* pStop = RecordFiles::readPlainDecimal(bytes.constData(), pEnd, pEnd + 9, plain);
            if (pStop == pEnd)
            {
                ASSERT_EQ(plain, expected) << rText.toStdString();
            }
        }
    }
    for (const QString& rText : {QStringLiteral(" 1.5"), QStringLiteral("1.5 "), QStringLiteral("+2"), QStringLiteral("1e3"),
                                 QStringLiteral("12a"), QStringLiteral("-"), QStringLiteral("."), QStringLiteral("1.2.3"),
                                 QStringLiteral("0012"), QStringLiteral("nan"), QStringLiteral("-nan"), QStringLiteral("inf"),
                                 QStringLiteral("99999999999"), QStringLiteral("")})
    {
        // The expected values come from Qt, which returns 0 for a text it cannot convert: "12a"
        // has to give 0 and not 12, and "99999999999", too large for an int, has to give the
        // integer 0.
        const double expected = rText.toDouble();
        const double actual = RecordFiles::toNumber(QStringRef(&rText));
        EXPECT_TRUE(actual == expected || (qIsNaN(actual) && qIsNaN(expected))) << rText.toStdString();
        EXPECT_EQ(RecordFiles::toInteger(QStringRef(&rText)), rText.toInt()) << rText.toStdString();
        const QByteArray bytes = rText.toUtf8();
        // For the empty text both pointers are the same, so the byte versions are also tried on a
        // range of no length.
        const double fromBytes = RecordFiles::toNumber(bytes.constData(), bytes.constData() + bytes.size());
        EXPECT_TRUE(fromBytes == expected || (qIsNaN(fromBytes) && qIsNaN(expected))) << rText.toStdString();
        EXPECT_EQ(RecordFiles::toInteger(bytes.constData(), bytes.constData() + bytes.size()), rText.toInt());
    }
}

// A minimal record around the given body content.
QByteArray record(const QByteArray& rDataset, const QByteArray& rBodyVersion = "1.3",
                  const QByteArray& rRootVersion = "1.0", const QByteArray& rHeader = "2024-05-03T14:07:09",
                  const QByteArray& rInstrument = "<paNbChannels>2</paNbChannels>")
{
    // The defaults make a record the readers accept, so a case changes just the part it is about.
    // The scenario is Drift even when the mapping reader is used; that reader takes it, and
    // matching the scenario is a matter for the load step.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrovaXmlRecord ver=\"" + rRootVersion +
           "\"><header><dateTime8601>" + rHeader + "</dateTime8601></header><body type=\"tQDV_BODY_ZNRTOOL\" ver=\"" +
           rBodyVersion + "\"><instrument>" + rInstrument +
           "</instrument><dataset type=\"tQDV_DATASET_ZNRTOOL_MEASUREMENT\" ver=\"1.0\" scenario=\"Drift\">" +
           rDataset + "</dataset></body></KestrovaXmlRecord>\n";
}

// Two channels, so a time-series measurement that goes with these parameters needs exactly two
// data lines.
const QByteArray kParameters = "<parameters><channels>1 2</channels></parameters>";

QByteArray oneMeasurement(const QByteArray& rData, const QByteArray& rTimestamp = "0")
{
    // The data go in unescaped, which lets a case bring its own entities, CDATA sections or child
    // elements. The timestamp is passed as text so that it can also be something that is no
    // number.
    return "<measurements><measurement index=\"1\"><timestamp>" + rTimestamp + "</timestamp><data>" + rData +
           "</data></measurement></measurements>";
}

// Reads the content with the time-series or the mapping reader.
bool readWith(bool mapping, const QByteArray& rContent, CDataset& rDataset, QString& rError)
{
    QBuffer device;
    // The data must be set before the buffer is opened, because QBuffer ignores setData() on an
    // open device.
    device.setData(rContent);
    device.open(QIODevice::ReadOnly);
    CXmlResultsDeserializer timeSeriesReader;
    CXmlMappingResultsDeserializer mappingReader;
    CXmlResultsDeserializer& rReader = mapping ? mappingReader : timeSeriesReader;
    const bool read = rReader.deserialize(&device, rDataset);
    // The text is copied out because the readers end with this function.
    rError = rReader.errorString();
    return read;
}

struct sRefused
{
    // The name is more than a label: the loop below skips the mapping reader when it contains
    // "line", so renaming a case can change which readers it runs against.
    const char* name;
    QByteArray file;
    // A part of the message is enough, so the reader may put more text around it.
    const char* error;
};

TEST_F(RecordFileTest, ReaderRefuses)
{
    // The numbers 1 to 256 make a list that is one entry over the limit of 255.
    QByteArray longList = "1";
    for (int channel = 2; channel <= 256; ++channel)
        longList += ' ' + QByteArray::number(channel);
    // The valid record that the last case alters in its dataset type alone.
    const QByteArray good = record(kParameters + oneMeasurement("63.8;0.1;10\n63.9;0.1;10\n"));
    const std::vector<sRefused> cases = {
        {"root version 2.0", record(kParameters, "1.3", "2.0"), "(read v2.0, supported v1.0 or higher)"},
        {"body version 1.4", record(kParameters, "1.4"), "(read body v1.4, supported v1.0 to v1.3)."},
        {"measurement before the channels", record(oneMeasurement("63.8;0.1;10\n") + kParameters),
         "The channel list must appear before any measurement"},
        {"3 data lines for 4 channels",
         record("<parameters><channels>1 2 3 4</channels></parameters>" +
                oneMeasurement("63.8;0.1;10\n63.9;0.1;10\n64.0;0.1;10\n")),
         "The channel list must be the same length as the number of probe results in each measurement"},
        {"a line of two fields", record(kParameters + oneMeasurement("63.8;0.1;10\n63.9;0.1\n")),
         "A probe result ('data' element) must contain at least 3 and at most 4 fields"},
        {"a timestamp 12a", record(kParameters + oneMeasurement("63.8;0.1;10\n63.9;0.1;10\n", "12a")),
         "Failed to read timestamp '12a' from 'timestamp' element"},
        {"a channel list of 256", record("<parameters><channels>" + longList + "</channels></parameters>"),
         "The channel list must not hold more than 255 probe numbers"},
        {"another dataset type",
         QByteArray(good).replace("tQDV_DATASET_ZNRTOOL_MEASUREMENT", "tQDV_DATASET_OTHER"),
         "The file does not contain a dataset of type tQDV_DATASET_ZNRTOOL_MEASUREMENT version 1.0"},
    };
    for (const sRefused& rCase : cases)
    {
        SCOPED_TRACE(rCase.name);
        for (bool mapping : {false, true})
        {
            if (mapping && QByteArray(rCase.name).contains("line"))
                continue; // data lines are the time-series form
            CTestDataset dataset;
            QString error;
            EXPECT_FALSE(readWith(mapping, rCase.file, dataset, error));
            // The message is checked along with the refusal, so a case cannot pass because the
            // reader stumbled over something else.
            EXPECT_TRUE(error.contains(QLatin1String(rCase.error))) << error.toStdString();
        }
    }
}

// A record cut short keeps the measurements read whole before the cut, and
// the log names the file and the line where reading stopped; a file with no
// record in it reads as nothing, which the load refuses for its scenario.
TEST_F(RecordFileTest, ARecordCutShortLoadsWhatCameBeforeTheCut)
{
    for (const char* pScenario : {"Drift", "Mapping"})
    {
        SCOPED_TRACE(pScenario);
        const bool mapping = QByteArray(pScenario) == "Mapping";
        CTestDataset written;
        describeRun(written, QLatin1String(pScenario));
        written.setFirstMeasTimeStamp(kStart);
        // Timestamps are 1000 to 5000 ms after the reference, and the first probe's frequency is
        // 63.8 plus the index. Each measurement can therefore be recognised after loading, and
        // probe numbers 3, 5 and 7 show that they come from the channel list and not from
        // counting.
        for (int i = 1; i <= 5; ++i)
            written.add(measurement(i, kStart + 1000 * i, {{3, 63.8 + i, 0.1, 10}, {5, 63.9, 0.2, 9}, {7, 64.0, 0.3, 8}}));
        const QString whole = path(QStringLiteral("whole.qdv.xml"));
        ASSERT_TRUE(save(written, whole));
        const QByteArray text = readAll(whole);
        // The search for the end tag starts at the third measurement's start tag, so this is the
        // place where that measurement closes. The later searches start here and find the fourth.
        const int third = text.indexOf("</measurement>", text.indexOf("<measurement index=\"3\""));
        const int fourthValues = text.indexOf(mapping ? "<freq" : "<data>", third) + 10;
        // The timestamp cut falls 12 characters after the start of the 11-character tag and leaves
        // the "4" of "4000". That is a valid number by itself, so the fourth measurement has to be
        // dropped because it was not closed, not because a value failed to parse.
        const struct
        {
            const char* pName;
            int length;
        } kCuts[] = {
            {"after the third measurement", third + int(qstrlen("</measurement>"))},
            {"inside the fourth measurement's values", fourthValues},
            {"inside the fourth measurement's timestamp", text.indexOf("<timestamp>", third) + 12},
        };
        for (const auto& rCut : kCuts)
        {
            SCOPED_TRACE(rCut.pName);
            const QByteArray cut = text.left(rCut.length);
            const QString file = path(QStringLiteral("cut.qdv.xml"));
            ASSERT_TRUE(writeAll(file, cut));
            // Installed before loading and restored at the end of each pass. Its constructor
            // clears the shared message list, so the count below belongs to this cut alone.
            ZNRTest::CMessageCapture log("ZNRGUI.Model.RecordFiles");
            std::unique_ptr<CXmlResultsDeserializer> pReader = readerFor(written);
            std::unique_ptr<CDataset> pLoaded =
                RecordFiles::loadDataset(file, *pReader, 1, {QLatin1String(pScenario)}, lcTest());
            ASSERT_TRUE(pLoaded);
            const QVector<CMeasurement*>& rLoaded = *pLoaded->getMeasurements();
            // Wherever the fourth measurement is cut, the three closed ones remain and nothing of
            // the fourth may show.
            ASSERT_EQ(rLoaded.size(), 3);
            for (int i = 0; i < 3; ++i)
            {
                ASSERT_EQ(rLoaded[i]->probeResults().size(), 3);
                EXPECT_EQ(rLoaded[i]->getIndex(), i + 1);
                EXPECT_EQ(rLoaded[i]->getTimestamp(), 1000u * (i + 1));
                for (int p = 0; p < 3; ++p)
                    EXPECT_EQ(rLoaded[i]->probeResults()[p]->getProbeNumber(), 3 + 2 * p);
                EXPECT_DOUBLE_EQ(rLoaded[i]->probeResults()[0]->getFrequency(), 63.8 + i + 1);
            }
            // The count must follow what was loaded, not the five measurements that were saved.
            EXPECT_EQ(pLoaded->getDurationParameters()->getMeasurementCount(), 3);
            pLoaded->clear();
            ASSERT_EQ(ZNRTest::CMessageCapture::messages().size(), 1u);
            const ZNRTest::CMessageCapture::sMessage& rWarning = ZNRTest::CMessageCapture::messages()[0];
            EXPECT_EQ(rWarning.type, QtWarningMsg);
            // Lines count from 1, so the line where the text ends is the number of line feeds
            // before the cut plus one.
            const std::string where = file.toStdString() + " is cut short: reading stopped at line " +
                                      std::to_string(cut.count('\n') + 1);
            EXPECT_NE(rWarning.text.find(where), std::string::npos) << rWarning.text;
        }
    }
    // A partial load is reported in the log alone; the user sees no message box for it.
    EXPECT_TRUE(m_boxes.boxes.empty());

    const struct
    {
        const char* pName;
        // The binary case passes its length of 6 because its first byte is zero, which would end a
        // C string at once and turn it into a second empty file.
        QByteArray content;
    } kNoRecord[] = {
        {"an empty file", QByteArray()},
        {"a text file", QByteArray("63.8;0.1;10\n63.9;0.1;10\n")},
        {"binary bytes", QByteArray("\x00\x01\xff\xfe<<", 6)},
    };
    for (const auto& rCase : kNoRecord)
    {
        SCOPED_TRACE(rCase.pName);
        for (bool mapping : {false, true})
        {
            CTestDataset dataset;
            QString error;
            // The reader itself reports success here and leaves the dataset empty. The refusal
            // comes from loadDataset() below, which does not find the empty scenario in its list.
            EXPECT_TRUE(readWith(mapping, rCase.content, dataset, error)) << error.toStdString();
            EXPECT_TRUE(dataset.getScenario().isEmpty());
            EXPECT_TRUE(dataset.getMeasurements()->isEmpty());
        }
        const QString file = path(QStringLiteral("norecord.qdv.xml"));
        ASSERT_TRUE(writeAll(file, rCase.content));
        ZNRTest::CMessageCapture log("ZNRGUI.Test.RecordFile");
        CXmlResultsDeserializer reader;
        // The recorder is shared by the three contents, so the box of the one before has to go
        // before exactly one is expected.
        m_boxes.boxes.clear();
        EXPECT_FALSE(RecordFiles::loadDataset(file, reader, 1, {QStringLiteral("Drift")}, lcTest()));
        EXPECT_TRUE(ZNRTest::CMessageCapture::contains(QtWarningMsg,
                                                       "Unsupported measurement file format for this operating mode."));
        ASSERT_EQ(m_boxes.boxes.size(), 1u);
        EXPECT_EQ(m_boxes.boxes[0].text, QStringLiteral("Could not load file"));
    }
}

TEST_F(RecordFileTest, ReaderAccepts)
{
    struct sAccepted
    {
        const char* name;
        QByteArray file;
        std::function<void(CDataset&)> check;
    };
    // Within this test the name hides the helper function measurement() used by the others.
    const QByteArray measurement = oneMeasurement("63.8;0.1;10\n63.9;0.1;10\n");
    QByteArray channels32 = "1";
    for (int channel = 2; channel <= 32; ++channel)
        channels32 += ' ' + QByteArray::number(channel);
    const std::vector<sAccepted> cases = {
        {"body version 1.1", record(kParameters + measurement, "1.1"),
         [](CDataset& rDataset) { EXPECT_EQ(rDataset.getMeasurements()->size(), 1); }},
        {"a single channel", record("<parameters><channels>5</channels></parameters>"),
         [](CDataset& rDataset) {
             // One channel in the list means a single probe was measured: the probe array is off
             // and the channel number becomes the selected probe.
             EXPECT_FALSE(rDataset.getProbeParameters()->getUseProbeArray());
             EXPECT_EQ(rDataset.getProbeParameters()->getSelectedProbeNumber(), 5);
             EXPECT_EQ(rDataset.getMeasProbesCount(), 1);
         }},
        {"paNbChannels 0 with 32 channels",
         record("<parameters><channels>" + channels32 + "</channels></parameters>", "1.3", "1.0",
                "2024-05-03T14:07:09", "<paNbChannels>0</paNbChannels>"),
         [](CDataset& rDataset) {
             // The instrument element says 0 channels, so the count has to come from the 32
             // entries of the channel list.
             EXPECT_EQ(rDataset.getInstrumentProperties()->getProbesCount(), 32);
             EXPECT_TRUE(rDataset.getProbeParameters()->getUseProbeArray());
         }},
        {"a date-only header", record(kParameters, "1.3", "1.0", "2024-05-03"),
         [](CDataset& rDataset) {
             EXPECT_EQ(rDataset.getFirstMeasDateTime(), QDateTime(QDate(2024, 5, 3), QTime(0, 0)));
         }},
        {"an unreadable header date", record(kParameters, "1.3", "1.0", "May 3rd"),
         [](CDataset& rDataset) {
             // A header date that cannot be read does not refuse the file; the start of the epoch,
             // as local time, takes its place.
             EXPECT_EQ(rDataset.getFirstMeasDateTime(), QDateTime(QDate(1970, 1, 1), QTime(0, 0)));
         }},
        {"unknown elements anywhere",
         record("<future a=\"1\"><measurement index=\"9\"/></future><parameters><extra><channels>7</channels>"
                "</extra><channels>1 2</channels></parameters><measurements><note/>"
                "<measurement index=\"1\"><unknown><data>x</data></unknown><timestamp>5</timestamp><data>"
                "63.8;0.1;10\n63.9;0.1;10;2.5\n</data><stats><median>1</median><max probe=\"2\">63.9</max></stats>"
                "</measurement></measurements>")
             .replace("<header>", "<header><other><dateTime8601>bad</dateTime8601></other>")
             .replace("<body ", "<body type=\"other\"><dataset/></body><body "),
         [](CDataset& rDataset) {
             // The record holds a decoy on several levels: a measurement with index 9, a channel
             // list of 7, a data element with "x", a header date "bad" and a first body of another
             // type. Each sits inside an element the reader does not know, or in the wrong body,
             // and must be skipped with all its content.
             ASSERT_EQ(rDataset.getMeasurements()->size(), 1);
             const CMeasurement& rMeasurement = *rDataset.getMeasurements()->first();
             EXPECT_EQ(rMeasurement.getIndex(), 1);
             EXPECT_EQ(rMeasurement.getTimestamp(), 5u);
             EXPECT_EQ(rMeasurement.getProbeNumWithMaxMeasStat(), 2);
             // The number of fields is judged line by line: the first has three and gets NaN as
             // slope, the second has a fourth, 2.5.
             EXPECT_TRUE(qIsNaN(rMeasurement.probeResults()[0]->getSlope()));
             EXPECT_DOUBLE_EQ(rMeasurement.probeResults()[1]->getSlope(), 2.5);
             EXPECT_EQ(rDataset.getFirstMeasDateTime(), QDateTime(QDate(2024, 5, 3), QTime(14, 7, 9)));
         }},
    };
    for (const sAccepted& rCase : cases)
    {
        SCOPED_TRACE(rCase.name);
        CTestDataset dataset;
        QBuffer device;
        device.setData(rCase.file);
        device.open(QIODevice::ReadOnly);
        CXmlResultsDeserializer reader;
        ASSERT_TRUE(reader.deserialize(&device, dataset)) << reader.errorString().toStdString();
        rCase.check(dataset);
    }
}

TEST_F(RecordFileTest, MappingReaderGivesEveryPositionAResultPerChannel)
{
    // The first position lacks valid counts, the second has nothing at all and the third has three
    // counts for two channels. The last of these is an error, while absent lists are allowed, as
    // the second half of the test shows.
    const QByteArray file = record(
        "<parameters><channels>3 4</channels></parameters><measurements>"
        "<measurement index=\"1\"><timestamp>70000</timestamp><freq>63.8 63.9</freq></measurement>"
        "<measurement index=\"2\"/>"
        "<measurement index=\"3\"><timestamp>10000</timestamp><nbValid>1 2 3</nbValid></measurement>"
        "</measurements>");
    CTestDataset refused;
    QBuffer device;
    device.setData(file);
    device.open(QIODevice::ReadOnly);
    CXmlMappingResultsDeserializer refusing;
    EXPECT_FALSE(refusing.deserialize(&device, refused)) << "three values for two channels";

    CTestDataset good;
    QBuffer fixed;
    // The replacement is made on a copy and removes the surplus count, so the two reads differ in
    // nothing else.
    fixed.setData(QByteArray(file).replace("<nbValid>1 2 3</nbValid>", "<nbValid>1 2</nbValid>"));
    fixed.open(QIODevice::ReadOnly);
    CXmlMappingResultsDeserializer reader;
    ASSERT_TRUE(reader.deserialize(&fixed, good)) << reader.errorString().toStdString();
    const QVector<CMeasurement*>& measurements = *good.getMeasurements();
    ASSERT_EQ(measurements.size(), 3);
    for (const CMeasurement* pMeasurement : measurements)
    {
        // The empty second position also has two results, numbered 3 and 4 from the channel list,
        // so code that walks the probes can treat all positions alike.
        ASSERT_EQ(pMeasurement->probeResults().size(), 2);
        EXPECT_EQ(pMeasurement->probeResults()[0]->getProbeNumber(), 3);
        EXPECT_EQ(pMeasurement->probeResults()[1]->getProbeNumber(), 4);
    }
    // The smallest timestamp is the reference; the unmeasured position has 0.
    EXPECT_EQ(good.getFirstMeasTimeStamp(), 0u);
    const QDateTime first = good.getFirstMeasDateTime();
    EXPECT_EQ(measurements[0]->dateTime(), first.addMSecs(70000));
    EXPECT_EQ(measurements[1]->dateTime(), first);
    EXPECT_EQ(measurements[2]->dateTime(), first.addMSecs(10000));
}

// Out of order in a time series: the later date-times are computed signed.
TEST_F(RecordFileTest, TimeSeriesDatesBeforeTheFirstMeasurement)
{
    CTestDataset dataset;
    QBuffer device;
    device.setData(record(kParameters +
                          "<measurements><measurement index=\"1\"><timestamp>60000</timestamp></measurement>"
                          "<measurement index=\"2\"><timestamp>0</timestamp></measurement></measurements>"));
    device.open(QIODevice::ReadOnly);
    CXmlResultsDeserializer reader;
    ASSERT_TRUE(reader.deserialize(&device, dataset)) << reader.errorString().toStdString();
    const QDateTime first(QDate(2024, 5, 3), QTime(14, 7, 9));
    // The first measurement, at 60000, takes the header's time, so the one at 0 lies 60 seconds
    // earlier. An unsigned 0 - 60000 would wrap and give a date far in the future.
    EXPECT_EQ(dataset.getMeasurements()->at(1)->dateTime(), first.addSecs(-60));
}

// What the reader must make of each data element of a file: its text as the
// XML reader gives it, lines at line feeds and fields at semicolons with the
// empty ones left out, the numbers by Qt's C-locale conversions.
struct sExpectedLine
{
    double frequency;
    double deviation;
    int valid;
    double slope;
};

// The slow but plain reference for the reader: one list per data element in file order, including
// an empty list for an element without lines.
std::vector<std::vector<sExpectedLine>> expectedData(const QByteArray& rFile)
{
    std::vector<std::vector<sExpectedLine>> blocks;
    QXmlStreamReader reader(rFile);
    while (!reader.atEnd())
    {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("data"))
            continue;
        std::vector<sExpectedLine> lines;
        // The XML reader resolves entities and CDATA, turns carriage returns into line feeds and
        // leaves out comments. Text inside child elements is skipped, but the text after them is
        // kept.
        const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
        for (const QString& rLine : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        {
            // Dropping empty parts moves later fields forward: ";63.8;;0.1;;10;" gives the three
            // fields 63.8, 0.1 and 10.
            const QStringList fields = rLine.split(QLatin1Char(';'), Qt::SkipEmptyParts);
            // A field past the end is an empty string and converts to 0, except the slope, which
            // is NaN when there is no fourth field.
            lines.push_back({fields.value(0).toDouble(), fields.value(1).toDouble(), fields.value(2).toInt(),
                             fields.size() > 3 ? fields[3].toDouble() : qQNaN()});
        }
        blocks.push_back(lines);
    }
    return blocks;
}

// Returns void because the ASSERT macros leave the function with a plain return. They end this
// helper only, so a caller's loop goes on with its next case.
void expectDataAsTheXmlReaderGivesIt(const QByteArray& rFile)
{
    const std::vector<std::vector<sExpectedLine>> expected = expectedData(rFile);
    CTestDataset dataset;
    QString error;
    ASSERT_TRUE(readWith(false, rFile, dataset, error)) << error.toStdString();
    const QVector<CMeasurement*>& measurements = *dataset.getMeasurements();
    // Measurements and data elements are paired by position, so a file passed in here needs
    // exactly one data element in each measurement.
    ASSERT_EQ(static_cast<std::size_t>(measurements.size()), expected.size());
    for (std::size_t m = 0; m < expected.size(); ++m)
    {
        const QVector<CProbeResult*>& results = measurements[static_cast<int>(m)]->probeResults();
        ASSERT_EQ(static_cast<std::size_t>(results.size()), expected[m].size()) << "measurement " << m;
        for (std::size_t i = 0; i < expected[m].size(); ++i)
        {
            const CProbeResult& rResult = *results[static_cast<int>(i)];
            const sExpectedLine& rLine = expected[m][i];
            // Exact equality, unlike sameNumber(): both sides convert the same text, so even a
            // difference in the last bit is an error.
            const auto same = [](double a, double b) { return (qIsNaN(a) && qIsNaN(b)) || a == b; };
            EXPECT_TRUE(same(rResult.getFrequency(), rLine.frequency)) << m << "/" << i << " " << rResult.getFrequency();
            EXPECT_TRUE(same(rResult.getStdDev(), rLine.deviation)) << m << "/" << i << " " << rResult.getStdDev();
            EXPECT_EQ(rResult.getNbValidAcquisitions(), rLine.valid) << m << "/" << i;
            EXPECT_TRUE(same(rResult.getSlope(), rLine.slope)) << m << "/" << i << " " << rResult.getSlope();
        }
    }
}

// Data lines in every form the XML allows: the values are those of the text
// the XML reader gives, whatever way the reader takes to them.
TEST_F(RecordFileTest, DataLinesReadAsTheirXmlText)
{
    // Each case comes to two lines once the XML is resolved, matching the two channels of
    // kParameters; another number of lines would be refused before any value is compared.
    const struct
    {
        const char* name;
        // In the entity case "1&#48;" becomes "10", while "0&amp;2" becomes "0&2", which is no
        // number and reads as 0. The 1;2;3 lines inside a comment, a child element or a processing
        // instruction must not appear as results.
        QByteArray data;
    } kCases[] = {
        {"as written", "63.8123456;0.125;10;0.0123457\n63.9000000;nan;9;-1.25\n"},
        {"without slope", "63.8123456;0.125;10\n-0.0000001;1000.000;0\n"},
        {"CRLF line ends", "63.8;0.1;10\r\n63.9;0.2;9\r\n"},
        {"lone carriage returns", "63.8;0.1;10\r63.9;0.2;9\r"},
        {"one carriage return, early in the block", "63.8;0.1;10\r63.9;0.2;9;0.5\n"},
        {"a line feed by reference", "63.8;0.1;10&#10;63.9;0.2;9"},
        {"a carriage return by reference stays in its field", "63.8;0.1;10&#13;\n63.9;0.2;9\n"},
        {"entities", "63.8;0.1;1&#48;\n63.9;0&amp;2;9\n"},
        {"a CDATA section", "<![CDATA[63.8;0.1;10\n]]>63.9;0.2;9\n"},
        {"a comment and a child element", "63.8;0.1;10\n<!-- 1;2;3\n --><b>1;2;3\n</b>63.9;0.2;9\n"},
        {"a processing instruction", "63.8;0.1;10\n<?other 1;2;3?>63.9;0.2;9\n"},
        {"spaces, signs and exponents", " 63.8 ;+0.1;1e1\n-6.39e1;.5;-0\n"},
        {"odd decimals", "1.;0.00000000000000000000000125;0012\n-0;-.5;  7 \n"},
        {"empty fields", ";63.8;;0.1;;10;\n63.9;0.2;9;;;\n"},
        {"long numbers", "123456789012345678901234.5;9007199254740993;2147483647\n"
                         "0.12345678901234567890123;9007199254740992.5;99999999999\n"},
        {"digits that are not ASCII", "63.8;0.1;\xef\xbc\x91\xef\xbc\x90\n63.9;0.\xd9\xa1;9\n"},
        {"tabs and brackets", "\t63.8;0.1;10]]\n63.9;0.2;9]\t\n"},
        {"blank lines", "\n\n63.8;0.1;10\n\n\n63.9;0.2;9"},
        {"nan and inf", "nan;inf;0;-inf\nNaN;-nan;0;nan\n"},
    };
    for (const auto& rCase : kCases)
    {
        SCOPED_TRACE(rCase.name);
        expectDataAsTheXmlReaderGivesIt(record(kParameters + oneMeasurement(rCase.data)));
    }
}

// A record of many measurements, some of odd form: data blocks fall on every
// place of the reader's reads, and each reads as its XML text.
QByteArray longRecord(int measurements, std::mt19937& rRandom)
{
    QByteArray body = "<parameters><channels>1 2 3 4 5 6 7 8</channels></parameters>\n<measurements>\n";
    std::uniform_real_distribution<double> value(-1000, 1000);
    for (int m = 1; m <= measurements; ++m)
    {
        body += "    <measurement index=\"" + QByteArray::number(m) + "\">\n        <timestamp>" +
                QByteArray::number(m * 1000) + "</timestamp>\n        <data>";
        for (int probe = 0; probe < 8; ++probe)
        {
            // The fields have the forms the writer uses: 7 decimals, 3 decimals, a count from 0 to
            // 19 and a slope of 6 significant digits.
            body += QByteArray::number(value(rRandom), 'f', 7) + ';' + QByteArray::number(value(rRandom), 'f', 3) +
                    ';' + QByteArray::number(static_cast<int>(rRandom() % 20)) + ';' +
                    QByteArray::number(value(rRandom), 'g', 6);
            // Each 17th measurement ends its lines with CRLF, which the XML reader folds to a
            // single line feed.
            body += m % 17 == 0 ? "\r\n" : "\n";
        }
        // Each 23rd measurement has an end tag inside a comment. A search for the bytes "</data>"
        // alone would end the block there, too early.
        if (m % 23 == 0)
            body += "<!-- </data> -->";
        body += "</data>\n    </measurement>\n";
    }
    return record(body + "</measurements>\n");
}

TEST_F(RecordFileTest, LongRecordReadsAsItsXmlText)
{
    std::mt19937 random(35);
    // The generator runs on from one size to the next, so the three records hold different numbers
    // but are the same in each run.
    for (int measurements : {1, 300, 1500})
    {
        SCOPED_TRACE(measurements);
        expectDataAsTheXmlReaderGivesIt(longRecord(measurements, random));
    }
}

// The reader sees the file, data blocks aside, as it is: the same elements,
// and a file cut short anywhere breaks on the same line as the file itself.
TEST_F(RecordFileTest, DataBlocksKeepTheFileAsTheXmlReaderSeesIt)
{
    std::mt19937 random(5);
    const QByteArray whole = longRecord(400, random);
    // Notes the names of the start elements and, at the end, whether the reader stopped on an
    // error and on which line. Text is not collected, so what the device does with the content of
    // data blocks does not disturb the comparison.
    const auto walk = [](QIODevice& rDevice, QStringList& rNames) {
        QXmlStreamReader reader(&rDevice);
        while (!reader.atEnd())
        {
            if (reader.readNext() == QXmlStreamReader::StartElement)
                rNames << reader.name().toString();
        }
        return std::make_pair(reader.hasError(), reader.lineNumber());
    };
    std::vector<QByteArray> files;
    // The cuts fall behind the last tag, three characters into a block's text, inside an end tag
    // and, with + 7, exactly behind the 7 characters of "</data>". The fixed lengths add cuts at
    // and just past multiples of 65536.
    for (int cut : {whole.size(), whole.size() - 1, whole.size() * 3 / 4, whole.indexOf("<data>", whole.size() / 2) + 9,
                    whole.indexOf("</data>", whole.size() / 3) + 3, whole.indexOf("</data>", whole.size() / 5) + 7,
                    65536, 65537, 131072 + 11})
        files.push_back(whole.left(cut));
    // A byte the XML reader stops at or folds, early in a block.
    for (const QByteArray& rOdd : {QByteArray("\x01"), QByteArray("\xff"), QByteArray("\r"), QByteArray("\x7f")})
    {
        // The tag has 6 characters, so the odd byte lands behind the first two characters of the
        // block's text.
        const int at = whole.indexOf("<data>", whole.size() / 2) + 8;
        files.push_back(whole.left(at) + rOdd + whole.mid(at));
    }
    for (const QByteArray& rFile : files)
    {
        SCOPED_TRACE(rFile.size());
        QBuffer plain;
        plain.setData(rFile);
        plain.open(QIODevice::ReadOnly);
        QStringList plainNames;
        const auto plainEnd = walk(plain, plainNames);
        QBuffer source;
        source.setData(rFile);
        source.open(QIODevice::ReadOnly);
        // Wraps a buffer of its own over the same bytes, since the plain walk has already read the
        // first one to where it stopped.
        CDataBlockDevice blocks(&source);
        QStringList names;
        const auto end = walk(blocks, names);
        // Compares the error flag and the line number together: a device that swallowed or added a
        // line feed would shift the line even if the elements agreed.
        EXPECT_EQ(end, plainEnd);
        EXPECT_EQ(names, plainNames);
    }
}

// An empty dataset, or a write the disk refuses, saves nothing and leaves
// the file that was there byte for byte.
TEST_F(RecordFileTest, FailedSaveKeepsTheOldFile)
{
    const QString chosen = path(QStringLiteral("run1.qdv.xml"));
    const QByteArray old = "<old/>\n";
    ASSERT_TRUE(writeAll(chosen, old));

    CTestDataset empty;
    // The dataset is described but has no measurements, and that alone must make the save fail.
    describeRun(empty, QStringLiteral("Drift"));
    CXmlResultsSerializer writer;
    const RecordFiles::sSaveResult emptySave = RecordFiles::saveDataset(empty, chosen, writer, lcTest());
    EXPECT_FALSE(emptySave.recordSaved);
    EXPECT_FALSE(emptySave.ok);
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes[0].text, QStringLiteral("Could not save file"));
    EXPECT_EQ(m_boxes.boxes[0].informativeText,
              QStringLiteral("No data or wrong path file.\r\nPlease verify that the selected location is available"));
    EXPECT_EQ(readAll(chosen), old);

    CTestDataset large;
    timeSeries(large, 10);
    for (int i = 3; i <= 400; ++i)
        large.add(measurement(i, kStart + i * 1000, {{1, 63.8, 0.1, 10}, {2, 63.9, 0.1, 10}}));
    // The limit of 4096 bytes is far below what 400 measurements need, so writing fails partway.
    // The lambda's result comes back as the code: 0 says that no record was saved.
    const int code = inChildWithFileSizeLimit(4096, [&large, &chosen, &writer]() {
        return RecordFiles::saveDataset(large, chosen, writer, lcTest()).recordSaved ? 1 : 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readAll(chosen), old);
    // Besides the old content, the folder must hold no other file, so a failed save may not leave
    // a partial one behind.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"run1.qdv.xml"});

    // The same dataset without a limit: the record is saved under the name
    // chosen, with its last extension replaced by XmlExtension.
    EXPECT_TRUE(RecordFiles::saveDataset(large, path(QStringLiteral("run2.qdv.txt")), writer, lcTest()).ok);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("run2.qdv.xml"))));
}

TEST_F(RecordFileTest, LoadRefusesOtherScenariosAndBadFiles)
{
    CTestDataset written;
    timeSeries(written, 0);
    const QString file = path(QStringLiteral("drift.qdv.xml"));
    ASSERT_TRUE(save(written, file));
    // The load step accepts a file if its scenario is one of these; the Drift record written above
    // matches the first.
    const QStringList chronological = {QStringLiteral("Drift"), QStringLiteral("Advanced")};

    CXmlResultsDeserializer reader;
    std::unique_ptr<CDataset> pLoaded = RecordFiles::loadDataset(file, reader, 1, chronological, lcTest());
    ASSERT_TRUE(pLoaded);
    EXPECT_EQ(pLoaded->getMeasurements()->size(), 2);
    EXPECT_TRUE(m_boxes.boxes.empty());
    pLoaded->clear();

    CXmlMappingResultsDeserializer mappingReader;
    // The file is the one that has just loaded, so this refusal is due to the mapping reader and
    // its scenario list and not to the content.
    EXPECT_FALSE(RecordFiles::loadDataset(file, mappingReader, 1, {QStringLiteral("Mapping")}, lcTest()));
    EXPECT_FALSE(RecordFiles::loadDataset(path(QStringLiteral("missing.qdv.xml")), reader, 1, chronological, lcTest()));
    // The first 300 bytes end before any measurement is complete, so unlike a record cut after
    // whole measurements this one has to be refused.
    ASSERT_TRUE(writeAll(file, readAll(file).left(300)));
    EXPECT_FALSE(RecordFiles::loadDataset(file, reader, 1, chronological, lcTest()));
    // One box for each of the three refusals, since the successful load before them added none.
    // The user gets the same texts whether the scenario, the path or the content was at fault.
    ASSERT_EQ(m_boxes.boxes.size(), 3u);
    for (const sMessageBox& rBox : m_boxes.boxes)
    {
        EXPECT_EQ(rBox.icon, QMessageBox::Critical);
        EXPECT_EQ(rBox.text, QStringLiteral("Could not load file"));
        EXPECT_EQ(rBox.informativeText,
                  QStringLiteral("The file is not a valid Kestrova XML record file for this operating mode"));
    }
}
} // namespace
