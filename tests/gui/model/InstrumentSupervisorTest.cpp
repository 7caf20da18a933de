/*
 * Exercises the instrument supervisor against a real catalog with no device manager behind it.
 * Each test publishes instrument lists or log records from a second thread, lets the queued
 * notifications run on the GUI thread, then checks the supervisor's state, its signals and what it
 * wrote back as the current instrument. Those writes are collected by an observer subscribed
 * before the start-up sync, so the first one recorded is the sync's empty name. A default
 * instrument has to be set before the list that should connect it.
 */
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/InstrumentModelSupport.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

namespace
{
using KSV::InstrumentCatalogInterface::CAsyncNotification;
using KSV::InstrumentCatalogInterface::CAsyncSnaphsotNotifier;
using KSV::InstrumentCatalogInterface::CAsyncSnapshotNotification;
using KSV::InstrumentCatalogInterface::CObserver;
using ZNRTest::CMessageCapture;
using ZNRTest::publish;
using ZNRTest::tCatalog;

// The arguments are display name, resource name and interface number. The first test below shows
// the mapping: 1 reads back as USB, 3 as Serial, and 9 as Unknown.
const tCatalog::sInstrumentConnection kTeslameter("RQ6713 - 1234567", "USB0::0x2C5E::0x6B2C::1234567::INSTR", 1);
const tCatalog::sInstrumentConnection kEthernet("RQ6713 - 1234567 (LAN)", "TCPIP0::192.168.1.50::inst0::INSTR", 2);
const tCatalog::sInstrumentConnection kCamera("ZNR5170", "ASRL101::INSTR", 3);

// Stands for the device manager on the current-instrument control: every
// write, as written.
class CCurrentInstrumentWrites
{
public:
    explicit CCurrentInstrumentWrites(tCatalog& rCatalog)
        : m_Observer(rCatalog.CurrentInstrument), m_Notifier(1, [this](CAsyncNotification* p) { record(p); })
    {
        // Subscribing comes last, once the observer and the notifier both exist, since the
        // callback may run from here on.
        rCatalog.CurrentInstrument.Subscribe(m_Notifier, m_Observer);
    }

    // Returns a copy made under the lock, so a caller can compare it while further writes are
    // being recorded.
    std::vector<std::string> names() const
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Names;
    }

private:
    void record(CAsyncNotification* pNotification)
    {
        // The callback owns the notification; wrapping it first frees it even if the cast below
        // throws.
        const std::unique_ptr<CAsyncNotification> owned(pNotification);
        // A cast to a reference throws on any other kind of notification, so a wrong type cannot
        // pass unnoticed.
        const auto& rSnapshot = dynamic_cast<const CAsyncSnapshotNotification&>(*owned);
        const std::lock_guard<std::mutex> lock(m_Mutex);
        // The value comes from the notification and not from a fresh read of the catalog, so each
        // entry belongs to its own write. An empty name stands for a disconnection.
        m_Names.push_back(rSnapshot.Value<tCatalog::sInstrumentConnection>().resourceName);
    }

    // The mutex and the names are declared before the notifier, so they exist before its callback
    // can run and are destroyed after it.
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Names;
    CObserver<tCatalog::sInstrumentConnection> m_Observer;
    CAsyncSnaphsotNotifier m_Notifier;
};

class InstrumentSupervisorTest : public ::testing::Test
{
protected:
    // The write recorder subscribes while the members are being built, before syncCatalog() runs
    // in the body. That order guarantees the leading empty entry that written() removes.
    InstrumentSupervisorTest()
        : preferences("Kestrova/ZNRTool_VTest", "ZNRToolApplicationSettings", "Kestrova/ZNRToolTest",
                      "ZNRToolUserSettings"),
          supervisor(catalog), writes(catalog)
    {
        CPreferencesAccess::install(&preferences);
        ZNRTest::quietAdapter();
        supervisor.syncCatalog();
        supervisor.subscribe();
    }
    ~InstrumentSupervisorTest() override { CPreferencesAccess::install(nullptr); }

    // Only the resource name is stored, so a default is recognised by that and not by its display
    // name.
    void setDefault(const tCatalog::sInstrumentConnection& rInstrument)
    {
        preferences.getUserPreferences()->setDefaultInstrument(QString::fromStdString(rInstrument.resourceName));
    }
    // When this returns, the writing thread has ended and the queued notifications have been
    // delivered, so tests can check results on the next line.
    void list(const tCatalog::tInstrumentList& rList) { publish(catalog.InstrumentList, rList); }
    // The resource names written to the current instrument since the start
    // (the start-up sync writes the empty one).
    std::vector<std::string> written() const
    {
        // Needs at least one recorded write, which the constructor's sync provides. For example
        // {"", "ASRL101::INSTR"} becomes {"ASRL101::INSTR"}.
        std::vector<std::string> names = writes.names();
        names.erase(names.begin());
        return names;
    }

    // Declared before the supervisor and the recorder, which both take it, so it outlives them.
    tCatalog catalog;
    CPreferences preferences;
    CInstrumentSupervisor supervisor;
    CCurrentInstrumentWrites writes;
};

TEST_F(InstrumentSupervisorTest, ListEntriesFollowTheCatalog)
{
    QSignalSpy spy(&supervisor, &CInstrumentSupervisor::newInstrumentList);
    tCatalog::sInstrumentConnection odd("odd", "ASRL7::INSTR", 9);
    list({kTeslameter, kCamera, odd});
    ASSERT_EQ(spy.count(), 1);
    // The signal carries a pointer to the supervisor's own list, not to a copy; a receiver must
    // not delete it.
    EXPECT_EQ(spy.at(0).at(0).value<QList<CConnectedInstrument>*>(), supervisor.getConnectedInstruments());
    const QList<CConnectedInstrument>& entries = *supervisor.getConnectedInstruments();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].resourceName(), "USB0::0x2C5E::0x6B2C::1234567::INSTR");
    EXPECT_EQ(entries[0].displayName(), "RQ6713 - 1234567");
    EXPECT_EQ(entries[0].interface(), InstrumentInterface::USB);
    EXPECT_EQ(entries[1].interface(), InstrumentInterface::Serial);
    EXPECT_EQ(entries[2].interface(), InstrumentInterface::Unknown);
    // A new list replaces the old one instead of being merged into it: three entries become one.
    list({kCamera});
    EXPECT_EQ(supervisor.getConnectedInstruments()->size(), 1);
    // Nothing is connected without a default instrument.
    EXPECT_FALSE(supervisor.getHasActiveInstrument());
    EXPECT_TRUE(written().empty());
}

TEST_F(InstrumentSupervisorTest, DefaultInTheFirstListIsConnectedAndAnnouncedOnce)
{
    setDefault(kCamera);
    QSignalSpy firstSpy(&supervisor, &CInstrumentSupervisor::firstConnectionWithDefaultInstrument);
    QSignalSpy activeSpy(&supervisor, &CInstrumentSupervisor::HasActiveInstrumentChanged);
    // The default is second in the list, so it has to be found by name and not by position.
    list({kTeslameter, kCamera});
    EXPECT_TRUE(supervisor.getHasActiveInstrument());
    EXPECT_EQ(firstSpy.count(), 1);
    ASSERT_EQ(activeSpy.count(), 1);
    EXPECT_TRUE(activeSpy.at(0).at(0).toBool());
    ASSERT_NE(supervisor.findDefaultInstrument(), nullptr);
    EXPECT_EQ(supervisor.findDefaultInstrument()->displayName(), "ZNR5170");
    EXPECT_EQ(written(), (std::vector<std::string>{"ASRL101::INSTR"}));

    // The same list again, with the default already connected, must neither repeat the
    // announcement nor write the name a second time.
    list({kTeslameter, kCamera});
    EXPECT_EQ(firstSpy.count(), 1);
    EXPECT_EQ(written().size(), 1u);
}

TEST_F(InstrumentSupervisorTest, DefaultArrivingLaterIsConnectedWithoutTheFirstConnectionSignal)
{
    setDefault(kTeslameter);
    QSignalSpy firstSpy(&supervisor, &CInstrumentSupervisor::firstConnectionWithDefaultInstrument);
    QSignalSpy activeSpy(&supervisor, &CInstrumentSupervisor::HasActiveInstrumentChanged);
    // This first list lacks the default and uses up the only chance of the first-connection
    // signal. The next list still connects the instrument, with just the active-state signal.
    list({kCamera});
    EXPECT_FALSE(supervisor.getHasActiveInstrument());
    EXPECT_EQ(supervisor.findDefaultInstrument(), nullptr);
    list({kCamera, kTeslameter});
    EXPECT_TRUE(supervisor.getHasActiveInstrument());
    EXPECT_EQ(activeSpy.count(), 1);
    EXPECT_EQ(firstSpy.count(), 0);
    EXPECT_EQ(written(), (std::vector<std::string>{kTeslameter.resourceName}));
}

TEST_F(InstrumentSupervisorTest, ActiveInstrumentLeavingTheListIsDisconnectedOnce)
{
    list({kTeslameter, kCamera});
    // No default is set in this test; the camera is connected by the user's choice alone.
    supervisor.setActiveInstrument(QString::fromStdString(kCamera.resourceName));
    QSignalSpy activeSpy(&supervisor, &CInstrumentSupervisor::HasActiveInstrumentChanged);
    // The first list without the camera disconnects it and writes an empty name. The second finds
    // nothing connected and must add neither a signal nor a write.
    list({kTeslameter});
    list({kTeslameter});
    EXPECT_FALSE(supervisor.getHasActiveInstrument());
    ASSERT_EQ(activeSpy.count(), 1);
    EXPECT_FALSE(activeSpy.at(0).at(0).toBool());
    EXPECT_EQ(written(), (std::vector<std::string>{kCamera.resourceName, ""}));

    // Back again, but it is not the default: it stays disconnected.
    list({kTeslameter, kCamera});
    EXPECT_FALSE(supervisor.getHasActiveInstrument());
    EXPECT_EQ(written().size(), 2u);
}

TEST_F(InstrumentSupervisorTest, UnknownResourceNameOnlyWarns)
{
    // Takes over Qt's message handler until the end of the test, then puts the previous one back.
    CMessageCapture capture("ZNRGUI.Model.Instrument.CInstrumentSupervisor");
    list({kTeslameter});
    supervisor.setActiveInstrument(QString::fromStdString(kTeslameter.resourceName));
    QSignalSpy activeSpy(&supervisor, &CInstrumentSupervisor::HasActiveInstrumentChanged);
    // The name is not in the list, so the supervisor drops to no active instrument, with one
    // signal and a warning.
    supervisor.setActiveInstrument("USB0::0::0::nothing::INSTR");
    EXPECT_FALSE(supervisor.getHasActiveInstrument());
    EXPECT_EQ(activeSpy.count(), 1);
    EXPECT_TRUE(CMessageCapture::contains(QtWarningMsg,
                                          "CInstrumentSupervisor::setActiveInstrument: Instrument index not in the list."));
    // Nothing more is written to the catalog.
    EXPECT_EQ(written(), (std::vector<std::string>{kTeslameter.resourceName}));
}

TEST_F(InstrumentSupervisorTest, DisconnectingTheDefaultHoldsUntilItIsUnpluggedAndBack)
{
    setDefault(kTeslameter);
    list({kTeslameter, kCamera});
    ASSERT_TRUE(supervisor.getHasActiveInstrument());
    // Created after the first connection, so it counts only the disconnection and the reconnection
    // that follow: two in all.
    QSignalSpy activeSpy(&supervisor, &CInstrumentSupervisor::HasActiveInstrumentChanged);

    supervisor.disconnectActiveInstrument();
    EXPECT_FALSE(supervisor.getHasActiveInstrument());
    EXPECT_EQ(activeSpy.count(), 1);
    // One list every 200 ms while nothing is connected.
    for (int i = 0; i < 5; ++i)
        list({kTeslameter, kCamera});
    // The default was in all five lists. Without a memory of the user's disconnection, the first
    // of them would have connected it again.
    EXPECT_FALSE(supervisor.getHasActiveInstrument());
    EXPECT_EQ(written(), (std::vector<std::string>{kTeslameter.resourceName, ""}));

    // Unplugged, then back: connected again.
    list({kCamera});
    EXPECT_FALSE(supervisor.getHasActiveInstrument());
    list({kCamera, kTeslameter});
    EXPECT_TRUE(supervisor.getHasActiveInstrument());
    EXPECT_EQ(written(), (std::vector<std::string>{kTeslameter.resourceName, "", kTeslameter.resourceName}));
    EXPECT_EQ(activeSpy.count(), 2);

    // A default that left while connected comes back connected.
    list({kCamera});
    EXPECT_FALSE(supervisor.getHasActiveInstrument());
    list({kTeslameter});
    EXPECT_TRUE(supervisor.getHasActiveInstrument());
}

TEST_F(InstrumentSupervisorTest, UserChoiceAfterADisconnectIsKept)
{
    setDefault(kTeslameter);
    list({kTeslameter, kCamera});
    supervisor.disconnectActiveInstrument();
    supervisor.setActiveInstrument(QString::fromStdString(kCamera.resourceName));
    // The default is present again, but the camera is active and must not be replaced by it; the
    // last name written stays the camera's.
    list({kTeslameter, kCamera});
    EXPECT_TRUE(supervisor.getHasActiveInstrument());
    EXPECT_EQ(written(), (std::vector<std::string>{kTeslameter.resourceName, "", kCamera.resourceName}));
}

TEST_F(InstrumentSupervisorTest, DeviceLogRecordsReachTheGuiLogAsText)
{
    CMessageCapture capture("ZNRGUI.Model.Instrument.CInstrumentSupervisor");
    struct sCase
    {
        int level;
        const char* text;
    };
    // Levels 0 to 3 stand for critical, debug, info and warning. The texts contain printf and
    // QString placeholders on purpose: used as a format, "%s %n" would read arguments that do not
    // exist, so they must arrive unchanged.
    const sCase cases[] = {{0, "critical %s %n"}, {1, "debug"}, {2, "info 100%"}, {3, "warning %1"}};
    for (const sCase& rCase : cases)
    {
        tCatalog::sLogMessage record;
        record.level = rCase.level;
        record.context = "ZNRManager";
        record.message = rCase.text;
        record.location = "..\\..\\..\\ZNRManager\\src\\ZNRManager.cpp:10";
        publish(catalog.LogMessage, record);
    }
    const auto& messages = CMessageCapture::messages();
    // Four records give three messages, as the debug one does not appear; index 1 is therefore the
    // info text. The count is asserted because the lines below index the vector.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].type, QtCriticalMsg);
    // The text is the record's message alone, without its context or location.
    EXPECT_EQ(messages[0].text, "critical %s %n");
    EXPECT_EQ(messages[1].type, QtInfoMsg);
    EXPECT_EQ(messages[1].text, "info 100%");
    EXPECT_EQ(messages[2].type, QtWarningMsg);
    EXPECT_EQ(messages[2].text, "warning %1");
}

TEST_F(InstrumentSupervisorTest, AvailableFirmwareNumbers)
{
    QSignalSpy updateSpy(&supervisor, &CInstrumentSupervisor::updateRQ6713LastAvailableFW);
    QSignalSpy armSpy(&supervisor, &CInstrumentSupervisor::LastRQ6713ArmFwVerMinChanged);
    // Each pair is read from its label: arm1.31 gives 1 and 31, dsp2.6 gives 2 and 6, cpld0.18
    // gives 0 and 18.
    supervisor.onRQ6713FwVerAvailable("RQ-2.5.0-arm1.31-dsp2.6-cpld0.18");
    EXPECT_EQ(supervisor.getRQ6713LastFwAvailable(), "RQ-2.5.0-arm1.31-dsp2.6-cpld0.18");
    EXPECT_EQ(supervisor.getLastRQ6713ArmFwVerMaj(), 1u);
    EXPECT_EQ(supervisor.getLastRQ6713ArmFwVerMin(), 31u);
    EXPECT_EQ(supervisor.getLastRQ6713DspFwVerMaj(), 2u);
    EXPECT_EQ(supervisor.getLastRQ6713DspFwVerMin(), 6u);
    EXPECT_EQ(supervisor.getLastRQ6713CpldFwVerMaj(), 0u);
    EXPECT_EQ(supervisor.getLastRQ6713CpldFwVerMin(), 18u);
    ASSERT_EQ(armSpy.count(), 1);
    EXPECT_EQ(armSpy.at(0).at(0).toUInt(), 31u);

    // No cpld label: that pair is 0 and 0.
    supervisor.onRQ6713FwVerAvailable("RQ-2.6.0-arm1.32-dsp2.6");
    EXPECT_EQ(supervisor.getLastRQ6713ArmFwVerMin(), 32u);
    // The 18 from the previous text must not survive: a missing label resets its pair.
    EXPECT_EQ(supervisor.getLastRQ6713CpldFwVerMaj(), 0u);
    EXPECT_EQ(supervisor.getLastRQ6713CpldFwVerMin(), 0u);
    // One update signal for each text received, including the one with a missing label.
    EXPECT_EQ(updateSpy.count(), 2);
}

TEST_F(InstrumentSupervisorTest, StartUpWritesTheBusyLedMode)
{
    KSV::InstrumentCatalogInterface::CObserver<tCatalog::eRemoteBoxBusyLedState> led(catalog.RemoteBoxBusyLedState);
    // The fixture's constructor leaves this start-up step out, so the test makes the call itself.
    supervisor.setRemoteBoxBusyLedOnWhileMeasuring();
    // Starts from a different value, so the check fails if Get() brings nothing back.
    tCatalog::eRemoteBoxBusyLedState mode = tCatalog::eRemoteBoxBusyLedState::kOff;
    led.Get(mode);
    EXPECT_EQ(mode, tCatalog::eRemoteBoxBusyLedState::kOnWhileMeasuring);
}
} // namespace
