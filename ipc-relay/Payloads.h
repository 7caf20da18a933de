#pragma once

#include "instrument-catalog/InstrumentCatalog.h"

#include <cstddef>
#include <cstdint>

namespace KSV {
namespace Ipc {

constexpr size_t kInstrumentInformationSize = 724;
constexpr size_t kInstrumentStatusSize = 8;
constexpr size_t kMaxResults = 64;
constexpr size_t kMeasurementsFixedSize = 20;
constexpr size_t kResultSize = 20;
constexpr size_t kMeasurementsMaxSize = kMeasurementsFixedSize + kResultSize * kMaxResults;

// Each builder fills a zeroed buffer of the size above with the little-endian
// layout the client reads. Texts are cut to their field and always end with a
// zero byte.
void BuildInstrumentInformation(const CInstrumentCatalog::sInstrumentInformation& instrument,
                                const CInstrumentCatalog::sProbeArrayInformation& probeArray,
                                uint8_t (&payload)[kInstrumentInformationSize]);
void BuildInstrumentStatus(const CInstrumentCatalog::sInstrumentStatus& status,
                           uint8_t (&payload)[kInstrumentStatusSize]);
// Sends at most the first 64 results and flags the rest as left out; returns
// the payload length.
uint32_t BuildMeasurements(float angle, const CInstrumentCatalog::sMeasurementResults& measurements,
                           uint8_t (&payload)[kMeasurementsMaxSize]);

} // namespace Ipc
} // namespace KSV
