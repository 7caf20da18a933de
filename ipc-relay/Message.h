#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KSV {
namespace Ipc {

// Every message starts with this 16-byte header; all fields are 32-bit little-endian.
constexpr uint32_t kMagic = 0x4B535649;  // "KSVI", on the wire "IVSK"
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderSize = 16;
// The largest message a peer may send; anything longer ends the connection.
constexpr uint32_t kReceiveBufferSize = 1332;

enum class MessageType : uint32_t {
    InstrumentInformation = 1,
    InstrumentStatus = 2,
    Measurements = 3,
    Start = 100,
    Hello = 200,
    Ping = 201,
};

struct Message {
    uint32_t magic = 0;
    uint32_t version = 0;
    uint32_t type = 0;
    uint32_t length = 0;
    std::vector<uint8_t> payload;
};

// Little-endian field access, independent of the host's byte order.
void PutU32(uint8_t* at, uint32_t value);
void PutI32(uint8_t* at, int32_t value);
void PutU64(uint8_t* at, uint64_t value);
void PutF32(uint8_t* at, float value);
void PutF64(uint8_t* at, double value);
uint32_t GetU32(const uint8_t* at);

// Header and payload in one buffer, as one write sends it. An absent payload
// with a non-zero length is taken as zero bytes.
std::vector<uint8_t> EncodeMessage(uint32_t type, const uint8_t* payload, uint32_t length);

// Checks one received message of `size` bytes: at least a header, the magic,
// and a length field between 16 and `size`. On success fills `message` with
// the header fields and the length - 16 payload bytes.
bool DecodeMessage(const uint8_t* data, size_t size, Message& message);

} // namespace Ipc
} // namespace KSV
