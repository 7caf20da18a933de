/*
 * Reads and sets a tty's line settings through the kernel's TCGETS2 and TCSETS2 calls, which carry
 * the baud rate as a plain number.
 */
#include "simulator/znr5170/PtyLine.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace KSV::Simulator {

bool PtyMakeRaw(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD);
    // BOTHER makes the kernel take the rate from c_ispeed and c_ospeed; the old rate code in CBAUD
    // has to be cleared first.
    t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER;
    t.c_ispeed = t.c_ospeed = 9600;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
}

bool PtyHostLine(int fd, sZNR5170HostLine& host) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    host.baudRate = t.c_ospeed;
    // Stop bits count in tenths, so 20 means two. Flow control has bit 0 for XON/XOFF and bit 1
    // for RTS/CTS.
    host.stopBits = (t.c_cflag & CSTOPB) ? 20u : 10u;
    host.flowControl = ((t.c_iflag & (IXON | IXOFF)) ? 1u : 0u) | ((t.c_cflag & CRTSCTS) ? 2u : 0u);
    if (t.c_cflag & PARODD)
        host.parity = 1u;
    return true;
}

} // namespace KSV::Simulator
