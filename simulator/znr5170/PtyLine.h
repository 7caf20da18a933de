#pragma once

// termios access of the pty, kept apart: the kernel's termios2 (any baud
// rate, such as 28800) and the C library's <termios.h> cannot share a file.

#include "simulator/znr5170/ZNR5170Camera.h"

namespace KSV::Simulator {

// Puts the tty into raw 8-bit mode at 9600 baud, one stop bit, no flow control.
bool PtyMakeRaw(int fd);
// The framing the host configured on the tty, as far as a pty keeps it: baud
// rate, stop bits, flow control, and odd parity (a pty clears the data size
// and the parity enable, so even and none look alike).
bool PtyHostLine(int fd, sZNR5170HostLine& host);

} // namespace KSV::Simulator
