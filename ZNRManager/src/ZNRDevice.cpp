#include "ZNRManager/src/ZNRDevice.h"

#include <atomic>
#include <ctime>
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

CZNRDevice::CScopedDebugHook::~CScopedDebugHook() {
    if (!m_Installed)
        return;
    try {
        ExchangeDebugHook(std::move(m_Replaced));
    } catch (...) {
        // A destructor lets nothing out.
    }
}

void CZNRDevice::CScopedDebugHook::Install(tDebugHook hook) noexcept {
    try {
        tDebugHook replaced = ExchangeDebugHook(std::move(hook));
        if (!m_Installed)
            m_Replaced = std::move(replaced);
        m_Installed = true;
    } catch (...) {
        // Works on without a hook.
    }
}

bool CZNRDevice::l_TimeToString(std::int64_t seconds, std::string& text) {
    text.clear();
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    char buffer[64] = {};
    if (gmtime_r(&time, &utc) != nullptr) {
        const std::size_t length = std::strftime(buffer, sizeof buffer, "%FT%TZ", &utc);
        text.assign(buffer, length);
    }
    // Empty: "Failed to format time_t UTC date to string"; the caller reports it.
    return !text.empty();
}

} // namespace KSV
