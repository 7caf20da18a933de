#pragma once

// What the two camera devices share, so that their rules cannot drift apart.

#include "instrument-catalog/InstrumentCatalog.h"
#include "ZNRManager/src/SourceLocation.h"
#include "ZNRManager/src/ZNRDevice.h"

#include <cstdint>
#include <vector>

// Ends a device step with its error record, located at the throw.
#define ZNR_DEVICE_FAIL(code, message) \
    throw ::KSV::CZNRDevice::sZNRDeviceError((code), (message), ZNR_MANAGER_LOCATION)

namespace KSV::CameraDevice {

// The longest wait for one result, however long the unit says its run
// takes: a hung unit ends the run with an error, never holds it for good.
constexpr std::uint64_t kMaxResultWaitMs = 3600000;

// Doubles compared as bit patterns: NaN equals NaN.
bool SameBits(double a, double b);

// The request asks for the configuration last set up: same operating mode,
// probe selection, frequency window and averaging, and with
// withSelectedProbe the same probe (the ZNR5170 names the probe at each
// start instead). The repeat mode is no part of it.
bool SameConfiguration(const CInstrumentCatalog::sInstrumentState& a, const CInstrumentCatalog::sInstrumentState& b,
                       bool withSelectedProbe);

// Milliseconds since 1970-01-01 UTC.
std::uint64_t NowMsSinceEpoch();

// A probe's entry when the run gave no result for it.
CInstrumentCatalog::sProbeMeasurement MissingEntry(std::uint8_t probe);

// Mean and relative standard deviation (ppm of the mean) of the values that
// are not NaN; NaN where too few values are left (none for the mean, one for
// the deviation).
void SearchStatistics(const std::vector<double>& values, double& mean, double& deviation);

// The remote-box button gives one start per press: a look reports a press
// only on the change from released to pressed, so a button held across
// looks starts once.
class CButtonEdge {
public:
    // The button's level as known now, without a start (a button already
    // held at connection is no press).
    void Reset(bool down) { m_Down = down; }
    // pressedSeen: the look saw a press (a level, or an event latched since
    // the last look); downNow: the level at this look.
    bool Look(bool pressedSeen, bool downNow) {
        const bool press = pressedSeen && !m_Down;
        m_Down = downNow;
        return press;
    }

private:
    bool m_Down = false;
};

} // namespace KSV::CameraDevice
