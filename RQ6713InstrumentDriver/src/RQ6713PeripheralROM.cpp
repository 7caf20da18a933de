/*
 * Decodes a peripheral's ROM image, held in the caller's memory, into a header, a map from section
 * key to offset, and section records. Parse has to run first, as it fills the header and the map;
 * SectionOffsetGet then turns a key into the offset that the caller hands to the Read method
 * fitting that section. Each Read method walks the bytes with a Cursor of its own and changes
 * nothing in the parser, so their order is free. Lengths and counts found in the image are
 * compared with the bytes left before they are used.
 */
#include "RQ6713InstrumentDriver/src/RQ6713PeripheralROM.h"

#include <cstring>
#include <new>

namespace KSV {

// Big-endian reads that never pass the image's end: each read either takes
// all its bytes or fails and leaves the position where it was.
class CRQ6713PeripheralROM::Cursor {
public:
    // The offset may lie past the end, since it can come straight from the image's directory; Has
    // then refuses every read.
    Cursor(const uint8_t* first, const uint8_t* last, std::size_t offset)
        : m_first(first), m_size(static_cast<std::size_t>(last - first)), m_pos(offset) {}

    // The position is compared first because the subtraction is unsigned: with size 20 and
    // position 25 it would wrap to a huge number and let the read through. Subtracting, rather
    // than adding count to the position, also rules out an overflow.
    bool Has(std::size_t count) const { return m_pos <= m_size && m_size - m_pos >= count; }

    bool Unsigned(std::size_t count, uint64_t& value) {
        if (!Has(count))
            return false;
        value = 0;
        // Each step moves the earlier bytes up by eight bits, so 0x01 0x02 gives 0x0102, or 258,
        // whatever the host's byte order. The result holds eight bytes at most.
        for (std::size_t i = 0; i < count; ++i)
            value = (value << 8) | m_first[m_pos + i];
        m_pos += count;
        return true;
    }
    bool U8(uint8_t& v) { return Narrow(1, v); }
    bool U16(uint16_t& v) { return Narrow(2, v); }
    bool U24(uint32_t& v) { return Narrow(3, v); }
    bool U32(uint32_t& v) { return Narrow(4, v); }
    bool F64(double& v) {
        uint64_t bits = 0;
        if (!Unsigned(8, bits))
            return false;
        // Unsigned has already put the bytes in order, so the bit pattern only has to be copied
        // into the double: 0x3FF0000000000000 becomes 1.0. A pointer cast would break the aliasing
        // rules.
        std::memcpy(&v, &bits, sizeof v);
        return true;
    }
    bool Bytes(std::size_t count, uint8_t* out) {
        if (!Has(count))
            return false;
        // memcpy wants valid pointers even for zero bytes, and an empty image or an empty target
        // may have a null one.
        if (count != 0)
            std::memcpy(out, m_first + m_pos, count);
        m_pos += count;
        return true;
    }
    bool Text(std::size_t count, std::string& out) {
        if (!Has(count))
            return false;
        out.assign(reinterpret_cast<const char*>(m_first) + m_pos, count);
        m_pos += count;
        return true;
    }

private:
    // The byte count must not exceed the size of T, or the cast would drop the high bytes. On
    // failure v keeps its value.
    template <typename T>
    bool Narrow(std::size_t count, T& v) {
        uint64_t value = 0;
        if (!Unsigned(count, value))
            return false;
        v = static_cast<T>(value);
        return true;
    }

    const uint8_t* m_first;
    std::size_t m_size;
    std::size_t m_pos;
};

const CRQ6713PeripheralROM::sPwPhysicalInformation*
CRQ6713PeripheralROM::sPwPhysicalInformationSet::At(std::size_t index) const {
    // The set keeps ownership, so the pointer is good only as long as the record stays in it.
    return index < records.size() ? records[index].get() : nullptr;
}

// A null start or an end before the start becomes an empty range, on which Parse finds no version
// and gives false.
CRQ6713PeripheralROM::CRQ6713PeripheralROM(const uint8_t* first, const uint8_t* last)
    : m_first(first), m_last(first && last >= first ? last : first) {}

bool CRQ6713PeripheralROM::Parse() {
    // Clearing everything first keeps a repeated Parse from mixing in the results of the previous
    // one.
    m_directory.clear();
    m_version = 0;
    m_headerV1 = sHeaderV1();
    m_headerV2 = sHeaderCommon();

    uint16_t version = 0;
    if (!l_ReadVersion(version))
        return false;
    switch (version) {
    case 1:
        m_version = 1;
        // A header that fails its check does not stop the parse: it stays marked as not stored,
        // HeaderInfoGet gives false, and the directory is still read from its fixed place at byte
        // 29.
        l_ReadHeaderV1();
        return l_ReadDirectory(kHeaderV1Size);
    case 2:
        m_version = 2;
        l_ReadHeaderV2();
        return l_ReadDirectory(kHeaderV2Size);
    default:
        return true;
    }
}

bool CRQ6713PeripheralROM::HeaderInfoGet(sHeaderInfo& info) const {
    // The information fields exist in version 1 only, so a version 2 image gives false here even
    // when its header is good.
    if (m_version != 1 || !m_headerV1.stored)
        return false;
    info = m_headerV1.info;
    return true;
}

bool CRQ6713PeripheralROM::SectionOffsetGet(uint8_t key, uint16_t& offset) const {
    const auto it = m_directory.find(key);
    // A stored offset can be 0 too, so the returned bool decides whether the key was found.
    offset = it == m_directory.end() ? 0 : it->second;
    return it != m_directory.end();
}

bool CRQ6713PeripheralROM::l_ReadVersion(uint16_t& version) const {
    Cursor cursor(m_first, m_last, 0);
    return cursor.U16(version);
}

// Words A and B, the ten bytes and the check byte at checkOffset, stored
// only when the XOR of bytes 0 to checkOffset is zero.
bool CRQ6713PeripheralROM::l_ReadHeaderCommon(std::size_t checkOffset, sHeaderCommon& header) const {
    Cursor cursor(m_first, m_last, 0);
    // This one check covers the reads below: version, two words and ten bytes take 16 bytes, and
    // checkOffset is 16 for version 2 and 28 for version 1.
    if (!cursor.Has(checkOffset + 1))
        return false;
    uint8_t check = 0;
    // The check byte is part of the XOR, so a good header cancels to zero: bytes 0x12 and 0x34
    // need the check byte 0x26.
    for (std::size_t i = 0; i <= checkOffset; ++i)
        check ^= m_first[i];
    if (check != 0)
        return false;
    uint16_t version = 0;
    cursor.U16(version);
    cursor.U16(header.wordA);
    cursor.U16(header.wordB);
    cursor.Bytes(header.bytes.size(), header.bytes.data());
    header.checkByte = m_first[checkOffset];
    return true;
}

void CRQ6713PeripheralROM::l_ReadHeaderV1() {
    // The header is built in a local and copied to the member only when complete, so a failure
    // leaves the empty record set by Parse.
    sHeaderV1 header;
    if (!l_ReadHeaderCommon(kHeaderV1Size - 1, header) || !l_ReadHeaderFields(header.info))
        return;
    header.stored = true;
    m_headerV1 = header;
}

void CRQ6713PeripheralROM::l_ReadHeaderV2() {
    sHeaderCommon header;
    if (!l_ReadHeaderCommon(kHeaderV2Size - 1, header))
        return;
    header.stored = true;
    m_headerV2 = header;
}

bool CRQ6713PeripheralROM::l_ReadHeaderFields(sHeaderInfo& info) const {
    // Byte 16 follows the common part. The fields take 2 + 1 + 2 + 3 + 4 = 12 bytes, up to byte
    // 27, and the check byte sits at 28.
    Cursor cursor(m_first, m_last, 16);
    return cursor.U16(info.headerWord) && cursor.U8(info.headerByte) && cursor.U16(info.modelCode) &&
           cursor.U24(info.serialNumber) && cursor.U32(info.headerLong);
}

bool CRQ6713PeripheralROM::l_ReadDirectory(std::size_t offset) {
    Cursor cursor(m_first, m_last, offset);
    uint16_t count = 0;
    // An entry is a key byte and a two-byte offset. The whole table is checked at once, so the
    // reads in the loop cannot fail; two entries need six bytes after the count.
    if (!cursor.U16(count) || !cursor.Has(std::size_t(count) * 3)) {
        m_directory.clear();
        return false;
    }
    for (uint16_t k = 0; k < count; ++k) {
        uint8_t key = 0;
        uint16_t sectionOffset = 0;
        cursor.U8(key);
        cursor.U16(sectionOffset);
        m_directory.emplace(key, sectionOffset); // the first entry of a key wins
    }
    return true;
}

bool CRQ6713PeripheralROM::ReadByteString(uint16_t offset, std::vector<uint8_t>& bytes) const {
    Cursor cursor(m_first, m_last, offset);
    uint8_t length = 0;
    if (!cursor.U8(length) || !cursor.Has(length))
        return false;
    // The added 1 steps over the length byte. The copy goes round the cursor, so it relies on the
    // Has check just before it.
    bytes.assign(m_first + offset + 1, m_first + offset + 1 + length);
    return true;
}

bool CRQ6713PeripheralROM::ReadStringPair(uint16_t offset, std::string& first, std::string& second) const {
    try {
        Cursor cursor(m_first, m_last, offset);
        uint16_t length1 = 0, length2 = 0;
        std::string text1, text2;
        // The order of the conditions is the layout: each length has to be read before its text.
        // Working on locals leaves the caller's strings alone unless both texts are there.
        if (!cursor.U16(length1) || !cursor.Text(length1, text1) || !cursor.U16(length2) ||
            !cursor.Text(length2, text2))
            return false;
        first = std::move(text1);
        second = std::move(text2);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CRQ6713PeripheralROM::ReadTripletTable(uint16_t offset, sTripletTable& table) const {
    try {
        Cursor cursor(m_first, m_last, offset);
        uint16_t version = 0, tableWord = 0;
        uint8_t count = 0;
        // Only layout version 2 is accepted. The check on three bytes per entry comes before the
        // table is sized, so the loop that fills the entries cannot run short.
        if (!cursor.U16(version) || version != 2 || !cursor.U16(tableWord) || !cursor.U8(count) ||
            !cursor.Has(std::size_t(count) * 3))
            return false;
        table.version = version;
        table.tableWord = tableWord;
        table.entries.assign(count, {});
        for (auto& entry : table.entries)
            cursor.Bytes(entry.size(), entry.data());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CRQ6713PeripheralROM::ReadValuesRecord(uint16_t offset, sValuesRecord& record) const {
    try {
        Cursor cursor(m_first, m_last, offset);
        uint16_t version = 0;
        std::array<double, 4> values{};
        uint8_t textLength = 0, wordCount = 0;
        std::string text;
        if (!cursor.U16(version) || version != 2)
            return false;
        for (double& v : values)
            if (!cursor.F64(v))
                return false;
        if (!cursor.U8(textLength) || !cursor.Text(textLength, text) || !cursor.U8(wordCount) ||
            !cursor.Has(std::size_t(wordCount) * 4))
            return false;
        record.version = version;
        record.values = values;
        record.text = std::move(text);
        // The words are added behind those already in the record, while the other fields are
        // replaced.
        record.words.reserve(record.words.size() + wordCount);
        for (uint8_t k = 0; k < wordCount; ++k) {
            uint32_t word = 0;
            cursor.U32(word);
            record.words.push_back(word);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The cursor is the caller's, because records vary in length and the next one starts where this
// one ends. The fixed part takes 2 + 72 + 1 = 75 bytes, followed by five lists, each with its own
// count.
bool CRQ6713PeripheralROM::l_ReadPhysicalInformation(Cursor& cursor, sPwPhysicalInformation& record) const {
    uint16_t version = 0;
    if (!cursor.U16(version) || version != 1)
        return false;
    for (double& v : record.values)
        if (!cursor.F64(v))
            return false;
    if (!cursor.U8(record.recordByte))
        return false;
    for (auto& list : record.lists) {
        uint16_t count = 0;
        // The limit applies even when the image has enough bytes: a count of 129 is refused, and 3
        // needs six more bytes.
        if (!cursor.U16(count) || count > kMaxListCount || !cursor.Has(std::size_t(count) * 2))
            return false;
        list.resize(count);
        for (uint16_t& word : list)
            cursor.U16(word);
    }
    return true;
}

bool CRQ6713PeripheralROM::ReadPhysicalInformationSet(uint16_t offset, sPwPhysicalInformationSet& set) const {
    try {
        Cursor cursor(m_first, m_last, offset);
        uint8_t count = 0;
        if (!cursor.U8(count))
            return false;
        for (uint8_t k = 0; k < count; ++k) {
            auto record = std::make_unique<sPwPhysicalInformation>();
            // A bad record ends the read, as the start of the next one is then unknown. The
            // records completed before it stay in the set.
            if (!l_ReadPhysicalInformation(cursor, *record))
                return false;
            // Records are added in image order without gaps, so in a set that started empty a
            // record's position is the index that At takes.
            set.records.push_back(std::move(record));
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace KSV
