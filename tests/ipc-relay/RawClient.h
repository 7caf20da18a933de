#pragma once

// A relay client built only on the socket calls and the documented byte
// layout: it shares no code with the library, so a framing fault on either
// side cannot cancel itself out.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace RelayTest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTypeInformation = 1;
constexpr uint32_t kTypeStatus = 2;
constexpr uint32_t kTypeMeasurements = 3;
constexpr uint32_t kTypeStart = 100;
constexpr uint32_t kTypeHello = 200;
constexpr uint32_t kTypePing = 201;

inline uint32_t U32(const Bytes& b, size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}
inline uint64_t U64(const Bytes& b, size_t at)
{
    return uint64_t(U32(b, at)) | uint64_t(U32(b, at + 4)) << 32;
}
inline int32_t I32(const Bytes& b, size_t at) { return int32_t(U32(b, at)); }
inline float F32(const Bytes& b, size_t at)
{
    const uint32_t bits = U32(b, at);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
inline double F64(const Bytes& b, size_t at)
{
    const uint64_t bits = U64(b, at);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}
inline void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = uint8_t(v >> (8 * i));
}

// Header ("IVSK" on the wire, version 1, type, length) followed by the payload.
inline Bytes Frame(uint32_t type, const Bytes& payload = {}, uint32_t magic = 0x4B535649)
{
    Bytes b(16 + payload.size());
    Put32(b, 0, magic);
    Put32(b, 4, 1);
    Put32(b, 8, type);
    Put32(b, 12, uint32_t(b.size()));
    std::copy(payload.begin(), payload.end(), b.begin() + 16);
    return b;
}

enum class Got { Message, Eof, Timeout };

class RawClient {
public:
    ~RawClient() { Close(); }

    // One attempt, as a second client would make it.
    bool ConnectOnce(const std::string& path)
    {
        Close();
        fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return true;
        Close();
        return false;
    }

    // Waits for the server to offer its socket.
    bool Connect(const std::string& path, int timeoutMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!ConnectOnce(path)) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    bool Send(const Bytes& bytes) { return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }

    // One whole message (the server never sends more than 1316 bytes).
    Got Read(Bytes& message, int timeoutMs = 10000)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return Got::Timeout;
        message.assign(2048, 0);
        const ssize_t n = recv(fd, message.data(), message.size(), 0);
        if (n <= 0)
            return Got::Eof;
        message.resize(size_t(n));
        return Got::Message;
    }

    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    int fd = -1;
};

} // namespace RelayTest
