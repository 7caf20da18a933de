/*
 * Checks the protocol helpers on hand-made text and bytes, with no instrument involved. Nearly all
 * the tests walk a table of inputs and expected results, and the failure output names the input.
 * The helpers under test cover both directions: building command text, and taking replies apart
 * into tokens, blocks, channels, numbers and version fields. Parsers report refusal by returning
 * false or an empty result, so output variables often start with a marker value that shows whether
 * the call wrote them.
 */
#include "RQ6713InstrumentDriver/src/RQ6713Protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <locale>

using P = KSV::Instrument::CRQ6713Protocol;

namespace {
// Hands the parser a begin and end pointer, so the text ends by its length and not by a
// terminating zero.
P::tChannelList ParseList(const std::string& text) {
    return P::l_ParseChannelList(text.data(), text.data() + text.size());
}
} // namespace

namespace {
// Changes the decimal point alone. The locale built from it takes ownership, which is why the
// facet is created with a bare new and never deleted here.
struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};
} // namespace

TEST(RQ6713Protocol, NumbersUseAPointWhateverTheLocale) {
    // A global locale with a decimal comma must not leak into commands.
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    // Scientific form with 15 digits after the point: 0.15 becomes 1.5 times 10 to the power -1.
    EXPECT_EQ("1.500000000000000e-01", P::l_FormatDouble(0.15, 15));
    EXPECT_EQ("1.000000000000000e+06", P::l_FormatDouble(1000000, 15, "en-US"));
    EXPECT_EQ("-2.500000000000000e+00", P::l_FormatDouble(-2.5, 15));
    // The global locale belongs to the whole process, so later tests would format with a comma if
    // it stayed. The checks above are EXPECT and not ASSERT, so a failed one still reaches this
    // line.
    std::locale::global(before);
}

TEST(RQ6713Protocol, ChannelLists) {
    struct Case {
        const char* text;
        P::tChannelList list;
    };
    // "!" joins the numbers of one channel and "," starts the next channel. Unreadable text gives
    // an empty list, which looks the same as the valid "(@)". A range such as 1:3 yields only its
    // start, and a trailing comma adds a channel holding 0. 257 is 0x101, so its low 8 bits are 1.
    const Case cases[] = {
        {"(@1!2,3)", {{1, 2}, {3}}},
        {"(@1!2,3) trailing", {{1, 2}, {3}}},
        {"(@)", {}},
        {"xyz", {}},
        {"(@1!2", {}},
        {"(@1a)", {}},
        {"(@1:3)", {{1}}},
        {"(@257)", {{1}}},  // low 8 bits
        {"(@1,)", {{1}, {0}}},
        {"(@99999999999999999999)", {{0xFF}}},  // 10^20 - 1 keeps its low 8 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.list, ParseList(c.text)) << c.text;
    EXPECT_EQ("(@1!2,3)", P::l_ChannelListToText({{1, 2}, {3}}));
    EXPECT_EQ("(@)", P::l_ChannelListToText({}));

    // In binary form a zero byte closes each channel: 1, 2, 0 is channel 1!2 and 3, 0 is channel
    // 3.
    const uint8_t bytes[] = {1, 2, 0, 3, 0};
    EXPECT_EQ((P::tChannelList{{1, 2}, {3}}), P::l_BytesToChannelList(bytes, 5));
    // Two closing bytes with nothing before them are two empty channels, not an empty list.
    const uint8_t zeros[] = {0, 0};
    EXPECT_EQ((P::tChannelList{{}, {}}), P::l_BytesToChannelList(zeros, 2));
    // A last channel without its closing zero is still kept.
    const uint8_t open[] = {4, 5};
    EXPECT_EQ((P::tChannelList{{4, 5}}), P::l_BytesToChannelList(open, 2));
}

TEST(RQ6713Protocol, BlockHeaders) {
    struct Case {
        std::string bytes;
        bool ok;
        std::size_t header, data;
    };
    // The digit after "#" tells how many length digits follow. "#15hello" has one, the length 5,
    // so the header takes 3 bytes; "#210" has two, so it takes 4. "#0" carries no length and the
    // data runs to the end of the reply. A block with fewer data bytes than announced is refused,
    // as 9 bytes for 10 are.
    const Case cases[] = {
        {"#15hello", true, 3, 5},
        {"#210" + std::string(9, 'x'), false, 0, 0},
        {"#210" + std::string(10, 'x'), true, 4, 10},
        {"#0abc", true, 2, 3},
        {"abc", false, 0, 0},
        {"#", false, 0, 0},
        {"#x5hello", false, 0, 0},
        {"#3", false, 0, 0},       // digits missing
        {"#31a", false, 0, 0},     // too few digits
        {"#2a5hello", false, 0, 0},  // a digit that is not one
        {"#9999999999", false, 0, 0},
        {std::string("#1\0", 3), false, 0, 0},
    };
    for (const auto& c : cases) {
        // The marker 77 proves that a refusal sets both sizes to 0 and does not leave them as they
        // were.
        std::size_t header = 77, data = 77;
        EXPECT_EQ(c.ok, P::l_ParseBlockHeader(c.bytes.data(), c.bytes.data() + c.bytes.size(), header, data))
            << c.bytes;
        EXPECT_EQ(c.header, header) << c.bytes;
        EXPECT_EQ(c.data, data) << c.bytes;
    }
}

TEST(RQ6713Protocol, TokensAndSplitting) {
    // Each call goes on where the one before stopped, so the order of the calls matters. Blanks
    // before a token are skipped, while the blank after "1,2" stays.
    const std::string reply = " MAHZ; 1,2 ;\n";
    P::sReplyCursor cursor{reply.data(), reply.data() + reply.size(), reply.data()};
    const char *first = nullptr, *last = nullptr;
    ASSERT_TRUE(P::l_NextToken(cursor, ';', first, last));
    EXPECT_EQ("MAHZ", std::string(first, last));
    ASSERT_TRUE(P::l_NextToken(cursor, ';', first, last));
    EXPECT_EQ("1,2 ", std::string(first, last));
    // Only the line end is left, which is no token. The range must come back empty, not still
    // pointing at the previous token.
    EXPECT_FALSE(P::l_NextToken(cursor, ';', first, last));
    EXPECT_EQ(first, last);

    // Empty text has no parts at all, but a separator at the end adds an empty last part.
    EXPECT_TRUE(P::l_SplitString("", ',').empty());
    EXPECT_EQ((std::vector<std::string>{"a", ""}), P::l_SplitString("a,", ','));
    EXPECT_EQ((std::vector<std::string>{"a", "", "b"}), P::l_SplitString("a,,b", ','));
    EXPECT_EQ((std::vector<std::string>{"x"}), P::l_SplitString("x", ','));
}

TEST(RQ6713Protocol, BinaryValuesAndUnits) {
    // 1.0 is 0x3FF0000000000000. Its two 4-byte halves are exchanged here, which the flag undoes;
    // read without it, the same bytes are a tiny number.
    const uint8_t one[] = {0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(1.0, P::l_BinaryToDouble(one, true));
    EXPECT_NE(1.0, P::l_BinaryToDouble(one, false));
    const uint8_t straight[] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(1.0, P::l_BinaryToDouble(straight, false));
    const uint8_t f[] = {0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(1.0f, P::l_BinaryToFloat(f));
    const uint8_t u[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Lowest byte first, and only the first four of the eight bytes count.
    EXPECT_EQ(0x04030201u, P::l_BinaryToUInt32(u));
    EXPECT_EQ(0x0807060504030201ull, P::l_BinaryToUInt64(u));

    P::eUnit unit = P::T;
    EXPECT_TRUE(P::l_ParseUnit("MAHZ", unit));
    EXPECT_EQ(P::MAHZ, unit);
    // Unit names must match exactly: no other case, no line end, no shortened form.
    for (const char* bad : {"mahz", "MAHZ\n", "", "MAH"})
        EXPECT_FALSE(P::l_ParseUnit(bad, unit)) << bad;
    EXPECT_EQ("KGAU", P::l_UnitToText(P::KGAU));
    EXPECT_EQ("", P::l_UnitToText(P::eUnit(7)));
}

TEST(RQ6713Protocol, Identification) {
    struct Case {
        const char* reply;
        bool ok;
        const char* model;
        const char* serial;
        const char* firmware;
    };
    // The first three commas separate the fields and the rest is firmware, so "fw,x" stays whole.
    // A line end may be missing. The cases accept one extra character after the model number but
    // not two, and refuse a serial number that is not numeric, an empty firmware field and a blank
    // before the manufacturer.
    const Case cases[] = {
        {"Kestrova,RQ6713,1234567,RQ-2.4.0-arm1.30\n", true, "RQ6713", "1234567", "RQ-2.4.0-arm1.30"},
        {"Kestrova,RQ6713B,1,fw\n", true, "RQ6713B", "1", "fw"},
        {"Kestrova,RQ6713+,22,fw", true, "RQ6713+", "22", "fw"},
        {"Kestrova,RQ6714,3,fw,x\r\n", true, "RQ6714", "3", "fw,x"},
        {"Other,RQ6713,1,fw\n", false, "", "", ""},
        {"Kestrova,RQ6715,1,fw\n", false, "", "", ""},
        {"Kestrova,RQ6713BB,1,fw\n", false, "", "", ""},
        {"Kestrova,RQ6713,x1,fw\n", false, "", "", ""},
        {"Kestrova,RQ6713,1,\n", false, "", "", ""},
        {"Kestrova,RQ6713,1", false, "", "", ""},
        {"Kestrova,RQ671", false, "", "", ""},
        {" Kestrova,RQ6713,1,fw\n", false, "", "", ""},
    };
    for (const auto& c : cases) {
        P::sIdentification id;
        EXPECT_EQ(c.ok, P::l_ParseIdentification(c.reply, id)) << c.reply;
        if (c.ok) {
            EXPECT_EQ("Kestrova", id.manufacturer);
            EXPECT_EQ(c.model, id.model);
            EXPECT_EQ(c.serial, id.serialNumber);
            EXPECT_EQ(c.firmware, id.firmwareVersion);
        }
    }
}

TEST(RQ6713Protocol, FirmwareVersions) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t major, minor;
        bool atMost122, atMost121;
    };
    // The version is looked for after "-arm", hyphen included. When the first match has no number,
    // as in "-arm.1 -arm1.30", the search goes on to the next. A part too large for 32 bits is
    // refused.
    const Case cases[] = {
        {"X-arm1.22", true, 1, 22, true, false},   {"X-arm1.21", true, 1, 21, true, true},
        {"X-arm2.0", true, 2, 0, false, false},    {"X-arm0.99", true, 0, 99, true, true},
        {"-arm.1 -arm1.30", true, 1, 30, false, false},
        {"arm1.22", false, 0, 0, false, false},    {"X-arm1", false, 0, 0, false, false},
        {"X-arm1.", false, 0, 0, false, false},    {"X-arm99999999999.1", false, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        uint32_t major = 0, minor = 0;
        ASSERT_EQ(c.ok, P::l_ParseArmFirmwareVersion(c.text, major, minor)) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(c.major, major) << c.text;
        EXPECT_EQ(c.minor, minor) << c.text;
        // The major number decides first: 0.99 is at most 1.21 although 99 exceeds 21, and 2.0 is
        // above 1.22.
        EXPECT_EQ(c.atMost122, P::l_FirmwareVersionAtMost(major, minor, 1, 22)) << c.text;
        EXPECT_EQ(c.atMost121, P::l_FirmwareVersionAtMost(major, minor, 1, 21)) << c.text;
    }
}

TEST(RQ6713Protocol, ErrorEntries) {
    struct Case {
        const char* answer;
        bool ok;
        int32_t code;
        const char* description;
    };
    // The description runs from the first quote to the last, so quotes inside it survive. Both
    // outer quotes are required, and the code must be an unquoted number that fits 32 bits.
    const Case cases[] = {
        {"-113,\"Undefined header\"\n", true, -113, "Undefined header"},
        {"0,\"No error\"", true, 0, "No error"},
        {"-222,\"Data \"out\" of range\"\n", true, -222, "Data \"out\" of range"},
        {"-113,Undefined header\n", false, 0, ""},
        {"-113,\"Undefined header\n", false, 0, ""},
        {"\"-113\",\"x\"", false, 0, ""},
        {",\"x\"", false, 0, ""},
        {"-113", false, 0, ""},
        {"99999999999,\"x\"", false, 0, ""},
    };
    for (const auto& c : cases) {
        P::sErrorEntry entry;
        EXPECT_EQ(c.ok, P::l_ParseErrorEntry(c.answer, ":CMD", entry)) << c.answer;
        if (c.ok) {
            EXPECT_EQ(c.code, entry.code);
            EXPECT_EQ(c.description, entry.description);
            EXPECT_EQ(":CMD", entry.context);
        }
    }
}

TEST(RQ6713Protocol, CompletionAnswerAtTheEnd) {
    struct Case {
        std::string reply;
        bool query;
        bool found;
        std::size_t length;
    };
    // A query's reply must end in ";1", with or without a line end, and the length counts all of
    // it: 3 bytes for ";1\n". For a command the entire reply must be "1", so "5;1\n" is refused
    // there. The separator matters because "2301151" also ends in 1.
    const Case cases[] = {
        {"1;1\n", true, true, 3},    {"5;1", true, true, 2},     {"abc;1\n", true, true, 3},
        {";1\n", true, true, 3},     {"1\n", false, true, 2},    {"1", false, true, 1},
        // Replies cut short: the answer's last digit is no completion answer.
        {"1024", true, false, 0},    {"2301151", true, false, 0}, {"(@1,", true, false, 0},
        {"1\n", true, false, 0},     {"", true, false, 0},        {"", false, false, 0},
        {"11\n", false, false, 0},   {"5;1\n", false, false, 0},  {"0;0\n", true, false, 0},
    };
    for (const auto& c : cases) {
        std::size_t length = 99;
        EXPECT_EQ(c.found, P::l_CompletionLength(c.reply.data(), c.reply.size(), c.query, length))
            << c.reply << (c.query ? " (query)" : " (command)");
        EXPECT_EQ(c.length, length) << c.reply;
    }
    EXPECT_FALSE(P::l_NeedsCompletionQuery("*IDN?"));
    EXPECT_FALSE(P::l_NeedsCompletionQuery("*CLS;*IDN?"));
    EXPECT_FALSE(P::l_NeedsCompletionQuery(":SYST:VERS:ALL?"));
    EXPECT_TRUE(P::l_NeedsCompletionQuery("*CLS"));
    // A question mark at the end does not settle it: this query needs the completion query, the
    // ones above do not.
    EXPECT_TRUE(P::l_NeedsCompletionQuery(":SYST:LOCK:REQ?"));
}
