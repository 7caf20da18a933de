/*
 * Builds the notifications on the writer's thread, inside Set, and passes each to its notifier's
 * callback; only the snapshot kind takes a value with it.
 */
#include "instrument-catalog/InstrumentCatalogInterface.h"

namespace KSV {
namespace InstrumentCatalogInterface {

CAsyncSnapshotNotification::CAsyncSnapshotNotification(CObserverNotifier_untyped* notifier,
                                                       CObserver_untyped* observer)
    : CAsyncNotification(notifier, observer), m_Deleter(observer->ValueCopyDeleter()) {}

CAsyncSnapshotNotification::~CAsyncSnapshotNotification() {
    // Null when CopyValue threw before a copy was stored.
    if (m_ValueCopy != nullptr) {
        m_Deleter(m_ValueCopy);
    }
}

void CAsyncDynamicNotifier::Notify(CObserver_untyped* observer) {
    Deliver(std::make_unique<CAsyncDynamicNotification>(this, observer));
}

void CAsyncSnaphsotNotifier::Notify(CObserver_untyped* observer) {
    auto notification = std::make_unique<CAsyncSnapshotNotification>(this, observer);
    // Copied before Deliver, since the receiver may already have deleted the notification when the
    // callback returns.
    notification->m_ValueCopy = observer->CopyValue();
    Deliver(std::move(notification));
}

} // namespace InstrumentCatalogInterface
} // namespace KSV
