// Feeds arbitrary replies to the decoders of the teslameter's command and
// fetch replies. The first byte picks the sections asked for and the count,
// the rest is the reply. The decoders may refuse a reply (the driver's
// exception) but must stay inside it.
#include "RQ6713InstrumentDriver/src/RQ6713Instrument.h"
#include "instrument-io/Exception.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using C = KSV::Instrument::CRQ6713Commands;
using Error = KSV::CException<KSV::Instrument::CRQ6713Instrument>;

namespace {

template <typename F>
void Try(F f) {
    try {
        f();
    } catch (const Error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const uint8_t pick = data[0];
    const char* first = reinterpret_cast<const char*>(data + 1);
    const char* last = first + (size - 1);

    C::sFetchSelection s;
    s.fetchFlux = pick & 0x01;
    s.fetchSigma = s.fetchUniformity = pick & 0x02;
    s.fetchChannel = pick & 0x04;
    s.fetchTime = s.fetchStatus = s.fetchVlm = pick & 0x08;
    s.fetchIfr = s.fetchRel = s.fetchRffr = pick & 0x10;
    s.nmrsCount = s.specCount = (pick & 0x20) ? 4 : 0;
    s.fftbCount = s.fitCount = (pick & 0x40) ? 4 : 0;
    const uint32_t count = (pick >> 5) + 1;
    const bool swap = pick & 0x80;

    C::sFetchedMeasurements result;
    C::eUnit unit = C::T;
    C::l_ResetMeasurements(result);
    Try([&] { C::l_DecodeMeasurements(first, last, count, s, swap, result, unit); });
    std::vector<double> values;
    Try([&] { C::l_DecodeFieldValues(first, last, count, swap, values, unit); });

    C::sRFPulseParms pulse;
    Try([&] { C::l_ParseRFPulseReply(first, last, pulse); });
    Try([&] { C::l_ParseStatusReply(first, last); });
    uint8_t progress = 0;
    float value = 0;
    Try([&] { C::l_ParseSearchProgressReply(first, last, swap, progress, value); });
    std::vector<C::sChannelScanEntry> scan;
    Try([&] { C::l_ParseChannelScanReply(first, last, scan); });
    std::vector<C::sChannelInformation> info;
    Try([&] { C::l_ParseChannelInfoReply(first, last, count, swap, info); });
    std::vector<uint8_t> rom;
    Try([&] { C::l_ParseROMReply(first, last, rom); });
    Try([&] { C::l_ParseCalibrationDate(std::string(first, last)); });
    return 0;
}
