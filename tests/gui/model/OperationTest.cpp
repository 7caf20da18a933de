/*
 * Checks how an operation follows its instrument and how COperationsManager replaces, deletes and
 * guards operations. No device is involved: the tests hand statuses and errors straight to the
 * instrument, or set them in the catalog from another thread so that they arrive through the event
 * queue. What the operation sends back is seen as writes to the catalog's instrument state,
 * counted by CWriteCounter. CTestOperation can also record the manager's calls, which makes their
 * order testable.
 */
#include "gui/model/Instrument/GUICatalogInterfaceManager.h"
#include "gui/model/Instrument/Instrument.h"
#include "gui/model/InstrumentModelSupport.h"
#include "gui/model/Operations/Operation.h"
#include "gui/model/Operations/OperationsManager.h"
#include "gui/model/Results/Measurement.h"
#include "gui/support/GuiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using ZNRTest::CMessageCapture;
using ZNRTest::tCatalog;
using eState = tCatalog::eInstrumentState;

// Counts the writes of one catalog entry (the commands the GUI sends).
template <typename T>
class CWriteCounter : public KSV::InstrumentCatalogInterface::CObserverNotifier_untyped
{
public:
    // The observer member is already constructed when the body runs, so it can be handed to
    // Subscribe here.
    explicit CWriteCounter(tCatalog::tVariable<T>& rVariable) : m_observer(rVariable)
    {
        rVariable.Subscribe(*this, m_observer);
    }
    void Notify(KSV::InstrumentCatalogInterface::CObserver_untyped*) override { ++writes; }
    T value() const
    {
        T value;
        m_observer.Get(value);
        return value;
    }

    int writes = 0;

private:
    KSV::InstrumentCatalogInterface::CObserver<T> m_observer;
};

// The smallest operation: one measurement of the whole array per start; a
// result that comes while no measurement is in progress is dropped.
class CTestOperation : public COperation
{
public:
    // The call list belongs to the caller and must outlive the operation, which may be deleted
    // later than it is replaced. Without a list, calls are not recorded.
    CTestOperation(CInstrument* pInstrument, std::vector<std::string>* pCalls = nullptr)
        : COperation(pInstrument), m_pCalls(pCalls)
    {
        setName(QStringLiteral("Test"));
    }

    // Only the results are connected here, and the connection is kept so that detach cuts exactly
    // this one. The unique_ptr takes the measurement before the flag is tested, so a result that
    // is dropped is also freed.
    void attach() override
    {
        note("attach");
        m_connection = connect(getInstrument(), &CInstrument::newMeasResults, this, [this](CMeasurement* p) {
            std::unique_ptr<CMeasurement> measurement(p);
            if (getMeasurementInProgress())
                measurements.push_back(std::move(measurement));
        });
    }
    void detach() override
    {
        note("detach");
        disconnect(m_connection);
    }
    void clearResults() override
    {
        note("clearResults");
        measurements.clear();
    }
    // The flags are set before the command goes out, because a result is kept only while a
    // measurement is in progress. This call is not recorded, so the lists in the tests hold only
    // the other calls.
    void start() override
    {
        setSessionInProgress(true);
        setMeasurementInProgress(true);
        getInstrument()->measureProbeArray(false, 40.0, 90.0, 1);
    }
    // Recorded before the base class does the stopping.
    void stop() override
    {
        note("stop");
        COperation::stop();
    }
    bool hasUnsavedResults() override { return !measurements.empty(); }

    std::vector<std::unique_ptr<CMeasurement>> measurements;

private:
    void note(const char* pCall)
    {
        if (m_pCalls)
            m_pCalls->push_back(pCall);
    }

    std::vector<std::string>* m_pCalls;
    QMetaObject::Connection m_connection;
};

tCatalog::sInstrumentStatus status(eState state, int progress = 0)
{
    tCatalog::sInstrumentStatus s;
    s.state = state;
    s.searchProgress = static_cast<std::uint8_t>(progress);
    return s;
}

class OperationTest : public ::testing::Test
{
protected:
    // stateWrites subscribes before the body runs, so its count need not be 0 when a test starts.
    // The tests therefore compare counts before and after a step. The adapter's controls and
    // observers are synchronised before it subscribes.
    OperationTest() : adapter(catalog), instrument(&adapter), stateWrites(catalog.InstrumentState)
    {
        ZNRTest::quietAdapter();
        adapter.syncControls();
        adapter.syncObservers();
        adapter.subscribe();
    }
    // Delivers what is still queued while the catalog, the adapter and the instrument exist; the
    // members are destroyed only after this body.
    ~OperationTest() override { QCoreApplication::sendPostedEvents(nullptr, 0); }

    // The order of these members matters: the others refer to the catalog, directly or through the
    // adapter, so it is built first and destroyed last.
    tCatalog catalog;
    CGUICatalogInterfaceManager adapter;
    CInstrument instrument;
    CWriteCounter<tCatalog::sInstrumentState> stateWrites;
};

TEST_F(OperationTest, StatusSequences)
{
    // A measurement ends only on the step from measuring to ready or to waiting for a probe array.
    // A ready status by itself, repeated or after a search does not end it, so a status from
    // before the instrument began cannot finish a measurement that was just started.
    const struct
    {
        const char* pName;
        std::vector<eState> states;
        bool inProgress;
    } kCases[] = {
        {"measuring then ready: finished", {eState::kMeasuring, eState::kReady}, false},
        {"measuring then waiting for a probe array: finished", {eState::kMeasuring, eState::kWaitingForProbeArray},
         false},
        {"still measuring", {eState::kMeasuring, eState::kMeasuring}, true},
        {"ready then ready", {eState::kReady, eState::kReady}, true},
        {"a status before the instrument began", {eState::kReady}, true},
        {"searching then ready", {eState::kSearching, eState::kReady}, true},
    };
    for (const auto& rCase : kCases)
    {
        // There is no manager and attach is not called, so following the status must work from the
        // constructor on.
        CTestOperation operation(&instrument);
        // The instrument is shared by all cases and may still be measuring from the previous one;
        // this gives each case the same starting point.
        instrument.onNewInstrumentStatus(status(eState::kReady));
        operation.start();
        for (eState state : rCase.states)
            instrument.onNewInstrumentStatus(status(state));
        EXPECT_EQ(operation.getMeasurementInProgress(), rCase.inProgress) << rCase.pName;
        // The end of a measurement leaves the session open.
        EXPECT_TRUE(operation.getSessionInProgress()) << rCase.pName;
        EXPECT_EQ(operation.getInstrState(), rCase.states.back()) << rCase.pName;
    }

    CTestOperation operation(&instrument);
    QSignalSpy readySpy(&operation, &COperation::ReadyToOperateChanged);
    instrument.onNewInstrumentStatus(status(eState::kSearching, 42));
    EXPECT_EQ(operation.getProgressPercent(), 42);
    EXPECT_FALSE(operation.getReadyToOperate());
    EXPECT_EQ(operation.property("InstrState").toInt(), 2);
    instrument.onNewInstrumentStatus(status(eState::kReady, 100));
    instrument.onNewInstrumentStatus(status(eState::kReady, 100));
    EXPECT_TRUE(operation.getReadyToOperate());
    // One signal for three statuses: the operation was not ready to begin with, so searching
    // changes nothing, the first ready signals and the second is equal.
    EXPECT_EQ(readySpy.count(), 1);
}

// Levels 0 and 1 stop a running measurement and close its session, while level 2 changes nothing.
// Without a measurement in progress, even level 0 leaves an open session alone.
TEST_F(OperationTest, ErrorsStopAMeasurementWarningsDoNot)
{
    const struct
    {
        int level;
        bool measuring;
        bool stopped;
    } kCases[] = {{0, true, true}, {1, true, true}, {2, true, false}, {1, false, false}, {0, false, false}};
    for (const auto& rCase : kCases)
    {
        CTestOperation operation(&instrument);
        if (rCase.measuring)
            operation.start();
        else
            operation.setSessionInProgress(true);
        // Read after start, so that anything start itself writes is not taken for the stop.
        const int writesBefore = stateWrites.writes;
        instrument.onNewError(tCatalog::sError(rCase.level, 7, "fault", ""));
        EXPECT_EQ(stateWrites.writes - writesBefore, rCase.stopped ? 1 : 0) << rCase.level;
        EXPECT_EQ(operation.getMeasurementInProgress(), rCase.measuring && !rCase.stopped) << rCase.level;
        EXPECT_EQ(operation.getSessionInProgress(), !rCase.stopped) << rCase.level;
        if (rCase.stopped)
        {
            // Mode 0 is the idle command.
            EXPECT_EQ(stateWrites.value().operatingMode, 0);
        }
    }
}

TEST_F(OperationTest, StopWhenIdleStillIdlesTheInstrumentAndLogs)
{
    CTestOperation operation(&instrument);
    CMessageCapture log("ZNRGUI.COperation");
    QSignalSpy sessionSpy(&operation, &COperation::SessionInProgressChanged);
    const int writesBefore = stateWrites.writes;
    // Nothing is running, yet the idle command is still written once. The session was already
    // closed, so its signal stays silent.
    operation.stop();
    EXPECT_EQ(stateWrites.writes - writesBefore, 1);
    EXPECT_EQ(stateWrites.value().operatingMode, 0);
    EXPECT_TRUE(CMessageCapture::contains(QtInfoMsg, "Stop current operation."));
    EXPECT_EQ(sessionSpy.count(), 0);
}

TEST_F(OperationTest, ReplacingRetiresInOrderAndDeletesLater)
{
    COperationsManager manager;
    std::vector<std::string> calls;
    auto* pFirst = new CTestOperation(&instrument, &calls);
    // A QPointer turns null when its object is deleted, which lets the test tell a retired
    // operation from a deleted one.
    QPointer<COperation> first = pFirst;
    manager.setCurrentOperation(pFirst);
    EXPECT_EQ(calls, (std::vector<std::string>{"attach"}));
    pFirst->start();

    // A status and an error already queued for the GUI thread when the page changes.
    std::thread device([this] {
        // Set from a second thread, so that the notifications wait in the GUI thread's queue.
        // After the join both are queued, and none is handled until the test sends posted events.
        KSV::InstrumentCatalogInterface::CControl<tCatalog::sInstrumentStatus> statusControl(catalog.InstrumentStatus);
        KSV::InstrumentCatalogInterface::CControl<tCatalog::sError> errorControl(catalog.Error);
        statusControl.Set(status(eState::kMeasuring));
        errorControl.Set(tCatalog::sError(1, 7, "late fault", ""));
    });
    device.join();

    calls.clear();
    auto* pSecond = new CTestOperation(&instrument, &calls);
    manager.setCurrentOperation(pSecond);
    // The old operation is cleared, stopped and detached before the new one is attached, so the
    // two are never attached together.
    EXPECT_EQ(calls, (std::vector<std::string>{"clearResults", "stop", "detach", "attach"}));
    EXPECT_EQ(manager.currentOperation(), pSecond);
    ASSERT_FALSE(first.isNull()); // deleted by the event loop, not at once
    // Taken after the stop of the old operation, whose own idle command is thereby left out.
    const int writesAfterRetiring = stateWrites.writes;

    // Only deletions run here; the queued status and error are delivered two lines further down,
    // when the first operation is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    // The late error has level 1, but the second operation was never started, so it sends no stop.
    // The late status does reach it.
    EXPECT_EQ(stateWrites.writes, writesAfterRetiring);
    EXPECT_EQ(pSecond->getInstrState(), eState::kMeasuring);

    // Setting the current one again keeps it.
    calls.clear();
    // Retiring here would delete the very operation being set, so the manager must recognise the
    // same pointer.
    manager.setCurrentOperation(pSecond);
    EXPECT_TRUE(calls.empty());

    // Nothing reaches a retired operation that is not yet deleted either.
    manager.clearCurrentOperation();
    EXPECT_EQ(manager.currentOperation(), nullptr);
    QPointer<COperation> second = pSecond;
    // The operation still exists until the deletion below, so the spy can show that its state no
    // longer follows the instrument.
    QSignalSpy stateSpy(pSecond, &COperation::InstrStateChanged);
    instrument.onNewInstrumentStatus(status(eState::kReady));
    instrument.onNewError(tCatalog::sError(0, 7, "fatal", ""));
    EXPECT_EQ(stateSpy.count(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());

    // The manager deletes what it still holds when it goes.
    auto pManager = std::make_unique<COperationsManager>();
    QPointer<COperation> third = new CTestOperation(&instrument);
    pManager->setCurrentOperation(third);
    // The destructor deletes at once: the pointer is null without another turn of the event loop.
    pManager.reset();
    EXPECT_TRUE(third.isNull());
}

TEST_F(OperationTest, ConfirmLeaveAsksOnlyWhenSomethingIsOpen)
{
    COperationsManager manager;
    ZNRTest::CMessageBoxRecorder boxes;
    // With no current operation there is nothing to lose, so no box is shown.
    EXPECT_TRUE(manager.confirmLeave());

    auto* pOperation = new CTestOperation(&instrument);
    manager.setCurrentOperation(pOperation);
    EXPECT_TRUE(manager.confirmLeave());
    EXPECT_TRUE(boxes.boxes.empty());

    // A series open with nothing measured yet still asks; Cancel is the default.
    pOperation->setSessionInProgress(true);
    // No answer is queued, so the box ends with Cancel and leaving is refused.
    EXPECT_FALSE(manager.confirmLeave());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const sMessageBox& rBox = boxes.boxes.front();
    EXPECT_EQ(rBox.icon, QMessageBox::Warning);
    EXPECT_EQ(rBox.text, QStringLiteral("Are you sure you want to quit the current operation ?"));
    EXPECT_EQ(rBox.informativeText, QStringLiteral("All the mesured data will be lost"));
    EXPECT_EQ(rBox.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(rBox.defaultButton, QMessageBox::Cancel);

    // One queued answer serves one box; the next question below is back to the default.
    boxes.answers.push_back(QMessageBox::Ok);
    EXPECT_TRUE(manager.confirmLeave());

    // Unsaved results ask too.
    pOperation->setSessionInProgress(false);
    // An empty measurement is enough, because hasUnsavedResults only asks whether the list has
    // entries.
    pOperation->measurements.push_back(std::make_unique<CMeasurement>());
    EXPECT_FALSE(manager.confirmLeave());
    // The three boxes are the open session left at Cancel, the same one answered with Ok, and the
    // unsaved result.
    EXPECT_EQ(boxes.boxes.size(), 3u);
}
} // namespace
