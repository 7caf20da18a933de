#pragma once

#include "ipc-relay/Transport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace KSV {
namespace Ipc {

class PipeServer;

using tStartCallback = void (*)();

// The relay's server: one thread that accepts one client at a time, greets
// it, answers its pings and turns its start commands into the callback, and
// the one send path that every message of the library takes.
class CRelayServer {
public:
    CRelayServer();
    // Stops a server still running, so no joinable thread outlives this object.
    ~CRelayServer();

    CRelayServer(const CRelayServer&) = delete;
    CRelayServer& operator=(const CRelayServer&) = delete;

    // Starts the server thread on the socket `pipePath` unless it runs
    // already; false when the socket could not be prepared.
    bool StartServer(const std::string& pipePath, uid_t allowedUid = geteuid());
    // Disconnects the client, releases a pending accept and joins the thread.
    // Called from the server thread itself (the start callback) it would wait
    // for its own end: it refuses, logs it and returns false.
    bool StopServer();
    bool IsRunning() const { return running.load(); }

    // Sends one message to the current client, if one is connected; a
    // message without a client is dropped.
    void Broadcast(uint32_t type, const uint8_t* payload, uint32_t length);

    void SetStartCallback(tStartCallback callback) { startCallback.store(callback); }

private:
    void l_BroadcastLocked(uint32_t type, const uint8_t* payload, uint32_t length);
    void l_ServerLoop();
    void l_ReleasePendingAccept();

    std::atomic<bool> running{false};
    // Set by the server thread as its last step: the stop's release ends then.
    std::atomic<bool> loopEnded{false};
    std::unique_ptr<PipeServer> server;
    std::string pipePath;
    std::thread thread;
    // Set by the server thread as its first step.
    std::atomic<std::thread::id> serverThreadId{};
    // Guards `current` and every send.
    std::mutex connectionMutex;
    IConnection* current = nullptr;
    std::atomic<tStartCallback> startCallback{nullptr};
};

} // namespace Ipc
} // namespace KSV
