#pragma once

#include "simulator/Scpi.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace KSV::Simulator {

// The teslameter's units, in the order and with the texts of ":UNIT".
enum eUnit : int { kUnitT = 0, kUnitMT, kUnitGauss, kUnitKiloGauss, kUnitPpm, kUnitMHzProton, kUnitMHz };

// Everything the configuration commands set, as the instrument keeps it.
// Window and value limits are in the unit current when they were sent.
struct sAcquisitionConfig {
    int unit = kUnitT;
    bool binary = false;  // ":FORM:DATA INT"

    // Search. Newer firmware: enable plus mode AUTO or MAN (stepped);
    // older firmware: mode AUTO, CUST (stepped) or MAN (no search, fixed value).
    bool searchEnabled = true;
    std::string searchMode = "AUTO";
    double searchLevelV = 0.15;
    double searchStepHz = 0;
    double searchValue = 0;
    double searchLow = 0, searchHigh = 0;
    bool searchWindowSet = false;

    std::string measureMode = "AUTO";
    double measureLevel = 0;
    unsigned measureHysteresis = 0;
    bool spuriousRejection = false;
    double bandwidth = 0;
    unsigned fitPoints = 0;
    unsigned trackingHysteresis = 0;
    double trackingLow = 0, trackingHigh = 0;

    // Averaging 1 (signal) and 2 (measurement): state, EXP/REP/MOV, count.
    bool averagingOn[2] = {false, false};
    std::string averagingControl[2] = {"EXP", "EXP"};
    unsigned averagingCount[2] = {1, 1};

    std::string pulseMode = "AUTO";
    double pulsePeriod = 1e-3, pulseWidth = 5e-6;

    std::string sweepMode = "AUTO";
    double sweepTime = 0, sweepRate = 0, deadTime = 0;

    std::string probeTuneMode = "AUTO";
    double matching = 0, tuningV = 0;

    std::string triggerSource = "IMM";
    unsigned triggerCount = 1;
    double triggerTimer = 0;
    std::string triggerSlope = "POS";

    bool externalClock = false;
    int busyLedMode = 0;
    bool limitedList = false;
};

// One probe's result of an acquisition.
struct sProbeResult {
    Scpi::tChannel channel;
    double frequencyHz = 0;  // NaN without a resonance; fetched in the current unit
    double gyroHzPerT = 0;
    float sigmaPpm = 0;
    float uniformity = 0;
    uint64_t timeMs = 0;  // since 1970-01-01 UTC
    uint8_t status = 0;   // 0 valid, 1 no resonance in the search window
    uint32_t validCount = 0;
};

// Status register bits the instrument drives.
constexpr uint16_t kOperSearching = 0x0008;
constexpr uint16_t kOperResultReady = 0x0200;  // event only
constexpr uint16_t kOperRunning = 0x0400;
constexpr uint16_t kBit12RemoteButton = 0x0080;

// A status register: condition, latched events (positive transitions), enable.
struct sStatusRegister {
    uint16_t condition = 0;
    uint16_t event = 0;
    uint16_t enable = 0;
    void Set(uint16_t bits, bool on) {
        if (on)
            event |= static_cast<uint16_t>(bits & ~condition);
        condition = on ? static_cast<uint16_t>(condition | bits) : static_cast<uint16_t>(condition & ~bits);
    }
};

// The run: idle, searching, measuring; computed from the clock whenever the
// instrument is asked, so a zero time scale runs a cycle per status read.
struct sAcquisitionRun {
    enum class ePhase { Idle, Searching, Measuring };
    ePhase phase = ePhase::Idle;
    bool continuous = false;
    std::chrono::steady_clock::time_point phaseStart, phaseEnd;
    uint8_t searchProgress = 0;
    uint64_t cycles = 0;  // acquisitions completed since start-up
    std::vector<sProbeResult> results;
    bool haveResults = false;
};

} // namespace KSV::Simulator
