#pragma once

#include "ipc-relay/Message.h"

#include <cstdint>

namespace KSV {
namespace Ipc {

class IConnection {
public:
    virtual ~IConnection() = default;
    virtual bool Send(uint32_t type, const uint8_t* payload, uint32_t length) = 0;
    virtual bool Receive(Message& message) = 0;
    virtual bool IsConnected() const = 0;
    virtual void Close() = 0;
    // Ends the dialogue with the peer but keeps the handle: a Receive pending
    // on another thread returns at once. The owner still closes it.
    virtual void Disconnect() = 0;
};

class IServerTransport {
public:
    virtual ~IServerTransport() = default;
    virtual bool Start() = 0;
    // A new connection owned by the caller, or none on failure.
    virtual IConnection* Accept() = 0;
    virtual void Stop() = 0;
};

class IClientTransport {
public:
    virtual ~IClientTransport() = default;
    // A new connection owned by the caller, or none.
    virtual IConnection* Connect(uint32_t timeoutMs) = 0;
};

} // namespace Ipc
} // namespace KSV
