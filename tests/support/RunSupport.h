#pragma once

// Settings of the chronological runs that the window tests and the
// benchmarks start.

#include "gui/model/Parameters/DurationParameters.h"

namespace ZNRTest
{
// A continuous run as fast as the instrument goes: no step by step, no
// minimal period between measurements. How it ends is the caller's.
inline void asFastAsTheInstrument(CDurationParameters& rDuration)
{
    rDuration.setStepByStepMode(false);
    rDuration.setMinimalPeriodHour(0);
    rDuration.setMinimalPeriodMin(0);
    rDuration.setMinimalPeriodSec(0);
    rDuration.setMinimalPeriod(0);
}
} // namespace ZNRTest
