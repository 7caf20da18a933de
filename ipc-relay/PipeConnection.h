#pragma once

#include "ipc-relay/Transport.h"

#include <atomic>
#include <mutex>

namespace KSV {
namespace Ipc {

// One end of a connected SOCK_SEQPACKET socket: one send is one message.
class PipeConnection : public IConnection {
public:
    // Takes ownership of `fd`; connected when it is a valid descriptor.
    explicit PipeConnection(int fd);
    ~PipeConnection() override;

    PipeConnection(const PipeConnection&) = delete;
    PipeConnection& operator=(const PipeConnection&) = delete;

    // Never waits: a peer whose socket is full has stopped reading, and is
    // dropped at once rather than holding up the senders, the stop or the exit.
    bool Send(uint32_t type, const uint8_t* payload, uint32_t length) override;
    bool Receive(Message& message) override;
    bool IsConnected() const override;
    // Never waits for the peer to read what is still queued.
    void Close() override;
    void Disconnect() override;

private:
    void l_Fail();

    int fd;
    // Read by the senders and the server thread, cleared by any of them.
    std::atomic<bool> connected;
    std::mutex sendMutex;
};

} // namespace Ipc
} // namespace KSV
