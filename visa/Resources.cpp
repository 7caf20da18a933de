/*
 * Turns resource names, aliases and search expressions into entries of one list of reachable
 * instruments. ParseResourceName brings a text into a canonical expanded form, and the lookups
 * compare those forms without regard to case. AllResources joins the resource table with the
 * serial ports found in sysfs, the table winning where both name the same port. ResolveResource
 * picks one entry of that list for opening, while CompileExpression and ExpressionMatches pick the
 * entries a search returns. The list is not cached: AllResources reads the table and scans the
 * ports again, so an edit shows at the next lookup.
 */
#include "visa/Resources.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

namespace KSV {
namespace Visa {

namespace {

// Bounds resource names, aliases and expressions alike; longer ones are refused, not cut.
constexpr std::size_t kMaxName = 255;
// 1048576 bytes. ReadResourceTable stops at the line that crosses this sum and keeps the entries
// read before it.
constexpr std::size_t kMaxTableBytes = 1 << 20;

std::string Upper(std::string s) {
    // The cast matters: toupper is undefined for the negative values a plain char can hold.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// Returns at least one piece, so the caller may use pieces[0] unchecked. A separator at the end
// gives an empty piece: "A::" becomes "A" and "", which ParseResourceName then refuses.
std::vector<std::string> SplitPieces(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find("::", start);
        pieces.push_back(text.substr(start, at == std::string::npos ? at : at - start));
        if (at == std::string::npos) return pieces;
        start = at + 2;
    }
}

// "<keyword><digits>" with an optional board number up to 65535.
bool ParseKeyword(const std::string& piece, const char* keyword, std::uint16_t& board) {
    std::size_t n = std::char_traits<char>::length(keyword);
    if (piece.size() < n || !EqualNoCase(piece.substr(0, n), keyword)) return false;
    std::string digits = piece.substr(n);
    // Five digits hold 65535 and keep the sum far from overflow; 70000 passes here and fails the
    // range test below. No digits at all means board 0.
    if (digits.size() > 5) return false;
    unsigned long value = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value > 0xFFFF) return false;
    // Written only on success, so ParseResourceName can try one keyword after another on the same
    // field.
    board = static_cast<std::uint16_t>(value);
    return true;
}

bool AllOf(const std::string& s, const char* extra) {
    // Failing on the empty string spares the callers a separate test.
    if (s.empty()) return false;
    for (char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) &&
            std::char_traits<char>::find(extra, std::char_traits<char>::length(extra), c) ==
                nullptr)
            return false;
    }
    return true;
}

// A USB identifier in hexadecimal ("0x2C5E") or decimal, up to 0xFFFF.
bool ParseUsbId(const std::string& s, unsigned& value) {
    // "0x2C5E" runs through 2, 44 and 709 to 11358, the same value as the decimal text "11358". A
    // bare "0x" stays in base 10 and fails at the x.
    std::size_t i = 0;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        i = 2;
    }
    if (i >= s.size() || s.size() - i > 5) return false;
    value = 0;
    for (; i < s.size(); ++i) {
        int c = std::tolower(static_cast<unsigned char>(s[i]));
        int digit = std::isdigit(c) ? c - '0' : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    return value <= 0xFFFF;
}

std::string Hex4(unsigned value) {
    // Six characters and the terminator fit; the mask keeps a larger value from needing more than
    // four digits.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
    return text;
}

// An alias holds neither blanks nor colons. It therefore stays one field of a table line and
// cannot contain the "::" by which viOpen tells a malformed name from an unknown alias.
bool ValidAlias(const std::string& alias) {
    return !alias.empty() && alias.size() <= kMaxName &&
           (std::isalpha(static_cast<unsigned char>(alias[0])) || alias[0] == '_') &&
           AllOf(alias, "_.-");
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A ttyS port that the kernel lists without hardware behind it reports the
// port type 0 (unknown); leave those out of the scan. Read from sysfs, so
// that a scan never opens a port (which would raise its modem lines).
bool SerialHardwarePresent(const std::string& name) {
    std::ifstream in("/sys/class/tty/" + name + "/type");
    unsigned type = 0;
    return static_cast<bool>(in >> type) && type != 0;
}

// The machine's serial ports: ttyS<k> is ASRL<k+1>, ttyUSB<k> ASRL<k+33> and
// ttyACM<k> ASRL<k+65>, for k up to 31.
std::vector<sResource> MachineSerialPorts() {
    struct sFamily { const char* prefix; unsigned first; bool checkHardware; };
    // With k below 32 the ranges 1 to 32, 33 to 64 and 65 to 96 cannot overlap: ttyUSB0 becomes
    // ASRL33 and ttyACM3 becomes ASRL68.
    const sFamily families[] = {{"ttyS", 1, true}, {"ttyUSB", 33, false}, {"ttyACM", 65, false}};
    std::vector<sResource> ports;
    for (const sFamily& family : families) {
        for (unsigned k = 0; k < 32; ++k) {
            std::string name = family.prefix + std::to_string(k);
            if (!Exists("/sys/class/tty/" + name + "/device")) continue;
            std::string device = "/dev/" + name;
            if (!Exists(device)) continue;
            if (family.checkHardware && !SerialHardwarePresent(name)) continue;
            sResource r;
            // The result goes unchecked because a text built this way is a valid name, with a
            // board of at most 96.
            ParseResourceName("ASRL" + std::to_string(family.first + k) + "::INSTR", r.name);
            r.path = device;
            ports.push_back(r);
        }
    }
    return ports;
}

// A USB name with the given interface number, or without one (-1).
std::string UsbForm(const sResourceName& name, int usbInterface) {
    std::string form = name.usbDevice;
    if (usbInterface >= 0) form += "::" + std::to_string(usbInterface);
    return form + "::" + name.resourceClass;
}

bool IsUsb(const sResourceName& name) { return name.interfaceType == 7; }

// The interface a USB name stands for; an omitted number is the first one.
int InterfaceOf(const sResourceName& name) { return name.usbInterface < 0 ? 0 : name.usbInterface; }

// The class is compared exactly because ParseResourceName stores it in capitals. INSTR and RAW on
// one device count as different functions.
bool SameUsbFunction(const sResourceName& a, const sResourceName& b) {
    return IsUsb(a) && IsUsb(b) && a.resourceClass == b.resourceClass &&
           EqualNoCase(a.usbDevice, b.usbDevice);
}

// Two names of one resource: the same expanded name, or one USB device
// interface written with and without its number.
bool SameResource(const sResourceName& a, const sResourceName& b) {
    return EqualNoCase(a.expanded, b.expanded) ||
           (SameUsbFunction(a, b) && InterfaceOf(a) == InterfaceOf(b));
}

// The resource a name addresses: the entry of the same name, else for USB
// the entry of the interface asked for; a name without an interface number
// asks for the device's lowest-numbered one.
const sResource* Addressed(const sResourceName& name, const std::vector<sResource>& all) {
    // An exact name wins over the interface rules below. The result points into the list passed
    // in, so it lasts only while that vector is unchanged.
    for (const sResource& r : all)
        if (EqualNoCase(r.name.expanded, name.expanded)) return &r;
    if (!IsUsb(name)) return nullptr;
    const sResource* found = nullptr;
    // With interfaces 2 and 1 listed in that order and no number in the name, 2 is taken first and
    // then replaced by 1. A name that asks for interface 0 also finds an entry without a number.
    for (const sResource& r : all) {
        if (!SameUsbFunction(r.name, name)) continue;
        if (name.usbInterface >= 0) {
            if (InterfaceOf(r.name) == name.usbInterface) return &r;
        } else if (!found || InterfaceOf(r.name) < InterfaceOf(found->name)) {
            found = &r;
        }
    }
    return found;
}

} // namespace

bool ParseResourceName(const std::string& text, sResourceName& out) {
    if (text.empty() || text.size() > kMaxName) return false;
    // Blanks and control characters are refused, and bytes above 127 fail one of the two
    // comparisons whether char is signed or not.
    for (char c : text)
        if (c <= ' ' || c > '~') return false;
    std::vector<std::string> pieces = SplitPieces(text);
    for (const std::string& p : pieces)
        if (p.empty()) return false;
    // Filled aside and copied to out at the end, so a refused text leaves the caller's value
    // untouched.
    sResourceName r;
    const std::string& first = pieces[0];

    if (ParseKeyword(first, "ASRL", r.board)) {
        if (pieces.size() > 2 || (pieces.size() == 2 && !EqualNoCase(pieces[1], "INSTR")))
            return false;
        r.interfaceType = 4;
        r.resourceClass = "INSTR";
        r.expanded = "ASRL" + std::to_string(r.board) + "::INSTR";
    } else if (ParseKeyword(first, "TCPIP", r.board)) {
        std::vector<std::string> rest(pieces.begin() + 1, pieces.end());
        // The class is dropped before the pieces are counted: "TCPIP::scope" and
        // "TCPIP::scope::INSTR" both leave one piece and expand to "TCPIP0::scope::inst0::INSTR".
        if (!rest.empty() && EqualNoCase(rest.back(), "INSTR")) rest.pop_back();
        if (rest.empty() || rest.size() > 2 || !AllOf(rest[0], ".-_")) return false;
        std::string device = rest.size() == 2 ? rest[1] : "inst0";
        if (!AllOf(device, "_,.")) return false;
        r.interfaceType = 6;
        r.resourceClass = "INSTR";
        r.expanded = "TCPIP" + std::to_string(r.board) + "::" + rest[0] + "::" + device + "::INSTR";
    } else if (ParseKeyword(first, "USB", r.board)) {
        std::vector<std::string> rest(pieces.begin() + 1, pieces.end());
        r.resourceClass = "INSTR";
        if (!rest.empty() && (EqualNoCase(rest.back(), "INSTR") || EqualNoCase(rest.back(), "RAW"))) {
            r.resourceClass = Upper(rest.back());
            rest.pop_back();
        }
        unsigned manufacturer = 0, model = 0;
        if ((rest.size() != 3 && rest.size() != 4) || !ParseUsbId(rest[0], manufacturer) ||
            !ParseUsbId(rest[1], model) || !AllOf(rest[2], "_.-"))
            return false;
        r.interfaceType = 7;
        // Different notations meet here: "usb::0x2c5e::27436::SN" gives
        // "USB0::0x2C5E::0x6B2C::SN", so both spellings compare equal later.
        r.usbDevice = "USB" + std::to_string(r.board) + "::" + Hex4(manufacturer) + "::" +
                      Hex4(model) + "::" + rest[2];
        if (rest.size() == 4) {
            // The length and digit tests come before std::stoul, which would throw on other text.
            // "007" is stored as 7 and shows as 7 in the expanded name.
            if (rest[3].size() > 3 || !AllOf(rest[3], "") ||
                rest[3].find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(rest[3]) > 255)
                return false;
            r.usbInterface = static_cast<int>(std::stoul(rest[3]));
        }
        r.expanded = UsbForm(r, r.usbInterface);
    } else {
        return false;
    }
    out = r;
    return true;
}

std::string ResourceTablePath() {
    const char* explicitPath = std::getenv("ZNR_VISA_RESOURCES");
    if (explicitPath && *explicitPath) return explicitPath;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME. With neither usable the path is
    // empty and ReadResourceTable returns no entries.
    if (config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return std::string();
        base = std::string(home) + "/.config";
    }
    return base + "/znrtool/visa-resources";
}

std::vector<sResource> ReadResourceTable() {
    std::vector<sResource> table;
    std::string path = ResourceTablePath();
    if (path.empty()) return table;
    std::ifstream in(path);
    if (!in) return table;
    std::string line;
    std::size_t bytes = 0;
    while (std::getline(in, line)) {
        bytes += line.size() + 1;
        if (bytes > kMaxTableBytes) break;
        std::vector<std::string> fields;
        std::size_t i = 0;
        // Splits at white space, so a path cannot contain blanks; a carriage return at the end of
        // the line is dropped the same way.
        while (i < line.size()) {
            while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            std::size_t start = i;
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            if (i > start) fields.push_back(line.substr(start, i - start));
        }
        if (fields.empty() || fields[0][0] == '#') continue;
        sResource r;
        if (fields.size() < 2 || fields.size() > 3 || !ParseResourceName(fields[0], r.name) ||
            fields[1][0] != '/')
            continue;
        r.path = fields[1];
        if (fields.size() == 3) {
            if (!ValidAlias(fields[2])) continue;
            r.alias = fields[2];
        }
        // The first line wins. A later one is dropped whole when it names the same resource or
        // reuses an alias; the test for an empty alias keeps lines without one from clashing with
        // each other.
        bool duplicate = false;
        for (const sResource& e : table)
            duplicate = duplicate || SameResource(e.name, r.name) ||
                        (!r.alias.empty() && EqualNoCase(e.alias, r.alias));
        if (!duplicate) table.push_back(r);
    }
    return table;
}

std::vector<sResource> AllResources() {
    std::vector<sResource> all = ReadResourceTable();
    for (const sResource& port : MachineSerialPorts()) {
        bool named = false;
        // A table line for ASRL1 hides the machine's ttyS0, whatever path that line gives.
        for (const sResource& e : all) named = named || EqualNoCase(e.name.expanded, port.name.expanded);
        if (!named) all.push_back(port);
    }
    return all;
}

bool ResolveResource(const std::string& nameOrAlias, sResource& out) {
    const std::vector<sResource> all = AllResources();
    sResourceName name;
    const sResource* found = nullptr;
    // Text that parses as a name is looked up as a name alone, not as an alias. The pointer leads
    // into the local list, so the entry is copied out before returning.
    if (ParseResourceName(nameOrAlias, name)) {
        found = Addressed(name, all);
    } else {
        for (const sResource& r : all)
            if (!found && EqualNoCase(r.alias, nameOrAlias)) found = &r;
    }
    if (found) out = *found;
    return found != nullptr;
}

bool ExpressionMatches(const std::regex& expression, const sResource& resource,
                       const std::vector<sResource>& all) {
    const sResourceName& name = resource.name;
    if (std::regex_match(name.expanded, expression)) return true;
    if (!IsUsb(name)) return false;
    // An entry listed without a number also answers to the form with interface 0.
    if (name.usbInterface < 0) return std::regex_match(UsbForm(name, 0), expression);
    // The form without a number belongs to one entry: with interfaces 0 and 1 listed it matches at
    // 0 and not at 1, so a search does not report both. The comparison below is by address, so
    // resource must be an element of all, not a copy.
    sResourceName bare = name;
    bare.usbInterface = -1;
    bare.expanded = UsbForm(name, -1);
    return Addressed(bare, all) == &resource && std::regex_match(bare.expanded, expression);
}

bool CompileExpression(const std::string& expression, std::regex& out) {
    if (expression.empty() || expression.size() > kMaxName) return false;
    // "USB?*INSTR" becomes "USB.*INSTR". The signs *, +, | and parentheses pass unchanged and keep
    // their regular expression meaning.
    std::string pattern;
    for (std::size_t i = 0; i < expression.size(); ++i) {
        char c = expression[i];
        switch (c) {
        case '?': pattern += '.'; break;
        case '\\':
            if (++i == expression.size()) return false;
            pattern += '\\';
            pattern += expression[i];
            break;
        case '[': {
            // A class is copied as it stands, up to its closing bracket.
            std::size_t close = expression.find(']', i + 2);
            if (close == std::string::npos) return false;
            pattern += expression.substr(i, close - i + 1);
            i = close;
            break;
        }
        case '.': case '^': case '$': pattern += '\\'; pattern += c; break;
        case '{': case '}': return false; // attribute expressions are not supported
        default: pattern += c; break;
        }
    }
    try {
        // The constructor throws on a pattern such as one with an unbalanced parenthesis, and out
        // then keeps its old value.
        out = std::regex(pattern, std::regex::ECMAScript | std::regex::icase | std::regex::nosubs);
    } catch (const std::regex_error&) {
        return false;
    }
    return true;
}

} // namespace Visa
} // namespace KSV
