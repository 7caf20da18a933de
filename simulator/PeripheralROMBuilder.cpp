/*
 * Turns a readable description of a probe array into the bytes of its ROM image: a header closed
 * by a check byte, a directory of keys and offsets, then the sections. The builder first checks
 * the limits that one-byte counts rely on, then writes the header, whose length fixes where the
 * first section starts. Each section is made on its own, so its size is known before the next
 * offset is written. The offsets are also returned beside the bytes.
 */
#include "simulator/PeripheralROMBuilder.h"

#include <cstring>
#include <stdexcept>

namespace KSV::Simulator {
namespace {

class Writer {
public:
    void U8(uint64_t v) { Put(v, 1); }
    void U16(uint64_t v) { Put(v, 2); }
    void U24(uint64_t v) { Put(v, 3); }
    void U32(uint64_t v) { Put(v, 4); }
    // Sends the bit pattern of the double through Put, so its sign and exponent come first.
    void F64(double d) {
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        Put(bits, 8);
    }
    void Text8(const std::string& s) {
        if (s.size() > 0xFF)
            throw std::invalid_argument("ROM text longer than 255 bytes");
        U8(s.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    void Text16(const std::string& s) {
        if (s.size() > 0xFFFF)
            throw std::invalid_argument("ROM text too long");
        U16(s.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    // Writes the low count bytes of v, highest first: 0x123456 with count 3 gives 12 34 56. Higher
    // bits are dropped without an error, so range checks belong to the caller.
    void Put(uint64_t v, int count) {
        for (int i = count - 1; i >= 0; --i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Section(uint8_t key, const sProbeArrayDescription& d) {
    Writer w;
    const std::size_t n = d.probes.size();
    switch (key) {
    case kSectionNames:
        w.Text16(d.name);
        w.Text16(d.description);
        break;
    case kSectionProbeTable:
        w.U16(2);
        w.U16(0);
        w.U8(n);
        for (std::size_t k = 0; k < n; ++k) {
            w.U8(k + 1);
            w.U8(0);
            w.U8(k);  // index into the physical-information set
        }
        break;
    case kSectionSearchList:
    case kSectionMeasureList: {
        // The measurement list alone may differ in length from the probe count; a length of 0
        // gives an empty list.
        const std::size_t count =
            key == kSectionMeasureList && d.measureListLength >= 0 ? std::size_t(d.measureListLength) : n;
        w.U8(count);
        for (std::size_t k = 0; k < count; ++k)
            w.U8(k + 1);
        break;
    }
    case kSectionValues:
        w.U16(2);
        w.F64(d.freqMinHz);
        w.F64(d.freqCentralHz);
        w.F64(d.freqMaxHz);
        w.F64(d.gyroRatio);
        w.Text8(d.normalizationDate);
        w.U8(0);
        break;
    case kSectionPhysical:
        w.U8(n);
        for (const auto& probe : d.probes) {
            w.U16(1);
            w.F64(probe.freqMinHz);
            w.F64(probe.freqMaxHz);
            // Fills up the nine doubles of a probe, of which only the first two carry values.
            for (int k = 2; k < 9; ++k)
                w.F64(0.0);
            w.U8(0);
            // Four empty lists, each just a zero count, come before the fifth list with its single
            // word.
            for (int list = 0; list < 4; ++list)
                w.U16(0);
            w.U16(1);
            w.U16(probe.freqStepHz);
        }
        break;
    }
    return w.bytes;
}

} // namespace

sPeripheralROMImage BuildPeripheralROM(const sProbeArrayDescription& d) {
    if (d.probes.size() > 0xFF)
        throw std::invalid_argument("a probe array holds at most 255 probes");
    if (d.formatVersion != 1 && d.formatVersion != 2)
        throw std::invalid_argument("ROM format version must be 1 or 2");

    Writer header;
    header.U16(d.formatVersion);
    header.U16(0x0102);  // words A and B and the ten bytes carry no meaning here
    header.U16(0x0304);
    for (int i = 0; i < 10; ++i)
        header.U8(i);
    if (d.formatVersion == 1) {
        header.U16(0);
        header.U8(0);
        header.U16(d.modelCode);
        header.U24(d.serialNumber & 0xFFFFFF);
        header.U32(0);
    }
    uint8_t check = 0;
    // XOR over the header so far; with the right check byte appended, the whole header XORs to
    // zero.
    for (uint8_t b : header.bytes)
        check ^= b;
    header.U8(d.wrongCheckByte ? check ^ 0x5A : check);

    const uint8_t keys[] = {kSectionValues, kSectionProbeTable, kSectionSearchList,
                            kSectionMeasureList, kSectionPhysical, kSectionNames};
    const std::size_t entryCount = std::size(keys) + d.extraDirectoryEntries.size();
    // The directory takes 2 bytes for its count and 3 per entry, extra entries included. A version
    // 1 header has 29 bytes, so with six entries the first section starts at 29 + 2 + 18 = 49.
    std::size_t offset = header.bytes.size() + 2 + 3 * entryCount;

    sPeripheralROMImage image;
    Writer directory, sections;
    directory.U16(entryCount);
    for (uint8_t key : keys) {
        const auto bytes = Section(key, d);
        // The directory holds an offset in 16 bits, so a section's start must fit before it is
        // written.
        if (offset > 0xFFFF)
            throw std::invalid_argument("ROM image larger than 64 KiB");
        directory.U8(key);
        directory.U16(offset);
        image.sectionOffsets[key] = static_cast<uint16_t>(offset);
        sections.bytes.insert(sections.bytes.end(), bytes.begin(), bytes.end());
        offset += bytes.size();
    }
    // These offsets go in as given and are not recorded in sectionOffsets.
    for (const auto& [key, extraOffset] : d.extraDirectoryEntries) {
        directory.U8(key);
        directory.U16(extraOffset);
    }
    image.bytes = header.bytes;
    image.bytes.insert(image.bytes.end(), directory.bytes.begin(), directory.bytes.end());
    image.bytes.insert(image.bytes.end(), sections.bytes.begin(), sections.bytes.end());
    return image;
}

sProbeArrayDescription MakeProbeArray(std::size_t probeCount, uint32_t serialNumber) {
    sProbeArrayDescription d;
    d.serialNumber = serialNumber;
    for (std::size_t k = 0; k < probeCount; ++k) {
        sProbeDescription probe;
        probe.freqMinHz = 40e6;
        probe.freqMaxHz = 90e6;
        probe.freqStepHz = 500;
        // Three probes land at -0.01, 0 and 0.01 m; four at -0.015, -0.005, 0.005 and 0.015 m.
        probe.position = {0.0, 0.0, 0.01 * (double(k) - double(probeCount - 1) / 2)};
        d.probes.push_back(probe);
    }
    return d;
}

} // namespace KSV::Simulator
