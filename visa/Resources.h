#pragma once

// Resource names, the resource table and the resource expressions of our
// VISA library (internal to it).

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace KSV {
namespace Visa {

struct sResourceName {
    std::uint16_t interfaceType = 0; // VI_INTF_ASRL, VI_INTF_TCPIP or VI_INTF_USB
    std::uint16_t board = 0;
    std::string resourceClass;       // "INSTR" or "RAW"
    std::string expanded;            // canonical form, such as ASRL1::INSTR
    // USB only: the name up to the serial number ("USB0::0x2C5E::0x6B2C::SN"),
    // and the interface number, -1 when the name leaves it out.
    std::string usbDevice;
    int usbInterface = -1;
};

// Parses ASRL<n>[::INSTR], TCPIP[n]::host[::device][::INSTR] and
// USB[n]::manufacturer::model::serial[::interface][::INSTR|::RAW]; the
// keywords are case-insensitive.
bool ParseResourceName(const std::string& text, sResourceName& out);

struct sResource {
    sResourceName name;
    std::string path;  // serial device or emulation socket
    std::string alias; // empty when none
};

// The resource table's path: $ZNR_VISA_RESOURCES, else
// $XDG_CONFIG_HOME/znrtool/visa-resources, else ~/.config/znrtool/visa-resources.
std::string ResourceTablePath();
// The table's valid lines, in file order; empty when the file is missing.
std::vector<sResource> ReadResourceTable();
// Every resource the library reaches: the table's, then the machine's serial
// ports whose ASRL number the table does not name.
std::vector<sResource> AllResources();
// Finds a resource by name or alias (case-insensitive). A USB name without
// an interface number means the device's lowest-numbered interface, and a
// table entry without one stands for interface 0.
bool ResolveResource(const std::string& nameOrAlias, sResource& out);
// Whether a resource expression matches the resource: its name as listed or,
// for USB, the other form of the same name (with its interface number, or
// without it when it is the device's lowest-numbered interface).
bool ExpressionMatches(const std::regex& expression, const sResource& resource,
                       const std::vector<sResource>& all);

// Compiles a VISA resource expression into a regular expression that matches
// whole names, case-insensitively; false when the expression is malformed.
bool CompileExpression(const std::string& expression, std::regex& out);

} // namespace Visa
} // namespace KSV
