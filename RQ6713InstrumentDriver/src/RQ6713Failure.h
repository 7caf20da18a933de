#pragma once

// How the teslameter driver's methods fail: each throws its own exception,
// located in the driver's source, and catches it itself.

#include "instrument-io/Exception.h"

#include <string>

namespace KSV::Instrument {

class CRQ6713Instrument;

using tRQ6713Error = KSV::CException<CRQ6713Instrument>;

// The qualified name of the driver's methods, as the failure texts give it.
inline const std::string kRQ6713Qualified = "KSV::Instrument::CRQ6713Instrument::";

// A fixed relative folder, the source file name and the line, whatever the
// folder the compiler saw.
inline std::string RQ6713Location(const char* path, int line) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return std::string("..\\..\\..\\..\\RQ6713InstrumentDriver\\src\\") + name + ":" + std::to_string(line);
}

} // namespace KSV::Instrument

#define RQ6713_LOCATION (::KSV::Instrument::RQ6713Location(__FILE__, __LINE__))
