#include "gui/app/Utils.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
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
        QString assigned = QStringLiteral("stale");
        CUtils::assignUnitTypeLabel(rCase.unit, assigned);
        EXPECT_EQ(assigned, QString::fromLatin1(rCase.label)) << rCase.unit;
    }
}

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
        EXPECT_EQ(known, rCase.text != nullptr) << rCase.name << " " << rCase.number;
        EXPECT_EQ(text, rCase.text ? QString::fromLatin1(rCase.text) : QStringLiteral("untouched"))
            << rCase.name << " " << rCase.number;
    }
}

using tFromText = std::function<bool(const QString&, int&)>;

TEST(EnumerationTextTest, TextsToNumbersTakeTheFirstNameContained)
{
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
