/*
 * Runs CTimer on real threads and the real clock, covering one-shot and periodic firing, refused
 * starts, and Stop on an armed, fired or idle timer. Callbacks count firings or record their start
 * times, and the tests poll that evidence through WaitUntil rather than sleep for a guessed time.
 * State used by a callback is declared before its timer, so it outlives the callback thread. Final
 * counts are read after Stop, when no further firing is expected.
 */
#include "threaded-mailbox/Timer.h"
#include "threaded-mailbox/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <vector>

using KSV::ThreadedMailbox::CTimer;
using Clock = std::chrono::steady_clock;

TEST(Timer, APeriodOfZeroOrLessFiresOnceAtOnceAndASecondStartIsRefused) {
    for (std::int64_t period : {std::int64_t{0}, std::int64_t{-5}}) {
        SCOPED_TRACE(period);
        std::atomic<int> fired{0};
        CTimer timer([&] { ++fired; });
        ASSERT_TRUE(timer.Start(period, true));
        ASSERT_TRUE(WaitUntil([&] { return fired == 1; }));
        // The fired one-shot keeps its thread until Stop.
        EXPECT_FALSE(timer.Start(0, true));
        timer.Stop();
        // Checked after Stop, so an extra firing that came after the wait above would show.
        EXPECT_EQ(1, fired);
        ASSERT_TRUE(timer.Start(0, true));
        ASSERT_TRUE(WaitUntil([&] { return fired == 2; }));
        timer.Stop();
        EXPECT_EQ(2, fired);
    }
}

TEST(Timer, StopDuringTheWaitEndsWithoutFiring) {
    // The largest value cannot be added to a current time without overflow, so the wait must cope
    // with that.
    const std::int64_t periods[] = {60000, 864000000 + 1, std::numeric_limits<std::int64_t>::max()};
    for (std::int64_t period : periods) {
        SCOPED_TRACE(period);
        for (bool oneShot : {true, false}) {
            std::atomic<int> fired{0};
            CTimer timer([&] { ++fired; });
            ASSERT_TRUE(timer.Start(period, oneShot));
            timer.Stop();
            EXPECT_EQ(0, fired);
            EXPECT_TRUE(timer.Start(period, oneShot)); // idle again after Stop
        } // the destructor stops the armed timer
    }
}

TEST(Timer, StopOnAnIdleTimerReturns) {
    CTimer timer([] {});
    timer.Stop();
    timer.Stop();
}

TEST(Timer, PeriodicFiresEachPeriodCountedFromTheEndOfTheLastCallback) {
    constexpr auto kBusy = std::chrono::milliseconds(15);
    constexpr std::int64_t kPeriodMs = 10;
    std::mutex mutex;
    std::vector<Clock::time_point> starts;
    CTimer timer([&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            starts.push_back(Clock::now());
        }
        // Sleeps outside the lock, so the polling test thread is not held up.
        std::this_thread::sleep_for(kBusy);
    });
    ASSERT_TRUE(timer.Start(kPeriodMs, false));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return starts.size() >= 4;
    }));
    EXPECT_FALSE(timer.Start(kPeriodMs, false));
    timer.Stop();
    std::lock_guard<std::mutex> lock(mutex);
    const std::size_t count = starts.size();
    // Each gap must reach 25 ms, 15 busy plus 10 waiting; counting from callback starts would give
    // less.
    for (std::size_t i = 1; i < count; ++i) {
        // Only a lower bound: the callback's own time plus the full period.
        EXPECT_GE(starts[i] - starts[i - 1], kBusy + std::chrono::milliseconds(kPeriodMs)) << i;
    }
}
