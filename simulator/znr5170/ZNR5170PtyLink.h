#pragma once

// Puts a simulated ZNR5170 camera on a pseudo-terminal: the host opens the
// slave side as its serial port; a thread of this link serves the master side.

#include "simulator/znr5170/ZNR5170Camera.h"

#include <atomic>
#include <optional>
#include <string>
#include <thread>

namespace KSV::Simulator {

class CZNR5170PtyLink {
public:
    // Opens the pty pair and starts serving; throws std::runtime_error when
    // the pair cannot be opened.
    explicit CZNR5170PtyLink(CZNR5170Camera& camera);
    ~CZNR5170PtyLink();
    CZNR5170PtyLink(const CZNR5170PtyLink&) = delete;
    CZNR5170PtyLink& operator=(const CZNR5170PtyLink&) = delete;

    // The serial device the host opens, such as /dev/pts/7.
    const std::string& DevicePath() const { return devicePath; }
    // The parts of the host's framing a pty hides (data bits, even parity),
    // as the host is taken to use them; unset counts as matching the unit.
    void SetHostFraming(std::optional<uint32_t> dataBits, std::optional<uint32_t> parity);
    // Pulls the cable: serving stops and both ends of the pty close, so the
    // host's line hangs up.
    void Unplug();

private:
    void l_Run();

    CZNR5170Camera& camera;
    int master = -1;
    int slave = -1;  // held open so the line survives the host closing it
    int wake[2] = {-1, -1};
    std::string devicePath;
    std::atomic<int64_t> hostDataBits{-1};
    std::atomic<int64_t> hostParity{-1};
    std::thread thread;
};

} // namespace KSV::Simulator
