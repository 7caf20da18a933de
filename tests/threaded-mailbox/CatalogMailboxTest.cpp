// Catalog notifications travelling through mailboxes, as on the device side:
// the writer's notifier posts, the receiver's thread reads and deletes.
#include "instrument-catalog/InstrumentCatalogInterface.h"
#include "threaded-mailbox/ThreadedMailBox.h"
#include "threaded-mailbox/Timer.h"
#include "threaded-mailbox/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace KSV::InstrumentCatalogInterface;
using KSV::ThreadedMailbox::CThreadedMailBox;
using KSV::ThreadedMailbox::CTimer;

namespace {

// Counts live values so that a notification freed twice or never shows in
// every build.
struct sCounted {
    static std::atomic<int> live;
    sCounted() { ++live; }
    explicit sCounted(int v) : value(v) { ++live; }
    sCounted(const sCounted& other) : value(other.value) { ++live; }
    sCounted& operator=(const sCounted&) = default;
    ~sCounted() { --live; }
    int value = 0;
};
std::atomic<int> sCounted::live{0};

// The message owns its notification; none for a timer tick.
struct sNoteMsg {
    std::unique_ptr<CAsyncNotification> notification;
};

class CNoteBox : public CThreadedMailBox<sNoteMsg> {
public:
    ~CNoteBox() { Stop(); }

    tNotificationCallback Poster() {
        return [this](CAsyncNotification* n) {
            sNoteMsg msg;
            msg.notification.reset(n);
            Post({kMessageKind, std::move(msg)});
        };
    }
    void PostTick() { Post({kMessageKind, sNoteMsg{}}); }

    void HandleMessage(std::int32_t kind, sNoteMsg* message) override {
        if (kind != kMessageKind || message == nullptr) {
            return;
        }
        // The receiver takes the notification and deletes it when done.
        std::unique_ptr<CAsyncNotification> n = std::move(message->notification);
        if (onNote) {
            onNote(n.get());
        }
        ++handled;
    }

    std::function<void(CAsyncNotification*)> onNote; // set before Start
    std::atomic<int> handled{0};
};

// Shaped like the device manager: a catalog of its own and handles on an
// outer one, all members that go before the mailbox base and its queue.
class CManagerLike : public CNoteBox {
public:
    ~CManagerLike() { Stop(); }
    explicit CManagerLike(CVariable<sCounted>& outer) : outerObserver(outer) {
        outer.Subscribe(dynamicNotifier, outerObserver);
        own.Subscribe(snapshotNotifier, ownObserver);
        onNote = [this](CAsyncNotification* n) {
            if (n->Notifier() == &dynamicNotifier && n->Observer() == &outerObserver) {
                sCounted v;
                outerObserver.Get(v);
                dynamicRead.push_back(v.value);
            } else if (n->Notifier() == &snapshotNotifier && n->Observer() == &ownObserver) {
                snapshotCarried.push_back(static_cast<CAsyncSnapshotNotification*>(n)->Value<sCounted>().value);
            }
        };
    }

    CObserver<sCounted> outerObserver;
    CVariable<sCounted> own{sCounted(0)};
    CControl<sCounted> ownControl{own};
    CObserver<sCounted> ownObserver{own};
    CAsyncDynamicNotifier dynamicNotifier{1, Poster()};
    CAsyncSnaphsotNotifier snapshotNotifier{2, Poster()};
    std::vector<int> dynamicRead; // manager thread only
    std::vector<int> snapshotCarried;
};

} // namespace

TEST(CatalogMailbox, EachNotificationIsDeletedByItsReceiverExactlyOnce) {
    const int before = sCounted::live;
    constexpr int kWrites = 200;
    {
        CVariable<sCounted> outer{sCounted(0)};
        CControl<sCounted> outerControl(outer);
        CManagerLike manager(outer);
        manager.Start();
        std::thread gui([&] {
            for (int i = 1; i <= kWrites; ++i) {
                outerControl.Set(sCounted(i));
            }
        });
        std::thread controller([&] {
            for (int i = 1; i <= kWrites; ++i) {
                manager.ownControl.Set(sCounted(i));
            }
        });
        gui.join();
        controller.join();
        manager.Stop();
        EXPECT_EQ(2 * kWrites, manager.handled);
        ASSERT_EQ(static_cast<std::size_t>(kWrites), manager.dynamicRead.size());
        EXPECT_EQ(kWrites, manager.dynamicRead.back());
        ASSERT_EQ(static_cast<std::size_t>(kWrites), manager.snapshotCarried.size());
        for (int i = 0; i < kWrites; ++i) {
            EXPECT_EQ(i + 1, manager.snapshotCarried[i]);
        }
        EXPECT_EQ(before + 2, sCounted::live); // the two variables' own values
    }
    EXPECT_EQ(before, sCounted::live);
}

TEST(CatalogMailbox, ShutdownWithNotificationsQueuedFreesThemWithoutReadingThem) {
    const int before = sCounted::live;
    {
        // The outer catalog outlives the receiver, as the shared catalog
        // outlives the device manager.
        CVariable<sCounted> outer{sCounted(0)};
        CControl<sCounted> outerControl(outer);
        {
            CManagerLike manager(outer);
            manager.Start();
            manager.Stop();
            // Late writes after the stop: queued, never handled.
            for (int i = 1; i <= 3; ++i) {
                outerControl.Set(sCounted(i));
                manager.ownControl.Set(sCounted(i));
            }
            EXPECT_EQ(0, manager.handled);
        } // its catalog and handles go first, then the queue with the notifications
        EXPECT_EQ(before + 1, sCounted::live);
    }
    EXPECT_EQ(before, sCounted::live);
}

TEST(CatalogMailbox, ARestartDiscardsNotificationsQueuedWhileStopped) {
    CVariable<sCounted> outer{sCounted(0)};
    CControl<sCounted> outerControl(outer);
    CManagerLike manager(outer);
    const int before = sCounted::live;
    manager.Stop();
    manager.ownControl.Set(sCounted(1));
    outerControl.Set(sCounted(1));
    manager.Start();
    manager.ownControl.Set(sCounted(2));
    manager.Stop();
    EXPECT_EQ(1, manager.handled);
    EXPECT_EQ(std::vector<int>{2}, manager.snapshotCarried);
    EXPECT_TRUE(manager.dynamicRead.empty());
    EXPECT_EQ(before, sCounted::live);
}

// Writers on several threads, two receivers that read and write entries from
// their handlers and post to each other and to themselves, and a timer posting
// ticks: the lock order (variable, then queue, then count; none held by a
// handler) leaves nothing for the thread sanitizer to report.
TEST(CatalogMailbox, LockOrderHoldsWithWritersOnSeveralThreads) {
    constexpr int kWriters = 4;
    constexpr int kWrites = 300;
    CVariable<int> inputs[kWriters];
    CVariable<int> relay{0};
    CVariable<int> echo{0};
    CControl<int> relayControl(relay);
    CControl<int> echoControl(echo);

    CNoteBox a, b;
    CAsyncDynamicNotifier aDynamic(1, a.Poster());
    CAsyncSnaphsotNotifier aSnapshot(2, a.Poster());
    CAsyncSnaphsotNotifier bSnapshot(2, b.Poster());
    std::vector<std::unique_ptr<CObserver<int>>> inputObservers;
    for (auto& input : inputs) {
        inputObservers.push_back(std::make_unique<CObserver<int>>(input));
        input.Subscribe(aDynamic, *inputObservers.back());
    }
    CObserver<int> relayObserver(relay);
    CObserver<int> echoObserver(echo);
    relay.Subscribe(aDynamic, relayObserver);
    relay.Subscribe(bSnapshot, relayObserver);
    echo.Subscribe(aSnapshot, echoObserver);

    std::atomic<int> ticks{0};
    a.onNote = [&](CAsyncNotification* n) {
        if (n == nullptr) {
            ++ticks;
            return;
        }
        int value = 0;
        if (n->Observer() == &relayObserver || n->Observer() == &echoObserver) {
            if (n->Notifier() == &aDynamic) {
                relayObserver.Get(value);
            }
            return;
        }
        static_cast<CObserver<int>*>(n->Observer())->Get(value);
        relayControl.Set(value); // posts to b and back to a itself
    };
    b.onNote = [&](CAsyncNotification*) { echoControl.Set(1); }; // posts to a
    a.Start();
    b.Start();
    CTimer timer([&] { a.PostTick(); });
    ASSERT_TRUE(timer.Start(1, false));

    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            CControl<int> control(inputs[w]);
            for (int i = 0; i < kWrites; ++i) {
                control.Set(i);
                if (i % 10 == 0) {
                    CControl<int> second(relay); // a second writer of one entry
                    second.Set(-i);
                }
            }
        });
    }
    for (auto& t : writers) {
        t.join();
    }
    timer.Stop();

    const int relayWrites = kWriters * kWrites + kWriters * (kWrites / 10);
    // a: every input, every relay write, every echo; b: every relay write.
    const int expectedA = kWriters * kWrites + 2 * relayWrites;
    EXPECT_TRUE(WaitUntil([&] { return a.handled - ticks == expectedA && b.handled == relayWrites; }))
        << a.handled << " " << ticks << " " << b.handled;
    b.Stop();
    a.Stop();
}
