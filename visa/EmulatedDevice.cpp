/*
 * Plays the device end of a local packet socket: a server thread accepts connections and gives
 * each its own worker thread, which decodes one request frame per packet and passes it to a
 * handler shared by all sessions. Writes gather in the session until an end flag completes a
 * message; replies wait in an output queue until a read request fetches them. Status, clear and
 * control requests are instead answered straight from the handler's return value. Tags copied from
 * requests tie answers to them. Stopping works by shutting sockets down, which wakes blocked
 * workers so that they can be joined.
 */
#include "visa/EmulatedDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace KSV {
namespace VisaEmulation {

namespace {
const sDeadline kNever = sDeadline::AfterMs(0, true);
// A device that cannot hand its answer to the host within this time treats
// the host as gone (the host drains its socket while it waits for answers).
constexpr std::uint32_t kSendTimeoutMs = 5000;
} // namespace

CDeviceSession::CDeviceSession(int fd, std::uint32_t id) : fd(fd), id(id) {}

// The descriptor is closed only here, not in Disconnect, so its number cannot be reused while a
// thread still holding the session is inside a send or receive.
CDeviceSession::~CDeviceSession() {
    if (fd >= 0) ::close(fd);
}

// Sends nothing: the message waits for OnReadRequest. Each entry stays a separate message, because
// the end flag is set where an entry runs out.
void CDeviceSession::QueueMessage(std::string message) {
    std::lock_guard<std::mutex> lock(queueMutex);
    output.push_back(std::move(message));
}

// A partly read message still counts, since OnReadRequest removes it only with its last byte.
bool CDeviceSession::HasQueuedOutput() const {
    std::lock_guard<std::mutex> lock(queueMutex);
    return !output.empty();
}

void CDeviceSession::ClearQueuedOutput() {
    std::lock_guard<std::mutex> lock(queueMutex);
    output.clear();
    // The offset belongs to the message just dropped. If 5 of its 8 bytes had been read, keeping
    // the 5 would cut the start off the next reply.
    frontOffset = 0;
}

// A failed send ends the whole session, so later sends return false at once instead of each
// waiting out the timeout.
bool CDeviceSession::l_Send(std::uint8_t type, std::uint8_t flags, const void* data,
                            std::size_t size, std::uint32_t tag) {
    if (disconnected.load()) return false;
    sFrameHeader header;
    header.type = type;
    header.flags = flags;
    header.tag = tag;
    std::lock_guard<std::mutex> lock(sendMutex);
    if (SendFrame(fd, header, data, size, sDeadline::AfterMs(kSendTimeoutMs, false)) ==
        eIo::Ok)
        return true;
    Disconnect();
    return false;
}

// Splits the bytes into frames of at most kMaxPayload; the end flag goes on the last one only.
// With 2 * kMaxPayload + 1 bytes, three frames leave and the third carries one byte. The loop
// tests at the bottom so that empty data still sends one frame, which is how an empty message
// reaches the host with its end flag.
bool CDeviceSession::SendData(const std::string& bytes, bool end) {
    std::size_t offset = 0;
    do {
        std::size_t n = std::min<std::size_t>(kMaxPayload, bytes.size() - offset);
        bool last = offset + n == bytes.size();
        // Data answers a read request only: sent late from another thread, it
        // keeps that read's tag, and the host drops it as a late answer
        // rather than take it for the answer to a later request.
        if (!l_Send(kData, last && end ? kFlagEnd : 0, bytes.data() + offset, n, readTag))
            return false;
        offset += n;
    } while (offset < bytes.size());
    return true;
}

bool CDeviceSession::SendRawPacket(const std::string& bytes) {
    if (disconnected.load()) return false;
    std::lock_guard<std::mutex> lock(sendMutex);
    return SendPacket(fd, bytes.data(), bytes.size(),
                      sDeadline::AfterMs(kSendTimeoutMs, false)) == eIo::Ok;
}

// Builds the packet by hand and skips l_Send, so that both the packet and the length stated in its
// header exceed the limits by one byte.
bool CDeviceSession::SendOversizedFrame() {
    std::vector<std::uint8_t> packet(kMaxFrame + 1, 'x');
    sFrameHeader header;
    header.type = kData;
    header.flags = kFlagEnd;
    header.tag = readTag;
    header.length = kMaxPayload + 1;
    EncodeHeader(packet.data(), header);
    if (disconnected.load()) return false;
    std::lock_guard<std::mutex> lock(sendMutex);
    return SendPacket(fd, packet.data(), packet.size(),
                      sDeadline::AfterMs(kSendTimeoutMs, false)) == eIo::Ok;
}

void CDeviceSession::Disconnect() {
    // The exchange lets any number of threads call this while only the first shuts the socket
    // down. The shutdown also wakes a worker blocked in its receive.
    if (!disconnected.exchange(true)) ::shutdown(fd, SHUT_RDWR);
}

// Collects chunks until one has the end flag: "VOLT" without it, then " 5" with it, gives a single
// OnMessage("VOLT 5"). The input needs no lock here because l_Serve makes these calls on the
// session's own worker thread.
void IDeviceHandler::OnWrite(CDeviceSession& session, const std::string& bytes, bool end) {
    session.input += bytes;
    // Bounds the memory a host can claim by never ending its message; exactly kMaxMessage bytes
    // still pass.
    if (session.input.size() > kMaxMessage) {
        session.input.clear();
        session.Disconnect();
        return;
    }
    if (!end) return;
    std::string message;
    // Empties the input before the handler runs, so the next write starts a new message.
    message.swap(session.input);
    OnMessage(session, message);
}

// Hands out at most maxCount bytes of the oldest message and never joins two messages. For
// "*IDN?=1\n" and a maxCount of 5, the first read gets "*IDN?" without the end flag, the second
// gets "=1\n" with it.
void IDeviceHandler::OnReadRequest(CDeviceSession& session, std::uint32_t maxCount) {
    std::string chunk;
    bool end = false;
    {
        std::lock_guard<std::mutex> lock(session.queueMutex);
        if (session.output.empty()) return; // nothing to say: the host times out
        const std::string& front = session.output.front();
        std::size_t n = std::min<std::size_t>(maxCount, front.size() - session.frontOffset);
        chunk = front.substr(session.frontOffset, n);
        session.frontOffset += n;
        if (session.frontOffset == front.size()) {
            end = true;
            session.output.pop_front();
            session.frontOffset = 0;
        }
    }
    // Sent after the queue lock is released, so a slow host does not block threads that queue
    // messages.
    session.SendData(chunk, end);
}

eReply IDeviceHandler::OnDeviceClear(CDeviceSession& session) {
    session.ClearQueuedOutput();
    session.input.clear();
    return eReply::Answer;
}

// The handler must outlive the server, as worker threads call it until Stop has joined them.
// Sessions run in parallel, so it must guard any state they share.
CDeviceServer::CDeviceServer(std::string socketPath, IDeviceHandler& handler)
    : path(std::move(socketPath)), handler(handler) {}

CDeviceServer::~CDeviceServer() { Stop(); }

static bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text + ": " + std::strerror(errno);
    return false;
}

bool CDeviceServer::Start(std::string* error) {
    if (started) return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The size test keeps room for the terminating zero: with the 108-byte sun_path of Linux, the
    // longest path accepted has 107 bytes. errno is set by hand because Fail appends its text.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return Fail(error, "Socket path empty or too long");
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    struct stat st {};
    // lstat does not follow links, so a symbolic link is refused even when it points to a socket.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            errno = EEXIST;
            return Fail(error, "Path exists and is no socket: " + path);
        }
        // A socket file that nobody listens on is left from an earlier run.
        int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        bool live = probe >= 0 &&
                    ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0) ::close(probe);
        if (live) {
            errno = EADDRINUSE;
            return Fail(error, "Another device listens on " + path);
        }
        ::unlink(path.c_str());
    }

    listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listenFd < 0) return Fail(error, "socket");
    // The mode is narrowed between bind and listen, so no connection can be made while wider
    // permissions apply.
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(listenFd, 16) != 0) {
        // The error text is built before close, which could change errno.
        bool ok = Fail(error, "Cannot listen on " + path);
        ::close(listenFd);
        listenFd = -1;
        return ok;
    }
    if (::pipe2(wakeFd, O_CLOEXEC) != 0) {
        bool ok = Fail(error, "pipe");
        ::close(listenFd);
        listenFd = -1;
        ::unlink(path.c_str());
        return ok;
    }
    started = true;
    acceptThread = std::thread(&CDeviceServer::l_Accept, this);
    return true;
}

// Must not run inside a handler call: that is a worker thread, and l_Reap would have it join
// itself.
void CDeviceServer::Stop() {
    if (!started) return;
    started = false;
    char byte = 0;
    while (::write(wakeFd[1], &byte, 1) < 0 && errno == EINTR) {
    }
    // Joined before the descriptors it polls are closed, and before l_Reap(true), so that no
    // worker can be added after the final sweep.
    acceptThread.join();
    ::close(listenFd);
    listenFd = -1;
    ::close(wakeFd[0]);
    ::close(wakeFd[1]);
    wakeFd[0] = wakeFd[1] = -1;
    ::unlink(path.c_str());
    l_Reap(true);
}

// Joins and removes finished workers, or with all set disconnects and joins every one. The lock is
// held during the joins; l_Serve itself does not take it.
void CDeviceServer::l_Reap(bool all) {
    std::lock_guard<std::mutex> lock(workersMutex);
    for (auto it = workers.begin(); it != workers.end();) {
        if (all) it->session->Disconnect();
        if (all || it->done.load()) {
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

void CDeviceServer::l_Accept() {
    for (;;) {
        pollfd p[2] = {{listenFd, POLLIN, 0}, {wakeFd[0], POLLIN, 0}};
        // The timeout makes the loop come round at least twice a second, so finished workers are
        // collected even when nobody connects.
        int n = ::poll(p, 2, 500);
        if (n < 0 && errno != EINTR) return;
        // Checked before the listening socket, so a stop wins over a waiting connection.
        if (p[1].revents) return;
        l_Reap(false);
        if (n <= 0 || !(p[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Only this user (or root) may talk to our instruments.
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
            (cred.uid != ::geteuid() && cred.uid != 0)) {
            ::close(fd);
            continue;
        }
        std::lock_guard<std::mutex> lock(workersMutex);
        workers.emplace_back();
        // The thread keeps this reference for its whole life, so the entry must stay in place
        // while others are added or erased.
        sWorker& worker = workers.back();
        worker.session = std::make_shared<CDeviceSession>(fd, nextId.fetch_add(1));
        worker.thread = std::thread(&CDeviceServer::l_Serve, this, std::ref(worker));
    }
}

void CDeviceServer::l_Serve(sWorker& worker) {
    CDeviceSession& s = *worker.session;
    std::vector<std::uint8_t> buffer(kMaxFrame);
    int timeoutSet = -1;
    handler.OnConnect(s);
    while (s.Connected()) {
        std::size_t size = 0;
        if (ReceivePacket(s.fd, buffer.data(), size, kNever, timeoutSet) != eIo::Ok) break;
        sFrameHeader h;
        if (!DecodeHeader(buffer.data(), size, h)) break;
        const std::uint8_t* payload = buffer.data() + kHeaderSize;
        eReply reply = eReply::NoAnswer;
        std::uint8_t answerType = kAck;
        std::string answer;
        bool respond = true, malformed = false;
        switch (h.type) {
        case kWrite:
            handler.OnWrite(s, std::string(reinterpret_cast<const char*>(payload), h.length),
                            (h.flags & kFlagEnd) != 0);
            respond = false;
            break;
        case kReadRequest:
            malformed = h.length != 4;
            // This leaves only the switch; the test after it ends the session.
            if (malformed) break;
            s.currentTag = h.tag;
            // Only reads set readTag. A status request arriving before the data is sent changes
            // currentTag, and the data still carries the tag of its read.
            s.readTag = h.tag;
            handler.OnReadRequest(s, GetU32(payload));
            respond = false;
            break;
        case kStbRequest: {
            s.currentTag = h.tag;
            std::uint8_t stb = 0;
            reply = handler.OnReadStb(s, stb);
            answerType = kStb;
            answer.assign(1, static_cast<char>(stb));
            break;
        }
        case kClear:
            s.currentTag = h.tag;
            reply = handler.OnDeviceClear(s);
            break;
        case kControlIn:
            malformed = h.length != kSetupSize;
            if (malformed) break;
            s.currentTag = h.tag;
            reply = handler.OnControlIn(s, DecodeSetup(payload), answer);
            answerType = kControlData;
            break;
        case kControlOut: {
            sControlSetup setup;
            if (h.length >= kSetupSize) setup = DecodeSetup(payload);
            // The payload must be exactly the setup plus the data it announces: a setup.length of
            // 8 requires kSetupSize + 8 bytes. A payload too short for a setup is never decoded.
            malformed = h.length < kSetupSize || h.length != kSetupSize + setup.length;
            if (malformed) break;
            s.currentTag = h.tag;
            reply = handler.OnControlOut(
                s, setup,
                std::string(reinterpret_cast<const char*>(payload + kSetupSize), setup.length));
            break;
        }
        default:
            malformed = true; // answers never come from the host
            break;
        }
        if (malformed) break; // a malformed request ends the session
        // Writes get no answer frame, and a read is answered by the handler through SendData, if
        // at all.
        if (!respond) continue;
        if (reply == eReply::Answer)
            s.l_Send(answerType, 0, answer.data(), answer.size(), s.currentTag);
        else if (reply == eReply::Stall)
            s.l_Send(kStall, 0, nullptr, 0, s.currentTag);
    }
    // Disconnects first, so that by the time the handler hears of it, sends from other threads
    // already fail.
    s.Disconnect();
    handler.OnDisconnect(s);
    // Must come last: once it is set, l_Reap may join this thread and erase the worker, with its
    // hold on the session.
    worker.done.store(true);
}

} // namespace VisaEmulation
} // namespace KSV
