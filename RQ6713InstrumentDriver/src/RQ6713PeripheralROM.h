#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace KSV {

// Parser of a teslameter peripheral's ROM image: a header, a directory of
// keyed sections and the sections, every number big-endian. The image comes
// from outside, so every read is checked against its end and a bad image
// gives false; nothing throws. The parser does not copy the image: the bytes
// must outlive it.
class CRQ6713PeripheralROM {
public:
    struct sHeaderInfo {
        uint16_t headerWord = 0;
        uint8_t headerByte = 0;
        uint16_t modelCode = 0;
        uint32_t serialNumber = 0; // 24-bit
        uint32_t headerLong = 0;
    };

    struct sTripletTable {
        uint16_t version = 0;
        uint16_t tableWord = 0;
        // The third byte of an entry is the index of the probe's record in
        // the physical-information set.
        std::vector<std::array<uint8_t, 3>> entries;
    };

    struct sValuesRecord {
        uint16_t version = 0;
        std::array<double, 4> values{};
        std::string text;
        std::vector<uint32_t> words;
    };

    struct sPwPhysicalInformation {
        std::array<double, 9> values{};
        uint8_t recordByte = 0;
        std::array<std::vector<uint16_t>, 5> lists;
    };

    class sPwPhysicalInformationSet {
    public:
        virtual ~sPwPhysicalInformationSet() = default;
        // The record at an index taken from the image, or null when the
        // index is past the records read.
        const sPwPhysicalInformation* At(std::size_t index) const;

        std::vector<std::unique_ptr<sPwPhysicalInformation>> records;
    };

    CRQ6713PeripheralROM(const uint8_t* first, const uint8_t* last);
    virtual ~CRQ6713PeripheralROM() = default;

    // Reads the version, the header and the directory. An unknown version
    // gives an empty directory and true; a directory that runs past the end
    // of the image gives false.
    bool Parse();
    bool HeaderInfoGet(sHeaderInfo& info) const;
    bool SectionOffsetGet(uint8_t key, uint16_t& offset) const;

    bool ReadByteString(uint16_t offset, std::vector<uint8_t>& bytes) const;
    bool ReadStringPair(uint16_t offset, std::string& first, std::string& second) const;
    bool ReadTripletTable(uint16_t offset, sTripletTable& table) const;
    bool ReadValuesRecord(uint16_t offset, sValuesRecord& record) const;
    bool ReadPhysicalInformationSet(uint16_t offset, sPwPhysicalInformationSet& set) const;

    int32_t Version() const { return m_version; }

    static constexpr std::size_t kHeaderV1Size = 29;
    static constexpr std::size_t kHeaderV2Size = 17;
    static constexpr uint16_t kMaxListCount = 128;

private:
    class Cursor;

    struct sHeaderCommon {
        bool stored = false;
        uint16_t wordA = 0;
        uint16_t wordB = 0;
        std::array<uint8_t, 10> bytes{};
        uint8_t checkByte = 0;
    };
    struct sHeaderV1 : sHeaderCommon {
        sHeaderInfo info;
    };

    bool l_ReadVersion(uint16_t& version) const;
    void l_ReadHeaderV1();
    void l_ReadHeaderV2();
    bool l_ReadHeaderFields(sHeaderInfo& info) const;
    bool l_ReadDirectory(std::size_t offset);
    bool l_ReadPhysicalInformation(Cursor& cursor, sPwPhysicalInformation& record) const;
    bool l_ReadHeaderCommon(std::size_t checkOffset, sHeaderCommon& header) const;

    const uint8_t* m_first;
    const uint8_t* m_last;
    std::unordered_map<uint8_t, uint16_t> m_directory;
    int32_t m_version = 0;
    sHeaderV1 m_headerV1;
    sHeaderCommon m_headerV2;
};

} // namespace KSV
