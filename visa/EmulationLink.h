#pragma once

// The framed link between our VISA library (host side) and an emulated
// instrument (device side), over a SOCK_SEQPACKET Unix socket: one packet is
// one frame, a 12-byte header followed by at most kMaxPayload bytes.
//
// Header (little-endian): type (1 byte), flags (1), magic "ZV" (2),
// tag (4), payload length (4). The tag pairs an answer with its request, so
// that an answer that comes after its request timed out is recognised and
// dropped. A packet whose header is wrong in any way ends the link.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace KSV {
namespace VisaEmulation {

constexpr std::size_t kHeaderSize = 12;
constexpr std::uint32_t kMaxPayload = 65536;
constexpr std::size_t kMaxFrame = kHeaderSize + kMaxPayload;
constexpr std::uint8_t kMagic0 = 'Z';
constexpr std::uint8_t kMagic1 = 'V';

enum eFrameType : std::uint8_t {
    // host to device
    kWrite = 0x01,       // message bytes; kFlagEnd on the last frame of a message
    kReadRequest = 0x02, // payload: u32 count the host can take
    kStbRequest = 0x03,  // no payload
    kClear = 0x04,       // device clear, no payload
    kControlIn = 0x05,   // payload: 8-byte setup
    kControlOut = 0x06,  // payload: 8-byte setup, then wLength data bytes
    // device to host
    kData = 0x81,        // answer to kReadRequest; kFlagEnd when the message ends
    kStb = 0x82,         // answer to kStbRequest: 1 byte
    kAck = 0x83,         // answer to kClear and kControlOut
    kControlData = 0x84, // answer to kControlIn: at most wLength bytes
    kStall = 0x85,       // the device refused the request
};

constexpr std::uint8_t kFlagEnd = 0x01;

struct sFrameHeader {
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint32_t tag = 0;
    std::uint32_t length = 0;
};

// The 8-byte setup packet of a USB control transfer.
struct sControlSetup {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};
constexpr std::size_t kSetupSize = 8;

void EncodeHeader(std::uint8_t* out, const sFrameHeader& header);
// False unless the packet is a well-formed frame of packetSize bytes.
bool DecodeHeader(const std::uint8_t* in, std::size_t packetSize, sFrameHeader& header);
void EncodeSetup(std::uint8_t* out, const sControlSetup& setup);
sControlSetup DecodeSetup(const std::uint8_t* in);
void PutU32(std::uint8_t* out, std::uint32_t value);
std::uint32_t GetU32(const std::uint8_t* in);

using tClock = std::chrono::steady_clock;

// A point in time until which a call may wait; "never" for no limit.
struct sDeadline {
    bool never = false;
    tClock::time_point at{};
    static sDeadline AfterMs(std::uint32_t ms, bool infinite);
    // Milliseconds left for poll(): -1 for no limit, 0 once passed.
    int PollMs() const;
    bool Passed() const;
};

enum class eIo { Ok, Timeout, Closed, Error };

// Sends one frame (header and payload in one packet). Waits for room until
// the deadline; never raises SIGPIPE.
eIo SendFrame(int fd, const sFrameHeader& header, const void* payload, std::size_t size,
              const sDeadline& deadline);
// Sends arbitrary bytes as one packet (fault injection only).
eIo SendPacket(int fd, const void* bytes, std::size_t size, const sDeadline& deadline);
// Receives one packet into buffer (capacity kMaxFrame). Closed: the peer
// hung up; Error: an oversized packet or a socket error. The socket must be
// in blocking mode; timeoutSet is the receive time-out last set on it (start
// with -1), kept by the caller for the socket's life.
eIo ReceivePacket(int fd, std::uint8_t* buffer, std::size_t& size, const sDeadline& deadline,
                  int& timeoutSet);

} // namespace VisaEmulation
} // namespace KSV
