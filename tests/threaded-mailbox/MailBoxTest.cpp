#include "threaded-mailbox/ThreadedMailBox.h"
#include "threaded-mailbox/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <vector>

using KSV::ThreadedMailbox::CThreadedMailBox;

namespace {

// Counts live payloads: what a message owns must be freed exactly once,
// handled or discarded.
struct sPayload {
    static std::atomic<int> live;
    explicit sPayload(int v) : value(v) { ++live; }
    ~sPayload() { --live; }
    int value;
};
std::atomic<int> sPayload::live{0};

struct sTestMsg {
    int value = 0;
    std::unique_ptr<sPayload> payload; // owned, like a notification
};

// Logs each handled message's value, and -1 for the stop.
class CRecordingMailBox : public CThreadedMailBox<sTestMsg> {
public:
    ~CRecordingMailBox() { Stop(); }

    void HandleMessage(std::int32_t kind, sTestMsg* message) override {
        const int entry = (kind == kStopKind || message == nullptr) ? -1 : message->value;
        if (message != nullptr && message->payload && takePayloads) {
            // The receiver takes the payload and frees it itself.
            std::unique_ptr<sPayload> taken = std::move(message->payload);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            log.push_back(entry);
        }
        if (hook) {
            hook(entry);
        }
    }

    void PostValue(int value, bool withPayload = false) {
        sTestMsg msg;
        msg.value = value;
        if (withPayload) {
            msg.payload = std::make_unique<sPayload>(value);
        }
        Post({kMessageKind, std::move(msg)});
    }

    std::vector<int> Log() {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    bool Ended() {
        const auto l = Log();
        return !l.empty() && l.back() == -1;
    }

    std::function<void(int)> hook; // runs on the worker thread; set before Start
    bool takePayloads = false;

private:
    std::mutex mutex;
    std::vector<int> log;
};

} // namespace

TEST(MailBox, HandlesInPostingOrderThenTheStopThenEnds) {
    CRecordingMailBox box;
    box.Start();
    EXPECT_FALSE(box.IsStopRequested());
    box.PostValue(1);
    box.PostValue(2);
    box.Post({7, sTestMsg{99, nullptr}}); // unknown kinds are skipped
    box.PostValue(3);
    box.Stop(); // joins: everything queued before it has been handled
    EXPECT_TRUE(box.IsStopRequested());
    EXPECT_EQ((std::vector<int>{1, 2, 3, -1}), box.Log());
}

TEST(MailBox, SelfStopThenStartOnlyAfterAJoinFromAnotherThread) {
    CRecordingMailBox box;
    std::promise<void> allPosted;
    std::shared_future<void> gate = allPosted.get_future().share();
    std::atomic<bool> selfStopReturned{false};
    box.hook = [&](int value) {
        if (value == 1) {
            gate.wait();
        }
        if (value == 2) {
            box.Stop(); // must not wait for its own thread
            selfStopReturned = true;
        }
    };
    box.Start();
    box.PostValue(1);
    box.PostValue(2);
    box.PostValue(3); // queued before the self-stop's envelope: still handled
    allPosted.set_value();
    ASSERT_TRUE(WaitUntil([&] { return box.Ended(); }));
    EXPECT_TRUE(selfStopReturned);
    EXPECT_EQ((std::vector<int>{1, 2, 3, -1}), box.Log());

    box.Start(); // the ended worker is not joined yet: starts nothing
    box.PostValue(4);
    box.Stop(); // joins the ended worker; 4 was never handled
    EXPECT_EQ((std::vector<int>{1, 2, 3, -1}), box.Log());

    box.Start(); // discards 4 and the second stop envelope
    EXPECT_FALSE(box.IsStopRequested());
    box.PostValue(5);
    box.Stop();
    EXPECT_EQ((std::vector<int>{1, 2, 3, -1, 5, -1}), box.Log());
}

TEST(MailBox, StartOnARunningMailboxKeepsItsQueue) {
    CRecordingMailBox box;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    box.hook = [&](int value) {
        if (value == 1) {
            gate.wait();
        }
    };
    box.Start();
    box.PostValue(1);
    box.PostValue(2);
    box.PostValue(3);
    box.Start();
    release.set_value();
    box.Stop();
    EXPECT_EQ((std::vector<int>{1, 2, 3, -1}), box.Log());
}

TEST(MailBox, WhatMessagesOwnIsFreedExactlyOnceWhetherHandledOrDiscarded) {
    struct Case {
        const char* what;
        bool takePayloads; // the handler moves the payload out and frees it
        std::function<void(CRecordingMailBox&)> leaveQueued;
    };
    const Case cases[] = {
        {"destroyed with messages queued after its stop", false,
         [](CRecordingMailBox& box) {
             box.Stop();
             box.PostValue(10, true);
             box.PostValue(11, true);
         }},
        {"restarted over stale messages", true,
         [](CRecordingMailBox& box) {
             box.Stop();
             box.PostValue(10, true);
             box.Start();
             box.PostValue(12, true);
             box.Stop();
             box.PostValue(11, true);
         }},
        {"cleared", false,
         [](CRecordingMailBox& box) {
             box.Stop();
             box.PostValue(10, true);
             box.Clear();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = sPayload::live;
        {
            CRecordingMailBox box;
            box.takePayloads = c.takePayloads;
            box.Start();
            box.PostValue(1, true);
            box.PostValue(2, true);
            c.leaveQueued(box);
            for (int v : box.Log()) {
                EXPECT_TRUE(v < 10 || v == 12) << "stale message " << v << " was handled";
            }
        }
        EXPECT_EQ(before, sPayload::live);
    }
}
