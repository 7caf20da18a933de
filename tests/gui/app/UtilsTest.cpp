/*
 * Pins down the results of CUtils for unit labels, enumeration texts, conversions, rounding,
 * version parsing, file names, message boxes and text files. Most tests walk a table of inputs and
 * expected results and print the input when a row fails. Output arguments are preset to values
 * that are not expected results, so that a function which leaves them alone can be told from one
 * that writes them. The lookup for decimal places is shared state in CUtils, so the test that
 * installs one removes it at its end. Message boxes go to a recorder that stores and answers them.
 */
#include "gui/app/Utils.h"

#include "gui/support/GuiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace
{
// The three ways to get a label have to agree for each code. Codes without a label, among them
// MILLISECOND, 17 and -1, give an empty text.
TEST(UnitTextTest, LabelsOfEveryCode)
{
    const struct
    {
        int unit;
        const char* label;
    } kCases[] = {
        {CUnit::MHZ, "MHz"},       {CUnit::TESLA, "T"},           {CUnit::PPM, "ppm"},
        {CUnit::HOUR, "h"},        {CUnit::HOUR_NODECIMAL, "h"},  {CUnit::MINUTE, "min"},
        {CUnit::MINUTE_NODECIMAL, "min"}, {CUnit::SECOND, "s"},   {CUnit::SECOND_NODECIMAL, "s"},
        {CUnit::MILLISECOND, ""},  {CUnit::DHZ, "dHz"},           {CUnit::DEGREE, "deg"},
        {CUnit::PPM_HOUR, "ppm/h"}, {CUnit::HZ, "Hz"},            {CUnit::MHZ_TESLA, ""},
        {CUnit::UNKNOWN, ""},      {0, ""},                       {17, ""},
        {-1, ""},
    };
    CUtils utils;
    for (const auto& rCase : kCases)
    {
        EXPECT_EQ(utils.unitToText(rCase.unit), QString::fromLatin1(rCase.label)) << rCase.unit;
        EXPECT_EQ(CUtils::unitTypeLabel(rCase.unit), QString::fromLatin1(rCase.label)) << rCase.unit;
        // The preset text shows that the function overwrites its output even when the label is
        // empty.
        QString assigned = QStringLiteral("stale");
        CUtils::assignUnitTypeLabel(rCase.unit, assigned);
        EXPECT_EQ(assigned, QString::fromLatin1(rCase.label)) << rCase.unit;
    }
}

// The whole text has to match, so " MHz" and "MHzz" give UNKNOWN. Reading and writing are not
// symmetric: "sec" is read as SECOND, but SECOND is written as "s", which is not read back.
TEST(UnitTextTest, TextToUnitTakesWholeTextsIgnoringCase)
{
    const struct
    {
        const char* text;
        CUnit::UnitType unit;
    } kCases[] = {
        {"MHz", CUnit::MHZ},        {"mhz", CUnit::MHZ},       {"T", CUnit::TESLA},
        {"t", CUnit::TESLA},        {"PPM", CUnit::PPM},       {"ppm/h", CUnit::PPM_HOUR},
        {"h", CUnit::HOUR},         {"MIN", CUnit::MINUTE},    {"sec", CUnit::SECOND},
        {"deg", CUnit::DEGREE},
        // Labels the program writes but never reads back as their unit.
        {"s", CUnit::UNKNOWN},      {"Hz", CUnit::UNKNOWN},    {"dHz", CUnit::UNKNOWN},
        {"", CUnit::UNKNOWN},       {" MHz", CUnit::UNKNOWN},  {"MHzz", CUnit::UNKNOWN},
        {"Tesla", CUnit::UNKNOWN},
    };
    CUtils utils;
    for (const auto& rCase : kCases)
        EXPECT_EQ(utils.textToUnit(QString::fromLatin1(rCase.text)), rCase.unit) << rCase.text;
}

using tToText = std::function<bool(int, QString&)>;

TEST(EnumerationTextTest, NumbersToTexts)
{
    // Baud rates and data bits are passed as the values themselves, while the other numbers are
    // codes: stop bits 0 stands for the text "1" and 1 for "2". The std::function member lets one
    // loop call all five functions.
    const struct
    {
        const char* name;
        tToText toText;
        int number;
        const char* text; // nullptr: no text, output untouched
    } kCases[] = {
        {"legacy", &CUtils::legacyFormatToText, 0, "None"},
        {"legacy", &CUtils::legacyFormatToText, 1, "HolV9"},
        {"legacy", &CUtils::legacyFormatToText, 2, "HolV8"},
        {"legacy", &CUtils::legacyFormatToText, 3, "Hol5107"},
        {"legacy", &CUtils::legacyFormatToText, 4, nullptr},
        {"legacy", &CUtils::legacyFormatToText, -1, nullptr},
        {"baud", &CUtils::baudRateToText, 2400, "2400"},
        {"baud", &CUtils::baudRateToText, 28800, "28800"},
        {"baud", &CUtils::baudRateToText, 115200, "115200"},
        {"baud", &CUtils::baudRateToText, 1200, nullptr},
        {"baud", &CUtils::baudRateToText, 0, nullptr},
        {"data bits", &CUtils::dataBitsToText, 7, "7"},
        {"data bits", &CUtils::dataBitsToText, 8, "8"},
        {"data bits", &CUtils::dataBitsToText, 6, nullptr},
        {"handshake", &CUtils::handshakeToText, 0, "None"},
        {"handshake", &CUtils::handshakeToText, 1, "Software"},
        {"handshake", &CUtils::handshakeToText, 2, "Hardware"},
        {"handshake", &CUtils::handshakeToText, 3, nullptr},
        {"parity", &CUtils::parityToText, 0, "None"},
        {"parity", &CUtils::parityToText, 1, "Odd"},
        {"parity", &CUtils::parityToText, 2, "Even"},
        {"parity", &CUtils::parityToText, 3, nullptr},
        {"stop bits", &CUtils::stopBitsToText, 0, "1"},
        {"stop bits", &CUtils::stopBitsToText, 1, "2"},
        {"stop bits", &CUtils::stopBitsToText, 2, nullptr},
    };
    for (const auto& rCase : kCases)
    {
        QString text = QStringLiteral("untouched");
        const bool known = rCase.toText(rCase.number, text);
        // A null text in the table stands for two expectations at once: the function returns false
        // and the output keeps its preset text.
        EXPECT_EQ(known, rCase.text != nullptr) << rCase.name << " " << rCase.number;
        EXPECT_EQ(text, rCase.text ? QString::fromLatin1(rCase.text) : QStringLiteral("untouched"))
            << rCase.name << " " << rCase.number;
    }
}

using tFromText = std::function<bool(const QString&, int&)>;

// The names are tried in a fixed order and the first one found somewhere in the text wins,
// whatever its place there. "HolV8 or None" therefore gives 0 for None, "78" gives 7 data bits,
// and "1.5" gives code 0 because it contains "1".
TEST(EnumerationTextTest, TextsToNumbersTakeTheFirstNameContained)
{
    // No function here returns -99, so it can mark a missing match and also show that the output
    // was not written.
    constexpr int kUntouched = -99;
    const struct
    {
        const char* name;
        tFromText fromText;
        const char* text;
        int number; // kUntouched: no match
    } kCases[] = {
        {"legacy", &CUtils::textToLegacyFormat, "None", 0},
        {"legacy", &CUtils::textToLegacyFormat, "holv9", 1},
        {"legacy", &CUtils::textToLegacyFormat, "holv8", 2},
        {"legacy", &CUtils::textToLegacyFormat, "HOL5107", 3},
        {"legacy", &CUtils::textToLegacyFormat, "layout hol5107 please", 3},
        {"legacy", &CUtils::textToLegacyFormat, "HolV8 or None", 0},
        {"legacy", &CUtils::textToLegacyFormat, "HolV7", kUntouched},
        {"legacy", &CUtils::textToLegacyFormat, "", kUntouched},
        {"handshake", &CUtils::textToHandshake, "SOFTWARE", 1},
        {"handshake", &CUtils::textToHandshake, "hardware", 2},
        {"handshake", &CUtils::textToHandshake, "XON/XOFF", kUntouched},
        {"parity", &CUtils::textToParity, "EVEN", 2},
        {"parity", &CUtils::textToParity, "odd", 1},
        {"parity", &CUtils::textToParity, "none", 0},
        {"parity", &CUtils::textToParity, "Mark", kUntouched},
        {"data bits", &CUtils::textToDataBits, "7", 7},
        {"data bits", &CUtils::textToDataBits, "8 bits", 8},
        {"data bits", &CUtils::textToDataBits, "78", 7},
        {"data bits", &CUtils::textToDataBits, "seven", kUntouched},
        {"stop bits", &CUtils::textToStopBits, "1", 0},
        {"stop bits", &CUtils::textToStopBits, "2", 1},
        {"stop bits", &CUtils::textToStopBits, "1.5", 0},
        {"stop bits", &CUtils::textToStopBits, "one", kUntouched},
        {"stop bits", &CUtils::textToStopBits, "", kUntouched},
    };
    for (const auto& rCase : kCases)
    {
        int number = kUntouched;
        const bool known = rCase.fromText(QString::fromLatin1(rCase.text), number);
        EXPECT_EQ(known, rCase.number != kUntouched) << rCase.name << " '" << rCase.text << "'";
        EXPECT_EQ(number, rCase.number) << rCase.name << " '" << rCase.text << "'";
    }
}
} // namespace

namespace
{
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Equal as doubles, NaN equal to NaN.
void expectSame(double actual, double expected, const std::string& rWhat)
{
    // NaN compares unequal to itself, so EXPECT_DOUBLE_EQ would fail even when NaN is the right
    // result.
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << rWhat << " gave " << actual;
    else
        EXPECT_DOUBLE_EQ(actual, expected) << rWhat;
}

// Runs each row in both directions, so a change to one formula without its inverse shows up.
TEST(UtilsConversionTest, BothDirectionsPerUnit)
{
    // Tesla divides by the factor: 85 / 42.5 = 2. Ppm relates the value to the reference: 50 / 100
    // * 1000000 = 500000. MHz, SECOND and the unknown code 99 pass the value through, although a
    // factor and a reference are given.
    const struct
    {
        double mhz;
        int unit;
        double factor;
        double reference;
        double converted;
    } kCases[] = {
        {85, CUnit::TESLA, 42.5, 0, 2},
        {100, CUnit::PPM, 0, 100, 1000000},
        {50, CUnit::PPM, 0, 100, 500000},
        {1, CUnit::DHZ, 0, 0, 10000000},
        {1, CUnit::HZ, 0, 0, 1000000},
        {1, CUnit::MHZ, 42.5, 100, 1},
        {3.5, CUnit::SECOND, 42.5, 100, 3.5},
        {3.5, 99, 42.5, 100, 3.5},
    };
    for (const auto& rCase : kCases)
    {
        const std::string what = "unit " + std::to_string(rCase.unit);
        expectSame(CUtils::convertFromMHzTo(rCase.mhz, rCase.unit, rCase.factor, rCase.reference), rCase.converted,
                   what);
        expectSame(CUtils::convertToMHzFrom(rCase.converted, rCase.unit, rCase.factor, rCase.reference), rCase.mhz,
                   what);
    }
    // NaN has to come out as NaN in both directions, so that a missing value does not turn into a
    // number.
    for (int unit : {int(CUnit::TESLA), int(CUnit::PPM), int(CUnit::DHZ), int(CUnit::HZ), int(CUnit::MHZ)})
    {
        EXPECT_TRUE(std::isnan(CUtils::convertFromMHzTo(kNaN, unit, 42.5, 100))) << unit;
        EXPECT_TRUE(std::isnan(CUtils::convertToMHzFrom(kNaN, unit, 42.5, 100))) << unit;
    }
    // The default factor and reference of 0 divide by zero.
    EXPECT_TRUE(std::isinf(CUtils::convertFromMHzTo(85, CUnit::TESLA)));
    EXPECT_TRUE(std::isinf(CUtils::convertFromMHzTo(85, CUnit::PPM)));
    // 1.5 / 1000 * 1000000 = 1500.
    EXPECT_DOUBLE_EQ(CUtils::calculatePpm(1.5, 1000), 1500);
}

TEST(UtilsRoundingTest, DecimalPlacesAndRoundTypes)
{
    // Ties differ with the decimals. With 1 decimal they go away from zero, -1.25 to -1.3; with 0
    // decimals they go upwards, 2.5 to 3 but -2.5 to -2. KCeil and KFloor follow the sign of the
    // axis, so -1.29 rounded up is -1.2. Code that relies on either rule would notice if the two
    // were made alike.
    const struct
    {
        double value;
        int decimals;
        CUtils::eRoundType type;
        double expected;
    } kCases[] = {
        {1.25, 1, CUtils::KRound, 1.3},
        {-1.25, 1, CUtils::KRound, -1.3},
        {1.24, 1, CUtils::KRound, 1.2},
        {2.5, 0, CUtils::KRound, 3},
        {-2.5, 0, CUtils::KRound, -2},
        {-2.6, 0, CUtils::KRound, -3},
        {1.21, 1, CUtils::KCeil, 1.3},
        {-1.29, 1, CUtils::KCeil, -1.2},
        {1.29, 1, CUtils::KFloor, 1.2},
        {2.5, 0, CUtils::KCeil, 3},
        {2.5, 0, CUtils::KFloor, 2},
        {0.0, 3, CUtils::KRound, 0},
        {kNaN, 3, CUtils::KRound, kNaN},
        {kNaN, 0, CUtils::KRound, kNaN},
        // Mended: infinities (a conversion with factor 0 gives one) and values
        // beyond the 64-bit range come back unchanged, also at 0 decimals.
        {kInf, 0, CUtils::KRound, kInf},
        {-kInf, 0, CUtils::KRound, -kInf},
        {kInf, 2, CUtils::KCeil, kInf},
        {1e25, 0, CUtils::KRound, 1e25},
        {-1e25, 2, CUtils::KRound, -1e25},
        {1e300, 20, CUtils::KRound, 1e300},
    };
    for (const auto& rCase : kCases)
        expectSame(CUtils::roundToDecimalPlaces(rCase.value, rCase.decimals, rCase.type), rCase.expected,
                   std::to_string(rCase.value) + " at " + std::to_string(rCase.decimals));
}

TEST(UtilsRoundingTest, NearMultipleAndRangeSnap)
{
    // A tie goes to the lower multiple: 15 gives 10 and -15 gives -20, while 16 gives 20. With
    // minIsMultiple the smallest result for 0 and 3 is the multiple itself, 10 instead of 0.
    const struct
    {
        double value;
        double multiple;
        bool minIsMultiple;
        double expected;
    } kMultiples[] = {
        {15, 10, false, 10}, {16, 10, false, 20}, {14, 10, false, 10}, {3, 10, true, 10},
        {0, 10, true, 10},   {0, 10, false, 0},   {3, 10, false, 0},   {kNaN, 10, true, kNaN},
        {-15, 10, false, -20},
    };
    for (const auto& rCase : kMultiples)
        expectSame(CUtils::roundToNearMultipleNum(rCase.value, rCase.multiple, rCase.minIsMultiple), rCase.expected,
                   std::to_string(rCase.value) + " to " + std::to_string(rCase.multiple));

    // The value snaps to a limit when it equals that limit after rounding; it is not clamped. At 4
    // decimals 10.00004 rounds to 10 and becomes 10, but 10.2 stays outside the range as it is. At
    // 0 decimals 10.4 snaps to 10, while 10.6 rounds to 11 and stays 10.6. A limit of NaN leaves
    // the value alone.
    const struct
    {
        double value;
        double min;
        double max;
        int decimals;
        double expected;
    } kRanges[] = {
        {10.00004, 0, 10, 4, 10}, {10.2, 0, 10, 4, 10.2}, {-0.00004, 0, 10, 4, 0}, {5, 0, 10, 4, 5},
        {10.4, 0, 10, 0, 10},     {10.6, 0, 10, 0, 10.6}, {11, kNaN, 10, 4, 11},  {-1, 0, kNaN, 4, -1},
    };
    for (const auto& rCase : kRanges)
        expectSame(CUtils::limitIntoRangeWithinDecimals(rCase.value, rCase.min, rCase.max, rCase.decimals),
                   rCase.expected, std::to_string(rCase.value));
}

// Decimals as a settings lookup would give them.
int testDecimals(const char* pSetting)
{
    // The result lies between 1 and 7, so it cannot be confused with the 0 given for a unit
    // without a setting.
    return static_cast<int>(std::strlen(pSetting)) % 7 + 1;
}

TEST(UtilsRoundingTest, DecimalsPerUnitComeFromTheInstalledLookup)
{
    // Without a lookup the answer is 0 decimals, and no function is called through the null
    // pointer.
    CUtils::setDecimalPlacesLookup(nullptr);
    EXPECT_EQ(CUtils::getDecimalPlacesForUnit(CUnit::MHZ), 0);

    CUtils::setDecimalPlacesLookup(&testDecimals);
    // A null setting marks units that must give 0 although a lookup is installed. Two units borrow
    // the setting of another: PPM_HOUR uses that of ppm and MHZ_TESLA that of MHz.
    const struct
    {
        int unit;
        const char* setting;
    } kCases[] = {
        {CUnit::MHZ, "MHzDecimalPlaces"},         {CUnit::TESLA, "TeslaDecimalPlaces"},
        {CUnit::PPM, "PpmDecimalPlaces"},         {CUnit::HOUR, "HourDecimalPlaces"},
        {CUnit::HOUR_NODECIMAL, nullptr},         {CUnit::MINUTE, "MinuteDecimalPlaces"},
        {CUnit::MINUTE_NODECIMAL, nullptr},       {CUnit::SECOND, "SecondDecimalPlaces"},
        {CUnit::SECOND_NODECIMAL, nullptr},       {CUnit::MILLISECOND, nullptr},
        {CUnit::DHZ, "DHzDecimalPlaces"},         {CUnit::DEGREE, "DegreesDecimalPlaces"},
        {CUnit::PPM_HOUR, "PpmDecimalPlaces"},    {CUnit::HZ, "HzDecimalPlaces"},
        {CUnit::MHZ_TESLA, "MHzDecimalPlaces"},   {CUnit::UNKNOWN, nullptr},
        {0, nullptr},                             {17, nullptr},
    };
    for (const auto& rCase : kCases)
    {
        const int expected = rCase.setting ? testDecimals(rCase.setting) : 0;
        EXPECT_EQ(CUtils::getDecimalPlacesForUnit(rCase.unit), expected) << rCase.unit;
        // Both function names have to give the same answer.
        EXPECT_EQ(CUtils::decimalPlacesForUnit(rCase.unit), expected) << rCase.unit;
    }
    // "MHzDecimalPlaces" has 16 letters: 3 decimals.
    EXPECT_DOUBLE_EQ(CUtils::roundAccordingToUnit(1.23456, CUnit::MHZ), 1.235);
    // No decimals for this unit, so the tie at 1.5 goes up to 2.
    EXPECT_DOUBLE_EQ(CUtils::roundAccordingToUnit(1.5, CUnit::SECOND_NODECIMAL), 2);
    // The lookup outlives this test, so it is removed to keep testDecimals out of later tests in
    // the same process.
    CUtils::setDecimalPlacesLookup(nullptr);
}

TEST(UtilsSplitTest, VersionWordAndDuration)
{
    int major = -1;
    int minor = -1;
    // The high byte is the major number and the low byte the minor one: 0x030C splits into 3 and
    // 0x0C = 12.
    CUtils::splitVersionWord(0x030C, major, minor);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 12);
    // Both bytes are unsigned, so 0xFF gives 255 and not -1.
    CUtils::splitVersionWord(0xFFFF, major, minor);
    EXPECT_EQ(major, 255);
    EXPECT_EQ(minor, 255);

    // The second row is 2 h 15 min 45 s written as fractions of an hour. NaN, infinity and 1e30,
    // whose whole hours do not fit into qint64, give 0 hours and 0 minutes with NaN seconds, so a
    // caller has to look at the seconds to see that there was no usable duration.
    const struct
    {
        double hours;
        qint64 wholeHours;
        qint64 minutes;
        double seconds;
    } kCases[] = {
        {1.5, 1, 30, 0},
        {2.0 + 15.0 / 60 + 45.0 / 3600, 2, 15, 45},
        {0.0, 0, 0, 0},
        {kNaN, 0, 0, kNaN},
        {kInf, 0, 0, kNaN},
        {1e30, 0, 0, kNaN},
    };
    for (const auto& rCase : kCases)
    {
        // The presets of -1 show that the three outputs are written for unusable input too.
        qint64 wholeHours = -1;
        qint64 minutes = -1;
        double seconds = -1;
        CUtils::splitHoursMinutesSeconds(rCase.hours, wholeHours, minutes, seconds);
        EXPECT_EQ(wholeHours, rCase.wholeHours) << rCase.hours;
        EXPECT_EQ(minutes, rCase.minutes) << rCase.hours;
        // NaN needs a check of its own; the other seconds get a tolerance, because fractions of an
        // hour are not exact in binary.
        if (std::isnan(rCase.seconds))
            EXPECT_TRUE(std::isnan(seconds)) << rCase.hours;
        else
            EXPECT_NEAR(seconds, rCase.seconds, 1e-6) << rCase.hours;
    }
}

TEST(UtilsFirmwareTest, LabelFollowedByTwoDottedNumbers)
{
    // The label is a regular expression, so "Rev:|V" accepts either alternative. The major number
    // may have up to three digits right after the label: FW123.045 gives 123 and 45, with the
    // leading zero dropped, while FW1234.5 finds nothing.
    const struct
    {
        const char* text;
        const char* label;
        bool found;
        unsigned int major;
        unsigned int minor;
    } kCases[] = {
        {"Kestrova ZNR5170 firmware V1.12 build 7", "V", true, 1, 12},
        {"V2.3", "V", true, 2, 3},
        {"V1.2 then V3.4 later", "V", true, 3, 4}, // the last occurrence counts
        {"Adapter FW123.045", "FW", true, 123, 45},
        {"Adapter FW1234.5", "FW", false, 0, 0},   // four digits right after the label
        {"firmware v1.12", "V", false, 0, 0},      // the label is case-sensitive
        {"firmware V1", "V", false, 0, 0},
        {"firmware V.1", "V", false, 0, 0},
        {"", "V", false, 0, 0},
        {"V1.2\n", "V", false, 0, 0},              // one line only
        {"Rev:7.8", "Rev:|V", true, 7, 8},         // the label is an expression
        {"V1.2", "(", false, 0, 0},                // an invalid one finds nothing
    };
    for (const auto& rCase : kCases)
    {
        // The presets of 99 show that a failed search sets both numbers to 0, unlike the
        // enumeration functions above, which leave their output untouched.
        unsigned int major = 99;
        unsigned int minor = 99;
        EXPECT_EQ(CUtils::parseFirmwareVersion(rCase.text, rCase.label, major, minor), rCase.found) << rCase.text;
        EXPECT_EQ(major, rCase.major) << rCase.text;
        EXPECT_EQ(minor, rCase.minor) << rCase.text;
    }
}

TEST(UtilsFirmwareTest, LongTextsDoNotExhaustTheStack)
{
    // Mended: a version document of a megabyte once overflowed the stack.
    std::string text(1 << 20, 'x');
    // The version stands behind the megabyte of filler, so the search has to get through the whole
    // text to find it.
    text += " V4.56 end";
    unsigned int major = 0;
    unsigned int minor = 0;
    EXPECT_TRUE(CUtils::parseFirmwareVersion(text, "V", major, minor));
    EXPECT_EQ(major, 4u);
    EXPECT_EQ(minor, 56u);
    // Here the label fits at every position and no digits follow, which makes the search start
    // over and over before it may give up.
    EXPECT_FALSE(CUtils::parseFirmwareVersion(std::string(1 << 20, 'V'), "V", major, minor));
}

// The name is made of model, serial, date, suffix and extension. The date depends on the clock, so
// the test checks the fixed parts at both ends and parses what is left between them.
TEST(UtilsFileNameTest, ModelSerialDateSuffixExtension)
{
    // A leading ZNR is dropped from the model, while RQ6713 stays whole. Types 1 and 2 give the
    // serial as a number of eight digits, so "1234" becomes 00001234 and "abc" becomes zeros; type
    // 0 takes it as text; type 5 leaves it out, hence the two underscores in a row. Slash,
    // backslash and colon turn into underscores. Kind 1 ends in .qdv.xml, kind 2 in .nrm.xml,
    // kinds 0 and 3 in .xml.
    const struct
    {
        int type;
        const char* model;
        const char* serial;
        const char* suffix;
        int kind;
        const char* before; // the part before the date
        const char* after;  // the part after it
    } kCases[] = {
        {1, "ZNR8081", "1234", "Mapping", 1, "8081_00001234_", "_Mapping.qdv.xml"},
        {2, "RQ6713", "77", "Drift", 2, "RQ6713_00000077_", "_Drift.nrm.xml"},
        {0, "ZNR5170", "AB-12", "Advanced", 3, "5170_AB-12_", "_Advanced.xml"},
        {5, "ZNR5170", "AB-12", "Advanced", 0, "5170__", "_Advanced.xml"},
        {1, "ZNR8081", "abc", "Mapping", 1, "8081_00000000_", "_Mapping.qdv.xml"},
        // Mended: instrument texts cannot move the file to another folder.
        {0, "ZNR5170", "../../etc/x", "Mapping", 1, "5170_.._.._etc_x_", "_Mapping.qdv.xml"},
        {0, "ZNR/5170", "a\\b:c", "Mapping", 1, "_5170_a_b_c_", "_Mapping.qdv.xml"},
    };
    for (const auto& rCase : kCases)
    {
        // The clock is read on both sides of the call, because the time in the name is taken
        // somewhere in between.
        const QDateTime before = QDateTime::currentDateTime();
        const QString name = CUtils::defaultRecordFileName(rCase.type, QString::fromLatin1(rCase.model),
                                                           QString::fromLatin1(rCase.serial),
                                                           QString::fromLatin1(rCase.suffix), rCase.kind);
        const QDateTime after = QDateTime::currentDateTime();
        const QString head = QString::fromLatin1(rCase.before);
        const QString tail = QString::fromLatin1(rCase.after);
        ASSERT_TRUE(name.startsWith(head)) << name.toStdString();
        ASSERT_TRUE(name.endsWith(tail)) << name.toStdString();
        EXPECT_FALSE(name.contains(QLatin1Char('/'))) << name.toStdString();
        // Cuts out the date by length; the checks of head and tail above have to hold first, or
        // the piece would be meaningless.
        const QString date = name.mid(head.size(), name.size() - head.size() - tail.size());
        const QDateTime stamp = QDateTime::fromString(date, QStringLiteral("yyyy-MM-dd_HH.mm.ss"));
        ASSERT_TRUE(stamp.isValid()) << date.toStdString();
        // The name carries whole seconds. A call at 12:00:05.700 gives 12:00:05, which lies before
        // the first reading, so the milliseconds of that reading are taken off.
        EXPECT_GE(stamp, before.addMSecs(-before.time().msec()));
        EXPECT_LE(stamp, after);
    }
}

TEST(UtilsBoxTest, EachBoxWithItsIconTextsButtonsAndDefault)
{
    // While it exists the recorder takes the boxes and no user has to answer them. With no answer
    // queued a box gets its default button.
    ZNRTest::CMessageBoxRecorder recorder;
    const auto ok = QMessageBox::Ok;
    const auto okCancel = QMessageBox::Ok | QMessageBox::Cancel;
    const struct
    {
        // A common signature for the five boxes. showCriticalMessage gives no result to check, so
        // its lambda returns a fixed true.
        std::function<bool()> show;
        QMessageBox::Icon icon;
        const char* text;
        const char* informative;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        QSize minimumSize;
        // Follows from the default button: true where that is Ok, false for the two questions,
        // whose default is Cancel so that a hasty Enter confirms nothing.
        bool resultWithDefault;
    } kCases[] = {
        {[] { CUtils::showCriticalMessage("Bad", "Worse"); return true; }, QMessageBox::Critical, "Bad", "Worse", ok,
         QMessageBox::Ok, QSize(300, 200), true},
        {[] { return CUtils::askWarningOkCancel("Unsaved", "Lost"); }, QMessageBox::Warning, "Unsaved", "Lost",
         okCancel, QMessageBox::Cancel, QSize(200, 200), false},
        {[] { return CUtils::askStopConfirmation(); }, QMessageBox::Question, "Are you sure you want to stop ?",
         "You cannot continue this operation once you stopped it.", okCancel, QMessageBox::Cancel, QSize(200, 200),
         false},
        {[] { return CUtils::showMeasurementCompleteMessage(); }, QMessageBox::Information, "Measurement complete.",
         "", ok, QMessageBox::Ok, QSize(200, 200), true},
        {[] { return CUtils::showPresetsSavedMessage("Range 10 ppm"); }, QMessageBox::Information,
         "Presets saved for future measurement range parameters.",
         "Range 10 ppm\n If you have Nan measurement, increasing the range measurement parameters could help you.",
         ok, QMessageBox::Ok, QSize(200, 200), true},
    };
    for (const auto& rCase : kCases)
    {
        // Emptied for each row, so that the count of 1 and front() refer to the box just shown.
        recorder.boxes.clear();
        EXPECT_EQ(rCase.show(), rCase.resultWithDefault) << rCase.text;
        ASSERT_EQ(recorder.boxes.size(), 1u) << rCase.text;
        const sMessageBox& rBox = recorder.boxes.front();
        EXPECT_EQ(rBox.icon, rCase.icon) << rCase.text;
        EXPECT_EQ(rBox.text, QString::fromLatin1(rCase.text));
        EXPECT_EQ(rBox.informativeText, QString::fromLatin1(rCase.informative)) << rCase.text;
        EXPECT_EQ(rBox.buttons, rCase.buttons) << rCase.text;
        EXPECT_EQ(rBox.defaultButton, rCase.defaultButton) << rCase.text;
        EXPECT_EQ(rBox.minimumSize, rCase.minimumSize) << rCase.text;
    }
    // Answered the other way, the questions say yes.
    recorder.answers = {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Cancel};
    // The three calls use up the queued answers in order: Ok, Ok, Cancel.
    EXPECT_TRUE(CUtils::askWarningOkCancel("a", "b"));
    EXPECT_TRUE(CUtils::askStopConfirmation());
    // Even the box with a single Ok button reports its answer, so anything but Ok gives false.
    EXPECT_FALSE(CUtils::showMeasurementCompleteMessage());
}

TEST(UtilsFileTest, TextFilesRoundTripInUtf8AndFailuresShowABox)
{
    // Failures open a box, which the recorder keeps from waiting for a user and lets the test
    // count.
    ZNRTest::CMessageBoxRecorder recorder;
    const QString path = ZNRTest::testRoot() + QStringLiteral("/files/probe-notes.txt");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));

    // Mended: the file used to be written in the locale's encoding.
    const QString text = QStringLiteral("Sonde \u00e9t\u00e9 \u00b5T \u2126 \u6e2c\u5b9a\nline 2\n");
    // The text mixes characters that take one, two and three bytes in UTF-8, so another encoding
    // would give different bytes.
    CUtils::saveFile(path, text);
    // The bytes are read without loadFile, because a save and a load that shared a wrong encoding
    // would still agree with each other.
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(), text.toUtf8());
    raw.close();
    EXPECT_EQ(CUtils::loadFile(path), text);
    // The new text is shorter than the old one, so leftover bytes would show if the file were not
    // truncated.
    CUtils::saveFile(path, QStringLiteral("short"));
    EXPECT_EQ(CUtils::loadFile(path), QStringLiteral("short"));
    EXPECT_TRUE(recorder.boxes.empty());

    // The folder "none" does not exist, so opening fails for reading and for writing alike.
    const QString missing = ZNRTest::testRoot() + QStringLiteral("/files/none/missing.txt");
    EXPECT_EQ(CUtils::loadFile(missing), QString());
    CUtils::saveFile(missing, text);
    // One box for the load and one for the save, in that order. The empty text from loadFile is
    // also what an empty file would give, so the box is what tells the user of the failure.
    ASSERT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(recorder.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(recorder.boxes[0].text, QStringLiteral("Could not load file"));
    EXPECT_EQ(recorder.boxes[0].informativeText, QStringLiteral("Could not open file ") + missing);
    EXPECT_EQ(recorder.boxes[1].text, QStringLiteral("Could not save file"));
    EXPECT_EQ(recorder.boxes[1].informativeText, QStringLiteral("Could not open file ") + missing);
    // saveFile does not create missing folders, so the failed save leaves nothing behind.
    EXPECT_FALSE(QFileInfo::exists(missing));
}
} // namespace
