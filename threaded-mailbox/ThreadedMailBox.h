#pragma once

// A worker thread with a message queue. A class derived from
// CThreadedMailBox<Msg> gets one thread that takes envelopes off the queue in
// posting order, one at a time, and hands each to its HandleMessage. Any
// thread may post.
//
// Msg must be default-constructible (the stop envelope carries an empty one)
// and movable. Messages own what they point to. A message type that carries something on
// the heap (a catalog notification, say) frees it in its own destructor, e.g.
// by holding it in a std::unique_ptr. The mailbox destroys each envelope once
// HandleMessage has returned, and destroys the envelopes it discards (Clear,
// Start, destruction) without handling them, so nothing queued leaks when a
// mailbox stops with messages left. A handler that wants to keep what a
// message owns moves it out. The queue is destroyed after the derived class's
// members, so a message's destructor must not reach into its receiver.
//
// Lock order: queue mutex, then count mutex (only in Post and Clear). The
// worker never holds both, and HandleMessage runs with no mailbox lock held,
// so it may write catalog entries and post to any mailbox, its own included.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace KSV {
namespace ThreadedMailbox {

template <typename Msg>
class CThreadedMailBox {
public:
    static constexpr std::int32_t kStopKind = 0;
    static constexpr std::int32_t kMessageKind = 1;

    struct sEnvelope {
        std::int32_t kind = kStopKind; // 0 stop, 1 message; others are ignored
        Msg message{};
    };

    CThreadedMailBox(const CThreadedMailBox&) = delete;
    CThreadedMailBox& operator=(const CThreadedMailBox&) = delete;

    // Worker thread: kind 1 with the message, then once kind 0 with none just
    // before the thread ends. An exception let out of it ends the program.
    virtual void HandleMessage(std::int32_t kind, Msg* message) = 0;

    // Any thread; blocks no longer than the two locks.
    void Post(sEnvelope envelope) {
        std::lock_guard<std::mutex> queueLock(m_QueueMutex);
        m_Queue.push_back(std::move(envelope));
        std::lock_guard<std::mutex> countLock(m_CountMutex);
        ++m_Pending;
        m_Condition.notify_one();
    }

    // Starts the worker unless one is running (not yet joined). A mailbox that
    // stopped itself stays running in that sense until a stop from another
    // thread has joined it. Envelopes left from before are discarded.
    void Start() {
        if (m_Worker.joinable()) {
            return;
        }
        Clear();
        m_StopRequested.exchange(false);
        m_Worker = std::thread(&CThreadedMailBox::Run, this);
    }

    // Envelopes queued before the stop are still handled; the ones posted
    // after it stay queued until Start or destruction discards them. Joins the
    // worker unless called on it: a worker stopping itself returns at once.
    void Stop() {
        m_StopRequested.exchange(true);
        Post(sEnvelope{kStopKind, Msg{}});
        if (m_Worker.joinable() && m_Worker.get_id() != std::this_thread::get_id()) {
            m_Worker.join();
        }
    }

    void Clear() {
        std::deque<sEnvelope> discarded;
        {
            std::lock_guard<std::mutex> queueLock(m_QueueMutex);
            discarded.swap(m_Queue);
            std::lock_guard<std::mutex> countLock(m_CountMutex);
            m_Pending = 0;
        }
        // Freed here, with no lock held: a message's destructor may take others.
    }

    // True from a stop request until the next Start; the owner's long work
    // polls it.
    bool IsStopRequested() const { return m_StopRequested.load(); }

protected:
    CThreadedMailBox() = default;
    // The owner stops the mailbox first: a worker not yet joined here ends the
    // program (std::thread's own rule). Queued envelopes are destroyed.
    ~CThreadedMailBox() = default;

private:
    void Run() {
        for (;;) {
            {
                std::unique_lock<std::mutex> countLock(m_CountMutex);
                m_Condition.wait(countLock, [this] { return m_Pending > 0; });
                --m_Pending;
            }
            std::optional<sEnvelope> envelope;
            {
                std::lock_guard<std::mutex> queueLock(m_QueueMutex);
                if (!m_Queue.empty()) {
                    envelope.emplace(std::move(m_Queue.front()));
                    m_Queue.pop_front();
                }
            }
            if (!envelope) {
                continue;
            }
            if (envelope->kind == kStopKind) {
                HandleMessage(kStopKind, nullptr);
                return;
            }
            if (envelope->kind == kMessageKind) {
                HandleMessage(kMessageKind, &envelope->message);
            }
        }
    }

    std::deque<sEnvelope> m_Queue;
    std::mutex m_QueueMutex;
    std::mutex m_CountMutex;
    std::condition_variable m_Condition;
    std::int32_t m_Pending = 0;
    std::thread m_Worker;
    std::atomic<bool> m_StopRequested{false};
};

} // namespace ThreadedMailbox
} // namespace KSV
