#pragma once

// Line settings of a serial device, applied through the kernel's termios2
// interface so that rates without a B* constant (28800) work too.

#include <cstdint>

namespace KSV {
namespace Visa {

struct sLineSettings {
    std::uint32_t baud = 9600;
    std::uint16_t dataBits = 8;   // 5 to 8
    std::uint16_t parity = 0;     // VISA code: none, odd, even, mark, space
    std::uint16_t stopBits = 10;  // VISA code: 10 one, 20 two
    std::uint16_t flowControl = 0; // VISA code: 0 none, 1 XON/XOFF, 2 RTS/CTS
};

// Raw mode with the given settings; false when the device refuses them.
bool ApplyLineSettings(int fd, const sLineSettings& settings);

} // namespace Visa
} // namespace KSV
