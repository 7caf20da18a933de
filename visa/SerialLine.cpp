// Kept apart from every file that includes <termios.h>: the kernel's
// termios2 definitions clash with the C library's.
#include "visa/SerialLine.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace KSV {
namespace Visa {

bool ApplyLineSettings(int fd, const sLineSettings& s) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS |
                                        CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = s.baud;
    t.c_ospeed = s.baud;
    switch (s.dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }
    switch (s.parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (s.parity != 0) t.c_iflag |= INPCK;
    if (s.stopBits == 20) t.c_cflag |= CSTOPB;
    if (s.flowControl & 1) t.c_iflag |= IXON | IXOFF;
    if (s.flowControl & 2) t.c_cflag |= CRTSCTS;
    // VMIN 1: with O_NONBLOCK an empty line reads EAGAIN, and 0 means hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

} // namespace Visa
} // namespace KSV
