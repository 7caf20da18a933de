#pragma once

#include "instrument-catalog/InstrumentCatalogInterface.h"
#include "instrument-io/USBRemoteBox.h"
#include "instrument-io/VISAResourceManager.h"
#include "threaded-mailbox/ThreadedMailBox.h"
#include "threaded-mailbox/Timer.h"
#include "ZNRManager/src/ZNRManagerCatalog.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace KSV {

// Type 0: timer tick (no notification); type 1: a catalog notification, which
// the message owns.
struct sUSBRemoteBoxControllerMailBoxMsg {
    std::int32_t type = 0;
    std::unique_ptr<InstrumentCatalogInterface::CAsyncNotification> notification;
};

// Looks after the USB remote box: finds and opens it by itself, polls its
// input word every 100 ms, raises the manager catalog's start flag when the
// button goes down and lights the busy LED while the manager says the
// instrument is busy. A box that is absent, unplugged or failing is no error:
// it is dropped silently and looked for again at the next poll. Every USB
// exchange runs on the mailbox thread.
class CUSBRemoteBoxController
    : public ThreadedMailbox::CThreadedMailBox<sUSBRemoteBoxControllerMailBoxMsg> {
public:
    static constexpr const char* kResourceExpression = "USB[0-9]+::0x2C5E::0x4A37::[0-9]+::RAW";
    static constexpr std::int64_t kPollPeriodMs = 100;

    // Output word: bit 0 while the box is held open, bit 1 the busy LED.
    static constexpr std::uint32_t kHostOpenBit = 0x01;
    static constexpr std::uint32_t kBusyLedBit = 0x02;
    // Input word: bit 1 the start button, bit 3 the second input.
    static constexpr std::uint32_t kStartButtonBit = 0x02;
    static constexpr std::uint32_t kInput3Bit = 0x08;

    // Neither is owned; both outlive the controller. Subscribes to the busy
    // flag; the box is not looked for before Start.
    CUSBRemoteBoxController(Instrument::CVISAResourceManager* resourceManager,
                            CZNRManagerCatalog& catalog);
    // Stops, puts the LED out, clears the open bit and closes the box.
    virtual ~CUSBRemoteBoxController();

    // Starts the mailbox thread and the 100 ms timer unless they run.
    void Start();
    // Ends the timer and the mailbox thread; the box stays open.
    void Stop();

    void OnTimer();
    void PostNotification(InstrumentCatalogInterface::CAsyncNotification* notification);

private:
    void HandleMessage(std::int32_t kind, sUSBRemoteBoxControllerMailBoxMsg* message) override;

    struct sRemoteBoxHandles {
        explicit sRemoteBoxHandles(CZNRManagerCatalog& catalog);

        InstrumentCatalogInterface::CObserver<bool> InstrumentBusy;
        InstrumentCatalogInterface::CControl<bool> RemoteBoxStart;
        InstrumentCatalogInterface::CControl<bool> RemoteBoxInput3;
    };

    void Poll();
    void SetBusyLed(bool busy);
    // Swaps the words; a failure throws the controller's exception.
    void l_Exchange();

    Instrument::CVISAResourceManager* m_ResourceManager;
    sRemoteBoxHandles m_Handles;
    InstrumentCatalogInterface::CAsyncSnaphsotNotifier m_Notifier;
    ThreadedMailbox::CTimer m_Timer;
    std::unique_ptr<Instrument::CUSBRemoteBox> m_Box;
    std::uint32_t m_Output = 0;
    std::uint32_t m_Input = 0;

    // A tick is posted only while none waits in the queue, so a box that
    // takes its 2 s time-outs never piles up polls ahead of LED updates.
    std::atomic<bool> m_PollQueued{false};
    // The start button as the last poll saw it: a start is its press, not
    // its level.
    bool m_StartHeld = false;
    // The last busy flag received; a box opened while busy lights at once.
    bool m_Busy = false;
};

} // namespace KSV
