// Decoding of the teslameter's replies to its command set and measurement
// fetch, on hand-made replies.
#include "RQ6713InstrumentDriver/src/RQ6713Instrument.h"
#include "instrument-io/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using KSV::Instrument::CRQ6713Commands;
using KSV::Instrument::CRQ6713Instrument;
using Error = KSV::CException<CRQ6713Instrument>;
using C = CRQ6713Commands;

namespace {

// Builds the digit count, the length and then the data: 16 bytes give "#216" and the data. The
// digit count must itself be one digit, so the data has to stay below 10^9 bytes.
std::string Block(const std::string& data) {
    const std::string length = std::to_string(data.size());
    return "#" + std::to_string(length.size()) + length + data;
}

// Copies the bytes as they lie in memory, so the replies built from it have the lowest byte first
// only on a little-endian host.
template <typename T>
std::string LE(T value) {
    std::string bytes(sizeof(T), '\0');
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// The argument types set the layout: 1.0 adds 8 bytes and 1.0f adds 4. Dropping an "f" in a test
// therefore changes the block's length and meaning.
template <typename... T>
std::string Values(T... values) {
    return (std::string() + ... + LE(values));
}

// The message of the driver failure a call raises; empty when none.
std::string Failure(const std::function<void()>& call) {
    // Only the driver's own exception is turned into text. Any other one passes through and makes
    // the test fail.
    try {
        call();
    } catch (const Error& e) {
        return e.message;
    }
    return {};
}

// Holds what a decode left behind, whether it succeeded or not. The unit starts as T, so a test
// that expects MAHZ also proves that it was written.
struct sDecoded {
    C::sFetchedMeasurements record;
    C::eUnit unit = C::T;
    std::string failure;
};

sDecoded Decode(const std::string& reply, uint32_t count, const C::sFetchSelection& selection, bool swap = false) {
    sDecoded d;
    // The reset gives the record a known start: values that no section fills are later expected to
    // be NaN.
    C::l_ResetMeasurements(d.record);
    d.failure = Failure([&] {
        // Record and unit are filled in place, so whatever was read before an exception is still
        // there for the test to look at.
        C::l_DecodeMeasurements(reply.data(), reply.data() + reply.size(), count, selection, swap, d.record, d.unit);
    });
    return d;
}

// The smallest selection that fills entries; tests that need channels as well add them to the copy
// they get.
C::sFetchSelection Flux() {
    C::sFetchSelection s;
    s.fetchFlux = true;
    return s;
}

} // namespace

TEST(RQ6713Fetch, QueryTextFollowsTheSelection) {
    C::sFetchSelection scalars;
    scalars.fetchIfr = scalars.fetchRel = scalars.fetchRffr = true;
    // The unit query comes first even when only scalars are selected. Scalar queries carry no
    // count, so the 8 does not appear.
    EXPECT_EQ(":UNIT?;:FETC:SCAL:IFR?;:FETC:SCAL:REL?;:FETC:SCAL:RFFR?", C::l_FetchText(8, scalars));

    C::sFetchSelection fluxAndChannel;
    fluxAndChannel.fetchFlux = fluxAndChannel.fetchChannel = true;
    EXPECT_EQ(":UNIT?;:FETC:ARR:FLUX? 8;:FETC:ARR:CHAN? 8", C::l_FetchText(8, fluxAndChannel));

    C::sFetchSelection all;
    all.fetchFlux = all.fetchSigma = all.fetchUniformity = all.fetchChannel = true;
    all.fetchTime = all.fetchStatus = all.fetchVlm = all.fetchIfr = all.fetchRel = all.fetchRffr = true;
    // A sample count other than zero selects its section and is also the number sent, independent
    // of the entry count of 2 used below.
    all.nmrsCount = 16, all.fftbCount = 32, all.specCount = 64, all.fitCount = 8;
    // The order of the queries is fixed, and the decoder takes the sections in this same order
    // because nothing in a reply names them. Moving one here means moving it in the decoder too.
    EXPECT_EQ(":UNIT?;:FETC:ARR:FLUX? 2;:FETC:ARR:SIGM? 2;:FETC:ARR:UNIF? 2;:FETC:ARR:CHAN? 2;:FETC:ARR:TIM? 2;"
              ":FETC:ARR:STAT? 2;:FETC:ARR:VLM? 2;:FETC:SCAL:IFR?;:FETC:SCAL:REL?;:FETC:SCAL:RFFR?;"
              ":FETC:ARR:NMRS? 16;:FETC:ARR:FFTB? 32;:FETC:ARR:SPEC? 64;:FETC:ARR:FIT? 8",
              C::l_FetchText(2, all));
}

TEST(RQ6713Fetch, FluxSectionsAgainstTheRequestedCount) {
    struct Case {
        const char* name;
        std::string section;
        uint32_t count;
        std::vector<double> flux;  // expected entries; empty with a failure
        const char* failure;
    };
    // The record gets as many entries as were requested, whatever the section holds. Surplus
    // values are dropped and missing ones become NaN, both without a failure. A block is cut into
    // whole doubles: 12 bytes give 12 / 8 = 1 value and the other 4 bytes are ignored. Only text
    // that is no number fails.
    const Case cases[] = {
        {"8 values for 4", Block(Values(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0)), 4, {1, 2, 3, 4}, ""},
        {"3 values for 4: the last field missing", Block(Values(1.0, 2.0, 3.0)), 4, {1, 2, 3, NAN}, ""},
        {"12 bytes hold one value", Block(Values(2.5) + "abcd"), 1, {2.5}, ""},
        {"text", " 63.5, 64.25,65", 3, {63.5, 64.25, 65}, ""},
        {"short text", "63.5,64.25", 3, {63.5, 64.25, NAN}, ""},
        {"text that is no number", "63.5,x", 2, {}, "Invalid answer format"},
        {"NaN of a probe without resonance", "nan,1", 2, {NAN, 1}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = Decode("MAHZ;" + c.section, c.count, Flux());
        EXPECT_EQ(c.failure, d.failure);
        // Checked before the failure cases are left, because the unit is decoded ahead of the
        // values and must be set even when they fail.
        EXPECT_EQ(C::MAHZ, d.unit);
        if (*c.failure)
            continue;
        ASSERT_EQ(c.flux.size(), d.record.entries.size());
        // NaN is not equal to itself, so an expected NaN needs its own check.
        for (std::size_t i = 0; i < c.flux.size(); ++i)
            if (std::isnan(c.flux[i])) {
                EXPECT_TRUE(std::isnan(d.record.entries[i].flux));
            } else {
                EXPECT_EQ(c.flux[i], d.record.entries[i].flux);
            }
    }
}

TEST(RQ6713Fetch, OlderFirmwareSwapsTheHalvesOfDoubles) {
    // The length is given because the zero bytes would otherwise end the string at once. These are
    // the bytes of 1.0 with its 4-byte halves exchanged.
    const std::string one("\x00\x00\xF0\x3F\x00\x00\x00\x00", 8);
    EXPECT_EQ(1.0, Decode("T;" + Block(one), 1, Flux(), true).record.entries.at(0).flux);
    EXPECT_NE(1.0, Decode("T;" + Block(one), 1, Flux(), false).record.entries.at(0).flux);

    C::sFetchSelection scalars;
    scalars.fetchIfr = scalars.fetchRel = scalars.fetchRffr = true;
    // The swap applies to the two doubles only. The float between them has 4 bytes and must come
    // out as 0.5 although the flag is set.
    const auto d = Decode("T;" + Block(one) + ";" + Block(LE(0.5f)) + ";" + Block(one), 0, scalars, true);
    EXPECT_EQ("", d.failure);
    // A count of 0 leaves no entries, while the scalars are still read.
    EXPECT_TRUE(d.record.entries.empty());
    EXPECT_EQ(1.0, d.record.ifr);
    EXPECT_EQ(0.5f, d.record.rel);
    EXPECT_EQ(1.0, d.record.rffr);

    std::vector<double> values;
    C::eUnit unit = C::T;
    ASSERT_EQ("", Failure([&] {
        // Two values in one block show that the halves are exchanged within each 8 bytes and not
        // across the whole block.
        const std::string reply = "MAHZ;" + Block(one + one);
        C::l_DecodeFieldValues(reply.data(), reply.data() + reply.size(), 2, true, values, unit);
    }));
    EXPECT_EQ((std::vector<double>{1.0, 1.0}), values);
}

TEST(RQ6713Fetch, EverySectionInBinaryAndText) {
    C::sFetchSelection all;
    all.fetchFlux = all.fetchSigma = all.fetchUniformity = all.fetchChannel = true;
    all.fetchTime = all.fetchStatus = all.fetchVlm = all.fetchIfr = all.fetchRel = all.fetchRffr = true;
    all.nmrsCount = 4, all.fftbCount = 2, all.specCount = 3, all.fitCount = 2;

    // Byte values that are ";" and "#" must not end or start a section.
    const std::string binary = "MAHZ;" + Block(Values(63.87, 59.0)) + ";" + Block(Values(0.25f, 0.5f)) + ";" +
                               Block(Values(0.75f, 1.0f)) + ";" + Block(std::string("\x01\x01\x00\x01\x02\x00", 6)) +
                               ";" + Block(Values(uint64_t(0x3B3B3B3B3B3B3B3B), uint64_t(7))) + ";" +
                               Block(std::string("\x00\x3B", 2)) + ";" + Block(Values(uint32_t(10), uint32_t(0x23))) +
                               ";" + Block(Values(125e3)) + ";" + Block(Values(0.8f)) + ";" + Block(Values(63.9e6)) +
                               ";" + Block(Values(1e-6f, 1.0f, 2.0f, 3.0f, 4.0f)) + ";" +
                               Block(Values(2e-6f, 5.0f, 6.0f)) + ";" + Block(Values(10.0f, 20.0f, 7.0f, 8.0f, 9.0f)) +
                               ";" + Block(Values(3.0f, 0.5f, 0.25f));
    // The same content as the binary reply: 4268070197446523707 is 0x3B repeated eight times, 59
    // is 0x3B and 35 is 0x23. The long number needs more than the 53 bits a double holds, so it
    // passes only when read as an integer.
    const std::string text = "MAHZ;63.87,59;0.25,0.5;0.75,1;(@1!1,1!2);4268070197446523707,7;0,59;10,35;"
                             "125000;0.8;63900000;1e-6,1,2,3,4;2e-6,5,6;10,20,7,8,9;3,0.5,0.25";
    // Both forms go through one set of checks, so a section that decodes differently as text or as
    // binary shows up under its name.
    for (const auto& [name, reply] : {std::pair{"binary", binary}, std::pair{"text", text}}) {
        SCOPED_TRACE(name);
        const auto d = Decode(reply, 2, all);
        ASSERT_EQ("", d.failure);
        const auto& r = d.record;
        ASSERT_EQ(2u, r.entries.size());
        EXPECT_EQ(63.87, r.entries[0].flux);
        EXPECT_EQ(59.0, r.entries[1].flux);
        EXPECT_EQ(0.5f, r.entries[1].sigma);
        EXPECT_EQ(0.75f, r.entries[0].uniformity);
        EXPECT_EQ((C::tChannel{1, 1}), r.entries[0].channel);
        EXPECT_EQ((C::tChannel{1, 2}), r.entries[1].channel);
        EXPECT_EQ(0x3B3B3B3B3B3B3B3Bu, r.entries[0].time);
        EXPECT_EQ(0x3B, r.entries[1].status);
        EXPECT_EQ(35u, r.entries[1].vlm);
        EXPECT_EQ(125e3, r.ifr);
        // Compared with a float constant: 0.8 as a double is a different number.
        EXPECT_EQ(0.8f, r.rel);
        EXPECT_EQ(63.9e6, r.rffr);
        // The sample sections carry leading values beyond their count. Here 4 samples were
        // requested and 5 floats sent: the first is the head and the rest are the samples.
        EXPECT_EQ(1e-6f, r.nmrsHead);
        EXPECT_EQ((std::vector<float>{1, 2, 3, 4}), r.nmrs);
        EXPECT_EQ(2e-6f, r.fftbHead);
        EXPECT_EQ((std::vector<float>{5, 6}), r.fftb);
        // The spectrum has two leading values, so 3 samples take 5 floats.
        EXPECT_EQ(10.0f, r.specHead1);
        EXPECT_EQ(20.0f, r.specHead2);
        EXPECT_EQ((std::vector<float>{7, 8, 9}), r.spec);
        EXPECT_EQ(3.0f, r.fitHead);
        EXPECT_EQ((std::vector<float>{0.5f, 0.25f}), r.fit);
    }
}

TEST(RQ6713Fetch, MalformedRepliesFailAndKeepWhatWasRead) {
    C::sFetchSelection fluxChannel = Flux();
    fluxChannel.fetchChannel = true;
    C::sFetchSelection samples;
    // The order of these two assignments has no effect: the reply below holds the nmrs block
    // first, as in the query text.
    samples.specCount = 3;
    samples.nmrsCount = 4;
    struct Case {
        const char* name;
        std::string reply;
        C::sFetchSelection selection;
        uint32_t count;
        const char* failure;
    };
    // The cases break a reply at successive points: the unit, the token after it, and the data of
    // a block. "#216" announces 16 bytes but only 8 follow. The last case is well formed and shows
    // how equal blocks are split differently.
    const Case cases[] = {
        {"unit in lower case", "mahz;1,2", Flux(), 2, "Could not parse units"},
        {"no unit", "", Flux(), 2, "Could not find next token"},
        {"last section missing", "MAHZ;1,2", fluxChannel, 2, "Could not find next token"},
        {"block longer than the reply", "MAHZ;#216" + Values(1.0), Flux(), 1, "Invalid answer format"},
        {"sample heads apart", "MAHZ;" + Block(Values(1.0f, 2.0f, 3.0f, 4.0f, 5.0f)) + ";" +
                                   Block(Values(1.0f, 2.0f, 3.0f, 4.0f, 5.0f)),
         samples, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = Decode(c.reply, c.count, c.selection);
        EXPECT_EQ(c.failure, d.failure);
        // The names are C strings, so one side is made a std::string to compare the text and not
        // the pointers.
        if (std::string(c.name) == "last section missing") {
            // The flux section was complete before the missing channel section raised the failure,
            // so its values and the unit must remain.
            ASSERT_EQ(2u, d.record.entries.size());
            EXPECT_EQ(2.0, d.record.entries[1].flux);
            EXPECT_EQ(C::MAHZ, d.unit);
        }
        if (std::string(c.name) == "sample heads apart") {
            // 20 bytes: one leading value and 4 samples; two and 3 for the spectrum.
            EXPECT_EQ(1.0f, d.record.nmrsHead);
            EXPECT_EQ(4u, d.record.nmrs.size());
            EXPECT_EQ(2.0f, d.record.specHead2);
            EXPECT_EQ((std::vector<float>{3, 4, 5}), d.record.spec);
            // Neither value was selected, so both still hold the NaN from the reset.
            EXPECT_TRUE(std::isnan(d.record.fitHead));
            EXPECT_TRUE(std::isnan(d.record.ifr));
        }
    }
}

// Entries below both counts take their channel; the others keep an empty
// one, by which the caller tells them from measured entries.
TEST(RQ6713Fetch, ChannelSectionsFillTheEntriesTheyReach) {
    C::sFetchSelection fluxChannel = Flux();
    fluxChannel.fetchChannel = true;
    // A channel section never fails in these cases, whatever its length. In the binary form 1, 1,
    // 0, 0 the second zero closes a channel with no numbers, which is stored as empty. Text
    // without "(@" and ")" or "(" and ")" around it yields no channels, and a third channel for
    // two entries is dropped.
    const struct {
        const char* name;
        std::string section;
        std::vector<C::tChannel> channels;
    } cases[] = {
        {"both, binary", Block(std::string("\x01\x01\x00\x01\x02\x00", 6)), {{1, 1}, {1, 2}}},
        {"short, binary", Block(std::string("\x01\x01\x00", 3)), {{1, 1}, {}}},
        {"short, text", "(@1!1)", {{1, 1}, {}}},
        {"empty channel, binary", Block(std::string("\x01\x01\x00\x00", 4)), {{1, 1}, {}}},
        {"text without its parentheses", "1!1,1!2", {{}, {}}},
        {"longer than the count", "(@1!1,1!2,1!3)", {{1, 1}, {1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unit and flux stay the same, so there are two entries in each case and only the channels
        // can differ.
        const auto d = Decode("MAHZ;1,2;" + c.section, 2, fluxChannel);
        EXPECT_EQ("", d.failure);
        ASSERT_EQ(2u, d.record.entries.size());
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(c.channels[i], d.record.entries[i].channel) << i;
    }
}

TEST(RQ6713Fetch, ShortFormNeedsExactlyTheCount) {
    struct Case {
        std::string reply;
        std::vector<double> values;
        const char* failure;
    };
    // Unlike the fetch, which pads or cuts to the count, this form reports a wrong number of
    // values. The size is compared after the values are stored, so 3 or 5 of them stay in the
    // output next to the failure.
    const Case cases[] = {
        {"MAHZ;63.5,64,64.5,65", {63.5, 64, 64.5, 65}, ""},
        {"MAHZ;63.5,64,64.5", {63.5, 64, 64.5}, "Parsed size doesn't match required size"},
        {"MAHZ;" + Block(Values(1.0, 2.0, 3.0, 4.0)), {1, 2, 3, 4}, ""},
        {"MAHZ;" + Block(Values(1.0, 2.0, 3.0, 4.0, 5.0)), {1, 2, 3, 4, 5}, "Parsed size doesn't match required size"},
        {"MAHZ", {}, "Could not find next token"},
        {"Hz;1,2,3,4", {}, "Could not parse units"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        std::vector<double> values;
        C::eUnit unit = C::T;
        EXPECT_EQ(c.failure, Failure([&] {
            C::l_DecodeFieldValues(c.reply.data(), c.reply.data() + c.reply.size(), 4, false, values, unit);
        }));
        // Compared after failures too, since the values already read are part of the expected
        // result.
        EXPECT_EQ(c.values, values);
    }
}

TEST(RQ6713Replies, RFPulseStatusAndSearchProgress) {
    struct PulseCase {
        const char* reply;
        int32_t mode;
        double period, width;
        const char* failure;
    };
    // The keywords must match exactly, "AUTO" for 0 and "MANual" for 1. The number of tokens is
    // checked before anything is stored, so "AUTO;1" leaves the mode at -1.
    const PulseCase pulses[] = {
        {"AUTO;1.0e-3;5.0e-6", 0, 0.001, 0.000005, ""},
        {"MANual;2e-3;1e-5", 1, 0.002, 0.00001, ""},
        {"auto;1;2", -1, 0, 0, "Invalid answer format"},
        {"MANual;x;2", 1, 0, 0, "Invalid answer format"},  // the mode is stored first
        {"AUTO;1", -1, 0, 0, "Invalid number of tokens in answer"},
    };
    for (const auto& c : pulses) {
        SCOPED_TRACE(c.reply);
        C::sRFPulseParms p;
        // Neither keyword gives -1, so finding it afterwards means that the mode was not written.
        p.mode = -1;
        const std::string r = c.reply;
        EXPECT_EQ(c.failure, Failure([&] { C::l_ParseRFPulseReply(r.data(), r.data() + r.size(), p); }));
        EXPECT_EQ(c.mode, p.mode);
        if (!*c.failure) {
            EXPECT_DOUBLE_EQ(c.period, p.period);
            EXPECT_DOUBLE_EQ(c.width, p.width);
        }
    }

    // The status is cut to 16 bits: 70000 - 65536 = 4464, and -1 becomes 0xFFFF.
    for (const auto& [reply, value] : {std::pair{"1024", 1024}, std::pair{"-1", 0xFFFF}, std::pair{"70000", 4464}}) {
        const std::string r = reply;
        EXPECT_EQ(value, C::l_ParseStatusReply(r.data(), r.data() + r.size())) << reply;
    }
    // Only decimal text is accepted; the leading 0 is not taken as the whole answer.
    const std::string notNumber = "0x10";
    EXPECT_EQ("Invalid answer format",
              Failure([&] { C::l_ParseStatusReply(notNumber.data(), notNumber.data() + notNumber.size()); }));

    const std::string half("\x00\x00\xF0\x3F\x00\x00\x00\x00", 8);
    struct ProgressCase {
        const char* name;
        std::string reply;
        bool swap;
        int progress;
        float value;
        const char* failure;
    };
    // A block holds one progress byte and then the value: 4 bytes as a float or, with the swap
    // flag, 8 bytes as a double with exchanged halves. 0x2A is 42 and 0x64 is 100. The third case
    // has 1 + 4 bytes where the flag calls for 1 + 8. In text the progress is stored before the
    // value is looked for, so it remains 42 when the value is missing.
    const ProgressCase progress[] = {
        {"float block", Block("\x2A" + LE(63.5f)), false, 42, 63.5f, ""},
        {"swapped double block", Block("\x64" + half), true, 100, 1.0f, ""},
        {"block without the double", Block("\x2A" + LE(63.5f)), true, -1, 0, "Invalid answer format"},
        {"block of the progress alone", Block("\x2A"), false, -1, 0, "Invalid answer format"},
        {"text", "42,6.35e+01", false, 42, 63.5f, ""},
        {"text without value", "42", false, 42, 0, "Could not find next token"},
    };
    for (const auto& c : progress) {
        SCOPED_TRACE(c.name);
        uint8_t p = 0xFF;
        float v = 0;
        EXPECT_EQ(c.failure, Failure([&] {
            C::l_ParseSearchProgressReply(c.reply.data(), c.reply.data() + c.reply.size(), c.swap, p, v);
        }));
        // A negative expectation stands for a progress byte that still has its start value 0xFF.
        EXPECT_EQ(c.progress < 0 ? 0xFF : c.progress, p);
        if (!*c.failure) {
            EXPECT_EQ(c.value, v);
        }
    }
}

TEST(RQ6713Replies, ChannelScanEntries) {
    std::vector<C::sChannelScanEntry> entries;
    // Four groups but two entries: "()" and "(1)" are passed over without a failure. A full group
    // has six fields, and the type may be spelled differently from its enumerator, as
    // SwitchedPulsed is for kPwCameraHead.
    const std::string good = "(1!2,kPwTRV,3,4,5,1),(),(1),(1,SwitchedPulsed,0,0,0,0)";
    ASSERT_EQ("", Failure([&] { C::l_ParseChannelScanReply(good.data(), good.data() + good.size(), entries); }));
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ((C::tChannel{1, 2}), entries[0].channel);
    EXPECT_EQ(C::kPwTRV, entries[0].type);
    EXPECT_EQ(3u, entries[0].scanValue1);
    EXPECT_EQ(4u, entries[0].scanValue2);
    EXPECT_EQ(5u, entries[0].scanByte);
    EXPECT_TRUE(entries[0].scanFlag);
    EXPECT_EQ(C::kPwCameraHead, entries[1].type);
    EXPECT_FALSE(entries[1].scanFlag);

    // This parser's message also names the method, so the whole text is compared.
    const std::string failure = "Invalid answer format in KSV::Instrument::CRQ6713Instrument::ChannelsGetList";
    // Each reply starts with a valid entry, and the second has one fault: a flag of 2, an unknown
    // type, a missing field, a doubled "!" or a negative number.
    for (const char* bad : {"(1,kPwCamera,0,0,0,1),(2,kPwProbe,0,0,0,2)", "(1,kPwCamera,0,0,0,1),(2,Probe,0,0,0,1)",
                            "(1,kPwCamera,0,0,0,1),(2,kPwProbe,0,0,1)", "(1,kPwCamera,0,0,0,1),(2!!1,kPwProbe,0,0,0,1)",
                            "(1,kPwCamera,0,0,0,1),(2,kPwProbe,-1,0,0,1)"}) {
        SCOPED_TRACE(bad);
        std::vector<C::sChannelScanEntry> kept;
        const std::string r = bad;
        EXPECT_EQ(failure, Failure([&] { C::l_ParseChannelScanReply(r.data(), r.data() + r.size(), kept); }));
        EXPECT_EQ(1u, kept.size());  // the entry before the fault stays
    }
}

TEST(RQ6713Replies, ChannelInformationSections) {
    struct Case {
        const char* reply;
        bool withFirmware;
        const char* failure;
    };
    // Each section lists one property for all channels, so every section needs as many items as
    // there are channels, here 2. The firmware section is required when it is asked for.
    const Case cases[] = {
        {"8081,8082;4242,17;array A,array B", false, ""},
        {"8081,8082;4242,17;array A,array B;1A2,0", true, ""},
        {"8081,8082;4242,17;array A,array B", true, "Invalid number of tokens in answer"},
        {"8081,8082;4242;array A,array B", false, "Invalid answer format"},
        {"8081,x;4242,17;array A,array B", false, "Invalid answer format"},
        {"8081,8082;4242,17;array A,array B;1A2,G", true, "Invalid answer format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        std::vector<C::sChannelInformation> info;
        const std::string r = c.reply;
        EXPECT_EQ(c.failure,
                  Failure([&] { C::l_ParseChannelInfoReply(r.data(), r.data() + r.size(), 2, c.withFirmware, info); }));
        if (*c.failure)
            continue;
        ASSERT_EQ(2u, info.size());
        EXPECT_EQ(8082u, info[1].model);
        EXPECT_EQ(4242u, info[0].serialNumber);
        EXPECT_EQ("array B", info[1].description);
        // Firmware numbers are hexadecimal: 1A2 is 1 * 256 + 10 * 16 + 2 = 418. Without that
        // section the field stays 0.
        EXPECT_EQ(c.withFirmware ? 418 : 0, info[0].firmwareVersion);
    }
}

TEST(RQ6713Replies, CalibrationDateAndRomBlock) {
    struct Case {
        const char* text;
        int64_t seconds;  // -1: refused
    };
    // Six digits: year counted from 2000, month, day. The result is midnight UTC in seconds since
    // 1970: "000101" is 10957 days * 86400 = 946684800. The day is checked against the length of
    // its month, leap years included.
    const Case cases[] = {
        {"230115", 1673740800}, {"000101", 946684800}, {"240229", 1709164800},
        {"2301155", -1},        {"23011", -1},         {"2301a5", -1},
        {"231315", -1},  // month 13
        {"230229", -1},  // not a leap year
        {"230100", -1},  // day 0
        {"230431", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A refusal throws before the assignment, so -1 stays and matches the table.
        int64_t seconds = -1;
        const std::string failure = Failure([&] { seconds = C::l_ParseCalibrationDate(c.text); });
        EXPECT_EQ(c.seconds, seconds);
        EXPECT_EQ(c.seconds < 0 ? "Invalid date format" : "", failure);
    }

    // The old content must be replaced, not added to, so the 9 may not show up in the result.
    std::vector<uint8_t> rom{9};
    const std::string block = "#15hello";
    EXPECT_EQ("", Failure([&] { C::l_ParseROMReply(block.data(), block.data() + block.size(), rom); }));
    EXPECT_EQ((std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}), rom);
    // ROM data has no text form: without a block header the reply is refused.
    const std::string text = "hello";
    EXPECT_EQ("Invalid answer format", Failure([&] { C::l_ParseROMReply(text.data(), text.data() + 5, rom); }));
}
