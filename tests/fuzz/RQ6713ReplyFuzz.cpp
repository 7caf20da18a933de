// Feeds arbitrary replies to the teslameter driver's reply parsers: blocks
// and the binary values in them, tokens, channel lists, identification,
// firmware version, error entries, the completion answer and the fetch.
#include "RQ6713InstrumentDriver/src/RQ6713Commands.h"
#include "RQ6713InstrumentDriver/src/RQ6713Failure.h"
#include "RQ6713InstrumentDriver/src/RQ6713Protocol.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using P = KSV::Instrument::CRQ6713Protocol;
using C = KSV::Instrument::CRQ6713Commands;
using Error = KSV::Instrument::tRQ6713Error;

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

    // The whole reply as the fetch reads it, every section asked for, in
    // both firmware generations: the real walk, not a copy of it.
    C::sFetchSelection all;
    all.fetchFlux = all.fetchSigma = all.fetchUniformity = all.fetchChannel = true;
    all.fetchTime = all.fetchStatus = all.fetchVlm = all.fetchIfr = all.fetchRel = all.fetchRffr = true;
    all.nmrsCount = all.fftbCount = all.specCount = all.fitCount = 4;
    for (bool swap : {false, true}) {
        C::sFetchedMeasurements record;
        P::eUnit unit = P::T;
        try {
            C::l_DecodeMeasurements(first, last, 8, all, swap, record, unit);
        } catch (const Error&) {
        }
        std::vector<double> values;
        try {
            C::l_DecodeFieldValues(first, last, 8, swap, values, unit);
        } catch (const Error&) {
        }
    }
    return 0;
}
