/*
 * Turns frame headers and USB setup packets into little-endian bytes and back, and moves whole
 * packets over a sequenced-packet socket within a deadline. Sending goes from SendFrame or
 * SendPacket into one shared loop, which polls only when the socket has no room. Receiving yields
 * a raw packet that the caller passes to DecodeHeader before using its fields. No state is kept
 * here between calls; the caller owns the descriptor, the buffer and the remembered receive
 * time-out.
 */
#include "visa/EmulationLink.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace KSV {
namespace VisaEmulation {

void PutU32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more cannot overflow
// a signed int. The bytes 00 00 01 00 give 65536 on a host of either byte order.
std::uint32_t GetU32(const std::uint8_t* in) {
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
           std::uint32_t(in[3]) << 24;
}

static void PutU16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

static std::uint16_t GetU16(const std::uint8_t* in) {
    return static_cast<std::uint16_t>(in[0] | in[1] << 8);
}

void EncodeHeader(std::uint8_t* out, const sFrameHeader& header) {
    out[0] = header.type;
    out[1] = header.flags;
    out[2] = kMagic0;
    out[3] = kMagic1;
    PutU32(out + 4, header.tag);
    PutU32(out + 8, header.length);
}

// A new frame type must be listed here too, or DecodeHeader rejects its frames. Direction is not
// checked; the host session itself refuses types below 0x80.
static bool KnownType(std::uint8_t type) {
    switch (type) {
    case kWrite: case kReadRequest: case kStbRequest: case kClear: case kControlIn:
    case kControlOut: case kData: case kStb: case kAck: case kControlData: case kStall:
        return true;
    default:
        return false;
    }
}

// The size test comes first because the later reads need all 12 header bytes. On false, header may
// already be partly overwritten, so its fields must not be used.
bool DecodeHeader(const std::uint8_t* in, std::size_t packetSize, sFrameHeader& header) {
    if (packetSize < kHeaderSize || packetSize > kMaxFrame) return false;
    if (in[2] != kMagic0 || in[3] != kMagic1) return false;
    header.type = in[0];
    header.flags = in[1];
    header.tag = GetU32(in + 4);
    header.length = GetU32(in + 8);
    if (!KnownType(header.type) || (header.flags & ~kFlagEnd) != 0) return false;
    // The claimed length must match the packet exactly: a 16-byte packet passes with length 4 and
    // fails with 3 or 5.
    return header.length <= kMaxPayload && header.length == packetSize - kHeaderSize;
}

void EncodeSetup(std::uint8_t* out, const sControlSetup& setup) {
    out[0] = setup.requestType;
    out[1] = setup.request;
    PutU16(out + 2, setup.value);
    PutU16(out + 4, setup.index);
    PutU16(out + 6, setup.length);
}

sControlSetup DecodeSetup(const std::uint8_t* in) {
    sControlSetup setup;
    setup.requestType = in[0];
    setup.request = in[1];
    setup.value = GetU16(in + 2);
    setup.index = GetU16(in + 4);
    setup.length = GetU16(in + 6);
    return setup;
}

sDeadline sDeadline::AfterMs(std::uint32_t ms, bool infinite) {
    sDeadline d;
    d.never = infinite;
    // Computed even for an infinite wait, where PollMs and Passed test never first and ignore it.
    d.at = tClock::now() + std::chrono::milliseconds(ms);
    return d;
}

int sDeadline::PollMs() const {
    if (never) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - tClock::now()).count();
    if (left <= 0) return 0;
    // Round up so that a wait never ends just before the deadline.
    return left > 0x7FFFFFFF - 1 ? 0x7FFFFFFF : static_cast<int>(left) + 1;
}

bool sDeadline::Passed() const { return !never && tClock::now() >= at; }

// Waits until fd is ready for events; Ok, Timeout, Closed or Error.
static eIo Wait(int fd, short events, const sDeadline& deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        // The time left is worked out anew on every pass, so interrupting signals cannot stretch
        // the wait beyond the deadline.
        int n = ::poll(&p, 1, deadline.PollMs());
        if (n < 0) {
            if (errno == EINTR) continue;
            return eIo::Error;
        }
        if (n == 0) return eIo::Timeout;
        // Tested before the hang-up bits: if both are reported, the caller's next send finds out
        // the state of the link.
        if (p.revents & events) return eIo::Ok;
        if (p.revents & (POLLHUP | POLLRDHUP)) return eIo::Closed;
        return eIo::Error;
    }
}

static eIo SendVector(int fd, iovec* iov, int count, const sDeadline& deadline) {
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<decltype(msg.msg_iovlen)>(count);
    for (;;) {
        // The first attempt is made even when the deadline has passed. A sequenced packet goes out
        // whole or not at all, so there is no partial send to resume.
        ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return eIo::Ok;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            eIo w = Wait(fd, POLLOUT, deadline);
            if (w != eIo::Ok) return w;
            continue;
        }
        if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return eIo::Closed;
        return eIo::Error;
    }
}

eIo SendFrame(int fd, const sFrameHeader& header, const void* payload, std::size_t size,
              const sDeadline& deadline) {
    if (size > kMaxPayload) return eIo::Error;
    std::uint8_t head[kHeaderSize];
    sFrameHeader h = header;
    // The length comes from size, whatever the caller left in header.length.
    h.length = static_cast<std::uint32_t>(size);
    EncodeHeader(head, h);
    iovec iov[2] = {{head, kHeaderSize}, {const_cast<void*>(payload), size}};
    // An empty payload sends the header alone, so payload may then be null.
    return SendVector(fd, iov, size ? 2 : 1, deadline);
}

eIo SendPacket(int fd, const void* bytes, std::size_t size, const sDeadline& deadline) {
    iovec iov[1] = {{const_cast<void*>(bytes), size}};
    return SendVector(fd, iov, 1, deadline);
}

eIo ReceivePacket(int fd, std::uint8_t* buffer, std::size_t& size, const sDeadline& deadline,
                  int& timeoutSet) {
    size = 0;
    for (;;) {
        // A blocking receive with the socket's receive time-out costs one
        // system call per packet; the time-out is set only when it changes.
        int ms = deadline.never ? 0 : deadline.PollMs();
        int flags = MSG_TRUNC; // report the real length of an oversized packet
        // A zero SO_RCVTIMEO means wait forever, so an expired deadline must take this branch and
        // not set the option.
        if (!deadline.never && ms == 0) {
            flags |= MSG_DONTWAIT; // time is up: take only what is there
        } else if (ms != timeoutSet) {
            // 1500 ms becomes 1 s and 500000 µs.
            timeval tv{ms / 1000, (ms % 1000) * 1000};
            if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return eIo::Error;
            timeoutSet = ms;
        }
        ssize_t n = ::recv(fd, buffer, kMaxFrame, flags);
        if (n > 0) {
            // With MSG_TRUNC, n can exceed the bytes stored in buffer, so it must be checked
            // before it is used as a size.
            if (static_cast<std::size_t>(n) > kMaxFrame) return eIo::Error;
            size = static_cast<std::size_t>(n);
            return eIo::Ok;
        }
        if (n == 0) return eIo::Closed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (flags & MSG_DONTWAIT) return eIo::Timeout;
            continue; // the receive time-out ran out: look at the deadline again
        }
        if (errno == ECONNRESET || errno == ENOTCONN) return eIo::Closed;
        return eIo::Error;
    }
}

} // namespace VisaEmulation
} // namespace KSV
