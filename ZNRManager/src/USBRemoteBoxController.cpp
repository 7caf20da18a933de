/*
 * Turns timer ticks and busy-flag notifications into mailbox messages, so that one thread handles
 * both in turn. A tick leads to a poll, which opens the box if needed, swaps the output and input
 * words and raises the start or input-3 flag; a notification changes the LED bit and swaps the
 * words at once. The box and both words need no lock, because they are touched from message
 * handling and, once the thread has stopped, by the destructor. Only the queued-tick flag is
 * shared with the timer.
 */
#include "ZNRManager/src/USBRemoteBoxController.h"

#include "instrument-io/Exception.h"
#include "ZNRManager/src/SourceLocation.h"

#include <string>
#include <vector>

namespace KSV {

using InstrumentCatalogInterface::CAsyncNotification;
using InstrumentCatalogInterface::CAsyncSnapshotNotification;
using tBoxException = CException<CUSBRemoteBoxController>;

namespace {
constexpr std::int32_t kTickType = 0;
constexpr std::int32_t kNotificationType = 1;
constexpr std::int32_t kSnapshotKind = 2;
} // namespace

CUSBRemoteBoxController::sRemoteBoxHandles::sRemoteBoxHandles(CZNRManagerCatalog& catalog)
    : InstrumentBusy(catalog.InstrumentBusy),
      RemoteBoxStart(catalog.RemoteBoxStart),
      RemoteBoxInput3(catalog.RemoteBoxInput3) {}

CUSBRemoteBoxController::CUSBRemoteBoxController(
    Instrument::CVISAResourceManager* resourceManager, CZNRManagerCatalog& catalog)
    : m_ResourceManager(resourceManager),
      m_Handles(catalog),
      m_Notifier(kSnapshotKind, [this](CAsyncNotification* n) { PostNotification(n); }),
      m_Timer([this] { OnTimer(); }) {
    // Read once here, so a box opened before the first notification already gets the right LED.
    m_Handles.InstrumentBusy.Get(m_Busy);
    catalog.InstrumentBusy.Subscribe(m_Notifier, m_Handles.InstrumentBusy);
}

CUSBRemoteBoxController::~CUSBRemoteBoxController() {
    // Must come first: the exchange below runs on the destroying thread and must not overlap a
    // poll.
    Stop();
    if (m_Box) {
        // The LED goes out and the box sees the host let go; the result does
        // not matter any more.
        m_Output &= ~(kHostOpenBit | kBusyLedBit);
        std::uint32_t ignored = 0;
        m_Box->Exchange(m_Output, ignored);
        m_Box.reset();
    }
}

// The flag is cleared before the timer runs; left true by a discarded tick, it would make OnTimer
// drop each later one and polling would not resume.
void CUSBRemoteBoxController::Start() {
    CThreadedMailBox::Start();
    // A restarted mailbox has discarded any tick left queued.
    m_PollQueued.store(false);
    m_Timer.Start(kPollPeriodMs, false);
}

void CUSBRemoteBoxController::Stop() {
    m_Timer.Stop();
    CThreadedMailBox::Stop();
}

// The atomic exchange sets the flag and tells whether it was set. During a 2 s poll about 20 ticks
// arrive: the first is queued, the others are dropped.
void CUSBRemoteBoxController::OnTimer() {
    if (m_PollQueued.exchange(true)) {
        return;
    }
    Post(sEnvelope{kMessageKind, sUSBRemoteBoxControllerMailBoxMsg{kTickType, nullptr}});
}

// Takes ownership of the raw pointer, which then travels inside the message.
void CUSBRemoteBoxController::PostNotification(CAsyncNotification* notification) {
    sUSBRemoteBoxControllerMailBoxMsg message;
    message.type = kNotificationType;
    message.notification.reset(notification);
    Post(sEnvelope{kMessageKind, std::move(message)});
}

void CUSBRemoteBoxController::HandleMessage(std::int32_t kind,
                                            sUSBRemoteBoxControllerMailBoxMsg* message) {
    if (kind != kMessageKind || message == nullptr) {
        return;
    }
    if (message->type == kTickType) {
        // Cleared before the poll runs: a tick during it queues the next one.
        m_PollQueued.store(false);
        Poll();
    } else if (message->type == kNotificationType) {
        // Deleted when it goes out of scope, whether handled or not.
        std::unique_ptr<CAsyncNotification> notification = std::move(message->notification);
        // Both identity checks compare addresses, so the observer must be the very object
        // subscribed in the constructor. The value is tested for null before it is read as bool.
        const auto* snapshot = dynamic_cast<const CAsyncSnapshotNotification*>(notification.get());
        if (snapshot != nullptr && snapshot->Notifier() == &m_Notifier &&
            snapshot->Observer() == &m_Handles.InstrumentBusy && snapshot->ValueCopy() != nullptr) {
            SetBusyLed(snapshot->Value<bool>());
        }
    }
}

void CUSBRemoteBoxController::Poll() {
    try {
        if (!m_Box) {
            std::vector<std::string> names;
            m_ResourceManager->FindResourceNames(kResourceExpression, names);
            if (names.empty()) {
                return;
            }
            m_Box = std::make_unique<Instrument::CUSBRemoteBox>(m_ResourceManager, names.front());
            if (!m_Box->Connect()) {
                throw tBoxException("Could not connect to the usb remote box", ZNR_MANAGER_LOCATION);
            }
            // Gives 0x01 when idle and 0x03 when busy.
            m_Output = kHostOpenBit | (m_Busy ? kBusyLedBit : 0u);
            l_Exchange();
            // A button already down when the box comes (back) is no press.
            m_StartHeld = (m_Input & kStartButtonBit) != 0;
        }
        // On the poll that opens the box this is a second exchange, so a press made since the
        // first one counts as a start.
        l_Exchange();
        // Input 3 goes by level: the flag is set again at each poll while the bit is up, and
        // nothing here clears it.
        if ((m_Input & kInput3Bit) != 0) {
            m_Handles.RemoteBoxInput3.Set(true);
        }
        const bool pressed = (m_Input & kStartButtonBit) != 0;
        if (pressed && !m_StartHeld) {
            m_Handles.RemoteBoxStart.Set(true);
        }
        m_StartHeld = pressed;
    } catch (const std::exception&) {
        // Absent, unplugged or failing: dropped silently, looked for again.
        m_Box.reset();
    }
}

// The flag is kept even without a box, since Poll builds the first output word from it.
void CUSBRemoteBoxController::SetBusyLed(bool busy) {
    m_Busy = busy;
    if (!m_Box) {
        return;
    }
    m_Output = busy ? (m_Output | kBusyLedBit) : (m_Output & ~kBusyLedBit);
    try {
        // The buttons read here wait for the next poll.
        l_Exchange();
    } catch (const std::exception&) {
        m_Box.reset();
    }
}

// Needs an open box; both callers answer the exception by dropping it.
void CUSBRemoteBoxController::l_Exchange() {
    if (!m_Box->Exchange(m_Output, m_Input)) {
        throw tBoxException("Could not update remote box state", ZNR_MANAGER_LOCATION);
    }
}

} // namespace KSV
