// Feeds arbitrary replies to the teslameter driver's reply parsers: blocks
// and the binary values in them, tokens, channel lists, identification,
// firmware version, error entries and the completion answer.
#include "RQ6713InstrumentDriver/src/RQ6713Protocol.h"

#include <cstddef>
#include <cstdint>
#include <string>

using P = KSV::Instrument::CRQ6713Protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const char* first = reinterpret_cast<const char*>(data);
    const char* last = first + size;
    const std::string text(first, last);

    std::size_t completion = 0;
    P::l_CompletionLength(first, size, true, completion);
    P::l_CompletionLength(first, size, false, completion);
    P::sIdentification id;
    if (P::l_ParseIdentification(text, id)) {
        uint32_t major = 0, minor = 0;
        P::l_ParseArmFirmwareVersion(id.firmwareVersion, major, minor);
    }
    P::sErrorEntry entry;
    P::l_ParseErrorEntry(text, "context", entry);
    P::l_SplitString(text, ',');

    // A reply walked the way the fetch walks it: ";" sections, each a block
    // of binary values or a text list.
    P::sReplyCursor cursor{first, last, first};
    const char *tokenFirst = nullptr, *tokenLast = nullptr;
    for (int sections = 0; sections < 64; ++sections) {
        const char* start = cursor.position;
        while (start < last && (*start == ' ' || *start == '\t' || *start == '\n' || *start == '\r'))
            ++start;
        std::size_t header = 0, length = 0;
        if (P::l_ParseBlockHeader(start, last, header, length)) {
            const uint8_t* block = reinterpret_cast<const uint8_t*>(start + header);
            for (std::size_t i = 0; i + 8 <= length; i += 8)
                P::l_BinaryToDouble(block + i, (i & 8) != 0);
            for (std::size_t i = 0; i + 4 <= length; i += 4)
                P::l_BinaryToFloat(block + i);
            P::l_BytesToChannelList(block, length);
            cursor.position = start + header + length;
            if (cursor.position < last)
                ++cursor.position;
            continue;
        }
        if (!P::l_NextToken(cursor, ';', tokenFirst, tokenLast))
            break;
        P::l_ParseChannelList(tokenFirst, tokenLast);
        P::eUnit unit;
        P::l_ParseUnit(std::string(tokenFirst, tokenLast), unit);
        P::l_SplitRanges(tokenFirst, tokenLast, ',');
    }
    return 0;
}
