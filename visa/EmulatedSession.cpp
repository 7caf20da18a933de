#include "visa/EmulationLink.h"
#include "visa/Session.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace KSV {
namespace Visa {

using namespace VisaEmulation;

namespace {

// A session to an emulated instrument. Every request but a write is answered
// by the device with the request's tag; answers with an older tag belong to
// requests that timed out and are dropped. Any malformed or oversized frame,
// or a vanished peer, breaks the session: every call after it fails with
// VI_ERROR_IO until the session is closed.
class CEmulatedSession : public CSession {
public:
    CEmulatedSession(const sResource& resource, int fd)
        : CSession(resource), fd(fd), frame(kMaxFrame), messageBased(resource.name.resourceClass == "INSTR"),
          usb(resource.name.interfaceType == VI_INTF_USB) {}
    ~CEmulatedSession() override { ::close(fd); }

    ViStatus Read(ViByte* buf, ViUInt32 count, ViUInt32& returned) override {
        returned = 0;
        if (broken) return VI_ERROR_IO;
        if (count == 0) return VI_SUCCESS_MAX_CNT;
        const sDeadline deadline = Deadline();
        for (;;) {
            // Hand over what arrived, up to a termination character or END.
            while (!readAhead.empty() && returned < count) {
                ViByte b = readAhead[aheadStart++];
                buf[returned++] = b;
                bool endHere = aheadStart == readAhead.size() && aheadEnd;
                if (aheadStart == readAhead.size()) {
                    readAhead.clear();
                    aheadStart = 0;
                    aheadEnd = false;
                }
                if (endHere) return VI_SUCCESS;
                if (termCharEnabled && b == termChar) return VI_SUCCESS_TERM_CHAR;
            }
            if (returned == count) return VI_SUCCESS_MAX_CNT;
            if (!readOpen) {
                std::uint8_t want[4];
                PutU32(want, count - returned);
                readTag = ++lastTag;
                readLeft = count - returned;
                ViStatus s = Send(kReadRequest, 0, readTag, want, sizeof want, deadline);
                if (s != VI_SUCCESS) return s;
                readOpen = true;
            }
            sFrameHeader h;
            ViStatus s = Await(readTag, h, deadline);
            if (s == VI_ERROR_TMO) readOpen = false; // a late answer will be dropped
            if (s != VI_SUCCESS) return s;
            if (h.type == kStall) {
                readOpen = false;
                return VI_ERROR_IO;
            }
            if (h.type != kData) return Break();
            // Await has already taken the data into the read-ahead.
        }
    }

    ViStatus Write(const ViByte* buf, ViUInt32 count, ViUInt32& returned) override {
        returned = 0;
        if (broken) return VI_ERROR_IO;
        const sDeadline deadline = Deadline();
        do {
            std::size_t n = std::min<std::size_t>(kMaxPayload, count - returned);
            bool last = returned + n == count;
            ViStatus s = Send(kWrite, last && messageBased ? kFlagEnd : 0, 0, buf + returned, n, deadline);
            if (s != VI_SUCCESS) return s;
            returned += static_cast<ViUInt32>(n);
        } while (returned < count);
        return VI_SUCCESS;
    }

    ViStatus ReadStb(ViUInt16& stb) override {
        if (!messageBased) return VI_ERROR_NSUP_OPER;
        std::uint8_t b = 0;
        std::size_t n = 0;
        ViStatus s = Request(kStbRequest, nullptr, 0, kStb, &b, 1, n);
        if (s == VI_SUCCESS && n != 1) return Break();
        if (s == VI_SUCCESS) stb = b;
        return s;
    }

    ViStatus Clear() override {
        std::size_t n = 0;
        ViStatus s = Request(kClear, nullptr, 0, kAck, nullptr, 0, n);
        if (s == VI_SUCCESS) {
            readAhead.clear();
            aheadStart = 0;
            aheadEnd = false;
            readOpen = false;
        }
        return s;
    }

    ViStatus ControlIn(const std::uint8_t setup[8], ViByte* buf, ViUInt16& returned) override {
        returned = 0;
        if (!usb) return VI_ERROR_NSUP_OPER;
        std::size_t n = 0;
        ViStatus s = Request(kControlIn, setup, kSetupSize, kControlData, buf,
                             DecodeSetup(setup).length, n);
        if (s == VI_SUCCESS) returned = static_cast<ViUInt16>(n);
        return s;
    }

    ViStatus ControlOut(const std::uint8_t setup[8], const ViByte* buf) override {
        if (!usb) return VI_ERROR_NSUP_OPER;
        std::uint16_t length = DecodeSetup(setup).length;
        std::vector<std::uint8_t> payload(setup, setup + kSetupSize);
        if (length) payload.insert(payload.end(), buf, buf + length);
        std::size_t n = 0;
        return Request(kControlOut, payload.data(), payload.size(), kAck, nullptr, 0, n);
    }

    void Interrupt() override { ::shutdown(fd, SHUT_RDWR); }

private:
    sDeadline Deadline() const { return sDeadline::AfterMs(timeoutMs, timeoutMs == VI_TMO_INFINITE); }

    ViStatus Break() {
        broken = true;
        ::shutdown(fd, SHUT_RDWR);
        return VI_ERROR_IO;
    }

    ViStatus Send(std::uint8_t type, std::uint8_t flags, std::uint32_t tag, const void* data,
                  std::size_t size, const sDeadline& deadline) {
        sFrameHeader h;
        h.type = type;
        h.flags = flags;
        h.tag = tag;
        eIo io = SendFrame(fd, h, data, size, deadline);
        if (io == eIo::Timeout) return VI_ERROR_TMO;
        return io == eIo::Ok ? VI_SUCCESS : Break();
    }

    // Sends a request and waits for its answer of the expected type; the
    // answer's payload (at most room bytes) lands in out.
    ViStatus Request(std::uint8_t type, const void* data, std::size_t size, std::uint8_t answer,
                     void* out, std::size_t room, std::size_t& received) {
        received = 0;
        if (broken) return VI_ERROR_IO;
        const sDeadline deadline = Deadline();
        std::uint32_t tag = ++lastTag;
        ViStatus s = Send(type, 0, tag, data, size, deadline);
        if (s != VI_SUCCESS) return s;
        sFrameHeader h;
        s = Await(tag, h, deadline);
        if (s != VI_SUCCESS) return s;
        if (h.type == kStall) return VI_ERROR_IO;
        if (h.type != answer || h.length > room) return Break();
        if (h.length && out) std::memcpy(out, frame.data() + kHeaderSize, h.length);
        received = h.length;
        return VI_SUCCESS;
    }

    // Receives frames until one carries the tag. Data for the open read
    // request is kept in the read-ahead on the way; answers to requests that
    // timed out are dropped.
    ViStatus Await(std::uint32_t tag, sFrameHeader& h, const sDeadline& deadline) {
        for (;;) {
            std::size_t size = 0;
            eIo io = ReceivePacket(fd, frame.data(), size, deadline, timeoutSet);
            if (io == eIo::Timeout) return VI_ERROR_TMO;
            if (io != eIo::Ok || !DecodeHeader(frame.data(), size, h)) return Break();
            if (h.type < 0x80) return Break(); // requests never come from the device
            if (readOpen && h.tag == readTag && h.type == kData) {
                // A device that sends more than was asked for is out of step.
                if (h.length > readLeft) return Break();
                readLeft -= h.length;
                readAhead.insert(readAhead.end(), frame.begin() + kHeaderSize,
                                 frame.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + h.length));
                if ((h.flags & kFlagEnd) || readLeft == 0) {
                    aheadEnd = (h.flags & kFlagEnd) != 0;
                    readOpen = false;
                }
            }
            if (h.tag == tag) return VI_SUCCESS;
        }
    }

    int fd;
    int timeoutSet = -1;
    std::vector<std::uint8_t> frame;
    const bool messageBased;
    const bool usb;
    bool broken = false;
    std::uint32_t lastTag = 0;
    // The open read request: its tag and how many bytes it may still bring.
    bool readOpen = false;
    std::uint32_t readTag = 0;
    std::uint32_t readLeft = 0;
    // Bytes that arrived and were not handed over yet; aheadEnd: END came
    // with the last of them.
    std::vector<ViByte> readAhead;
    std::size_t aheadStart = 0;
    bool aheadEnd = false;
};

} // namespace

std::unique_ptr<CSession> OpenEmulatedSession(const sResource& resource, ViUInt32 timeoutMs,
                                              ViStatus& status) {
    (void)timeoutMs; // a local connect either succeeds or fails at once
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (resource.path.size() >= sizeof(address.sun_path)) {
        status = VI_ERROR_RSRC_NFOUND;
        return nullptr;
    }
    std::memcpy(address.sun_path, resource.path.c_str(), resource.path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        status = VI_ERROR_SYSTEM_ERROR;
        return nullptr;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        status = VI_ERROR_RSRC_NFOUND; // no instrument listens there
        return nullptr;
    }
    // Talk only to an instrument run by this user (or root).
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        (cred.uid != ::geteuid() && cred.uid != 0)) {
        ::close(fd);
        status = VI_ERROR_RSRC_NFOUND;
        return nullptr;
    }
    status = VI_SUCCESS;
    return std::unique_ptr<CSession>(new CEmulatedSession(resource, fd));
}

} // namespace Visa
} // namespace KSV
