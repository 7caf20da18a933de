/*
 * Exercises the path of a write through the catalog: a control stores a value in its variable, and
 * the variable then calls its subscribed notifiers, whose callbacks receive a heap-allocated
 * notification to own. A dynamic notification carries no value and the receiver reads the current
 * one through the observer, while a snapshot carries its own copy. The value type counts its
 * instances, so the tests can also check who frees what, including when a callback or a copy
 * throws.
 */
#include "instrument-catalog/InstrumentCatalogInterface.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

using namespace KSV::InstrumentCatalogInterface;

namespace {

// A value that counts its live instances, so that a leaked or doubly freed
// value copy shows in every build, not only under AddressSanitizer.
struct sCounted {
    // Raised by constructors that complete and lowered by the destructor; tests compare it with an
    // earlier reading, not with zero.
    static int live;
    static bool failCopy; // makes the copy constructor fail, not the assignment

    sCounted() { ++live; }
    explicit sCounted(int v) : value(v) { ++live; }
    // Throws before counting: an object whose constructor throws gets no destructor call, so
    // counting first would leave live one too high.
    sCounted(const sCounted& other) : value(other.value) {
        if (failCopy) {
            throw std::bad_alloc();
        }
        ++live;
    }
    // Neither counts nor fails, so a write can still store its value while failCopy breaks the
    // copy meant for the snapshot.
    sCounted& operator=(const sCounted&) = default;
    ~sCounted() { --live; }

    int value = 0;
};
int sCounted::live = 0;
bool sCounted::failCopy = false;

using tNotifications = std::vector<std::unique_ptr<CAsyncNotification>>;

// One variable with both kinds of notifier; the callbacks keep what they are
// given, as a receiver's queue would.
struct CatalogVariable : ::testing::Test {
    // SetUp runs after the members are built, so the baseline includes the value held by the
    // variable.
    void SetUp() override { baseline = sCounted::live; }
    // The flag is static and would otherwise carry over into the next test.
    void TearDown() override { sCounted::failCopy = false; }

    // Takes ownership of the notification. The queue is captured by reference and must outlive the
    // notifier that holds the callback.
    tNotificationCallback KeepIn(tNotifications& into) {
        return [&into](CAsyncNotification* n) { into.emplace_back(n); };
    }

    int baseline = 0;
    // Declared before the notifiers, so they are destroyed after them.
    tNotifications dynamicQueue, snapshotQueue;
    CVariable<sCounted> variable{sCounted(0)};
    CControl<sCounted> control{variable};
    CObserver<sCounted> observer{variable};
    CAsyncDynamicNotifier dynamicNotifier{1, KeepIn(dynamicQueue)};
    CAsyncSnaphsotNotifier snapshotNotifier{2, KeepIn(snapshotQueue)};

    // Reads through the observer, as a receiver would. The local value is counted only until the
    // return, so live is unchanged afterwards.
    int Current() const {
        sCounted v;
        observer.Get(v);
        return v.value;
    }
    // For snapshots only: the cast gives null for a dynamic notification.
    static int ValueOf(const std::unique_ptr<CAsyncNotification>& n) {
        auto* snapshot = dynamic_cast<CAsyncSnapshotNotification*>(n.get());
        return snapshot->Value<sCounted>().value;
    }
};

} // namespace

TEST_F(CatalogVariable, EveryWriteNotifiesEverySubscriberEvenWhenTheValueIsEqual) {
    variable.Subscribe(dynamicNotifier, observer);
    variable.Subscribe(snapshotNotifier, observer);
    control.Set(sCounted(7));
    control.Set(sCounted(7));
    ASSERT_EQ(2u, dynamicQueue.size());
    ASSERT_EQ(2u, snapshotQueue.size());
    for (const auto& n : dynamicQueue) {
        EXPECT_EQ(&dynamicNotifier, n->Notifier());
        EXPECT_EQ(&observer, n->Observer());
        EXPECT_NE(nullptr, dynamic_cast<CAsyncDynamicNotification*>(n.get()));
    }
    for (const auto& n : snapshotQueue) {
        EXPECT_EQ(&snapshotNotifier, n->Notifier());
        EXPECT_EQ(7, ValueOf(n));
    }
}

TEST_F(CatalogVariable, WithoutSubscribersAWriteOnlyStores) {
    control.Set(sCounted(3));
    EXPECT_EQ(3, Current());
    EXPECT_TRUE(dynamicQueue.empty());
    EXPECT_TRUE(snapshotQueue.empty());
}

// The notifier is what identifies a subscription, so the third call, with another observer,
// changes nothing.
TEST_F(CatalogVariable, SubscribingANotifierAgainKeepsOneSubscriptionWithTheFirstObserver) {
    CObserver<sCounted> second(variable);
    variable.Subscribe(dynamicNotifier, observer);
    variable.Subscribe(dynamicNotifier, observer);
    variable.Subscribe(dynamicNotifier, second);
    control.Set(sCounted(1));
    ASSERT_EQ(1u, dynamicQueue.size());
    EXPECT_EQ(&observer, dynamicQueue[0]->Observer());
}

TEST_F(CatalogVariable, DynamicNotificationsReadTheLatestValueWhileSnapshotsKeepTheirOwn) {
    variable.Subscribe(dynamicNotifier, observer);
    variable.Subscribe(snapshotNotifier, observer);
    for (int v : {1, 2, 3}) {
        control.Set(sCounted(v));
    }
    // The receiver runs only now, after all three writes.
    ASSERT_EQ(3u, dynamicQueue.size());
    for (const auto& n : dynamicQueue) {
        ASSERT_EQ(&observer, n->Observer());
        // The notification for the first write also leads to 3, because it only points to the
        // observer.
        EXPECT_EQ(3, Current());
    }
    ASSERT_EQ(3u, snapshotQueue.size());
    EXPECT_EQ(1, ValueOf(snapshotQueue[0]));
    EXPECT_EQ(2, ValueOf(snapshotQueue[1]));
    EXPECT_EQ(3, ValueOf(snapshotQueue[2]));
}

TEST_F(CatalogVariable, DeletingASnapshotFreesItsCopyAndADynamicOneFreesNothingElse) {
    variable.Subscribe(dynamicNotifier, observer);
    variable.Subscribe(snapshotNotifier, observer);
    control.Set(sCounted(5));
    // Storing 5 assigns to the value already there, and the dynamic notification holds none, so
    // one write adds one instance.
    EXPECT_EQ(baseline + 1, sCounted::live); // the copy in the snapshot
    dynamicQueue.clear();
    EXPECT_EQ(baseline + 1, sCounted::live);
    snapshotQueue.clear();
    EXPECT_EQ(baseline, sCounted::live);
    EXPECT_EQ(5, Current());
}

TEST_F(CatalogVariable, ASnapshotCanBeDeletedAfterTheObserverItNamesIsGone) {
    {
        CObserver<sCounted> shortLived(variable);
        CAsyncSnaphsotNotifier notifier(2, KeepIn(snapshotQueue));
        // Called directly, without a subscription. Both the notifier and the observer end with
        // this scope, while the queued snapshot still names them.
        notifier.Notify(&shortLived);
    }
    ASSERT_EQ(1u, snapshotQueue.size());
    snapshotQueue.clear();
    EXPECT_EQ(baseline, sCounted::live);
}

TEST_F(CatalogVariable, ACallbackMayReadTheVariableItIsNotifiedFor) {
    int seen = -1;
    // The callback runs inside Set, on the writer's thread; a lock that is not recursive would
    // block here for good.
    CAsyncDynamicNotifier reading(1, [&](CAsyncNotification* n) {
        std::unique_ptr<CAsyncNotification> owned(n);
        seen = Current(); // the writer holds the recursive lock here
    });
    variable.Subscribe(reading, observer);
    control.Set(sCounted(9));
    EXPECT_EQ(9, seen);
}

// Set passes the exception on to its caller. The value is stored before the notifying starts and
// is not rolled back.
TEST_F(CatalogVariable, FailuresWhileNotifyingReachTheWriterAndLeakNothing) {
    struct Case {
        const char* what;
        bool unsetCallback;
        bool failCopy;
    };
    const Case cases[] = {
        {"callback never set", true, false},
        {"value copy fails", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own variable, so a subscription that fails cannot affect the next
        // one.
        CVariable<sCounted> v{sCounted(0)};
        CControl<sCounted> ctl(v);
        CObserver<sCounted> obs(v);
        tNotifications received;
        CAsyncSnaphsotNotifier notifier(2, c.unsetCallback ? tNotificationCallback() : KeepIn(received));
        v.Subscribe(notifier, obs);
        // Read after everything is set up, so a difference can come only from the write.
        const int before = sCounted::live;
        // The argument of Set is built from an int, which the flag does not touch; the failure
        // comes from copying it.
        sCounted::failCopy = c.failCopy;
        if (c.unsetCallback) {
            // Calling an empty std::function throws this; a copy already made for the snapshot
            // must be freed on the way out.
            EXPECT_THROW(ctl.Set(sCounted(4)), std::bad_function_call);
        } else {
            EXPECT_THROW(ctl.Set(sCounted(4)), std::bad_alloc);
        }
        // Cleared before the read-back, which might itself copy a value.
        sCounted::failCopy = false;
        EXPECT_TRUE(received.empty());
        EXPECT_EQ(before, sCounted::live);
        sCounted stored;
        obs.Get(stored);
        EXPECT_EQ(4, stored.value);
    }
}
