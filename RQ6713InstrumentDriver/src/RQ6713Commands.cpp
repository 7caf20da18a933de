/*
 * Turns replies to the teslameter's configuration, control and scan commands into records and
 * numbers. A parser cuts its character range into sections or fields, or finds a binary block,
 * checks the count or length, and converts the pieces with As, passing it the failure text and
 * location to report. No state is kept between calls. Bad input leaves by an exception, and
 * results stored or appended by then stay with the caller.
 */
#include "RQ6713InstrumentDriver/src/RQ6713Commands.h"

#include "RQ6713InstrumentDriver/src/RQ6713Failure.h"

#include "RQ6713InstrumentDriver/src/RQ6713ReplyNumbers.h"

#include <algorithm>
#include <cstring>

namespace KSV::Instrument {

namespace {

using ReplyNumbers::As;
using ReplyNumbers::Error;

const char* const kInvalidFormat = "Invalid answer format";
const char* const kInvalidTokens = "Invalid number of tokens in answer";

// The range need not end in a null, so the lengths are compared before memcmp reads n bytes. The
// match is whole and case-sensitive: AUT does not equal AUTO.
bool Equals(const char* first, const char* last, const char* text) {
    const std::size_t n = std::strlen(text);
    return std::size_t(last - first) == n && std::memcmp(first, text, n) == 0;
}

struct sTypeName {
    const char* name;
    CRQ6713Commands::ePwPeripheralType type;
};
const sTypeName kCurrentTypeNames[] = {
    {"kPwProbe", CRQ6713Commands::kPwProbe},           {"kPwCamera", CRQ6713Commands::kPwCamera},
    {"kPwCameraHead", CRQ6713Commands::kPwCameraHead}, {"kPwMultiplexer", CRQ6713Commands::kPwMultiplexer},
    {"kPwTRV", CRQ6713Commands::kPwTRV},
};
// A second set of names for the same types; kPwTRV is absent, so only its current name is
// recognised.
const sTypeName kOlderTypeNames[] = {
    {"SinglePulsed", CRQ6713Commands::kPwProbe},
    {"CameraPulsed", CRQ6713Commands::kPwCamera},
    {"SwitchedPulsed", CRQ6713Commands::kPwCameraHead},
    {"Multiplexer", CRQ6713Commands::kPwMultiplexer},
};

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so that a leap day comes last and shifts no later month.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: that day gives 0, and 1 January gives (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves day zero to 1970-01-01. For that date era is 4 and doe 135080, so 584388 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The month indexes the table, so it must be 1 to 12; l_ParseCalibrationDate tests it first and
// relies on || stopping there.
unsigned DaysInMonth(int64_t year, unsigned month) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

void CRQ6713Commands::l_ParseRFPulseReply(const char* first, const char* last, sRFPulseParms& parms) {
    const auto sections = l_SplitRanges(first, last, ';');
    if (sections.size() != 3)
        throw Error(kInvalidTokens, RQ6713_LOCATION);
    const auto& [modeFirst, modeLast] = sections[0];
    if (Equals(modeFirst, modeLast, "AUTO"))
        parms.mode = 0;
    else if (Equals(modeFirst, modeLast, "MANual"))
        parms.mode = 1;
    else
        throw Error(kInvalidFormat, RQ6713_LOCATION);
    parms.period = As<double>(sections[1].first, sections[1].second, kInvalidFormat, RQ6713_LOCATION);
    parms.width = As<double>(sections[2].first, sections[2].second, kInvalidFormat, RQ6713_LOCATION);
}

uint16_t CRQ6713Commands::l_ParseStatusReply(const char* first, const char* last) {
    // Read as signed so that negative replies are accepted; the mask then keeps the low bits, so
    // -1 becomes 65535 and -32768 becomes 32768.
    const auto value = As<int64_t>(first, last, kInvalidFormat, RQ6713_LOCATION);
    return static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFF);
}

void CRQ6713Commands::l_ParseSearchProgressReply(const char* first, const char* last, bool swapHalves,
                                                 uint8_t& progress, float& value) {
    std::size_t header = 0, length = 0;
    if (l_ParseBlockHeader(first, last, header, length)) {
        // The block must hold the progress byte and the whole value.
        const std::size_t needed = 1 + (swapHalves ? 8 : 4);
        // With swapHalves 9 bytes are needed, otherwise 5; further bytes are ignored. Neither
        // output has been written yet.
        if (length < needed)
            throw Error(kInvalidFormat, RQ6713_LOCATION);
        const auto* data = reinterpret_cast<const uint8_t*>(first + header);
        progress = data[0];
        value = swapHalves ? static_cast<float>(l_BinaryToDouble(data + 1, true)) : l_BinaryToFloat(data + 1);
        return;
    }
    sReplyCursor cursor{first, last, first};
    const char *tokenFirst = nullptr, *tokenLast = nullptr;
    if (!l_NextToken(cursor, ',', tokenFirst, tokenLast))
        throw Error("Could not find next token", RQ6713_LOCATION);
    // Stored before the second token is looked for, so a reply without a value still changes
    // progress.
    progress = static_cast<uint8_t>(As<int64_t>(tokenFirst, tokenLast, kInvalidFormat, RQ6713_LOCATION) & 0xFF);
    if (!l_NextToken(cursor, ',', tokenFirst, tokenLast))
        throw Error("Could not find next token", RQ6713_LOCATION);
    value = As<float>(tokenFirst, tokenLast, kInvalidFormat, RQ6713_LOCATION);
}

void CRQ6713Commands::l_ParseChannelScanReply(const char* first, const char* last,
                                              std::vector<sChannelScanEntry>& entries) {
    const std::string failure = "Invalid answer format in " + kRQ6713Qualified + "ChannelsGetList";
    const char* p = first;
    // Text outside parentheses is skipped, and an opening one that is never closed ends the scan
    // without a failure.
    while (p < last) {
        const char* open = std::find(p, last, '(');
        if (open == last)
            break;
        const char* close = std::find(open + 1, last, ')');
        if (close == last)
            break;
        // Moved on before the checks below, so that the continue for an empty pair still advances
        // the loop.
        p = close + 1;
        if (close - (open + 1) < 2)
            continue;
        // For example (1!2,kPwProbe,10,20,3,1) gives channel {1, 2}, type kPwProbe, scan values 10
        // and 20, byte 3 and flag true.
        const auto fields = l_SplitRanges(open + 1, close, ',');
        if (fields.size() != 6)
            throw Error(failure, RQ6713_LOCATION);
        sChannelScanEntry entry;
        for (const auto& [portFirst, portLast] : l_SplitRanges(fields[0].first, fields[0].second, '!'))
            entry.channel.push_back(static_cast<uint8_t>(As<uint32_t>(portFirst, portLast, failure, RQ6713_LOCATION)));
        if (entry.channel.empty())
            throw Error(failure, RQ6713_LOCATION);
        // Generic because the two tables differ in length; passed by reference, they keep the
        // array size the loop needs.
        const auto lookup = [&entry, &fields](const auto& names) {
            for (const auto& n : names)
                if (Equals(fields[1].first, fields[1].second, n.name)) {
                    entry.type = n.type;
                    return true;
                }
            return false;
        };
        const bool known = lookup(kCurrentTypeNames) || lookup(kOlderTypeNames);
        if (!known)
            throw Error(failure, RQ6713_LOCATION);
        entry.scanValue1 = As<uint32_t>(fields[2].first, fields[2].second, failure, RQ6713_LOCATION);
        entry.scanValue2 = As<uint32_t>(fields[3].first, fields[3].second, failure, RQ6713_LOCATION);
        entry.scanByte = static_cast<uint8_t>(As<uint32_t>(fields[4].first, fields[4].second, failure, RQ6713_LOCATION));
        if (Equals(fields[5].first, fields[5].second, "1"))
            entry.scanFlag = true;
        else if (Equals(fields[5].first, fields[5].second, "0"))
            entry.scanFlag = false;
        else
            throw Error(failure, RQ6713_LOCATION);
        entries.push_back(entry);
    }
}

void CRQ6713Commands::l_ParseChannelInfoReply(const char* first, const char* last, std::size_t channelCount,
                                              bool withFirmware, std::vector<sChannelInformation>& information) {
    const auto sections = l_SplitRanges(first, last, ';');
    if (sections.size() != (withFirmware ? 4u : 3u))
        throw Error(kInvalidTokens, RQ6713_LOCATION);
    // The sections are split and counted before anything is converted, so that parts[section][i]
    // exists for each channel below. A comma inside a description raises the count and fails the
    // reply.
    std::vector<std::vector<std::pair<const char*, const char*>>> parts;
    for (const auto& [sectionFirst, sectionLast] : sections) {
        parts.push_back(l_SplitRanges(sectionFirst, sectionLast, ','));
        if (parts.back().size() != channelCount)
            throw Error(kInvalidFormat, RQ6713_LOCATION);
    }
    // The reply is ordered by property, the result by channel: 1,2;11,12;A,B becomes {1, 11, A}
    // and {2, 12, B}.
    for (std::size_t i = 0; i < channelCount; ++i) {
        sChannelInformation info;
        info.model = As<uint32_t>(parts[0][i].first, parts[0][i].second, kInvalidFormat, RQ6713_LOCATION);
        info.serialNumber = As<uint32_t>(parts[1][i].first, parts[1][i].second, kInvalidFormat, RQ6713_LOCATION);
        info.description.assign(parts[2][i].first, parts[2][i].second);
        // The version is read as hexadecimal, unlike the other numbers: 0122 is stored as 0x0122,
        // which is 290.
        if (withFirmware)
            info.firmwareVersion = static_cast<uint16_t>(
                As<uint32_t>(parts[3][i].first, parts[3][i].second, kInvalidFormat, RQ6713_LOCATION, 16) & 0xFFFF);
        information.push_back(info);
    }
}

void CRQ6713Commands::l_ParseROMReply(const char* first, const char* last, std::vector<uint8_t>& bytes) {
    std::size_t header = 0, length = 0;
    if (!l_ParseBlockHeader(first, last, header, length))
        throw Error(kInvalidFormat, RQ6713_LOCATION);
    // The range comes straight from header and length, so l_ParseBlockHeader must accept only a
    // block that ends by last. Bytes after the block are ignored.
    bytes.assign(reinterpret_cast<const uint8_t*>(first + header), reinterpret_cast<const uint8_t*>(first + header + length));
}

int64_t CRQ6713Commands::l_ParseCalibrationDate(const std::string& text) {
    // Exactly six digits, so that two() stays inside the text and yields 0 to 99.
    if (text.size() != 6 || text.find_first_not_of("0123456789") != std::string::npos)
        throw Error("Invalid date format", RQ6713_LOCATION);
    const auto two = [&text](std::size_t at) { return unsigned(text[at] - '0') * 10 + unsigned(text[at + 1] - '0'); };
    const int64_t year = 2000 + two(0);
    const unsigned month = two(2), day = two(4);
    // A month or day outside the calendar is refused rather than read as 1970.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        throw Error("Invalid date format", RQ6713_LOCATION);
    // 240229 gives day 19782, or 1709164800 seconds; 230229 was refused above, as 2023 has no 29
    // February.
    return DaysFromCivil(year, month, day) * 86400;
}

} // namespace KSV::Instrument
