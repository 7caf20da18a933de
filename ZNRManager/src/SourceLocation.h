#pragma once

#include <string>

namespace KSV {

// The location carried by the device side's errors and log records: a fixed
// relative folder, the source file name and the line, whatever the folder the
// compiler saw, so that records read the same on every build machine.
inline std::string ZNRManagerLocation(const char* path, int line) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            name = p + 1;
        }
    }
    return std::string("..\\..\\..\\ZNRManager\\src\\") + name + ":" + std::to_string(line);
}

} // namespace KSV

#define ZNR_MANAGER_LOCATION (::KSV::ZNRManagerLocation(__FILE__, __LINE__))
