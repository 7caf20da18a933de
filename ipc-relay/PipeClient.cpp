/*
 * Connects to the server's Unix socket and wraps the descriptor in a PipeConnection that the
 * caller owns. Attempts repeat every 10 ms while the failure looks like a server that is not there
 * yet.
 */
#include "ipc-relay/PipeClient.h"

#include "ipc-relay/PipeConnection.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace KSV {
namespace Ipc {

PipeClient::PipeClient(std::string name) : name(std::move(name)) {}

IConnection* PipeClient::Connect(uint32_t timeoutMs)
{
    sockaddr_un address{};
    // The path needs room for its terminating zero, hence >= and not >.
    if (name.size() >= sizeof address.sun_path)
        return nullptr;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Each attempt takes a new socket, since a failed connect leaves the old one in an
        // unspecified state.
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return nullptr;
        // A full backlog makes connect wait; bound that wait by the time-out.
        timeval wait{};
        wait.tv_sec = timeoutMs / 1000;
        // The remainder goes in as microseconds: 2500 ms is 2 s and 500000 us.
        wait.tv_usec = (timeoutMs % 1000) * 1000;
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return new PipeConnection(fd);
        const int error = errno;
        ::close(fd);
        const bool serverAbsent = error == ENOENT || error == ECONNREFUSED || error == EAGAIN || error == EINTR;
        // Any other error, such as a denied permission, gives up at once.
        if (!serverAbsent || std::chrono::steady_clock::now() >= deadline)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace Ipc
} // namespace KSV
