/*
 * Builds ROM images from probe array descriptions and checks that the parser reads back the same
 * values, or refuses the image once it has been patched or cut short. The usual path is Parse for
 * the directory, SectionOffsetGet to turn a key into an offset, then the reader for that kind of
 * section at that offset. The section readers take a plain offset and also work on a bare record
 * without Parse. The tests use the builder's own section offsets to find the bytes they change.
 */
#include "RQ6713InstrumentDriver/src/RQ6713PeripheralROM.h"
#include "simulator/PeripheralROMBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using KSV::CRQ6713PeripheralROM;
using namespace KSV::Simulator;

namespace {

// Reads everything the camera device reads, in its order; false at the
// first step that fails.
bool ReadAll(const uint8_t* first, const uint8_t* last, bool withHeader) {
    CRQ6713PeripheralROM rom(first, last);
    CRQ6713PeripheralROM::sHeaderInfo info;
    CRQ6713PeripheralROM::sValuesRecord values;
    CRQ6713PeripheralROM::sTripletTable table;
    CRQ6713PeripheralROM::sPwPhysicalInformationSet set;
    std::vector<uint8_t> bytes;
    std::string a, b;
    // Shared by the whole chain below: each SectionOffsetGet overwrites it for the reader that
    // follows, so a lookup and its reader must stay next to each other. The && stops at the first
    // failure, and the header is skipped on request because version 2 images yield no header
    // information.
    uint16_t offset = 0;
    return rom.Parse() && (!withHeader || rom.HeaderInfoGet(info)) && rom.SectionOffsetGet(4, offset) &&
           rom.ReadValuesRecord(offset, values) && rom.SectionOffsetGet(2, offset) &&
           rom.ReadByteString(offset, bytes) && rom.SectionOffsetGet(3, offset) &&
           rom.ReadByteString(offset, bytes) && rom.SectionOffsetGet(1, offset) &&
           rom.ReadTripletTable(offset, table) && rom.SectionOffsetGet(5, offset) &&
           rom.ReadPhysicalInformationSet(offset, set) && rom.SectionOffsetGet(0, offset) &&
           rom.ReadStringPair(offset, a, b);
}

// Gives the probes different values, so that a mix-up between records is noticed: probe 1 has its
// own frequency range, probe 2 its own step, and probe 0 keeps the builder's defaults.
sProbeArrayDescription ThreeProbes() {
    auto d = MakeProbeArray(3, 0xABCDEF);
    d.modelCode = 8181;
    d.name = "first";
    d.description = "ZNR8181 test array";
    d.normalizationDate = "15-06-2021";
    d.probes[1].freqMinHz = 41e6;
    d.probes[1].freqMaxHz = 89e6;
    d.probes[2].freqStepHz = 1234;
    return d;
}

} // namespace

TEST(PeripheralROM, VersionOneImageReadsEverySection) {
    const auto d = ThreeProbes();
    const auto image = BuildPeripheralROM(d);
    CRQ6713PeripheralROM rom(image.bytes.data(), image.bytes.data() + image.bytes.size());
    ASSERT_TRUE(rom.Parse());
    EXPECT_EQ(1, rom.Version());

    CRQ6713PeripheralROM::sHeaderInfo info;
    ASSERT_TRUE(rom.HeaderInfoGet(info));
    EXPECT_EQ(8181, info.modelCode);
    EXPECT_EQ(0xABCDEFu, info.serialNumber);

    uint16_t offset = 0;
    ASSERT_TRUE(rom.SectionOffsetGet(4, offset));
    CRQ6713PeripheralROM::sValuesRecord values;
    // The 7 must survive, and since this section has no words of its own, it stays the only
    // element.
    values.words = {7};  // words are appended
    ASSERT_TRUE(rom.ReadValuesRecord(offset, values));
    EXPECT_DOUBLE_EQ(d.freqMinHz, values.values[0]);
    EXPECT_DOUBLE_EQ(d.freqCentralHz, values.values[1]);
    EXPECT_DOUBLE_EQ(d.freqMaxHz, values.values[2]);
    EXPECT_DOUBLE_EQ(d.gyroRatio, values.values[3]);
    EXPECT_EQ("15-06-2021", values.text);
    EXPECT_EQ(std::vector<uint32_t>{7}, values.words);

    ASSERT_TRUE(rom.SectionOffsetGet(1, offset));
    CRQ6713PeripheralROM::sTripletTable table;
    ASSERT_TRUE(rom.ReadTripletTable(offset, table));
    ASSERT_EQ(3u, table.entries.size());
    ASSERT_TRUE(rom.SectionOffsetGet(5, offset));
    CRQ6713PeripheralROM::sPwPhysicalInformationSet set;
    ASSERT_TRUE(rom.ReadPhysicalInformationSet(offset, set));
    ASSERT_EQ(3u, set.records.size());
    for (std::size_t k = 0; k < 3; ++k) {
        // The third number of a table entry is the index of the probe's physical record, so the
        // records are reached through the table and not by assuming the same order.
        const auto* record = set.At(table.entries[k][2]);
        ASSERT_NE(nullptr, record);
        EXPECT_DOUBLE_EQ(d.probes[k].freqMinHz, record->values[0]);
        EXPECT_DOUBLE_EQ(d.probes[k].freqMaxHz, record->values[1]);
        // max_element on an empty list returns the end iterator, which must not be dereferenced;
        // the test stops here first.
        ASSERT_FALSE(record->lists[4].empty());
        // The step is found as the largest word of the fifth list, for example 1234 for probe 2.
        EXPECT_EQ(d.probes[k].freqStepHz, *std::max_element(record->lists[4].begin(), record->lists[4].end()));
    }
    // Three records have the indices 0 to 2; an index past them gives a null pointer rather than a
    // record.
    EXPECT_EQ(nullptr, set.At(3));

    // Unlike the words of a values record, a byte string replaces the old content: 9, 9 must be
    // gone afterwards.
    std::vector<uint8_t> bytes{9, 9};
    ASSERT_TRUE(rom.SectionOffsetGet(2, offset));
    ASSERT_TRUE(rom.ReadByteString(offset, bytes));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), bytes);

    std::string first, second;
    ASSERT_TRUE(rom.SectionOffsetGet(0, offset));
    ASSERT_TRUE(rom.ReadStringPair(offset, first, second));
    EXPECT_EQ("first", first);
    EXPECT_EQ("ZNR8181 test array", second);

    // Key 6 is not in the directory. The lookup fails and also resets the offset to 0, so the
    // previous section's offset does not linger.
    EXPECT_FALSE(rom.SectionOffsetGet(6, offset));
    EXPECT_EQ(0, offset);
}

TEST(PeripheralROM, HeaderCheckDecidesOnlyTheHeaderInformation) {
    struct Case {
        int version;
        bool wrongCheck;
        bool headerInfo;
    };
    // Header information needs both version 1 and a correct check byte. Version 2 gives none in
    // either case, and a wrong check byte does not make Parse fail.
    const Case cases[] = {{1, false, true}, {1, true, false}, {2, false, false}, {2, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "version " << c.version << " wrong check " << c.wrongCheck);
        auto d = ThreeProbes();
        d.formatVersion = c.version;
        d.wrongCheckByte = c.wrongCheck;
        const auto image = BuildPeripheralROM(d);
        CRQ6713PeripheralROM rom(image.bytes.data(), image.bytes.data() + image.bytes.size());
        ASSERT_TRUE(rom.Parse());
        EXPECT_EQ(c.version, rom.Version());
        CRQ6713PeripheralROM::sHeaderInfo info;
        EXPECT_EQ(c.headerInfo, rom.HeaderInfoGet(info));
        // The directory must be complete in all four cases, whatever became of the header
        // information.
        for (const auto& [key, expected] : image.sectionOffsets) {
            uint16_t offset = 0;
            EXPECT_TRUE(rom.SectionOffsetGet(key, offset));
            EXPECT_EQ(expected, offset);
        }
    }
}

TEST(PeripheralROM, DuplicateKeyKeepsTheFirstOffset) {
    auto d = ThreeProbes();
    // Key 4 appears a second time with offset 3, and key 9 is new with offset 5. The lookup of 4
    // must still give the builder's offset, while 9 gives 5, which proves that the extra entries
    // were read at all.
    d.extraDirectoryEntries = {{4, 3}, {9, 5}};
    const auto image = BuildPeripheralROM(d);
    CRQ6713PeripheralROM rom(image.bytes.data(), image.bytes.data() + image.bytes.size());
    ASSERT_TRUE(rom.Parse());
    uint16_t offset = 0;
    ASSERT_TRUE(rom.SectionOffsetGet(4, offset));
    EXPECT_EQ(image.sectionOffsets.at(4), offset);
    ASSERT_TRUE(rom.SectionOffsetGet(9, offset));
    EXPECT_EQ(5, offset);
}

TEST(PeripheralROM, UnknownVersionGivesEmptyDirectory) {
    auto image = BuildPeripheralROM(ThreeProbes()).bytes;
    // Changes the version to 3, which the parser does not know. Parse still returns true, but no
    // key can be found afterwards.
    image[1] = 3;
    CRQ6713PeripheralROM rom(image.data(), image.data() + image.size());
    EXPECT_TRUE(rom.Parse());
    // Starts at 1 so that the reset to 0 by the failed lookup can be seen.
    uint16_t offset = 1;
    EXPECT_FALSE(rom.SectionOffsetGet(4, offset));
    EXPECT_EQ(0, offset);
}

// Patched images: each case changes one field of a built image and names
// the reader that must refuse it.
TEST(PeripheralROM, MalformedSectionsFail) {
    const auto d = ThreeProbes();
    const auto built = BuildPeripheralROM(d);
    const std::size_t physical = built.sectionOffsets.at(kSectionPhysical);
    const std::size_t values = built.sectionOffsets.at(kSectionValues);
    const std::size_t table = built.sectionOffsets.at(kSectionProbeTable);
    // List 1 count of the first physical record: version 2 + 9 doubles + record byte.
    const std::size_t list1 = physical + 1 + 2 + 72 + 1;
    struct Case {
        const char* name;
        // Absolute position in the image. The bytes overwrite what is there and never change the
        // image's length, so all section offsets stay valid.
        std::size_t at;
        std::vector<uint8_t> bytes;
        int failing;  // 0 physical set, 1 values record, 2 probe table
    };
    // Numbers are stored high byte first: 00 81 is 129, one more than the 128 allowed, and a
    // version of 01 00 reads as 256, not 1. The physical record starts one byte into its section,
    // after the record count. The count byte FF asks for far more table entries than the three
    // present.
    const Case cases[] = {
        {"count of 129", list1, {0x00, 0x81}, 0},
        {"physical record version 2", physical + 1, {0x00, 0x02}, 0},
        {"physical record version 01 00", physical + 1, {0x01, 0x00}, 0},
        {"values record version 1", values, {0x00, 0x01}, 1},
        {"probe table version 1", table, {0x00, 0x01}, 2},
        {"probe table count past the end", table + 4, {0xFF}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case, so that patches do not add up.
        auto image = built.bytes;
        std::copy(c.bytes.begin(), c.bytes.end(), image.begin() + c.at);
        CRQ6713PeripheralROM rom(image.data(), image.data() + image.size());
        // The patches lie inside sections and leave the directory alone, so Parse must still
        // succeed.
        ASSERT_TRUE(rom.Parse());
        CRQ6713PeripheralROM::sPwPhysicalInformationSet set;
        CRQ6713PeripheralROM::sValuesRecord record;
        CRQ6713PeripheralROM::sTripletTable triplets;
        // Only the reader named by the case may fail. With failing = 1, for instance, the physical
        // set and the probe table must still read correctly.
        EXPECT_EQ(c.failing != 0, rom.ReadPhysicalInformationSet(uint16_t(physical), set));
        EXPECT_EQ(c.failing != 1, rom.ReadValuesRecord(uint16_t(values), record));
        EXPECT_EQ(c.failing != 2, rom.ReadTripletTable(uint16_t(table), triplets));
    }
}

TEST(PeripheralROM, CountOf128IsAcceptedAndRecordsBeforeAFaultStay) {
    // Two records; the second's list 5 count is 129: the first stays in the set.
    auto d = MakeProbeArray(2);
    auto image = BuildPeripheralROM(d);
    // 2 + 72 + 1 + 8 + 2 + 2 = 87 bytes: version, nine doubles, record byte, four empty lists of
    // which only the two-byte count is stored, then the count of list 5 and its single word.
    const std::size_t recordSize = 2 + 72 + 1 + 4 * 2 + 2 + 2;  // list 5 holds one word
    const std::size_t physical = image.sectionOffsets.at(kSectionPhysical);
    // Skips the record count and the whole first record, then the second record up to its fifth
    // list: 1 + 87 + 2 + 72 + 1 + 8 = 171 bytes into the section.
    const std::size_t list5 = physical + 1 + recordSize + 2 + 72 + 1 + 4 * 2;
    image.bytes[list5] = 0;
    image.bytes[list5 + 1] = 129;
    CRQ6713PeripheralROM rom(image.bytes.data(), image.bytes.data() + image.bytes.size());
    ASSERT_TRUE(rom.Parse());
    CRQ6713PeripheralROM::sPwPhysicalInformationSet set;
    EXPECT_FALSE(rom.ReadPhysicalInformationSet(physical, set));
    // The set is filled record by record, so a false result can still leave the records read
    // before the fault.
    EXPECT_EQ(1u, set.records.size());

    // A record of 128 words in list 1, all other lists empty, in an image of its own.
    std::vector<uint8_t> own = {1, 0, 1};
    // 73 zero bytes for the nine doubles and the record byte.
    own.resize(own.size() + 72 + 1, 0);
    own.push_back(0);
    own.push_back(128);
    // 256 bytes are the 128 words of list 1, and 8 bytes are the zero counts of the other four
    // lists. The image is then 3 + 73 + 2 + 264 = 342 bytes long.
    own.resize(own.size() + 256 + 8, 0);
    CRQ6713PeripheralROM raw(own.data(), own.data() + own.size());
    CRQ6713PeripheralROM::sPwPhysicalInformationSet rawSet;
    ASSERT_TRUE(raw.ReadPhysicalInformationSet(0, rawSet));
    ASSERT_EQ(1u, rawSet.records.size());
    EXPECT_EQ(128u, rawSet.records[0]->lists[0].size());
    // Without its last byte the record runs past the end.
    CRQ6713PeripheralROM cut(own.data(), own.data() + own.size() - 1);
    // With 341 bytes the count of the last list has lost its second byte, so even an empty list
    // must be checked against the end.
    CRQ6713PeripheralROM::sPwPhysicalInformationSet cutSet;
    EXPECT_FALSE(cut.ReadPhysicalInformationSet(0, cutSet));
}

TEST(PeripheralROM, EmptyFieldsReadAsEmpty) {
    auto d = MakeProbeArray(0);
    d.normalizationDate.clear();
    d.name.clear();
    d.description.clear();
    const auto image = BuildPeripheralROM(d);
    CRQ6713PeripheralROM rom(image.bytes.data(), image.bytes.data() + image.bytes.size());
    ASSERT_TRUE(rom.Parse());
    // The outputs of the byte string and string pair readers are filled beforehand; an empty field
    // has to clear them, not just leave them alone.
    std::vector<uint8_t> bytes{1};
    EXPECT_TRUE(rom.ReadByteString(image.sectionOffsets.at(kSectionSearchList), bytes));
    EXPECT_TRUE(bytes.empty());
    CRQ6713PeripheralROM::sValuesRecord values;
    EXPECT_TRUE(rom.ReadValuesRecord(image.sectionOffsets.at(kSectionValues), values));
    EXPECT_TRUE(values.text.empty());
    EXPECT_TRUE(values.words.empty());
    std::string a = "x", b = "y";
    EXPECT_TRUE(rom.ReadStringPair(image.sectionOffsets.at(kSectionNames), a, b));
    EXPECT_EQ("", a);
    EXPECT_EQ("", b);
}

// Each truncated image is copied into a buffer of exactly its length, so
// AddressSanitizer catches any read past the end.
TEST(PeripheralROM, TruncatedImagesFailAtEveryLength) {
    for (int version : {1, 2}) {
        auto d = ThreeProbes();
        d.formatVersion = version;
        const auto image = BuildPeripheralROM(d).bytes;
        const bool withHeader = version == 1;
        // The complete image must read first; otherwise the failures below would prove nothing
        // about the truncation.
        ASSERT_TRUE(ReadAll(image.data(), image.data() + image.size(), withHeader));
        // Goes up to one byte short of the full size. That this fails too means the chain in
        // ReadAll reaches the very last byte of the image.
        for (std::size_t length = 0; length < image.size(); ++length) {
            SCOPED_TRACE(::testing::Message() << "version " << version << " length " << length);
            std::unique_ptr<uint8_t[]> exact(new uint8_t[length == 0 ? 1 : length]);
            std::copy(image.begin(), image.begin() + length, exact.get());
            EXPECT_FALSE(ReadAll(exact.get(), exact.get() + length, withHeader));
        }
    }
}

TEST(PeripheralROM, OffsetsPastTheEndFail) {
    const auto image = BuildPeripheralROM(ThreeProbes()).bytes;
    CRQ6713PeripheralROM rom(image.data(), image.data() + image.size());
    ASSERT_TRUE(rom.Parse());
    // The size itself is the first offset outside the image. 0xFFFF is the largest possible one,
    // where adding even 1 in 16 bits would wrap to 0 and appear to be inside. The casts assume an
    // image shorter than 65535 bytes.
    for (uint16_t offset : {uint16_t(image.size()), uint16_t(image.size() + 1), uint16_t(0xFFFF)}) {
        std::vector<uint8_t> bytes;
        std::string a, b;
        CRQ6713PeripheralROM::sTripletTable table;
        CRQ6713PeripheralROM::sValuesRecord values;
        CRQ6713PeripheralROM::sPwPhysicalInformationSet set;
        EXPECT_FALSE(rom.ReadByteString(offset, bytes));
        EXPECT_FALSE(rom.ReadStringPair(offset, a, b));
        EXPECT_FALSE(rom.ReadTripletTable(offset, table));
        EXPECT_FALSE(rom.ReadValuesRecord(offset, values));
        EXPECT_FALSE(rom.ReadPhysicalInformationSet(offset, set));
    }
}
