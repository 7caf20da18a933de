#include "ipc-relay/PipeConnection.h"

#include "ipc-relay/Log.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace KSV {
namespace Ipc {

PipeConnection::PipeConnection(int fd) : fd(fd), connected(fd >= 0) {}

PipeConnection::~PipeConnection()
{
    Close();
}

bool PipeConnection::IsConnected() const
{
    return connected.load();
}

void PipeConnection::l_Fail()
{
    connected.store(false);
    // Wakes a Receive pending on the server thread, so it ends this client.
    shutdown(fd, SHUT_RDWR);
}

bool PipeConnection::Send(uint32_t type, const uint8_t* payload, uint32_t length)
{
    if (!connected.load() || length > kReceiveBufferSize - kHeaderSize)
        return false;
    const std::vector<uint8_t> buffer = EncodeMessage(type, payload, length);
    std::lock_guard<std::mutex> lock(sendMutex);
    ssize_t sent;
    do {
        // MSG_NOSIGNAL: a peer that went away must not raise SIGPIPE in the program.
        sent = send(fd, buffer.data(), buffer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(buffer.size())) {
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            LogLine("IPC: the client stopped reading (its socket is full); dropped");
        l_Fail();
        return false;
    }
    return true;
}

bool PipeConnection::Receive(Message& message)
{
    if (!connected.load())
        return false;
    std::vector<uint8_t> buffer(kReceiveBufferSize, 0);
    iovec part{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    ssize_t received;
    do {
        received = recvmsg(fd, &header, 0);
    } while (received < 0 && errno == EINTR);
    // A message longer than the buffer arrives cut short: MSG_TRUNC says so.
    if (received < 0 || (header.msg_flags & MSG_TRUNC) ||
        !DecodeMessage(buffer.data(), static_cast<size_t>(received), message)) {
        l_Fail();
        return false;
    }
    return true;
}

void PipeConnection::Disconnect()
{
    if (fd >= 0)
        l_Fail();
}

void PipeConnection::Close()
{
    connected.store(false);
    if (fd < 0)
        return;
    shutdown(fd, SHUT_RDWR);
    ::close(fd);
    fd = -1;
}

} // namespace Ipc
} // namespace KSV
