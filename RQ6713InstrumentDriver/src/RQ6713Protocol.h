#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace KSV::Instrument {

// The teslameter's SCPI texts and the parsers of its replies, without any
// I/O: the records the driver fills and the helpers its commands share.
// Replies come from outside, so every parser stays inside the bytes it is
// given and reports a malformed reply as false.
class CRQ6713Protocol {
public:
    // One peripheral's address in the channel tree: the port numbers from
    // the main unit outwards. Text form "(@1!2,3)".
    using tChannel = std::vector<uint8_t>;
    using tChannelList = std::vector<tChannel>;

    enum eUnit : int { T = 0, MT = 1, GAUS = 2, KGAU = 3, PPM = 4, MAHZP = 5, MAHZ = 6 };

    struct sErrorEntry {
        int32_t code = 0;
        std::string description;
        std::string context;
    };

    struct sArmFirmwareVersion {
        uint32_t major = 0;
        uint32_t minor = 0;
        bool atMost_1_22 = false;
        bool atMost_1_21 = false;
        bool valid = false;
    };

    struct sIdentification {
        std::string idnReply;
        std::string manufacturer;
        std::string model;
        std::string serialNumber;
        std::string firmwareVersion;
    };

    // A position in a reply; tokens are taken from it in order.
    struct sReplyCursor {
        const char* first = nullptr;
        const char* last = nullptr;  // past the end
        const char* position = nullptr;
    };

    // Scientific notation, a point as decimal separator, whatever the
    // process's locale: 0.15 gives 1.500000000000000e-01 at precision 15.
    // The locale name is kept for the callers' sake; the classic locale
    // writes what "en-US" writes.
    static std::string l_FormatDouble(double value, int precision, const std::string& localeName = "en-US");

    static std::string l_ChannelListToText(const tChannelList& list);
    static tChannelList l_ParseChannelList(const char* first, const char* last);
    static tChannelList l_BytesToChannelList(const uint8_t* bytes, std::size_t count);

    // IEEE 488.2 arbitrary block: "#", a digit n, n decimal digits giving
    // the data length (n = 0: the data is the rest). False, with both
    // lengths 0, unless the header is well formed and the data is there.
    static bool l_ParseBlockHeader(const char* first, const char* last, std::size_t& headerLength,
                                   std::size_t& dataLength);

    static bool l_NextToken(sReplyCursor& cursor, char separator, const char*& tokenFirst, const char*& tokenLast);
    static std::vector<std::string> l_SplitString(const std::string& text, char separator);
    static std::vector<std::pair<const char*, const char*>> l_SplitRanges(const char* first, const char* last,
                                                                          char separator);

    // Little-endian values; the caller provides 4 or 8 bytes.
    static float l_BinaryToFloat(const uint8_t* bytes);
    static uint32_t l_BinaryToUInt32(const uint8_t* bytes);
    static uint64_t l_BinaryToUInt64(const uint8_t* bytes);
    // swapHalves: bytes 4 to 7 are the low half (firmware 1.22 and older).
    static double l_BinaryToDouble(const uint8_t* bytes, bool swapHalves);

    static std::string l_UnitToText(eUnit unit);
    static bool l_ParseUnit(const std::string& text, eUnit& unit);

    // "Kestrova,RQ671[34][letter, digit, _ or +],digits,firmware" at the
    // start of the reply; the firmware field ends before a line break.
    static bool l_ParseIdentification(const std::string& reply, sIdentification& identification);
    // "-arm<major>.<minor>" anywhere in the firmware field.
    static bool l_ParseArmFirmwareVersion(const std::string& firmware, uint32_t& major, uint32_t& minor);
    static bool l_FirmwareVersionAtMost(uint32_t major, uint32_t minor, uint32_t refMajor, uint32_t refMinor);
    // code,"text": false without a number before the comma or without the
    // text's two quotes.
    static bool l_ParseErrorEntry(const std::string& answer, const std::string& context, sErrorEntry& entry);

    // The completion answer at the end of a reply: ";1" after a query's
    // answer, "1" as the whole reply of a command, each with an optional
    // closing line feed. False when it is missing (a reply cut short);
    // length is then 0.
    static bool l_CompletionLength(const char* data, std::size_t size, bool query, std::size_t& length);
    // The command asks for an answer of its own.
    static bool l_IsQuery(const std::string& command);
    // The operation-complete query is appended unless the command asks for
    // the identification or the version list.
    static bool l_NeedsCompletionQuery(const std::string& command);
};

} // namespace KSV::Instrument
