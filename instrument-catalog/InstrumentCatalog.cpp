/*
 * Turns a normalization access code into fixed text; an unknown code gives an empty string, never
 * null.
 */
#include "instrument-catalog/InstrumentCatalog.h"

namespace KSV {

const char* CInstrumentCatalog::NormalizationAccessText(std::int32_t access) {
    switch (access) {
    case 0: return "ReadRAM Access";
    case 1: return "ReadROM Access";
    case 2: return "WriteRAM Access";
    case 3: return "WriteROM Access";
    default: return "";
    }
}

} // namespace KSV
