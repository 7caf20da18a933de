/*
 * Runs one thread that serves one client at a time and lets other threads send to that client.
 * StartServer prepares the transport and launches the loop; the loop publishes the accepted
 * connection in `current`, reads commands from it and takes it down again. Senders and the stop
 * reach `current` under one mutex, while the thread reads without it. Stopping clears `running`,
 * breaks the current dialogue, knocks on the socket until the loop has ended and then joins.
 */
#include "ipc-relay/RelayServer.h"

#include "ipc-relay/Log.h"
#include "ipc-relay/PipeClient.h"
#include "ipc-relay/PipeServer.h"

#include <QThread>
#include <sstream>
#include <system_error>

namespace KSV {
namespace Ipc {

namespace {
constexpr unsigned long kAcceptRetryMs = 200;
constexpr uint32_t kReleaseIntervalMs = 100;
}

// Defined here, where PipeServer is a complete type, because the unique_ptr member has to be able
// to delete it.
CRelayServer::CRelayServer() = default;

CRelayServer::~CRelayServer()
{
    StopServer();
}

bool CRelayServer::StartServer(const std::string& path, uid_t allowedUid)
{
    if (running.load())
        return true;
    std::unique_ptr<PipeServer> transport(new PipeServer(path, allowedUid));
    if (!transport->Start()) {
        LogLine("IPC: server failed to start");
        return false;
    }
    server = std::move(transport);
    pipePath = path;
    loopEnded.store(false);
    // Set before the thread exists: the loop tests it at once and would end if it still read
    // false.
    running.store(true);
    try {
        thread = std::thread(&CRelayServer::l_ServerLoop, this);
    } catch (const std::system_error&) {
        // No exception may cross the library's exports into the program.
        running.store(false);
        server.reset();
        LogLine("IPC: server failed to start");
        return false;
    }
    LogLine("IPC: server started");
    return true;
}

void CRelayServer::Broadcast(uint32_t type, const uint8_t* payload, uint32_t length)
{
    std::lock_guard<std::mutex> lock(connectionMutex);
    l_BroadcastLocked(type, payload, length);
}

void CRelayServer::l_BroadcastLocked(uint32_t type, const uint8_t* payload, uint32_t length)
{
    const bool haveClient = current != nullptr;
    const bool connected = haveClient && current->IsConnected();
    std::ostringstream line;
    line << "IPC: Broadcast type=" << type << " size=" << length << " haveClient=" << (haveClient ? 1 : 0)
         << " connected=" << (connected ? 1 : 0) << " thread=" << std::this_thread::get_id();
    LogLine(line.str());
    if (!connected)
        return;
    const bool ok = current->Send(type, payload, length);
    LogLine("IPC: Send type=" + std::to_string(type) + " ok=" + (ok ? "1" : "0"));
}

void CRelayServer::l_ServerLoop()
{
    serverThreadId.store(std::this_thread::get_id());
    while (running.load()) {
        IConnection* connection = server->Accept();
        if (!connection) {
            if (!running.load())
                break;
            QThread::msleep(kAcceptRetryMs);
            continue;
        }
        LogLine("IPC: client connected");
        {
            // The Hello goes out before any other message can reach the client.
            std::lock_guard<std::mutex> lock(connectionMutex);
            current = connection;
            uint8_t hello[8] = {1, 0, 0, 0, 0, 0, 0, 0};
            // The mutex is already held and is not recursive, so calling Broadcast here would
            // deadlock.
            l_BroadcastLocked(static_cast<uint32_t>(MessageType::Hello), hello, sizeof hello);
        }
        // No lock is held while waiting in Receive, so other threads can send meanwhile. A knock
        // accepted during a stop fails this test at once and goes straight to the cleanup.
        while (running.load() && connection->IsConnected()) {
            Message message;
            if (!connection->Receive(message))
                break;
            switch (static_cast<MessageType>(message.type)) {
            case MessageType::Start: {
                LogLine("IPC: START command received");
                // Loaded once, so clearing the callback from another thread cannot put a null
                // between the test and the call. It runs on this thread without the mutex and may
                // therefore call Broadcast.
                const tStartCallback callback = startCallback.load();
                if (callback)
                    callback();
                else
                    LogLine("IPC: no start callback registered");
                break;
            }
            case MessageType::Hello:
                LogLine("IPC: client hello");
                break;
            case MessageType::Ping:
                Broadcast(static_cast<uint32_t>(MessageType::Ping), nullptr, 0);
                break;
            default:
                break;
            }
        }
        LogLine("IPC: client disconnected");
        {
            std::lock_guard<std::mutex> lock(connectionMutex);
            // Cleared under the lock before the delete below, so a sender finds either a live
            // connection or none.
            current = nullptr;
        }
        connection->Close();
        delete connection;
    }
    serverThreadId.store(std::thread::id());
    loopEnded.store(true);
}

void CRelayServer::l_ReleasePendingAccept()
{
    // The listening socket exists only while the thread is inside Accept, so
    // keep knocking until the thread has seen the stop and left its loop.
    PipeClient client(pipePath);
    while (!loopEnded.load()) {
        IConnection* knock = client.Connect(kReleaseIntervalMs);
        if (knock) {
            knock->Close();
            delete knock;
        }
        for (uint32_t waited = 0; waited < kReleaseIntervalMs && !loopEnded.load(); waited += 10)
            QThread::msleep(10);
    }
}

bool CRelayServer::StopServer()
{
    if (running.load() && serverThreadId.load() == std::this_thread::get_id()) {
        LogLine("IPC: the server cannot be stopped from its own thread (the start callback); refused");
        return false;
    }
    if (!running.exchange(false))
        return true;
    {
        std::lock_guard<std::mutex> lock(connectionMutex);
        // Disconnect rather than Close: the server thread still owns the connection and will close
        // and delete it itself.
        if (current)
            current->Disconnect();
    }
    // The order matters: Stop lets even a refused knock end Accept, the knocks then free the
    // thread, and the transport is destroyed after the join because the loop uses it until then.
    server->Stop();
    l_ReleasePendingAccept();
    thread.join();
    server.reset();
    LogLine("IPC: server stopped");
    return true;
}

} // namespace Ipc
} // namespace KSV
