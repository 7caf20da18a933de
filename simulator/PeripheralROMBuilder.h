#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace KSV::Simulator {

// One probe of a probe array as its ROM describes it, plus where it sits
// (used by the field model only; the ROM does not hold positions).
struct sProbeDescription {
    double freqMinHz = 0;
    double freqMaxHz = 0;
    uint16_t freqStepHz = 0;           // the largest word of the probe's fifth list
    std::array<double, 3> position{};  // metres from the magnet's centre
};

// The readable description a probe array's ROM image is built from.
struct sProbeArrayDescription {
    int formatVersion = 1;  // 1 carries model code and serial in the header
    uint16_t modelCode = 8081;
    uint32_t serialNumber = 1;  // 24 bits
    std::string name = "ZNR6081";
    std::string description = "ZNR8081 probe array";
    double freqMinHz = 40e6;
    double freqCentralHz = 63.87e6;
    double freqMaxHz = 90e6;
    double gyroRatio = 42.577478518e6;  // Hz per tesla
    std::string normalizationDate = "2021-06-15";
    std::vector<sProbeDescription> probes;

    // Test hooks for malformed images.
    bool wrongCheckByte = false;
    int measureListLength = -1;  // entries of the measurement list; negative: one per probe
    std::vector<std::pair<uint8_t, uint16_t>> extraDirectoryEntries;  // after the real ones
};

struct sPeripheralROMImage {
    std::vector<uint8_t> bytes;
    std::map<uint8_t, uint16_t> sectionOffsets;  // key -> offset of its section
};

// Keys of the sections the builder writes.
enum eROMSection : uint8_t {
    kSectionNames = 0,
    kSectionProbeTable = 1,
    kSectionSearchList = 2,
    kSectionMeasureList = 3,
    kSectionValues = 4,
    kSectionPhysical = 5,
};

// Throws std::invalid_argument when the description does not fit the
// format (more than 255 probes, texts too long, image over 64 KiB).
sPeripheralROMImage BuildPeripheralROM(const sProbeArrayDescription& description);

// A probe array of n probes on a line along z, 10 mm apart, centred.
sProbeArrayDescription MakeProbeArray(std::size_t probeCount, uint32_t serialNumber = 1);

} // namespace KSV::Simulator
