/*
 * Moves bytes between a session and a terminal device, and holds the attribute handling that
 * sessions share. OpenSerialSession checks the device, applies the default line settings and hands
 * out the session. Read works on a read-ahead buffer that Fill tops up from the non-blocking
 * descriptor, and bytes beyond the end of one read stay there for the next. Fill and Write both
 * pause in Wait. Calls expect ioMutex to be held, except Interrupt, which has to work while
 * another thread sits in Wait and so touches just the wake descriptor.
 */
#include "visa/EmulationLink.h"
#include "visa/SerialLine.h"
#include "visa/Session.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace KSV {
namespace Visa {

using VisaEmulation::sDeadline;

// Defaults for a transport without control transfers; CSerialSession inherits both.
ViStatus CSession::ControlIn(const std::uint8_t*, ViByte*, ViUInt16&) { return VI_ERROR_NSUP_OPER; }
ViStatus CSession::ControlOut(const std::uint8_t*, const ViByte*) { return VI_ERROR_NSUP_OPER; }

// The attribute alone decides the type written, so value must point to a variable of that type.
ViStatus CSession::GetAttribute(ViAttr attribute, void* value) {
    switch (attribute) {
    case VI_ATTR_TMO_VALUE: *static_cast<ViUInt32*>(value) = timeoutMs; return VI_SUCCESS;
    case VI_ATTR_TERMCHAR: *static_cast<ViUInt8*>(value) = termChar; return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN:
        *static_cast<ViBoolean*>(value) = termCharEnabled ? VI_TRUE : VI_FALSE;
        return VI_SUCCESS;
    default: return VI_ERROR_NSUP_ATTR;
    }
}

ViStatus CSession::SetAttribute(ViAttr attribute, ViAttrState value) {
    switch (attribute) {
    case VI_ATTR_TMO_VALUE:
        // Tested before the cast, which would silently cut a wider value. The infinite time-out is
        // the largest value accepted.
        if (value > VI_TMO_INFINITE) return VI_ERROR_NSUP_ATTR_STATE;
        timeoutMs = static_cast<ViUInt32>(value);
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR:
        if (value > 0xFF) return VI_ERROR_NSUP_ATTR_STATE;
        termChar = static_cast<ViUInt8>(value);
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN:
        if (value > 1) return VI_ERROR_NSUP_ATTR_STATE;
        termCharEnabled = value == 1;
        return VI_SUCCESS;
    default: return VI_ERROR_NSUP_ATTR;
    }
}

namespace {

class CSerialSession : public CSession {
public:
    // Takes over both descriptors; the destructor closes them.
    CSerialSession(const sResource& resource, int fd, int wakeFd)
        : CSession(resource), fd(fd), wakeFd(wakeFd) {
        readAhead.reserve(kChunk * 2);
    }
    ~CSerialSession() override {
        ::close(fd);
        ::close(wakeFd);
    }

    // Puts the defaults of sLineSettings on the device. OpenSerialSession calls it before handing
    // out the session, so line and the device agree from the start.
    ViStatus Configure() { return ApplyLineSettings(fd, line) ? VI_SUCCESS : VI_ERROR_IO; }

    ViStatus Read(ViByte* buf, ViUInt32 count, ViUInt32& returned) override {
        returned = 0;
        const sDeadline deadline = sDeadline::AfterMs(timeoutMs, timeoutMs == VI_TMO_INFINITE);
        // Either setting makes the character end a read. With endIn alone the status is plain
        // VI_SUCCESS; VI_SUCCESS_TERM_CHAR needs termCharEnabled.
        const bool onTermChar = termCharEnabled || endIn == VI_ASRL_END_TERMCHAR;
        // The top data bit: 0x80 for 8 data bits, 0x40 for 7.
        const ViUInt8 lastBit = static_cast<ViUInt8>(1u << (line.dataBits - 1));
        // The read-ahead is scanned from the start at every call, so a new
        // termination character applies to bytes that arrived before it was set.
        std::size_t scanned = 0;
        // Lets the first Fill run even when the deadline has passed, so a time-out of 0 still
        // collects bytes that are already waiting.
        bool filled = false;
        for (;;) {
            // Bytes beyond count are not examined. With count 4 and "ABCDEF" plus a line feed
            // buffered, this read returns "ABCD" and the next one finds the end.
            std::size_t limit = std::min<std::size_t>(readAhead.size(), count);
            for (; scanned < limit; ++scanned) {
                ViUInt8 b = readAhead[scanned];
                if (onTermChar && b == termChar)
                    return Take(buf, scanned + 1, returned,
                                termCharEnabled ? VI_SUCCESS_TERM_CHAR : VI_SUCCESS);
                if (endIn == VI_ASRL_END_LAST_BIT && (b & lastBit))
                    return Take(buf, scanned + 1, returned, VI_SUCCESS);
            }
            // Tested after the scan, so an end character in the very last place is reported as an
            // end and not as a full buffer.
            if (readAhead.size() >= count) return Take(buf, count, returned, VI_SUCCESS_MAX_CNT);
            // A line that keeps sending without an end still ends the read
            // at the time-out.
            ViStatus s = filled && deadline.Passed() ? VI_ERROR_TMO : Fill(deadline);
            filled = true;
            // On a time-out or a lost line the bytes collected so far are still delivered along
            // with the error. There are fewer than count of them here, so they fit.
            if (s != VI_SUCCESS) return Take(buf, readAhead.size(), returned, s);
        }
    }

    ViStatus Write(const ViByte* buf, ViUInt32 count, ViUInt32& returned) override {
        returned = 0;
        const sDeadline deadline = sDeadline::AfterMs(timeoutMs, timeoutMs == VI_TMO_INFINITE);
        while (returned < count) {
            ssize_t n = ::write(fd, buf + returned, count - returned);
            if (n > 0) {
                returned += static_cast<ViUInt32>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return VI_ERROR_IO;
            // The output queue is full: wait for room, then write the rest. On an error returned
            // still tells how many bytes the kernel accepted.
            ViStatus s = Wait(POLLOUT, deadline);
            if (s != VI_SUCCESS) return s;
        }
        return VI_SUCCESS;
    }

    void Interrupt() override {
        // Runs without ioMutex, because the thread to be woken holds it.
        const std::uint64_t one = 1;
        // The counter stays readable, so a wait that starts later ends too.
        ssize_t written = ::write(wakeFd, &one, sizeof one);
        (void)written;
    }

    // Serial lines carry no status byte.
    ViStatus ReadStb(ViUInt16&) override { return VI_ERROR_NSUP_OPER; }

    ViStatus Clear() override {
        // Both places must be emptied; bytes left in the read-ahead would otherwise come out as
        // the start of the next answer.
        readAhead.clear();
        return ::tcflush(fd, TCIOFLUSH) == 0 ? VI_SUCCESS : VI_ERROR_IO;
    }

    ViStatus GetAttribute(ViAttr attribute, void* value) override {
        switch (attribute) {
        case VI_ATTR_ASRL_BAUD: *static_cast<ViUInt32*>(value) = line.baud; return VI_SUCCESS;
        case VI_ATTR_ASRL_DATA_BITS: *static_cast<ViUInt16*>(value) = line.dataBits; return VI_SUCCESS;
        case VI_ATTR_ASRL_PARITY: *static_cast<ViUInt16*>(value) = line.parity; return VI_SUCCESS;
        case VI_ATTR_ASRL_STOP_BITS: *static_cast<ViUInt16*>(value) = line.stopBits; return VI_SUCCESS;
        case VI_ATTR_ASRL_FLOW_CNTRL: *static_cast<ViUInt16*>(value) = line.flowControl; return VI_SUCCESS;
        case VI_ATTR_ASRL_END_IN: *static_cast<ViUInt16*>(value) = endIn; return VI_SUCCESS;
        case VI_ATTR_ASRL_AVAIL_NUM: {
            // A failed query counts as nothing waiting, which leads to the hang-up test below when
            // the read-ahead is empty too.
            int waiting = 0;
            if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0) waiting = 0;
            // A line that hung up (its other end gone) has nothing more to
            // come: say so, rather than "nothing yet" for ever.
            if (readAhead.empty() && waiting == 0) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return VI_ERROR_IO;
            }
            *static_cast<ViUInt32*>(value) = static_cast<ViUInt32>(readAhead.size() + waiting);
            return VI_SUCCESS;
        }
        default: return CSession::GetAttribute(attribute, value);
        }
    }

    ViStatus SetAttribute(ViAttr attribute, ViAttrState value) override {
        // Changes go to a copy that replaces line only after the device has accepted it, so a
        // refused setting leaves the reported values as they were.
        sLineSettings next = line;
        switch (attribute) {
        case VI_ATTR_ASRL_BAUD:
            if (value == 0 || value > 4000000) return VI_ERROR_NSUP_ATTR_STATE;
            next.baud = static_cast<std::uint32_t>(value);
            break;
        case VI_ATTR_ASRL_DATA_BITS:
            if (value < 5 || value > 8) return VI_ERROR_NSUP_ATTR_STATE;
            next.dataBits = static_cast<std::uint16_t>(value);
            break;
        case VI_ATTR_ASRL_PARITY:
            if (value > VI_ASRL_PAR_SPACE) return VI_ERROR_NSUP_ATTR_STATE;
            next.parity = static_cast<std::uint16_t>(value);
            break;
        case VI_ATTR_ASRL_STOP_BITS:
            if (value != VI_ASRL_STOP_ONE && value != VI_ASRL_STOP_TWO) return VI_ERROR_NSUP_ATTR_STATE;
            next.stopBits = static_cast<std::uint16_t>(value);
            break;
        case VI_ATTR_ASRL_FLOW_CNTRL:
            // The two flow control codes are bits and may be combined, so 0 to 3 are valid.
            if (value > (VI_ASRL_FLOW_XON_XOFF | VI_ASRL_FLOW_RTS_CTS)) return VI_ERROR_NSUP_ATTR_STATE;
            next.flowControl = static_cast<std::uint16_t>(value);
            break;
        case VI_ATTR_ASRL_END_IN:
            if (value > VI_ASRL_END_TERMCHAR) return VI_ERROR_NSUP_ATTR_STATE;
            // This setting steers the scan in Read and means nothing to the device, so no line
            // settings are applied.
            endIn = static_cast<std::uint16_t>(value);
            return VI_SUCCESS;
        case VI_ATTR_ASRL_AVAIL_NUM: return VI_ERROR_ATTR_READONLY;
        default: return CSession::SetAttribute(attribute, value);
        }
        if (!ApplyLineSettings(fd, next)) return VI_ERROR_NSUP_ATTR_STATE;
        line = next;
        return VI_SUCCESS;
    }

private:
    static constexpr std::size_t kChunk = 4096;

    // Needs n to be at most the size of the read-ahead and of buf. What lies behind the first n
    // bytes moves to the front for the next call.
    ViStatus Take(ViByte* buf, std::size_t n, ViUInt32& returned, ViStatus status) {
        std::copy(readAhead.begin(), readAhead.begin() + static_cast<std::ptrdiff_t>(n), buf);
        readAhead.erase(readAhead.begin(), readAhead.begin() + static_cast<std::ptrdiff_t>(n));
        returned = static_cast<ViUInt32>(n);
        return status;
    }

    // Adds what the line delivers before the deadline to the read-ahead.
    ViStatus Fill(const sDeadline& deadline) {
        // Reads before it waits, so data already there is returned without a poll. One successful
        // read ends the loop, even if more could follow.
        for (;;) {
            ViByte chunk[kChunk];
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                readAhead.insert(readAhead.end(), chunk, chunk + n);
                return VI_SUCCESS;
            }
            if (n < 0 && errno == EINTR) continue;
            // A pty whose other end is gone reads EIO; a tty that hung up, 0.
            if (n == 0 || errno != EAGAIN) return VI_ERROR_IO;
            ViStatus s = Wait(POLLIN, deadline);
            if (s != VI_SUCCESS) return s;
        }
    }

    // Waits until the line is ready for events or the deadline passes; a
    // close from another thread (Interrupt) ends the wait with an I/O error.
    ViStatus Wait(short events, const sDeadline& deadline) {
        pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        int r = ::poll(p, 2, deadline.PollMs());
        // A signal counts as success: the caller tries its read or write again and, if need be,
        // waits anew against the same deadline.
        if (r < 0) return errno == EINTR ? VI_SUCCESS : VI_ERROR_IO;
        if (r == 0) return VI_ERROR_TMO;
        // The wake counter is not read back, so once Interrupt has run each later wait ends here
        // as well, even when the line is ready.
        if (p[1].revents) return VI_ERROR_IO;
        // A hang-up fails a write at once. For reading it passes, since bytes may still be queued;
        // the read in Fill reports the hang-up after them.
        if (events == POLLOUT && (p[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return VI_ERROR_IO;
        return VI_SUCCESS;
    }

    int fd;
    // An eventfd that Interrupt makes readable.
    int wakeFd;
    sLineSettings line;
    std::uint16_t endIn = VI_ASRL_END_TERMCHAR;
    // Bytes taken from the kernel but not yet handed to a caller.
    std::vector<ViByte> readAhead;
};

} // namespace

std::unique_ptr<CSession> OpenSerialSession(const sResource& resource, ViStatus& status) {
    // O_NONBLOCK keeps the open from waiting for a carrier and gives Fill and Write the EAGAIN
    // they rely on. O_NOCTTY keeps the device from becoming the process's controlling terminal.
    int fd = ::open(resource.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        status = errno == ENOENT ? VI_ERROR_RSRC_NFOUND : VI_ERROR_IO;
        return nullptr;
    }
    // Only a terminal device is a serial line; a file or a FIFO named in the
    // resource table is refused rather than read from.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) {
        ::close(fd);
        status = VI_ERROR_RSRC_NFOUND;
        return nullptr;
    }
    // Non-blocking, so that the write in Interrupt cannot stall the closing thread.
    int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        ::close(fd);
        status = VI_ERROR_SYSTEM_ERROR;
        return nullptr;
    }
    // From here on the session owns both descriptors: when Configure fails, its destructor closes
    // them. The flush afterwards discards input that arrived before the settings were applied.
    std::unique_ptr<CSerialSession> session(new CSerialSession(resource, fd, wakeFd));
    status = session->Configure();
    if (status != VI_SUCCESS) return nullptr;
    ::tcflush(fd, TCIOFLUSH);
    return session;
}

} // namespace Visa
} // namespace KSV
