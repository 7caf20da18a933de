#include "threaded-mailbox/Timer.h"

#include <algorithm>
#include <chrono>

namespace KSV {
namespace ThreadedMailbox {

namespace {
// Longest single wait: keeps the clock arithmetic far from overflow for any
// period; longer periods are waited out in several such steps.
constexpr std::int64_t kLongestWaitMs = 864000000; // ten days
} // namespace

CTimer::CTimer(std::function<void()> callback) : m_Callback(std::move(callback)) {}

CTimer::~CTimer() { Stop(); }

bool CTimer::Start(std::int64_t periodMs, bool oneShot) {
    std::lock_guard<std::mutex> startStopLock(m_StartStopMutex);
    if (m_Thread.joinable()) {
        return false;
    }
    m_OneShot = oneShot;
    m_PeriodMs = periodMs;
    {
        std::lock_guard<std::mutex> countLock(m_CountMutex);
        m_StopRequests = 0;
    }
    m_Thread = std::thread(&CTimer::Run, this);
    return true;
}

void CTimer::Stop() {
    std::lock_guard<std::mutex> startStopLock(m_StartStopMutex);
    if (!m_Thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> countLock(m_CountMutex);
        ++m_StopRequests;
        m_Condition.notify_all();
    }
    m_Thread.join();
}

bool CTimer::WaitPeriod(std::unique_lock<std::mutex>& countLock, std::int64_t periodMs) {
    using Clock = std::chrono::steady_clock;
    for (std::int64_t remaining = periodMs; remaining > 0;) {
        const std::int64_t step = std::min(remaining, kLongestWaitMs);
        const auto stepEnd = Clock::now() + std::chrono::milliseconds(step);
        // Elapsed wins over a stop request that arrives at the same moment;
        // that request then ends the next cycle.
        while (Clock::now() < stepEnd) {
            if (m_StopRequests > 0) {
                --m_StopRequests;
                return false;
            }
            m_Condition.wait_until(countLock, stepEnd);
        }
        remaining -= step;
    }
    return true;
}

void CTimer::Run() {
    for (;;) {
        const std::int64_t periodMs = m_PeriodMs;
        std::unique_lock<std::mutex> countLock(m_CountMutex);
        if (m_StopRequests > 0) {
            --m_StopRequests;
            return;
        }
        if (!WaitPeriod(countLock, periodMs)) {
            return;
        }
        countLock.unlock();
        m_Callback();
        if (m_OneShot) {
            return;
        }
    }
}

} // namespace ThreadedMailbox
} // namespace KSV
