/*
 * Lays out catalog data as the fixed-offset payloads that messages carry. Each builder zeroes its
 * whole buffer first, then writes fields at literal byte offsets, so a changed field size moves
 * every offset after it. Two payloads have a fixed size, while the measurements payload grows with
 * its results and reports its length.
 */
#include "ipc-relay/Payloads.h"

#include "ipc-relay/Message.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace KSV {
namespace Ipc {

namespace {

// Byte for byte, at most size - 1 bytes; the field was zero-filled before.
void PutText(uint8_t* field, size_t size, const std::string& text)
{
    // A 64-byte field takes at most 63 bytes, so its last byte keeps the zero from the builder's
    // memset.
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

} // namespace

void BuildInstrumentInformation(const CInstrumentCatalog::sInstrumentInformation& instrument,
                                const CInstrumentCatalog::sProbeArrayInformation& probeArray,
                                uint8_t (&payload)[kInstrumentInformationSize])
{
    std::memset(payload, 0, sizeof payload);
    PutI32(payload + 0, static_cast<int32_t>(instrument.instrumentType));
    PutText(payload + 4, 64, instrument.serialNumber);
    PutText(payload + 68, 256, instrument.description);
    PutText(payload + 324, 64, instrument.calibrationDate);
    PutI32(payload + 388, static_cast<int32_t>(probeArray.type));
    PutText(payload + 392, 64, probeArray.serialNumber);
    PutText(payload + 456, 256, probeArray.description);
    PutF64(payload + 712, probeArray.freqCentral);
    // Capped before the cast, so a huge count cannot turn negative.
    PutI32(payload + 720, static_cast<int32_t>(std::min<size_t>(probeArray.probes.size(), INT32_MAX)));
}

void BuildInstrumentStatus(const CInstrumentCatalog::sInstrumentStatus& status,
                           uint8_t (&payload)[kInstrumentStatusSize])
{
    std::memset(payload, 0, sizeof payload);
    PutI32(payload + 0, static_cast<int32_t>(status.state));
    PutU32(payload + 4, status.searchProgress);
}

uint32_t BuildMeasurements(float angle, const CInstrumentCatalog::sMeasurementResults& measurements,
                           uint8_t (&payload)[kMeasurementsMaxSize])
{
    std::memset(payload, 0, sizeof payload);
    const size_t count = std::min(measurements.results.size(), kMaxResults);
    PutF32(payload + 0, angle);
    PutU64(payload + 4, measurements.timestamp);
    PutU32(payload + 12, static_cast<uint32_t>(count));
    // With 70 results the count is 64 and this flag is 1; with exactly 64 it stays 0.
    PutU32(payload + 16, measurements.results.size() > kMaxResults ? 1 : 0);
    for (size_t i = 0; i < count; ++i) {
        const CInstrumentCatalog::sProbeMeasurement& result = measurements.results[i];
        // Records are packed without padding, 4 + 8 + 4 + 4 bytes each, so the third one (i = 2)
        // starts at 20 + 40 = 60.
        uint8_t* at = payload + kMeasurementsFixedSize + kResultSize * i;
        PutU32(at + 0, result.probeNumber);
        PutF64(at + 4, result.frequency);
        PutU32(at + 12, result.nbValid);
        PutF32(at + 16, result.stdDev);
    }
    // Only the used records count: 3 results give 80 bytes.
    return static_cast<uint32_t>(kMeasurementsFixedSize + kResultSize * count);
}

} // namespace Ipc
} // namespace KSV
