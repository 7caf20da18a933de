/*
 * Turns messages into the bytes sent on the wire and back. Numbers are built from shifts and
 * single bytes, with signed and floating-point values passing through the unsigned writers.
 * EncodeMessage puts a header before the payload, and DecodeMessage checks such a header before it
 * copies the payload out.
 */
#include "ipc-relay/Message.h"

#include <cstring>

namespace KSV {
namespace Ipc {

void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutI32(uint8_t* at, int32_t value)
{
    PutU32(at, static_cast<uint32_t>(value));
}

void PutU64(uint8_t* at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutF32(uint8_t* at, float value)
{
    uint32_t bits;
    // Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000, sent as 00
    // 00 80 3F.
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(at, bits);
}

void PutF64(uint8_t* at, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutU64(at, bits);
}

uint32_t GetU32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

std::vector<uint8_t> EncodeMessage(uint32_t type, const uint8_t* payload, uint32_t length)
{
    if (!payload)
        length = 0;
    std::vector<uint8_t> buffer(kHeaderSize + static_cast<size_t>(length));
    PutU32(&buffer[0], kMagic);
    PutU32(&buffer[4], kVersion);
    PutU32(&buffer[8], type);
    // The length field counts the header too, so a 4-byte payload gives 20.
    PutU32(&buffer[12], static_cast<uint32_t>(buffer.size()));
    if (length != 0)
        std::memcpy(&buffer[kHeaderSize], payload, length);
    return buffer;
}

bool DecodeMessage(const uint8_t* data, size_t size, Message& message)
{
    if (size < kHeaderSize)
        return false;
    message.magic = GetU32(data);
    message.version = GetU32(data + 4);
    message.type = GetU32(data + 8);
    message.length = GetU32(data + 12);
    if (message.magic != kMagic)
        return false;
    // The lower bound keeps the payload range below from running backwards; the upper one keeps it
    // inside the received bytes.
    if (message.length < kHeaderSize || message.length > size)
        return false;
    message.payload.assign(data + kHeaderSize, data + message.length);
    return true;
}

} // namespace Ipc
} // namespace KSV
