// Feeds arbitrary received messages to the relay's message check: it must
// never read past what arrived, and what it accepts must be self-consistent.
#include "ipc-relay/Message.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // A copy of exactly `size` bytes, so any over-read hits the sanitizer.
    std::vector<uint8_t> received(data, data + size);
    KSV::Ipc::Message message;
    if (KSV::Ipc::DecodeMessage(received.data(), received.size(), message)) {
        if (message.magic != KSV::Ipc::kMagic || message.length < KSV::Ipc::kHeaderSize ||
            message.length > size || message.payload.size() != message.length - KSV::Ipc::kHeaderSize)
            std::abort();
        // What was accepted encodes back to the same bytes up to its length.
        const std::vector<uint8_t> again =
            KSV::Ipc::EncodeMessage(message.type, message.payload.data(), uint32_t(message.payload.size()));
        for (std::size_t i = 8; i < again.size(); ++i)
            if (again[i] != received[i])
                std::abort();
    }
    return 0;
}
