/*
 * Tests the adapter between the instrument catalog and the GUI in both directions. Commands called
 * on the adapter must end as writes to catalog controls, which CControlWrites records as they
 * happen. Entries written from a second thread must come back as typed signals on the GUI thread,
 * which needs subscribe() first and then a running event loop, usually through processUntil. The
 * remaining tests cover the remembered values, the log text, the ownership of notification
 * pointers and the registration of signal arguments. The catalog is created before the adapter in
 * each test, so that it outlives the adapter that refers to it.
 */
#include "gui/model/Instrument/GUICatalogInterfaceManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QThread>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using tCatalog = KSV::CInstrumentCatalog;
using KSV::InstrumentCatalogInterface::CAsyncDynamicNotification;
using KSV::InstrumentCatalogInterface::CAsyncDynamicNotifier;
using KSV::InstrumentCatalogInterface::CAsyncNotification;
using KSV::InstrumentCatalogInterface::CAsyncSnaphsotNotifier;
using KSV::InstrumentCatalogInterface::CAsyncSnapshotNotification;
using KSV::InstrumentCatalogInterface::CControl;
using KSV::InstrumentCatalogInterface::CObserver;
using KSV::InstrumentCatalogInterface::CObserver_untyped;
using KSV::InstrumentCatalogInterface::CObserverNotifier_untyped;

// Holds the one QCoreApplication that the queued deliveries need. Qt keeps referring to argc and
// argv for the life of the application, so both are members here and not locals of SetUp().
class CQtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { m_pApp = new QCoreApplication(m_argc, m_argv); }
    void TearDown() override { delete m_pApp; }

private:
    int m_argc = 1;
    char m_name[16] = "catalog-test";
    // argv has to be writable and end with a null pointer, hence the char array for the name and
    // the second element.
    char* m_argv[2] = {m_name, nullptr};
    QCoreApplication* m_pApp = nullptr;
};
// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new CQtEnvironment);

// Runs the GUI thread's event loop until done() holds; the bound only keeps a
// broken build from hanging.
bool processUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    // processEvents returns as soon as nothing is pending, so this loop polls; the 20 ms only
    // limit one pass under a steady flow of events.
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asks once more, so a condition met in the very last pass still counts as success.
    return done();
}

// NaN compares unequal to itself, yet the frequency limits are NaN until a command sets them, so
// two NaNs count as a match here.
bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Compares field by field, so that a failure names the field that differs.
void expectState(const tCatalog::sInstrumentState& got, const tCatalog::sInstrumentState& want)
{
    EXPECT_EQ(got.operatingMode, want.operatingMode);
    EXPECT_EQ(got.repeatMode, want.repeatMode);
    EXPECT_EQ(got.probeSelection, want.probeSelection);
    EXPECT_EQ(got.selectedProbe, want.selectedProbe);
    // EXPECT_TRUE would print only true or false, so both numbers are added to the message.
    EXPECT_TRUE(sameNumber(got.freqMin, want.freqMin)) << got.freqMin << " vs " << want.freqMin;
    EXPECT_TRUE(sameNumber(got.freqMax, want.freqMax)) << got.freqMax << " vs " << want.freqMax;
    EXPECT_EQ(got.nbAveragedMeasurements, want.nbAveragedMeasurements);
}

void expectConnection(const tCatalog::sInstrumentConnection& got, const tCatalog::sInstrumentConnection& want)
{
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.resourceName, want.resourceName);
    EXPECT_EQ(got.interface, want.interface);
}

void expectSerial(const tCatalog::sZNR5170SerialPortSettings& got, const tCatalog::sZNR5170SerialPortSettings& want)
{
    EXPECT_EQ(got.baudrate, want.baudrate);
    EXPECT_EQ(got.dataBits, want.dataBits);
    EXPECT_EQ(got.parity, want.parity);
    EXPECT_EQ(got.stopBits, want.stopBits);
    EXPECT_EQ(got.handshake, want.handshake);
    EXPECT_EQ(got.wrRdDelayMs, want.wrRdDelayMs);
}

// Builds the expected record from positional values. As the cases below use them, mode 0 is
// stopped, 1 is searching and 2 is measuring; repeat 1 is continuous; selection 1 is a single
// probe and 0 the whole array.
tCatalog::sInstrumentState state(std::int32_t mode, std::int32_t repeat, std::int32_t selection, std::uint8_t probe,
                                 double lower, double upper, std::uint32_t averaging)
{
    tCatalog::sInstrumentState s;
    s.operatingMode = mode;
    s.repeatMode = repeat;
    s.probeSelection = selection;
    s.selectedProbe = probe;
    s.freqMin = lower;
    s.freqMax = upper;
    s.nbAveragedMeasurements = averaging;
    return s;
}

// Stands in for the device manager: hears every write of the four controls
// the GUI owns, in order, with the value present at the write.
class CControlWrites
{
public:
    // Each observer is tied to its entry first, and the subscriptions follow in the body, when the
    // notifier and its callback are complete. The tests read the records straight after a command
    // without running the event loop, so they rely on record() being called during the write.
    explicit CControlWrites(tCatalog& rCatalog)
        : m_CurrentInstrument(rCatalog.CurrentInstrument),
          m_Serial(rCatalog.ZNR5170SerialPortSettings),
          m_State(rCatalog.InstrumentState),
          m_Led(rCatalog.RemoteBoxBusyLedState),
          m_Notifier(2, [this](CAsyncNotification* pNotification) { record(pNotification); })
    {
        rCatalog.CurrentInstrument.Subscribe(m_Notifier, m_CurrentInstrument);
        rCatalog.ZNR5170SerialPortSettings.Subscribe(m_Notifier, m_Serial);
        rCatalog.InstrumentState.Subscribe(m_Notifier, m_State);
        rCatalog.RemoteBoxBusyLedState.Subscribe(m_Notifier, m_Led);
    }

    // Forgets what a test's preparation wrote, so that counts and index 0 refer to the writes that
    // follow.
    void clear()
    {
        order.clear();
        instruments.clear();
        serials.clear();
        states.clear();
        leds.clear();
    }

    // Holds one entry name per write across all four controls; the vectors below hold the values,
    // each for its own control. Only this one shows how writes to different controls interleave.
    std::vector<std::string> order;
    std::vector<tCatalog::sInstrumentConnection> instruments;
    std::vector<tCatalog::sZNR5170SerialPortSettings> serials;
    std::vector<tCatalog::sInstrumentState> states;
    std::vector<tCatalog::eRemoteBoxBusyLedState> leds;

private:
    // Receives a raw pointer that it must free, and sorts the value into the vector of the control
    // it came from.
    void record(CAsyncNotification* pNotification)
    {
        // Takes ownership at once, so the notification is freed on each path, even when the cast
        // below throws.
        const std::unique_ptr<CAsyncNotification> owned(pNotification);
        // A cast to a reference throws std::bad_cast if the notification is no snapshot, so a
        // wrong kind cannot pass unnoticed.
        const auto& rSnapshot = dynamic_cast<const CAsyncSnapshotNotification&>(*owned);
        // The address of the observer tells which control was written. The type given to Value
        // must be that control's type, so each branch pairs the two.
        if (owned->Observer() == &m_CurrentInstrument)
        {
            order.push_back("instrument");
            instruments.push_back(rSnapshot.Value<tCatalog::sInstrumentConnection>());
        }
        else if (owned->Observer() == &m_Serial)
        {
            order.push_back("serial");
            serials.push_back(rSnapshot.Value<tCatalog::sZNR5170SerialPortSettings>());
        }
        else if (owned->Observer() == &m_State)
        {
            order.push_back("state");
            states.push_back(rSnapshot.Value<tCatalog::sInstrumentState>());
        }
        else if (owned->Observer() == &m_Led)
        {
            order.push_back("led");
            leds.push_back(rSnapshot.Value<tCatalog::eRemoteBoxBusyLedState>());
        }
    }

    CObserver<tCatalog::sInstrumentConnection> m_CurrentInstrument;
    CObserver<tCatalog::sZNR5170SerialPortSettings> m_Serial;
    CObserver<tCatalog::sInstrumentState> m_State;
    CObserver<tCatalog::eRemoteBoxBusyLedState> m_Led;
    // As the last member, the notifier is built after the observers and destroyed before them, so
    // its callback does not meet observers that are already gone.
    CAsyncSnaphsotNotifier m_Notifier;
};

const double kNaN = tCatalog::kNaN;

// Each command is issued twice with the same arguments and must write twice. An adapter that
// skipped unchanged values would fail here.
TEST(GUICatalogInterfaceManager, CommandsWriteTheirControlOnEveryCall)
{
    const tCatalog::sInstrumentConnection teslameter("RQ6713 - 0042", "USB0::0x1234::0x5678::0042::INSTR", 1);
    tCatalog::sZNR5170SerialPortSettings serial;
    // All six fields are set, because expectSerial compares all six.
    serial.baudrate = 115200;
    serial.dataBits = tCatalog::eSerialDataBits::kBits7;
    serial.parity = tCatalog::eSerialParity::kEven;
    serial.stopBits = tCatalog::eSerialStopBits::kTwo;
    serial.handshake = tCatalog::eSerialHandshake::kHardware;
    serial.wrRdDelayMs = 250;

    using tCommand = std::function<void(CGUICatalogInterfaceManager&)>;
    using tCheck = std::function<void(const CControlWrites&)>;
    // One row: an optional preparation, the command under test, the single control it may write,
    // and a check of the values written.
    struct sCase
    {
        const char* name;
        tCommand setup; // run before recording starts
        tCommand command; // run twice
        const char* entry;
        tCheck check; // on each recorded write
    };
    // The returned lambda outlives this call, so it holds its own copy of the expected state.
    auto expectStates = [](tCatalog::sInstrumentState want) {
        return [want](const CControlWrites& w) {
            // An empty list would pass this loop; the comparison of the order in the main loop is
            // what demands the two writes.
            for (const auto& s : w.states)
                expectState(s, want);
        };
    };
    const tCommand none = [](CGUICatalogInterfaceManager&) {};
    // The rows with a preparation show what a command keeps and what it resets. A search after
    // measureSingleProbe(true, 7, 1, 2, 50) clears repeat, selection, probe and averaging and
    // writes (1, 0, 0, 0, 40, 41, 0). A stop changes the mode alone, so after the same measurement
    // it writes (0, 1, 1, 7, 1, 2, 50). A stop before any other command shows the initial state:
    // no limits and an averaging of 1.
    const sCase cases[] = {
        {"measureProbeArray continuous, widest averaging", none,
         [](CGUICatalogInterfaceManager& a) { a.measureProbeArray(true, 10.5, 12.25, 65535); }, "state",
         expectStates(state(2, 1, 0, 0, 10.5, 12.25, 65535))},
        {"measureProbeArray single after a single probe", [](CGUICatalogInterfaceManager& a) { a.measureSingleProbe(true, 9, 1, 2, 5); },
         [](CGUICatalogInterfaceManager& a) { a.measureProbeArray(false, 3, 4, 16); }, "state",
         expectStates(state(2, 0, 0, 0, 3, 4, 16))},
        {"measureSingleProbe", none,
         [](CGUICatalogInterfaceManager& a) { a.measureSingleProbe(true, 255, 5.5, 6.5, 100); }, "state",
         expectStates(state(2, 1, 1, 255, 5.5, 6.5, 100))},
        {"search after a measurement", [](CGUICatalogInterfaceManager& a) { a.measureSingleProbe(true, 7, 1, 2, 50); },
         [](CGUICatalogInterfaceManager& a) { a.search(40, 41); }, "state",
         expectStates(state(1, 0, 0, 0, 40, 41, 0))},
        {"stop after search", [](CGUICatalogInterfaceManager& a) { a.search(40, 41); },
         [](CGUICatalogInterfaceManager& a) { a.stop(); }, "state", expectStates(state(0, 0, 0, 0, 40, 41, 0))},
        {"stop after a single probe", [](CGUICatalogInterfaceManager& a) { a.measureSingleProbe(true, 7, 1, 2, 50); },
         [](CGUICatalogInterfaceManager& a) { a.stop(); }, "state", expectStates(state(0, 1, 1, 7, 1, 2, 50))},
        {"stop at start", none, [](CGUICatalogInterfaceManager& a) { a.stop(); }, "state",
         expectStates(state(0, 0, 0, 0, kNaN, kNaN, 1))},
        {"setCurrentInstrument", none,
         [&](CGUICatalogInterfaceManager& a) { a.setCurrentInstrument(teslameter); }, "instrument",
         [&](const CControlWrites& w) {
             for (const auto& c : w.instruments)
                 expectConnection(c, teslameter);
         }},
        {"setCurrentInstrument empty disconnects", [&](CGUICatalogInterfaceManager& a) { a.setCurrentInstrument(teslameter); },
         [](CGUICatalogInterfaceManager& a) { a.setCurrentInstrument({}); }, "instrument",
         [](const CControlWrites& w) {
             // Disconnecting is an ordinary write of an empty connection; it must not be dropped
             // as if there were nothing to send.
             for (const auto& c : w.instruments)
                 expectConnection(c, {"", "", 0});
         }},
        {"setRemoteBoxBusyLedState", none, [](CGUICatalogInterfaceManager& a) { a.setRemoteBoxBusyLedState(5); }, "led",
         [](const CControlWrites& w) {
             // The GUI passes a plain integer, and 5 has to arrive as this enumerator.
             for (auto led : w.leds)
                 EXPECT_EQ(led, tCatalog::eRemoteBoxBusyLedState::kFastBlinking);
         }},
        {"setZNR5170SerialPortSettings", none,
         [&](CGUICatalogInterfaceManager& a) { a.setZNR5170SerialPortSettings(serial); }, "serial",
         [&](const CControlWrites& w) {
             for (const auto& s : w.serials)
                 expectSerial(s, serial);
         }},
    };

    for (const sCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own catalog and adapter, because the adapter remembers earlier
        // commands and would carry them into the next row.
        tCatalog catalog;
        CControlWrites writes(catalog);
        CGUICatalogInterfaceManager adapter(catalog);
        c.setup(adapter);
        // Removes the writes of the preparation, so that only the two calls below are counted.
        writes.clear();
        c.command(adapter);
        c.command(adapter);
        // Exactly two entries with the command's own name also prove that no other control was
        // written.
        EXPECT_EQ(writes.order, (std::vector<std::string>{c.entry, c.entry}));
        c.check(writes);
    }
}

// Calls syncControls() twice: first with the initial values, then after each control has received
// a value of its own.
TEST(GUICatalogInterfaceManager, SyncControlsWritesTheRememberedValuesInOrder)
{
    tCatalog catalog;
    CControlWrites writes(catalog);
    CGUICatalogInterfaceManager adapter(catalog);
    // The connection and the serial settings come before the state and the LED; the comparison
    // fixes this sequence for both calls.
    const std::vector<std::string> order{"instrument", "serial", "state", "led"};

    adapter.syncControls();
    // The recorder was not cleared, so this also proves that subscribing and constructing the
    // adapter write nothing. The assertion stops the test before the index 0 accesses below if a
    // write is missing.
    ASSERT_EQ(writes.order, order);
    expectConnection(writes.instruments[0], {"", "", 0});
    expectSerial(writes.serials[0], tCatalog::sZNR5170SerialPortSettings());
    expectState(writes.states[0], state(0, 0, 0, 0, kNaN, kNaN, 1));
    // The catalog starts with the LED off; the GUI's own default is on while measuring.
    EXPECT_EQ(writes.leds[0], tCatalog::eRemoteBoxBusyLedState::kOnWhileMeasuring);

    const tCatalog::sInstrumentConnection camera("ZNR5170 - 17", "ASRL/dev/ttyUSB0::INSTR", 3);
    tCatalog::sZNR5170SerialPortSettings serial;
    serial.baudrate = 19200;
    serial.wrRdDelayMs = 40;
    adapter.setCurrentInstrument(camera);
    adapter.setZNR5170SerialPortSettings(serial);
    adapter.measureSingleProbe(false, 3, 7.5, 8.5, 12);
    adapter.setRemoteBoxBusyLedState(4);
    // The four setters above have written their controls already; without clearing, index 0 would
    // show those writes and not the ones of the second syncControls().
    writes.clear();

    adapter.syncControls();
    ASSERT_EQ(writes.order, order);
    expectConnection(writes.instruments[0], camera);
    expectSerial(writes.serials[0], serial);
    // This is the state left by measureSingleProbe(false, 3, 7.5, 8.5, 12): measuring, not
    // repeating, single probe 3.
    expectState(writes.states[0], state(2, 0, 1, 3, 7.5, 8.5, 12));
    EXPECT_EQ(writes.leds[0], tCatalog::eRemoteBoxBusyLedState::kSlowBlinking);
}

// The adapter is never subscribed here, so the new values can reach it only through
// syncObservers().
TEST(GUICatalogInterfaceManager, SyncObserversCopiesTheSixObservedEntries)
{
    tCatalog catalog;
    CGUICatalogInterfaceManager adapter(catalog);
    // Checks the values the adapter reports before it has read anything, so that the checks at the
    // end show a real change.
    EXPECT_FALSE(adapter.lastPAAngle().hasSensor);
    EXPECT_TRUE(std::isnan(adapter.lastPAAngle().angle));
    EXPECT_EQ(adapter.lastInstrumentStatus().state, tCatalog::eInstrumentState::kWaitingForProbeArray);
    EXPECT_EQ(adapter.lastInstrumentStatus().searchProgress, 0);

    // A temporary control is enough to write an entry; the value stays in the catalog after the
    // control is gone.
    CControl<tCatalog::tInstrumentList>(catalog.InstrumentList).Set({{"a", "ASRL1::INSTR", 3}, {"b", "TCPIP::h::INSTR", 2}});
    tCatalog::sInstrumentInformation info;
    info.serialNumber = "0042";
    info.instrumentType = tCatalog::eInstrumentType::kRQ6713;
    CControl<tCatalog::sInstrumentInformation>(catalog.InstrumentInformation).Set(info);
    CControl<tCatalog::sInstrumentConfiguration>(catalog.InstrumentConfiguration).Set({0.25});
    tCatalog::sProbeArrayInformation pa;
    pa.serialNumber = "00001234";
    pa.probes.resize(3);
    CControl<tCatalog::sProbeArrayInformation>(catalog.ProbeArrayInformation).Set(pa);
    CControl<tCatalog::sProbeArrayAngle>(catalog.ProbeArrayAngle).Set({true, 90.f});
    CControl<tCatalog::sInstrumentStatus>(catalog.InstrumentStatus).Set({tCatalog::eInstrumentState::kSearching, 42});

    adapter.syncObservers();
    // Asserted, not merely expected, because the next line reads the second element.
    ASSERT_EQ(adapter.lastInstrumentList().size(), 2u);
    EXPECT_EQ(adapter.lastInstrumentList()[1].resourceName, "TCPIP::h::INSTR");
    EXPECT_EQ(adapter.lastInstrumentInfo().serialNumber, "0042");
    EXPECT_EQ(adapter.lastInstrumentInfo().instrumentType, tCatalog::eInstrumentType::kRQ6713);
    // Exact comparison is right because the value is copied, not computed.
    EXPECT_EQ(adapter.lastInstrumentConf().period, 0.25);
    EXPECT_EQ(adapter.lastPAInfo().serialNumber, "00001234");
    EXPECT_EQ(adapter.lastPAInfo().probes.size(), 3u);
    EXPECT_TRUE(adapter.lastPAAngle().hasSensor);
    EXPECT_EQ(adapter.lastPAAngle().angle, 90.f);
    EXPECT_EQ(adapter.lastInstrumentStatus().state, tCatalog::eInstrumentState::kSearching);
    EXPECT_EQ(adapter.lastInstrumentStatus().searchProgress, 42);
}

// Two writes from a device-side thread before the GUI thread runs: a dynamic
// entry is read when handled (the second value twice), a snapshot entry
// carries each written value.
template <typename T, typename Key>
void expectDelivered(CGUICatalogInterfaceManager& rAdapter, void (CGUICatalogInterfaceManager::*signal)(T),
                     KSV::InstrumentCatalogInterface::CVariable<T>& rVariable, const T& first, const T& second,
                     bool dynamic, Key key)
{
    using tKey = decltype(key(first));
    // Only a key of each record is kept, for example a serial number or a list size, so records
    // need no comparison of their own.
    std::vector<tKey> received;
    bool onGuiThread = true;
    // A connection without a receiver object calls the lambda in the thread that emits. The thread
    // check therefore tells where the adapter emitted the signal, and a single wrong delivery
    // keeps the flag false.
    const auto connection = QObject::connect(&rAdapter, signal, [&](T value) {
        received.push_back(key(value));
        onGuiThread = onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // Writing from a second thread makes the adapter hand its notifications over to the GUI
    // thread's event queue.
    std::thread writer([&] {
        CControl<T> control(rVariable);
        control.Set(first);
        control.Set(second);
    });
    // Both writes must be complete before the event loop runs. Only then does a dynamic entry show
    // the second value twice: lists of size 1 and 2 give 2, 2, while the snapshot angles 10 and 20
    // give 10, 20.
    writer.join();
    EXPECT_TRUE(processUntil([&] { return received.size() >= 2; }));
    // One more pass lets a surplus third delivery show up in the comparison.
    QCoreApplication::processEvents();
    // The lambda refers to locals of this function, and the adapter lives on in the caller, so the
    // connection has to end here.
    QObject::disconnect(connection);
    const std::vector<tKey> expected = dynamic ? std::vector<tKey>{key(second), key(second)}
                                               : std::vector<tKey>{key(first), key(second)};
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(onGuiThread);
}

// One adapter with a single subscribe() serves all blocks. In each, the two records differ in the
// key, so a dynamic and a snapshot delivery cannot be confused.
TEST(GUICatalogInterfaceManager, SubscribedEntriesArriveOnTheGuiThreadAsTypedSignals)
{
    tCatalog catalog;
    CGUICatalogInterfaceManager adapter(catalog);
    adapter.subscribe();
    using A = CGUICatalogInterfaceManager;
    const bool kDynamic = true;
    const bool kSnapshot = false;

    {
        SCOPED_TRACE("instrument list");
        expectDelivered(adapter, &A::newInstrumentList, catalog.InstrumentList,
                        tCatalog::tInstrumentList{{"a", "ASRL1::INSTR", 3}},
                        tCatalog::tInstrumentList{{"a", "ASRL1::INSTR", 3}, {"b", "USB0::1::INSTR", 1}}, kDynamic,
                        [](const tCatalog::tInstrumentList& l) { return l.size(); });
    }
    {
        SCOPED_TRACE("instrument information");
        tCatalog::sInstrumentInformation first, second;
        first.serialNumber = "1";
        second.serialNumber = "2";
        expectDelivered(adapter, &A::newInstrumentInfo, catalog.InstrumentInformation, first, second, kDynamic,
                        [](const tCatalog::sInstrumentInformation& i) { return i.serialNumber; });
        // The adapter must also remember the value it has just signalled, without a call to
        // syncObservers().
        EXPECT_EQ(adapter.lastInstrumentInfo().serialNumber, "2");
    }
    {
        SCOPED_TRACE("instrument configuration");
        expectDelivered(adapter, &A::newInstrumentConf, catalog.InstrumentConfiguration,
                        tCatalog::sInstrumentConfiguration{1.5}, tCatalog::sInstrumentConfiguration{2.5}, kDynamic,
                        [](const tCatalog::sInstrumentConfiguration& c) { return c.period; });
    }
    {
        SCOPED_TRACE("probe-array information");
        tCatalog::sProbeArrayInformation first, second;
        first.serialNumber = "00000001";
        second.serialNumber = "00000002";
        // The key covers only the serial number; the 96 probes are checked after delivery, to show
        // that the whole record arrived.
        second.probes.resize(96);
        expectDelivered(adapter, &A::newPAInfo, catalog.ProbeArrayInformation, first, second, kDynamic,
                        [](const tCatalog::sProbeArrayInformation& p) { return p.serialNumber; });
        EXPECT_EQ(adapter.lastPAInfo().probes.size(), 96u);
    }
    {
        SCOPED_TRACE("remote-box trigger");
        expectDelivered(adapter, &A::newRemoteBoxTrigger, catalog.RemoteBoxTrigger,
                        static_cast<tCatalog::eRemoteBoxTrigger>(3), tCatalog::eRemoteBoxTrigger::kStartPressed, kDynamic,
                        [](tCatalog::eRemoteBoxTrigger t) { return static_cast<int>(t); });
    }
    {
        SCOPED_TRACE("probe-array angle");
        expectDelivered(adapter, &A::newPAAngle, catalog.ProbeArrayAngle, tCatalog::sProbeArrayAngle{true, 10.f},
                        tCatalog::sProbeArrayAngle{true, 20.f}, kSnapshot,
                        [](const tCatalog::sProbeArrayAngle& a) { return a.angle; });
        EXPECT_EQ(adapter.lastPAAngle().angle, 20.f);
    }
    {
        SCOPED_TRACE("instrument status");
        expectDelivered(adapter, &A::newInstrumentStatus, catalog.InstrumentStatus,
                        tCatalog::sInstrumentStatus{tCatalog::eInstrumentState::kSearching, 10},
                        tCatalog::sInstrumentStatus{tCatalog::eInstrumentState::kMeasuring, 100}, kSnapshot,
                        [](const tCatalog::sInstrumentStatus& s) { return int(s.searchProgress); });
        // The key was the progress alone, so the state is checked separately through the
        // remembered status.
        EXPECT_EQ(adapter.lastInstrumentStatus().state, tCatalog::eInstrumentState::kMeasuring);
    }
    {
        SCOPED_TRACE("search result");
        expectDelivered(adapter, &A::newSearchResult, catalog.SearchResult, tCatalog::sSearchResult{42.1, 1.f},
                        tCatalog::sSearchResult{42.2, 2.f}, kSnapshot,
                        [](const tCatalog::sSearchResult& r) { return r.frequency; });
    }
    {
        SCOPED_TRACE("measurement results");
        // The key adds the timestamp and the number of results: 1000 + 0 for the first and 2000 +
        // 24 = 2024 for the second, so lost results would change it.
        tCatalog::sMeasurementResults first, second;
        first.timestamp = 1000;
        second.timestamp = 2000;
        second.results.resize(24);
        expectDelivered(adapter, &A::newMeasResults, catalog.MeasurementResults, first, second, kSnapshot,
                        [](const tCatalog::sMeasurementResults& r) { return r.timestamp + r.results.size(); });
    }
    {
        SCOPED_TRACE("error");
        expectDelivered(adapter, &A::newError, catalog.Error, tCatalog::sError(0, 0xFFFFFFFFu, "first", "x.cpp:1"),
                        tCatalog::sError(2, 1, "second", "x.cpp:2"), kSnapshot,
                        [](const tCatalog::sError& e) { return e.message; });
    }
    {
        SCOPED_TRACE("log message");
        tCatalog::sLogMessage first, second;
        first.message = "first";
        second.message = "second";
        expectDelivered(adapter, &A::newLogMessage, catalog.LogMessage, first, second, kSnapshot,
                        [](const tCatalog::sLogMessage& m) { return m.message; });
    }

    // Neither its own controls nor the normalization result are subscribed.
    int unexpected = 0;
    // Counts at the untyped signal that precedes the typed ones, so a subscription to one of these
    // entries would show even without a typed signal for it. The counter is read only after the
    // writer thread has been joined.
    QObject::connect(&adapter, &A::signalNewAsyncNotification, [&](CAsyncNotification*) { ++unexpected; });
    std::thread writer([&] {
        CControl<tCatalog::sNormalization>(catalog.Normalization).Set({});
        CControl<tCatalog::sInstrumentState>(catalog.InstrumentState).Set({});
        CControl<tCatalog::sInstrumentConnection>(catalog.CurrentInstrument).Set({});
    });
    writer.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(unexpected, 0);
}

// Qt accepts only a plain function as message handler, which cannot capture the test's vector, so
// the vector is reached through this pointer. Null switches the capture off.
std::vector<std::string>* g_pAdapterLog = nullptr;

// Keeps debug messages of the adapter's category and drops the rest; nothing is passed on to the
// previous handler while this one is installed.
void captureAdapterLog(QtMsgType type, const QMessageLogContext& rContext, const QString& rMessage)
{
    if (g_pAdapterLog != nullptr && type == QtDebugMsg && rContext.category != nullptr &&
        std::string(rContext.category) == "ZNRGUI.Model.Instrument.CGUICatalogInterfaceManager")
        g_pAdapterLog->push_back(rMessage.toStdString());
}

// Each delivered entry must log two messages: the name of the handler, then the record as text.
// The texts are compared in full, spaces and line ends included.
TEST(GUICatalogInterfaceManager, HandlersLogTheirNameThenTheRecordDump)
{
    struct sCase
    {
        const char* name;
        std::function<void(tCatalog&)> write; // on a device-side thread
        std::vector<std::string> lines;
    };
    // Fractions are printed with six significant digits, so 42.5774785 reads 42.5775 and
    // 42.1234567 reads 42.1235. Without a sensor the angle is left out although the record holds
    // 3. An empty instrument record still prints each label, with the connection shown as Unknown.
    const sCase cases[] = {
        {"instrument information",
         [](tCatalog& c) {
             tCatalog::sInstrumentInformation info;
             info.connection = {"RQ6713", "TCPIP::10.0.0.2::INSTR", 2};
             info.instrumentType = tCatalog::eInstrumentType::kRQ6713;
             info.serialNumber = "0042";
             info.calibrationDate = "2026-01-01";
             info.description = "Teslameter";
             CControl<tCatalog::sInstrumentInformation>(c.InstrumentInformation).Set(info);
         },
         {"l_NewInstrumentInfo", "Instrument Information: Type: RQ6713 | Serial Number: 0042 | Calibration Date: "
                                 "2026-01-01 | Connection: Ethernet\nDescription: Teslameter\n"}},
        {"no instrument",
         [](tCatalog& c) { CControl<tCatalog::sInstrumentInformation>(c.InstrumentInformation).Set({}); },
         {"l_NewInstrumentInfo",
          "Instrument Information: Type:   | Serial Number:  | Calibration Date:  | Connection: Unknown\nDescription: \n"}},
        {"probe-array information",
         [](tCatalog& c) {
             tCatalog::sProbeArrayInformation pa;
             pa.serialNumber = "00001234";
             pa.description = "Camera";
             pa.normalizationDate = "2025-12-01";
             pa.freqMin = 60.5;
             pa.freqMax = 64.25;
             pa.freqCentral = 62.375;
             pa.gyroRatio = 42.5774785;
             // The dump gives the number of probes first and then one line per probe, with the
             // limits joined by an arrow; 63.0 is printed as 63.
             pa.probes = {{1, 60.5, 61.5}, {2, 63.0, 64.25}};
             CControl<tCatalog::sProbeArrayInformation>(c.ProbeArrayInformation).Set(pa);
         },
         {"l_NewPAInfo", "Serial Number:      00001234\nDescription:        Camera\nNormalization Date: 2025-12-01\n"
                         "FreqMin:            60.5\nFreqMax:            64.25\nFreqCentral:        62.375\n"
                         "GyroRatio:          42.5775\nProbeList: (No. probes = 2)\n 1 | 60.5 -> 61.5\n 2 | 63 -> 64.25\n"}},
        {"remote-box trigger",
         [](tCatalog& c) {
             CControl<tCatalog::eRemoteBoxTrigger>(c.RemoteBoxTrigger).Set(tCatalog::eRemoteBoxTrigger::kStartPressed);
         },
         {"l_NewRemoteBoxTrigger", "Remote Box Trigger received"}},
        {"angle without sensor",
         [](tCatalog& c) { CControl<tCatalog::sProbeArrayAngle>(c.ProbeArrayAngle).Set({false, 3.f}); },
         {"l_NewPAAngle", "No PA angle sensor\n"}},
        {"angle", [](tCatalog& c) { CControl<tCatalog::sProbeArrayAngle>(c.ProbeArrayAngle).Set({true, 12.5f}); },
         {"l_NewPAAngle", "Angle: 12.5\n"}},
        {"instrument status",
         [](tCatalog& c) {
             CControl<tCatalog::sInstrumentStatus>(c.InstrumentStatus).Set({tCatalog::eInstrumentState::kMeasuring, 55});
         },
         {"l_NewInstrumentStatus", "State: Measuring | SearchProgress: 55\n"}},
        {"search result",
         [](tCatalog& c) { CControl<tCatalog::sSearchResult>(c.SearchResult).Set({42.1234567, 0.5f}); },
         {"l_NewSearchResult", "Frequency: 42.1235 | StdDev: 0.5\n"}},
        {"measurement results",
         [](tCatalog& c) {
             tCatalog::sMeasurementResults results;
             // Integers are printed in full, so this value keeps all its digits, unlike the
             // frequencies.
             results.timestamp = 1700000000123ull;
             // The second probe has no valid measurement and a NaN deviation; it must still get
             // its line, with the deviation printed as nan.
             results.results = {{3, 63.8765432, 10, 0.25f}, {200, 60.0, 0, tCatalog::kNaNf}};
             CControl<tCatalog::sMeasurementResults>(c.MeasurementResults).Set(results);
         },
         {"l_NewMeasResults", "Timestamp: 1700000000123\n ProbeNo.: 3 Freq: 63.8765 Nb.Valid: 10 SDev: 0.25\n"
                              " ProbeNo.: 200 Freq: 60 Nb.Valid: 0 SDev: nan\n"}},
        {"error",
         [](tCatalog& c) {
             // Severity 0 is printed as Fatal, and the code as an unsigned number: 0xFFFFFFFF
             // reads 4294967295, not -1.
             CControl<tCatalog::sError>(c.Error).Set({0, 0xFFFFFFFFu, "Instrument is not responding", "..\\x.cpp:12"});
         },
         {"l_NewError", "Error : Fatal 4294967295 : Instrument is not responding | @ ..\\x.cpp:12\n"}},
        {"log message",
         [](tCatalog& c) {
             tCatalog::sLogMessage message;
             // The level is stored as a number but printed as a word; 3 reads Warning.
             message.level = 3;
             message.context = "ZNRManager.Controller";
             message.message = "Scan PA done.";
             message.location = "..\\y.cpp:7";
             CControl<tCatalog::sLogMessage>(c.LogMessage).Set(message);
         },
         {"l_NewLogMessage", "Level: Warning\nContext: ZNRManager.Controller\nMessage: \"Scan PA done.\"\n@ ..\\y.cpp:7\n"}},
    };

    std::vector<std::string> log;
    // The pointer is set before the handler is installed, so no message in between is lost.
    g_pAdapterLog = &log;
    const QtMessageHandler previous = qInstallMessageHandler(captureAdapterLog);
    for (const sCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        tCatalog catalog;
        CGUICatalogInterfaceManager adapter(catalog);
        adapter.subscribe();
        // Drops anything that constructing and subscribing may have logged; the case covers only
        // the write below.
        log.clear();
        std::thread writer([&] { c.write(catalog); });
        writer.join();
        // Waits for the number of messages and not for their text, so a wrong text fails in the
        // comparison below and does not run into the time limit.
        EXPECT_TRUE(processUntil([&] { return log.size() >= c.lines.size(); }));
        EXPECT_EQ(log, c.lines);
    }
    // The previous handler returns before the pointer to the local vector is cleared. The loop
    // above uses only EXPECT checks, so a failed case cannot leave the function early and skip
    // this.
    qInstallMessageHandler(previous);
    g_pAdapterLog = nullptr;
}

// A notification whose destructor counts.
template <typename Base>
class CCounted : public Base
{
public:
    // Passes any notifier and observer on to the base, so a test can forge pairs that the catalog
    // itself would not produce.
    CCounted(int& rDeleted, CObserverNotifier_untyped* pNotifier, CObserver_untyped* pObserver)
        : Base(pNotifier, pObserver), m_rDeleted(rDeleted)
    {
    }
    // The destructor overrides a virtual one, so a delete through the base pointer is counted too.
    ~CCounted() override { ++m_rDeleted; }

private:
    // A reference to the test's counter, which must therefore outlive the notification.
    int& m_rDeleted;
};

// Sends forged notifications through the adapter's own signal. A pair that does not belong
// together must cause no typed signal, but the adapter has taken over the pointer and must free it
// all the same.
TEST(GUICatalogInterfaceManager, NotificationFromTheWrongNotifierIsIgnoredAndDeleted)
{
    tCatalog catalog;
    CGUICatalogInterfaceManager adapter(catalog);
    adapter.subscribe();

    // Learn the adapter's notifiers and observers from real notifications.
    CObserverNotifier_untyped* pDynamic = nullptr;
    CObserverNotifier_untyped* pSnapshot = nullptr;
    CObserver_untyped* pListObserver = nullptr;
    CObserver_untyped* pSearchObserver = nullptr;
    // The direct connection runs the spy in the writer thread while the notification still exists.
    // Only the notifier and observer pointers are kept, and they are read after the join.
    auto spy = QObject::connect(&adapter, &CGUICatalogInterfaceManager::signalNewAsyncNotification, &adapter,
                                [&](CAsyncNotification* n) {
                                    if (dynamic_cast<CAsyncSnapshotNotification*>(n) != nullptr)
                                    {
                                        pSnapshot = n->Notifier();
                                        pSearchObserver = n->Observer();
                                    }
                                    else
                                    {
                                        pDynamic = n->Notifier();
                                        pListObserver = n->Observer();
                                    }
                                },
                                Qt::DirectConnection);
    // Written from another thread, so that the spy sees them before the
    // queued slot deletes them.
    std::thread writer([&] {
        // One dynamic and one snapshot entry suffice to learn both notifiers and one observer of
        // each kind.
        CControl<tCatalog::tInstrumentList>(catalog.InstrumentList).Set({{"a", "ASRL1::INSTR", 3}});
        CControl<tCatalog::sSearchResult>(catalog.SearchResult).Set({1.0, 2.f});
    });
    writer.join();
    // Lets the queued slot handle and delete the two real notifications before the counters below
    // are connected, so these are not counted.
    QCoreApplication::processEvents();
    QObject::disconnect(spy);
    // If the pointers were not learned, the forged pairs below would test nothing, so the test
    // ends here.
    ASSERT_NE(pDynamic, nullptr);
    ASSERT_NE(pSnapshot, nullptr);

    int lists = 0;
    int searches = 0;
    QObject::connect(&adapter, &CGUICatalogInterfaceManager::newInstrumentList, [&] { ++lists; });
    QObject::connect(&adapter, &CGUICatalogInterfaceManager::newSearchResult, [&] { ++searches; });
    // A notifier and an observer unknown to the adapter. They live until the end of the test, so
    // the forged notifications name existing objects.
    CAsyncDynamicNotifier stranger(1, [](CAsyncNotification* n) { delete n; });
    CObserver<tCatalog::tInstrumentList> strangeObserver(catalog.InstrumentList);

    using tDynamic = CCounted<CAsyncDynamicNotification>;
    using tSnapshot = CCounted<CAsyncSnapshotNotification>;
    // Here make builds the notification around the given deletion counter, and lists is the number
    // of list signals expected from it.
    struct sCase
    {
        const char* name;
        std::function<CAsyncNotification*(int&)> make;
        int lists;
    };
    // The first four rows each have one half of the pair wrong. The last row joins the right
    // halves and must be delivered, which shows that the others are refused for their pairing and
    // not for being forged.
    const sCase cases[] = {
        {"snapshot entry named by the dynamic notifier", [&](int& d) { return new tDynamic(d, pDynamic, pSearchObserver); }, 0},
        {"dynamic entry named by the snapshot notifier", [&](int& d) { return new tSnapshot(d, pSnapshot, pListObserver); }, 0},
        {"a notifier of someone else", [&](int& d) { return new tDynamic(d, &stranger, pListObserver); }, 0},
        {"an observer of someone else", [&](int& d) { return new tDynamic(d, pDynamic, &strangeObserver); }, 0},
        {"the right pair", [&](int& d) { return new tDynamic(d, pDynamic, pListObserver); }, 1},
    };
    for (const sCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        lists = 0;
        searches = 0;
        int deleted = 0;
        // The emission hands the notification over; the test must not touch or delete it
        // afterwards.
        emit adapter.signalNewAsyncNotification(c.make(deleted));
        QCoreApplication::processEvents();
        // Exactly one deletion is right in each row, accepted or refused: 0 would be a leak and 2
        // a double delete.
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(lists, c.lists);
        EXPECT_EQ(searches, 0);
    }
}

// Under the leak checker: every notification still queued when the adapter
// goes is freed, none twice, and none reaches the freed adapter.
TEST(GUICatalogInterfaceManager, QueuedNotificationsAreFreedWhenTheAdapterIsDestroyed)
{
    tCatalog catalog;
    // Held by pointer so that the test can destroy the adapter while the catalog is still alive.
    auto adapter = std::make_unique<CGUICatalogInterfaceManager>(catalog);
    adapter->subscribe();
    int delivered = 0;
    QObject::connect(adapter.get(), &CGUICatalogInterfaceManager::newMeasResults, [&] { ++delivered; });
    QObject::connect(adapter.get(), &CGUICatalogInterfaceManager::newInstrumentList, [&] { ++delivered; });

    // Writes two entries five times each, which makes ten notifications per call. The thread is
    // joined inside, so no write is under way when the adapter is destroyed.
    auto writeSome = [&] {
        std::thread writer([&] {
            tCatalog::sMeasurementResults results;
            results.results.resize(1000);
            CControl<tCatalog::sMeasurementResults> measurements(catalog.MeasurementResults);
            CControl<tCatalog::tInstrumentList> instruments(catalog.InstrumentList);
            for (int i = 0; i < 5; ++i)
            {
                results.timestamp = i;
                measurements.Set(results);
                instruments.Set({{"a", "ASRL1::INSTR", 3}});
            }
        });
        writer.join();
    };
    writeSome();
    // The first ten arrive normally. This proves that the connections work, so the missing
    // deliveries later on mean something.
    ASSERT_TRUE(processUntil([&] { return delivered == 10; }));
    writeSome();
    // No event was processed since the second batch, so its ten notifications are still waiting
    // when the adapter goes.
    adapter.reset();
    QCoreApplication::processEvents();
    // Still ten: the second batch must not have been delivered, neither during the destruction nor
    // by the event pass after it.
    EXPECT_EQ(delivered, 10);
}

// Qt needs the registered type of an argument to copy it into a queued call; for an unregistered
// type such a call fails at run time, not at compile time.
TEST(GUICatalogInterfaceManager, EverySignalArgumentIsARegisteredMetaType)
{
    tCatalog catalog;
    CGUICatalogInterfaceManager adapter(catalog);
    const QMetaObject* pMeta = adapter.metaObject();
    int signalCount = 0;
    // Starting at methodOffset() skips the signals inherited from the base class and leaves the
    // adapter's own.
    for (int i = pMeta->methodOffset(); i < pMeta->methodCount(); ++i)
    {
        const QMetaMethod method = pMeta->method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        ++signalCount;
        for (int p = 0; p < method.parameterCount(); ++p)
            EXPECT_NE(method.parameterType(p), int(QMetaType::UnknownType)) << method.methodSignature().constData();
    }
    // The fixed count keeps the loop from passing with nothing to check. It has to be changed
    // together with the adapter's set of signals.
    EXPECT_EQ(signalCount, 13);
}
} // namespace
