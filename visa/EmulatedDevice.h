#pragma once

// Device side of the emulation link: what an instrument simulator builds on.
//
// A CDeviceServer listens on a Unix socket path; our VISA library connects to
// it when a session opens a resource that the resource table maps to that
// path (visa/README.md). Each connection is one VISA session and gets its own
// thread, on which the handler's callbacks run; callbacks of different
// sessions may therefore run at the same time, and a callback may block
// (sleep for a late answer) without holding up the other sessions.
//
// The handler sees the host's requests:
// - OnWrite: bytes the host wrote, end = the write carried END. The default
//   collects bytes until END and hands the whole message to OnMessage.
// - OnReadRequest: the host reads and can take up to maxCount bytes. The
//   default answers from the session's output queue (QueueMessage): up to
//   maxCount bytes of the oldest message, with END when the message is done;
//   with nothing queued it does not answer, and the host's read times out.
// - OnReadStb, OnDeviceClear, OnControlIn, OnControlOut: answer with
//   eReply::Answer, refuse with eReply::Stall (the host's call fails with an
//   I/O error) or stay silent with eReply::NoAnswer (the host times out).
//   The default device clear empties the output queue and the partial input.
//
// Fault injection from inside a callback: sleep before answering (late
// answer), SendData without END then Disconnect (drop mid-reply), SendData
// with fewer bytes and END (truncated reply), SendRawPacket (garbled frame),
// SendOversizedFrame; the host ends its session with an I/O error on the
// last three.
//
// A message-based (SCPI) instrument: override OnMessage, QueueMessage the
// replies, compute OnReadStb from HasQueuedOutput (MAV) and its own state.
// A USB RAW box: override OnControlIn/OnControlOut, OnWrite (RAW writes
// carry no END, so the default would only collect them up to its bound) and
// OnReadRequest (SendData(word, true)).
//
// A CDeviceSession reference is valid from OnConnect to the return of
// OnDisconnect; QueueMessage and SendData may be called from other threads
// meanwhile. SendData answers the last read request: data sent after the
// host gave up on that read is dropped by the host as a late answer. Stop the server from outside its callbacks.

#include "visa/EmulationLink.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace KSV {
namespace VisaEmulation {

enum class eReply { Answer, Stall, NoAnswer };

class CDeviceSession {
public:
    CDeviceSession(int fd, std::uint32_t id);
    ~CDeviceSession();
    CDeviceSession(const CDeviceSession&) = delete;
    CDeviceSession& operator=(const CDeviceSession&) = delete;

    // Numbers the server's sessions from 1 in order of connection.
    std::uint32_t Id() const { return id; }

    // Output queue of a message-based instrument.
    void QueueMessage(std::string message);
    bool HasQueuedOutput() const;
    void ClearQueuedOutput();

    // Answers the host's current read request with bytes (split into frames
    // as needed); END goes with the last frame when end is set. False once
    // the link is down.
    bool SendData(const std::string& bytes, bool end);
    // Sends any bytes as one packet, unchecked (fault injection).
    bool SendRawPacket(const std::string& bytes);
    // Sends a data frame that claims and carries more than the link allows.
    bool SendOversizedFrame();
    // Drops the link now; the session's thread ends after the callback.
    void Disconnect();
    bool Connected() const { return !disconnected.load(); }

private:
    friend class CDeviceServer;
    friend class IDeviceHandler;
    bool l_Send(std::uint8_t type, std::uint8_t flags, const void* data, std::size_t size,
                std::uint32_t tag);

    int fd;
    std::uint32_t id;
    std::atomic<bool> disconnected{false};
    std::mutex sendMutex;
    mutable std::mutex queueMutex;
    std::deque<std::string> output; // front: the message being read
    std::size_t frontOffset = 0;
    std::atomic<std::uint32_t> currentTag{0}; // tag of the request being answered
    std::atomic<std::uint32_t> readTag{0};    // tag of the last read request (data answers it)
    std::string input;            // bytes of a message not yet ended
};

class IDeviceHandler {
public:
    virtual ~IDeviceHandler() = default;
    virtual void OnConnect(CDeviceSession&) {}
    virtual void OnDisconnect(CDeviceSession&) {}
    virtual void OnWrite(CDeviceSession& session, const std::string& bytes, bool end);
    virtual void OnMessage(CDeviceSession&, const std::string&) {}
    virtual void OnReadRequest(CDeviceSession& session, std::uint32_t maxCount);
    virtual eReply OnReadStb(CDeviceSession&, std::uint8_t& stb) {
        stb = 0;
        return eReply::Answer;
    }
    virtual eReply OnDeviceClear(CDeviceSession& session);
    virtual eReply OnControlIn(CDeviceSession&, const sControlSetup&, std::string& data) {
        data.clear();
        return eReply::Stall;
    }
    virtual eReply OnControlOut(CDeviceSession&, const sControlSetup&, const std::string&) {
        return eReply::Stall;
    }

    // Bytes of one message that OnWrite collects before it drops the link.
    static constexpr std::size_t kMaxMessage = 1u << 20;
};

class CDeviceServer {
public:
    // The handler must outlive the server (or its Stop).
    CDeviceServer(std::string socketPath, IDeviceHandler& handler);
    ~CDeviceServer();
    CDeviceServer(const CDeviceServer&) = delete;
    CDeviceServer& operator=(const CDeviceServer&) = delete;

    // Binds the socket (mode 0600; a stale socket file at the path is
    // replaced, any other file is not) and starts accepting. False with a
    // text in error when the path cannot be used.
    bool Start(std::string* error = nullptr);
    // Stops accepting, drops every session, joins the threads and removes
    // the socket file. Safe to call twice; the destructor calls it.
    void Stop();
    const std::string& SocketPath() const { return path; }
    // Sessions connected so far (for tests that check a reconnect).
    std::uint32_t SessionCount() const { return nextId.load() - 1; }

private:
    struct sWorker {
        std::shared_ptr<CDeviceSession> session;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void l_Accept();
    void l_Serve(sWorker& worker);
    void l_Reap(bool all);

    std::string path;
    IDeviceHandler& handler;
    int listenFd = -1;
    int wakeFd[2] = {-1, -1};
    std::thread acceptThread;
    std::mutex workersMutex;
    std::list<sWorker> workers;
    std::atomic<std::uint32_t> nextId{1};
    bool started = false;
};

} // namespace VisaEmulation
} // namespace KSV
