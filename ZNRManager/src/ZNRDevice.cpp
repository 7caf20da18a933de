#include "ZNRManager/src/ZNRDevice.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace KSV {

namespace {

std::uint64_t NextDeviceIdentity() {
    // Starts at 1 so that 0 can stand for "no device".
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

struct sDebugHook {
    std::mutex mutex;
    CZNRDevice::tDebugHook hook;
};

// Built on first use, shared by every device, kept until exit.
sDebugHook& DebugHook() {
    static sDebugHook hook;
    return hook;
}

} // namespace

CZNRDevice::CZNRDevice() : m_Identity(NextDeviceIdentity()) {}

CZNRDevice::tDebugHook CZNRDevice::ExchangeDebugHook(tDebugHook hook) {
    sDebugHook& shared = DebugHook();
    std::lock_guard<std::mutex> lock(shared.mutex);
    std::swap(shared.hook, hook);
    return hook;
}

} // namespace KSV
