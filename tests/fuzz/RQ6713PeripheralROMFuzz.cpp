// Feeds arbitrary images to the peripheral-ROM parser and runs every reader
// at every directory offset and at a few raw offsets.
#include "RQ6713InstrumentDriver/src/RQ6713PeripheralROM.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    KSV::CRQ6713PeripheralROM rom(data, data + size);
    // What Parse and HeaderInfoGet make of the image is not looked at, so the readers below also
    // run on images those two could make nothing of.
    rom.Parse();
    KSV::CRQ6713PeripheralROM::sHeaderInfo info;
    rom.HeaderInfoGet(info);

    // The last two are the first offset past the end and the last byte. The casts wrap: an image
    // of 65536 bytes gives 0 and 65535.
    std::vector<uint16_t> offsets = {0, 1, 17, 29, uint16_t(size), uint16_t(size ? size - 1 : 0)};
    // The counter is wider than the key, as a uint8_t would never reach 256.
    for (unsigned key = 0; key < 256; ++key) {
        uint16_t offset = 0;
        if (rom.SectionOffsetGet(uint8_t(key), offset))
            offsets.push_back(offset);
    }
    for (uint16_t offset : offsets) {
        std::vector<uint8_t> bytes;
        std::string a, b;
        KSV::CRQ6713PeripheralROM::sTripletTable table;
        KSV::CRQ6713PeripheralROM::sValuesRecord values;
        KSV::CRQ6713PeripheralROM::sPwPhysicalInformationSet set;
        rom.ReadByteString(offset, bytes);
        rom.ReadStringPair(offset, a, b);
        // These lookups meet a set that nothing has filled yet.
        if (rom.ReadTripletTable(offset, table))
            for (const auto& entry : table.entries)
                set.At(entry[2]);
        rom.ReadValuesRecord(offset, values);
        rom.ReadPhysicalInformationSet(offset, set);
    }
    return 0;
}
