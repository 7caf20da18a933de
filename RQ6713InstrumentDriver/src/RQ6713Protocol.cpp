/*
 * Builds the texts sent to a field-measuring instrument and takes its replies apart: channel
 * lists, separated fields, length-prefixed blocks, little-endian numbers, the identification,
 * error entries and the completion answer. The functions keep no state between calls, so a result
 * depends on the arguments alone. Ranges are half-open pointer pairs into the caller's buffer, and
 * fields are cut from them either one by one through a cursor or all at once. The bool parsers
 * report a mismatch as false, and their outputs are meant to be used only after true.
 */
#include "RQ6713InstrumentDriver/src/RQ6713Protocol.h"

#include "RQ6713InstrumentDriver/src/RQ6713ReplyNumbers.h"

#include <cstring>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace KSV::Instrument {

namespace {

using ReplyNumbers::IsBlank;

// Indexed by eUnit in l_UnitToText and turned back into eUnit by position in l_ParseUnit, so the
// order must follow the enum.
const char* const kUnitTexts[] = {"T", "MT", "GAUS", "KGAU", "PPM", "MAHZP", "MAHZ"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Unsigned decimal of the whole text; false when empty, not all digits or
// out of range.
bool WholeUnsigned(const std::string& text, uint32_t& value) {
    // Ten digits are enough for 4294967295 and keep the 64-bit sum below from overflowing; an
    // eleventh is refused even if it is a leading zero.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return false;
        v = v * 10 + uint64_t(c - '0');
    }
    // Ten digits can still exceed 32 bits: 4294967296 passes the length test and fails here.
    if (v > 0xFFFFFFFFull)
        return false;
    value = uint32_t(v);
    return true;
}

} // namespace

std::string CRQ6713Protocol::l_FormatDouble(double value, int precision, const std::string&) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // In this format the precision counts digits after the point, so 16 gives the 17 significant
    // digits that restore any finite double exactly.
    out.setf(std::ios::scientific, std::ios::floatfield);
    out.precision(precision);
    out << value;
    return out.str();
}

// An empty list gives "(@)", which l_ParseChannelList reads back as an empty list.
std::string CRQ6713Protocol::l_ChannelListToText(const tChannelList& list) {
    std::string text = "(@";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i)
            text += ",";
        for (std::size_t k = 0; k < list[i].size(); ++k) {
            if (k)
                text += "!";
            text += std::to_string(unsigned(list[i][k]));
        }
    }
    return text + ")";
}

// Returns an empty list for malformed text. "(@1!2,3:5)" gives {1,2} and {3}: "!" continues a
// channel, "," starts the next, and what follows ":" is checked but not stored.
CRQ6713Protocol::tChannelList CRQ6713Protocol::l_ParseChannelList(const char* first, const char* last) {
    tChannelList list;
    if (!first || last - first < 3 || first[0] != '(' || first[1] != '@')
        return list;
    // "(@", then only digits, "!", "," and ":" up to the first ")".
    const char* close = first + 2;
    // The whole text is checked before any channel is built, so the loop below meets no other
    // characters and cannot return half a list.
    while (close < last && (IsDigit(*close) || *close == '!' || *close == ',' || *close == ':'))
        ++close;
    if (close == last || *close != ')' || close == first + 2)
        return list;

    tChannel channel;
    unsigned port = 0;       // low 8 bits of the decimal value
    bool stopped = false;    // a ":" ends the number's digits
    // Runs up to and including the ")", which closes the last number and its channel.
    for (const char* p = first + 2; p <= close; ++p) {
        const char c = *p;
        if (IsDigit(c)) {
            // Masking at every digit gives the same low byte as masking the full number, without
            // overflow on long digit runs: 300 ends as 44.
            if (!stopped)
                port = (port * 10 + unsigned(c - '0')) & 0xFF;
        } else if (c == ':') {
            stopped = true;
        } else {
            // A number without digits is stored as 0, so "(@1!,2)" gives {1,0} and {2}.
            channel.push_back(uint8_t(port));
            port = 0;
            stopped = false;
            if (c == ',' || c == ')') {
                list.push_back(channel);
                channel.clear();
            }
        }
    }
    return list;
}

// A zero byte ends a channel: 1 2 0 3 0 gives {1,2} and {3}. Two zeros in a row yield an empty
// channel.
CRQ6713Protocol::tChannelList CRQ6713Protocol::l_BytesToChannelList(const uint8_t* bytes, std::size_t count) {
    tChannelList list;
    tChannel channel;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] == 0) {
            list.push_back(channel);
            channel.clear();
        } else {
            channel.push_back(bytes[i]);
        }
    }
    // The last channel counts even without its closing zero.
    if (!channel.empty())
        list.push_back(channel);
    return list;
}

// "#216" followed by 16 bytes gives a header length of 4 and a data length of 16. Bytes beyond the
// data, such as a line feed, are accepted and not counted.
bool CRQ6713Protocol::l_ParseBlockHeader(const char* first, const char* last, std::size_t& headerLength,
                                         std::size_t& dataLength) {
    headerLength = dataLength = 0;
    if (!first || last - first < 2 || first[0] != '#' || !IsDigit(first[1]))
        return false;
    const std::size_t available = std::size_t(last - first);
    const std::size_t digits = std::size_t(first[1] - '0');
    if (digits == 0) {
        headerLength = 2;
        dataLength = available - 2;
        return true;
    }
    if (available < 2 + digits)
        return false;
    // At most nine digits follow, so the sum stays below 1000000000 and fits std::size_t even at
    // 32 bits.
    std::size_t length = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = first[2 + i];
        if (!IsDigit(c))
            return false;
        length = length * 10 + std::size_t(c - '0');
    }
    // The subtraction cannot wrap, because the earlier test made sure the header itself is there.
    if (available - 2 - digits < length)
        return false;
    headerLength = 2 + digits;
    dataLength = length;
    return true;
}

// Blanks before a token are dropped, those after it stay. "1,,2" yields "1", an empty token and
// "2", but after "1," the next call returns false, whereas l_SplitRanges would report an empty
// last field.
bool CRQ6713Protocol::l_NextToken(sReplyCursor& cursor, char separator, const char*& tokenFirst,
                                  const char*& tokenLast) {
    const char* p = cursor.position;
    while (p < cursor.last && IsBlank(*p))
        ++p;
    if (!p || p >= cursor.last) {
        cursor.position = cursor.last;
        tokenFirst = tokenLast = cursor.last;
        return false;
    }
    tokenFirst = p;
    while (p < cursor.last && *p != separator)
        ++p;
    tokenLast = p;
    // Steps over the separator, but never past the end of the reply.
    cursor.position = p < cursor.last ? p + 1 : p;
    return true;
}

std::vector<std::string> CRQ6713Protocol::l_SplitString(const std::string& text, char separator) {
    std::vector<std::string> parts;
    for (const auto& [first, last] : l_SplitRanges(text.data(), text.data() + text.size(), separator))
        parts.emplace_back(first, last);
    return parts;
}

// The ranges point into the caller's text and are valid only as long as it is. "a,,b," split at
// "," gives four ranges, two of them empty; an empty text gives none.
std::vector<std::pair<const char*, const char*>> CRQ6713Protocol::l_SplitRanges(const char* first,
                                                                               const char* last, char separator) {
    std::vector<std::pair<const char*, const char*>> ranges;
    if (!first || first >= last)
        return ranges;
    const char* start = first;
    for (const char* p = first; p < last; ++p) {
        if (*p == separator) {
            ranges.emplace_back(start, p);
            start = p + 1;
        }
    }
    ranges.emplace_back(start, last);
    return ranges;
}

// The bits are copied rather than read through a cast pointer, which would break the aliasing and
// alignment rules. Bytes 00 00 80 3F give 1.0.
float CRQ6713Protocol::l_BinaryToFloat(const uint8_t* bytes) {
    const uint32_t bits = l_BinaryToUInt32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Shifting makes the result independent of the host's byte order. Each byte is widened first,
// since a shift by 24 in int could reach the sign bit. Bytes 78 56 34 12 give 0x12345678.
uint32_t CRQ6713Protocol::l_BinaryToUInt32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint64_t CRQ6713Protocol::l_BinaryToUInt64(const uint8_t* bytes) {
    return uint64_t(l_BinaryToUInt32(bytes)) | uint64_t(l_BinaryToUInt32(bytes + 4)) << 32;
}

double CRQ6713Protocol::l_BinaryToDouble(const uint8_t* bytes, bool swapHalves) {
    uint64_t bits = l_BinaryToUInt64(bytes);
    // With swapped halves 1.0 arrives as 00 00 F0 3F 00 00 00 00; exchanging them restores
    // 0x3FF0000000000000.
    if (swapHalves)
        bits = bits >> 32 | bits << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// An eUnit can hold any int after a cast, so the range is tested before indexing; values outside
// give an empty text.
std::string CRQ6713Protocol::l_UnitToText(eUnit unit) {
    return unit >= T && unit <= MAHZ ? kUnitTexts[unit] : "";
}

bool CRQ6713Protocol::l_ParseUnit(const std::string& text, eUnit& unit) {
    for (int u = T; u <= MAHZ; ++u)
        if (text == kUnitTexts[u]) {
            unit = eUnit(u);
            return true;
        }
    return false;
}

// Index p moves through the comma-separated fields from left to right, and id is filled only once
// all of them match. idnReply is left to the caller.
bool CRQ6713Protocol::l_ParseIdentification(const std::string& reply, sIdentification& id) {
    static const std::string kManufacturer = "Kestrova";
    const std::size_t n = reply.size();
    if (reply.compare(0, kManufacturer.size(), kManufacturer) != 0)
        return false;
    std::size_t p = kManufacturer.size();
    if (p >= n || reply[p] != ',')
        return false;
    const std::size_t modelStart = ++p;
    if (reply.compare(p, 5, "RQ671") != 0 || p + 5 >= n || (reply[p + 5] != '3' && reply[p + 5] != '4'))
        return false;
    p += 6;
    // One suffix character at most: "RQ6713+" passes, while a second one would fail the comma test
    // that follows.
    if (p < n && reply[p] != ',' && (IsWordChar(reply[p]) || reply[p] == '+'))
        ++p;
    if (p >= n || reply[p] != ',')
        return false;
    const std::size_t modelEnd = p++;
    const std::size_t serialStart = p;
    while (p < n && IsDigit(reply[p]))
        ++p;
    if (p == serialStart || p >= n || reply[p] != ',')
        return false;
    const std::size_t serialEnd = p++;
    const std::size_t firmwareStart = p;
    while (p < n && reply[p] != '\n' && reply[p] != '\r')
        ++p;
    if (p == firmwareStart)
        return false;
    id.manufacturer = kManufacturer;
    id.model = reply.substr(modelStart, modelEnd - modelStart);
    id.serialNumber = reply.substr(serialStart, serialEnd - serialStart);
    id.firmwareVersion = reply.substr(firmwareStart, p - firmwareStart);
    return true;
}

// Tries each "-arm" in turn until one is followed by two numbers: in "x-army-arm1.22" the first
// fails and the second gives 1 and 22. major may already be written when minor turns out too
// large.
bool CRQ6713Protocol::l_ParseArmFirmwareVersion(const std::string& firmware, uint32_t& major, uint32_t& minor) {
    for (std::size_t at = firmware.find("-arm"); at != std::string::npos; at = firmware.find("-arm", at + 1)) {
        std::size_t p = at + 4;
        const std::size_t majorStart = p;
        while (p < firmware.size() && IsDigit(firmware[p]))
            ++p;
        if (p == majorStart || p >= firmware.size() || firmware[p] != '.')
            continue;
        const std::size_t majorEnd = p++;
        const std::size_t minorStart = p;
        while (p < firmware.size() && IsDigit(firmware[p]))
            ++p;
        if (p == minorStart)
            continue;
        // The first match decides; numbers out of range fail it.
        return WholeUnsigned(firmware.substr(majorStart, majorEnd - majorStart), major) &&
               WholeUnsigned(firmware.substr(minorStart, p - minorStart), minor);
    }
    return false;
}

// Compares numbers, not text, so 1.9 is at most 1.21.
bool CRQ6713Protocol::l_FirmwareVersionAtMost(uint32_t major, uint32_t minor, uint32_t refMajor, uint32_t refMinor) {
    return major < refMajor || (major == refMajor && minor <= refMinor);
}

bool CRQ6713Protocol::l_ParseErrorEntry(const std::string& answer, const std::string& context, sErrorEntry& entry) {
    const std::size_t comma = answer.find(',');
    if (comma == std::string::npos)
        return false;
    std::size_t b = 0, e = comma;
    while (b < e && IsBlank(answer[b]))
        ++b;
    while (e > b && IsBlank(answer[e - 1]))
        --e;
    std::string code = answer.substr(b, e - b);
    bool negative = false;
    if (!code.empty() && (code[0] == '-' || code[0] == '+')) {
        negative = code[0] == '-';
        code.erase(0, 1);
    }
    uint32_t magnitude = 0;
    // The limit lets the sign be applied without overflow; as a result -2147483648 is refused.
    if (!WholeUnsigned(code, magnitude) || magnitude > 0x7FFFFFFFu)
        return false;
    // Taken from the first quote after the comma to the last one in the answer, so quotes inside
    // the text are kept as they stand.
    const std::size_t open = answer.find('"', comma + 1);
    const std::size_t close = answer.rfind('"');
    if (open == std::string::npos || close == open)
        return false;
    entry.code = negative ? -int32_t(magnitude) : int32_t(magnitude);
    entry.description = answer.substr(open + 1, close - open - 1);
    entry.context = context;
    return true;
}

// length covers the completion answer with its line feed, so the caller can cut it off: "1.5;1\n"
// as a query reply gives 3.
bool CRQ6713Protocol::l_CompletionLength(const char* data, std::size_t size, bool query, std::size_t& length) {
    length = 0;
    std::size_t end = size;
    if (end > 0 && data[end - 1] == '\n')
        --end;
    if (end == 0 || data[end - 1] != '1')
        return false;
    // After a query's answer the completion answer is joined by ";"; after
    // a command it is the whole reply. Anything else is a reply cut short.
    if (query) {
        // Without the ";" a reply that merely ends in 1, such as "21", would pass as complete.
        if (end < 2 || data[end - 2] != ';')
            return false;
        length = size - (end - 2);
    } else {
        if (end != 1)
            return false;
        length = size;
    }
    return true;
}

bool CRQ6713Protocol::l_IsQuery(const std::string& command) { return command.find('?') != std::string::npos; }

// Matches these exact spellings anywhere in the command; a lowercase or long form would count as
// needing the query.
bool CRQ6713Protocol::l_NeedsCompletionQuery(const std::string& command) {
    return command.find("*IDN?") == std::string::npos && command.find(":SYST:VERS:ALL?") == std::string::npos;
}

} // namespace KSV::Instrument
