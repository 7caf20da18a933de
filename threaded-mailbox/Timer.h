#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace KSV {
namespace ThreadedMailbox {

// A thread that calls a callback once after a period, or after every period,
// each counted from the end of the previous callback. The callback runs on the
// timer thread with no timer lock held; it must not call Stop (Stop waits for
// that very thread). In this program callbacks only post to a mailbox.
class CTimer {
public:
    explicit CTimer(std::function<void()> callback);
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;
    // Stops the timer first.
    virtual ~CTimer();

    // Arms the timer; false, changing nothing, while a timer thread is not
    // yet joined. A one-shot timer that has fired keeps its thread until Stop,
    // so re-arming is Stop then Start. A period of 0 or less fires at once.
    bool Start(std::int64_t periodMs, bool oneShot);
    // Ends the timer thread without firing (unless the period has just
    // elapsed) and waits for it; returns at once when there is none.
    void Stop();

private:
    void Run();
    // Waits out the period; false when a stop request ended the wait first.
    bool WaitPeriod(std::unique_lock<std::mutex>& countLock, std::int64_t periodMs);

    std::thread m_Thread;
    std::mutex m_StartStopMutex;
    std::int64_t m_PeriodMs = 0;
    bool m_OneShot = true;
    std::mutex m_CountMutex;
    std::condition_variable m_Condition;
    std::int32_t m_StopRequests = 0;
    std::function<void()> m_Callback;
};

} // namespace ThreadedMailbox
} // namespace KSV
