// The remote-box controller polling the simulated box over our VISA library,
// with the manager catalog in the manager's place.
#include "ZNRManager/src/USBRemoteBoxController.h"
#include "simulator/remotebox/PluggedRemoteBox.h"
#include "threaded-mailbox/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

using namespace KSV;
using InstrumentCatalogInterface::CAsyncNotification;
using InstrumentCatalogInterface::CAsyncSnapshotNotification;
using Simulator::CSimulatedRemoteBox;
using Simulator::eRemoteBoxFault;

namespace {

// Counts the writes of true into the two entries the controller feeds.
class CButtonRecorder {
public:
    explicit CButtonRecorder(CZNRManagerCatalog& catalog)
        : m_Start(catalog.RemoteBoxStart),
          m_Input3(catalog.RemoteBoxInput3),
          m_Notifier(2, [this](CAsyncNotification* n) { OnNotification(n); }) {
        catalog.RemoteBoxStart.Subscribe(m_Notifier, m_Start);
        catalog.RemoteBoxInput3.Subscribe(m_Notifier, m_Input3);
    }
    int Starts() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Starts;
    }
    int Input3Writes() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Input3Writes;
    }

private:
    void OnNotification(CAsyncNotification* notification) {
        std::unique_ptr<CAsyncSnapshotNotification> n(
            static_cast<CAsyncSnapshotNotification*>(notification));
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Nothing but true may ever be written.
        EXPECT_TRUE(n->Value<bool>());
        if (n->Observer() == &m_Start) ++m_Starts;
        if (n->Observer() == &m_Input3) ++m_Input3Writes;
    }

    InstrumentCatalogInterface::CObserver<bool> m_Start;
    InstrumentCatalogInterface::CObserver<bool> m_Input3;
    InstrumentCatalogInterface::CAsyncSnaphsotNotifier m_Notifier;
    std::mutex m_Mutex;
    int m_Starts = 0;
    int m_Input3Writes = 0;
};

class RemoteBoxController : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(resources.Initialize());
        controller = std::make_unique<CUSBRemoteBoxController>(&resources, catalog);
    }
    void TearDown() override { controller.reset(); }

    // The host bit is written before the opening's first read, whose buttons
    // count as already down: a press is only a press once the exchange after
    // that one has been asked for.
    void StartAndWaitForTheBox() {
        controller->Start();
        ASSERT_TRUE(WaitUntil([&] { return box().HostOpen() && box().ReadCount() >= 2; }));
    }
    // Waits for the box to be polled n more times.
    void WaitForPolls(std::uint64_t n) {
        const std::uint64_t from = box().ReadCount();
        ASSERT_TRUE(WaitUntil([&] { return box().ReadCount() >= from + n; }));
    }
    CSimulatedRemoteBox& box() { return plugged.box; }

    CPluggedRemoteBox plugged;
    Instrument::CVISAResourceManager resources;
    CZNRManagerCatalog catalog;
    CButtonRecorder buttons{catalog};
    InstrumentCatalogInterface::CControl<bool> busy{catalog.InstrumentBusy};
    std::unique_ptr<CUSBRemoteBoxController> controller;
};

TEST_F(RemoteBoxController, OpensTheBoxWithTheLedOffAndPutsItOutWhenDestroyed) {
    StartAndWaitForTheBox();
    ASSERT_FALSE(box().RecentWrites().empty());
    EXPECT_EQ(box().RecentWrites().front(), std::string("\x01\x00\x00\x00", 4));
    WaitForPolls(3);
    EXPECT_EQ(box().OpeningCount(), 1u);
    EXPECT_EQ(buttons.Starts(), 0);

    busy.Set(true);
    ASSERT_TRUE(WaitUntil([&] { return box().BusyLed(); }));
    // Stopped, the box stays held; destroyed, it is let go with the LED out.
    controller->Stop();
    EXPECT_EQ(box().OutputWord(), 0x03u);
    controller.reset();
    EXPECT_EQ(box().OutputWord(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return box().ConnectedSessions() == 0; }));
}

TEST_F(RemoteBoxController, OnePressGivesOneStart) {
    StartAndWaitForTheBox();
    for (int press = 1; press <= 2; ++press) {
        box().SetStartButton(true);
        ASSERT_TRUE(WaitUntil([&] { return buttons.Starts() == press; }));
        WaitForPolls(6); // held for several polls
        EXPECT_EQ(buttons.Starts(), press);
        box().SetStartButton(false);
        WaitForPolls(2);
    }
    // The second input is reported while it is active.
    box().SetInput3(true);
    ASSERT_TRUE(WaitUntil([&] { return buttons.Input3Writes() >= 2; }));
    EXPECT_EQ(buttons.Starts(), 2);
}

TEST_F(RemoteBoxController, ShortReadsGiveNoPhantomStarts) {
    StartAndWaitForTheBox();
    box().SetStartButton(true);
    ASSERT_TRUE(WaitUntil([&] { return buttons.Starts() == 1; }));
    // Released, but the box only answers half a word: the stale start bit
    // must not count, and every such exchange drops the box.
    box().SetFault(eRemoteBoxFault::ShortRead);
    box().SetStartButton(false);
    const std::uint64_t openings = box().OpeningCount();
    ASSERT_TRUE(WaitUntil([&] { return box().OpeningCount() >= openings + 3; }));
    EXPECT_EQ(buttons.Starts(), 1);

    box().SetFault(eRemoteBoxFault::None);
    WaitForPolls(2);
    box().SetStartButton(true);
    EXPECT_TRUE(WaitUntil([&] { return buttons.Starts() == 2; }));
}

TEST_F(RemoteBoxController, LedFollowsTheBusyFlag) {
    StartAndWaitForTheBox();
    for (bool on : {true, false, true}) {
        busy.Set(on);
        EXPECT_TRUE(WaitUntil([&] { return box().BusyLed() == on; })) << on;
    }
    // A box that comes back while the instrument is busy lights at once.
    plugged.Unplug();
    plugged.Plug();
    ASSERT_TRUE(WaitUntil([&] { return box().OpeningCount() == 2 && box().HostOpen(); }));
    EXPECT_TRUE(box().BusyLed());
}

TEST_F(RemoteBoxController, UnpluggedBoxIsFoundAgainWhenPluggedBack) {
    StartAndWaitForTheBox();
    plugged.Unplug();
    box().SetStartButton(true); // pressed while away
    plugged.Plug();
    ASSERT_TRUE(WaitUntil([&] { return box().OpeningCount() == 2; }));
    WaitForPolls(3);
    EXPECT_EQ(box().ConnectedSessions(), 1);
    EXPECT_EQ(buttons.Starts(), 0) << "a button already down when the box comes is no press";
    box().SetStartButton(false);
    WaitForPolls(2);
    box().SetStartButton(true);
    EXPECT_TRUE(WaitUntil([&] { return buttons.Starts() == 1; }));
}

TEST_F(RemoteBoxController, RefusedOpeningIsRetriedAtEveryPoll) {
    box().SetFault(eRemoteBoxFault::RefuseControlIn);
    controller->Start();
    // Each poll opens a session, is refused and closes it again.
    ASSERT_TRUE(WaitUntil([&] { return box().SessionsSeen() >= 3; }));
    EXPECT_EQ(box().OpeningCount(), 0u);
    EXPECT_EQ(box().WriteCount(), 0u);
    EXPECT_FALSE(box().HostOpen());
    box().SetFault(eRemoteBoxFault::None);
    EXPECT_TRUE(WaitUntil([&] { return box().HostOpen(); }));
}

TEST_F(RemoteBoxController, OnlyTheFirstBoxFoundIsUsed) {
    CSimulatedRemoteBox second("2");
    std::string error;
    ASSERT_TRUE(second.Plug(plugged.tablePath, plugged.folder + "/second.sock", &error)) << error;
    StartAndWaitForTheBox();
    WaitForPolls(3);
    EXPECT_EQ(second.OpeningCount(), 0u);
    EXPECT_EQ(second.ConnectedSessions(), 0);
}

TEST_F(RemoteBoxController, FailingBoxDoesNotPileUpPolls) {
    StartAndWaitForTheBox();
    // Every read now costs the 2 s time-out; ticks come every 100 ms.
    box().SetFault(eRemoteBoxFault::NoReadAnswer);
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    busy.Set(true);
    const std::uint64_t writesAtRecovery = box().WriteCount();
    box().SetFault(eRemoteBoxFault::None);
    ASSERT_TRUE(WaitUntil([&] { return box().BusyLed(); }, std::chrono::seconds(60)));
    // At most the poll under way and one queued poll go before the LED
    // update; a backlog would be dozens of exchanges.
    EXPECT_LE(box().WriteCount() - writesAtRecovery, 4u);
}

} // namespace
