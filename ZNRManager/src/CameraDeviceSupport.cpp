/*
 * Value helpers without state: a comparison that decides whether a unit has to be set up again, a
 * wall-clock stamp, an empty probe entry, and search statistics in which NaN marks a missing value
 * and is skipped.
 */
#include "ZNRManager/src/CameraDeviceSupport.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace KSV::CameraDevice {

// Zeros of opposite sign count as different here, unlike with ==.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameConfiguration(const CInstrumentCatalog::sInstrumentState& a, const CInstrumentCatalog::sInstrumentState& b,
                       bool withSelectedProbe) {
    return a.operatingMode == b.operatingMode && a.probeSelection == b.probeSelection &&
           (!withSelectedProbe || a.selectedProbe == b.selectedProbe) && SameBits(a.freqMin, b.freqMin) &&
           SameBits(a.freqMax, b.freqMax) && a.nbAveragedMeasurements == b.nbAveragedMeasurements;
}

std::uint64_t NowMsSinceEpoch() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

CInstrumentCatalog::sProbeMeasurement MissingEntry(std::uint8_t probe) {
    CInstrumentCatalog::sProbeMeasurement entry;
    entry.probeNumber = probe;
    return entry;
}

void SearchStatistics(const std::vector<double>& values, double& mean, double& deviation) {
    mean = CInstrumentCatalog::kNaN;
    deviation = CInstrumentCatalog::kNaN;
    double sum = 0;
    std::size_t count = 0;
    for (double value : values) {
        if (!std::isnan(value)) {
            sum += value;
            ++count;
        }
    }
    if (count == 0) {
        return;
    }
    // Set before the second check, so a single value still gives a mean, with the deviation left
    // at NaN.
    mean = sum / static_cast<double>(count);
    if (count < 2) {
        return;
    }
    double squares = 0;
    for (double value : values) {
        if (!std::isnan(value)) {
            squares += (value - mean) * (value - mean);
        }
    }
    // Sample deviation, divided by n - 1: for 10, NaN and 20 the mean is 15, the squares sum to
    // 50, and 7.071 / 15 gives about 471405 ppm.
    deviation = std::sqrt(squares / static_cast<double>(count - 1)) / mean * 1e6;
}

} // namespace KSV::CameraDevice
