/*
 * Serves a simulated camera on the master side of a pseudo-terminal. The constructor opens the
 * pair, keeps its own handle on the slave side and then starts one thread, which hands each host
 * read to the camera, collects the bytes due and writes them back. A wake pipe stops that thread.
 * Unplug joins it before closing the pty descriptors, since the loop uses them without a lock.
 */
#include "simulator/znr5170/ZNR5170PtyLink.h"

#include "simulator/znr5170/PtyLine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace KSV::Simulator {

namespace {
constexpr std::size_t kMaxBacklog = 64 * 1024;  // bytes held while the host does not read
// Also the longest wait between two Transmit calls on a quiet line: answers fall due by the clock,
// so the loop must wake without host input.
constexpr int kPollMs = 2;
} // namespace

CZNR5170PtyLink::CZNR5170PtyLink(CZNR5170Camera& c) : camera(c) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        // Taken before close, which may change errno.
        const std::string reason = std::strerror(errno);
        if (master >= 0)
            close(master);
        throw std::runtime_error("Cannot open a pseudo-terminal: " + reason);
    }
    char name[128] = {};
    if (ptsname_r(master, name, sizeof name) != 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(master);
        throw std::runtime_error("Cannot name the pseudo-terminal");
    }
    devicePath = name;
    slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0 || !PtyMakeRaw(slave)) {
        if (slave >= 0)
            close(slave);
        close(master);
        close(wake[0]);
        close(wake[1]);
        throw std::runtime_error("Cannot set up the pseudo-terminal " + devicePath);
    }
    // Keeps a host that stops reading from blocking write, which would also hold up the wake check
    // and so the join in Unplug.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    thread = std::thread([this] { l_Run(); });
}

CZNR5170PtyLink::~CZNR5170PtyLink() {
    Unplug();
    close(wake[0]);
    close(wake[1]);
}

void CZNR5170PtyLink::Unplug() {
    // A second call finds no joinable thread and both handles at -1, so Unplug may run before the
    // destructor calls it again.
    if (thread.joinable()) {
        const char b = 0;
        (void)!write(wake[1], &b, 1);
        thread.join();
    }
    if (slave >= 0)
        close(slave);
    if (master >= 0)
        close(master);
    slave = master = -1;
}

void CZNR5170PtyLink::SetHostFraming(std::optional<uint32_t> dataBits, std::optional<uint32_t> parity) {
    // -1 stands for unset; 64 bits leave room for it beside every uint32_t value.
    hostDataBits = dataBits ? static_cast<int64_t>(*dataBits) : -1;
    hostParity = parity ? static_cast<int64_t>(*parity) : -1;
}

void CZNR5170PtyLink::l_Run() {
    std::string backlog;
    char buffer[512];
    for (;;) {
        pollfd fds[2] = {{master, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(fds, 2, kPollMs) < 0 && errno != EINTR)
            return;
        if (fds[1].revents & POLLIN)
            return;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                sZNR5170HostLine host;
                PtyHostLine(slave, host);
                // The pty's own record of the framing wins over the declared one.
                if (const int64_t bits = hostDataBits; bits >= 0)
                    host.dataBits = static_cast<uint32_t>(bits);
                if (const int64_t parity = hostParity; parity >= 0 && !host.parity)
                    host.parity = static_cast<uint32_t>(parity);
                camera.Receive(std::string_view(buffer, static_cast<std::size_t>(n)), host,
                               CZNR5170Camera::tClock::now());
            }
        }
        backlog += camera.Transmit(CZNR5170Camera::tClock::now());
        // Drops the oldest bytes: with 65636 held, the first 100 go.
        if (backlog.size() > kMaxBacklog)
            backlog.erase(0, backlog.size() - kMaxBacklog);
        if (!backlog.empty()) {
            const ssize_t n = write(master, backlog.data(), backlog.size());
            if (n > 0)
                backlog.erase(0, static_cast<std::size_t>(n));
        }
    }
}

} // namespace KSV::Simulator
