#pragma once

#include "RQ6713InstrumentDriver/src/RQ6713Instrument.h"

#include <pugixml.hpp>

#include <string>

namespace KSV {

// A probe array's custom configuration script (<model>_<serial>.cic.xml):
// an XML file whose groups override the teslameter's defaults, each group
// sent with its driver setter before the next is read. The program only
// reads these files.
class CZNR6x81ConfigurationScript {
public:
    using tInstrument = Instrument::CRQ6713Instrument;

    // The file name of a probe array's script: model code of at least four
    // digits, serial number of at least eight ("0042_00001234.cic.xml").
    static std::string FileName(std::uint16_t modelCode, std::uint32_t serialNumber);

    // Loads the file; false when there is none to read as a script (no
    // file, not a regular file, unreadable or malformed XML).
    bool Load(const std::string& path);

    // Checks the document and applies its groups in order, over the search
    // record set by the defaults (the script changes its mode and step).
    // False at the first failure, with its text; the groups before it stay
    // applied.
    bool Apply(tInstrument& instrument, tInstrument::sSearchParms& search, std::string& failure) const;

private:
    pugi::xml_document m_Document;
};

} // namespace KSV
