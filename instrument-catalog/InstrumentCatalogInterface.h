#pragma once

// Typed publish/subscribe cells shared between the threads of the program.
//
// A catalog is a structure of CVariable<T> entries. Writers hold a CControl<T>,
// readers a CObserver<T>; a reader that wants to hear of writes subscribes a
// notifier together with its observer. A notifier only builds a notification
// and hands it to a callback, which posts it to the reader's own thread.
//
// Lock order: a variable's recursive mutex, then, inside a callback, the
// receiver's queue lock. A callback may read the variable it is called for
// but must not wait for another thread; no code takes a variable's mutex
// while it holds a queue lock.
//
// Lifetimes (destroy in this order; nothing here checks it):
//  1. Stop every thread that writes the variables or handles their
//     notifications. A stopped receiver no longer reads any notification;
//     notifications still queued with it are only deleted.
//  2. Delete the notifications still held (a mailbox deletes its queued ones
//     when it is cleared or destroyed). Deleting a notification touches neither
//     its notifier, nor its observer, nor the variable, so it is safe at any
//     point of this sequence.
//  3. Destroy the notifiers and the handles. From then on the variables they
//     were subscribed to must not be written again: a variable keeps plain
//     pointers to its subscribers and there is no unsubscription.
//  4. Destroy the catalog.
// Only the receiver's running thread reads a notification (a dynamic one
// through CObserver<T>::Get on the observer it names). Once the receiver has
// stopped, its queued notifications are only deleted, by destruction or by
// the next start, so with this order a dynamic notification is never read
// after its observer or its variable is gone.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace KSV {
namespace InstrumentCatalogInterface {

class CAsyncNotification;
class CAsyncSnapshotNotification;

// Frees a value copy made by one observer type's CopyValue.
using tValueCopyDeleter = void (*)(void*);

class CObserver_untyped {
public:
    CObserver_untyped(const CObserver_untyped&) = delete;
    CObserver_untyped& operator=(const CObserver_untyped&) = delete;
    virtual ~CObserver_untyped() = default;

    // A heap copy of the current value, taken under the variable's lock.
    virtual void* CopyValue() = 0;
    // Frees a copy made by CopyValue of the same observer type; null is ignored.
    virtual void DeleteValueCopy(void* copy) = 0;

    // The same freeing as DeleteValueCopy, as a plain function: a snapshot
    // keeps it so that it can free its copy after this observer is gone.
    tValueCopyDeleter ValueCopyDeleter() const { return m_Deleter; }

protected:
    explicit CObserver_untyped(tValueCopyDeleter deleter) : m_Deleter(deleter) {}

private:
    tValueCopyDeleter m_Deleter;
};

class CObserverNotifier_untyped {
public:
    CObserverNotifier_untyped() = default;
    CObserverNotifier_untyped(const CObserverNotifier_untyped&) = delete;
    CObserverNotifier_untyped& operator=(const CObserverNotifier_untyped&) = delete;
    virtual ~CObserverNotifier_untyped() = default;

    // Called by CControl<T>::Set on the writer's thread, under the variable's lock.
    virtual void Notify(CObserver_untyped* observer) = 0;
};

template <typename T>
class CControl;
template <typename T>
class CObserver;

template <typename T>
class CVariable {
public:
    explicit CVariable(const T& initial = T()) : m_Value(initial) {}
    CVariable(const CVariable&) = delete;
    CVariable& operator=(const CVariable&) = delete;
    // Releases the subscriber table only; notifiers and observers belong to
    // their owners.
    virtual ~CVariable() = default;

    // Adds the pair unless the notifier is already subscribed, in which case
    // its first observer stays. A subscription lasts as long as the variable.
    void Subscribe(CObserverNotifier_untyped& notifier, CObserver<T>& observer) {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        m_Subscribers.emplace(&notifier, &observer);
    }

private:
    friend class CControl<T>;
    friend class CObserver<T>;

    std::map<CObserverNotifier_untyped*, CObserver_untyped*> m_Subscribers;
    T m_Value;
    std::recursive_mutex m_Mutex;
};

template <typename T>
class CControl {
public:
    explicit CControl(CVariable<T>& variable) : m_Variable(variable) {}
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;
    virtual ~CControl() = default;

    // Stores the value, then notifies every subscriber on this thread, also
    // when the value did not change. The lock is let go between the two steps,
    // so with two writers at once a snapshot may carry the other's value.
    void Set(const T& value) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_Variable.m_Mutex);
            m_Variable.m_Value = value;
        }
        std::lock_guard<std::recursive_mutex> lock(m_Variable.m_Mutex);
        for (const auto& subscriber : m_Variable.m_Subscribers) {
            subscriber.first->Notify(subscriber.second);
        }
    }

private:
    CVariable<T>& m_Variable;
};

template <typename T>
class CObserver : public CObserver_untyped {
public:
    explicit CObserver(CVariable<T>& variable)
        : CObserver_untyped(&CObserver::FreeCopy), m_Variable(variable) {}

    void Get(T& value) const {
        std::lock_guard<std::recursive_mutex> lock(m_Variable.m_Mutex);
        value = m_Variable.m_Value;
    }

    void* CopyValue() override {
        std::lock_guard<std::recursive_mutex> lock(m_Variable.m_Mutex);
        return new T(m_Variable.m_Value);
    }

    void DeleteValueCopy(void* copy) override { FreeCopy(copy); }

private:
    static void FreeCopy(void* copy) { delete static_cast<T*>(copy); }

    CVariable<T>& m_Variable;
};

// Belongs to the callback's receiver from the moment the callback is called;
// the receiver deletes it once handled or ignored.
class CAsyncNotification {
public:
    CAsyncNotification(CObserverNotifier_untyped* notifier, CObserver_untyped* observer)
        : m_Notifier(notifier), m_Observer(observer) {}
    CAsyncNotification(const CAsyncNotification&) = delete;
    CAsyncNotification& operator=(const CAsyncNotification&) = delete;
    virtual ~CAsyncNotification() = default;

    // Receivers tell entries and notifiers apart by comparing these addresses
    // with their own handles.
    CObserverNotifier_untyped* Notifier() const { return m_Notifier; }
    CObserver_untyped* Observer() const { return m_Observer; }

private:
    CObserverNotifier_untyped* m_Notifier;
    CObserver_untyped* m_Observer;
};

// Names the variable only: the receiver reads the value current when it
// handles the notification, through Observer().
class CAsyncDynamicNotification : public CAsyncNotification {
public:
    using CAsyncNotification::CAsyncNotification;
};

// Carries the value present when its notifier ran, on the writer's thread.
class CAsyncSnapshotNotification : public CAsyncNotification {
public:
    CAsyncSnapshotNotification(CObserverNotifier_untyped* notifier, CObserver_untyped* observer);
    ~CAsyncSnapshotNotification() override;

    const void* ValueCopy() const { return m_ValueCopy; }
    // T must be the value type of the observer the notification names.
    template <typename T>
    const T& Value() const {
        return *static_cast<const T*>(m_ValueCopy);
    }

private:
    friend class CAsyncSnaphsotNotifier;

    void* m_ValueCopy = nullptr;
    tValueCopyDeleter m_Deleter;
};

using tNotificationCallback = std::function<void(CAsyncNotification*)>;

template <typename N>
class CAsyncNotifier : public CObserverNotifier_untyped {
public:
    // Kind: 1 for a dynamic notifier, 2 for a snapshot notifier.
    CAsyncNotifier(std::int32_t kind, tNotificationCallback callback)
        : m_Kind(kind), m_Callback(std::move(callback)) {}

    std::int32_t Kind() const { return m_Kind; }

protected:
    // Hands a finished notification over to the receiver. A callback that was
    // never set raises std::bad_function_call here and the notification is
    // freed: it only belongs to the receiver once the callback is called.
    void Deliver(std::unique_ptr<N> notification) {
        if (!m_Callback) {
            throw std::bad_function_call();
        }
        m_Callback(notification.release());
    }

private:
    std::int32_t m_Kind;
    tNotificationCallback m_Callback;
};

class CAsyncDynamicNotifier : public CAsyncNotifier<CAsyncDynamicNotification> {
public:
    using CAsyncNotifier::CAsyncNotifier;
    void Notify(CObserver_untyped* observer) override;
};

class CAsyncSnaphsotNotifier : public CAsyncNotifier<CAsyncSnapshotNotification> {
public:
    using CAsyncNotifier::CAsyncNotifier;
    // A failure while taking the copy passes on to the writer; the half-built
    // notification is freed.
    void Notify(CObserver_untyped* observer) override;
};

} // namespace InstrumentCatalogInterface
} // namespace KSV
