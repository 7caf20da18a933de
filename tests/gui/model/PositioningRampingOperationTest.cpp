// The two continuous operations against the simulated teslameter.

#include "gui/model/Operations/FieldRampingOperation.h"
#include "gui/model/Operations/PositioningOperation.h"
#include "gui/model/OperationsRig.h"

#include <QSignalSpy>

#include <cmath>

namespace
{
using ZNRTest::builtMeasurement;
using ZNRTest::COperationsRig;
using ZNRTest::processFor;
using ZNRTest::processUntil;

// Results arrive only while the event loop turns, so the test waits with processUntil and
// processFor between its checks.
TEST(PositioningOperationTest, ARunCollectsEveryMeasurementUntilStopAndStartsAfreshNextTime)
{
    COperationsRig rig;
    ASSERT_TRUE(rig.waitReady());
    auto* pOperation = new CPositioningOperation(&rig.instrument());
    rig.operations.setCurrentOperation(pOperation);
    rig.fullRange(*pOperation->getRangeParameters());
    // Connected before start, so that the signal for the run's new dataset is counted too.
    QSignalSpy changed(pOperation, &CPositioningOperation::datasetChanged);
    QSignalSpy results(pOperation, &CPositioningOperation::newMeasResults);

    pOperation->start();
    ASSERT_TRUE(processUntil([&] { return pOperation->getMeasNumber() >= 3; }));
    pOperation->stop();
    // Read only after stop, as more than three measurements may have come in by then. Results
    // still under way during the following wait must not raise it.
    const int measured = pOperation->getMeasNumber();
    processFor(300);
    EXPECT_EQ(pOperation->getMeasNumber(), measured);
    const QVector<CMeasurement*>& rMeasurements = *pOperation->getDataset()->getMeasurements();
    ASSERT_EQ(rMeasurements.size(), measured);
    for (int i = 0; i < measured; ++i)
    {
        EXPECT_EQ(rMeasurements[i]->getIndex(), i + 1);
        EXPECT_EQ(rMeasurements[i]->probeResults().size(), 8);
    }
    // The dataset is announced once per run, the results once per measurement.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(results.count(), measured);
    EXPECT_EQ(pOperation->getOperationProbesCount(), 8);
    EXPECT_EQ(pOperation->getDataset()->getInstrumentProperties()->getProbesCount(), 8);

    ASSERT_TRUE(rig.waitReady());
    pOperation->start();
    // Checked before the event loop turns again, so no new measurement can have arrived: the start
    // itself must have emptied the dataset.
    EXPECT_EQ(pOperation->getMeasNumber(), 0);
    EXPECT_TRUE(pOperation->getDataset()->getMeasurements()->isEmpty());
    ASSERT_TRUE(processUntil([&] { return pOperation->getMeasNumber() >= 1; }));
    pOperation->stop();
}

// With the whole array in use the main frequency is the mean over the probes; with a single probe
// it is that probe's frequency.
TEST(FieldRampingOperationTest, FollowsTheSimulatedFieldOnTheArrayAndOnOneProbe)
{
    COperationsRig rig;
    ASSERT_TRUE(rig.waitReady());
    auto* pOperation = new CFieldRampingOperation(&rig.instrument());
    rig.operations.setCurrentOperation(pOperation);
    rig.fullRange(*pOperation->getRangeParameters());

    // The counter only watches; the operation owns each measurement. Left
    // connected past the operation, it would take results still in flight
    // that no one frees.
    int received = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&rig.instrument(), &CInstrument::newMeasResults, [&] { ++received; });
    pOperation->start();
    ASSERT_TRUE(processUntil([&] { return received >= 2; }));
    EXPECT_NEAR(pOperation->getMainFrequency(), rig.simulatedMeanMHz(), 1e-5);
    pOperation->stop();
    // The first wait lets late results settle before the value is noted; only the second one tests
    // that it no longer moves.
    processFor(200);
    const double last = pOperation->getMainFrequency();
    processFor(300);
    EXPECT_EQ(pOperation->getMainFrequency(), last);
    EXPECT_FALSE(pOperation->getMeasurementInProgress());

    // One probe: its own frequency.
    ASSERT_TRUE(rig.waitReady());
    pOperation->getProbeParameters()->setUseProbeArray(false);
    pOperation->getProbeParameters()->setSelectedProbeNumber(3);
    QSignalSpy mainFrequency(pOperation, &CFieldRampingOperation::MainFrequencyChanged);
    pOperation->start();
    // Starting drops the value of the previous run at once, with one signal, before any new result
    // is in.
    EXPECT_TRUE(std::isnan(pOperation->getMainFrequency()));
    EXPECT_EQ(mainFrequency.count(), 1);
    // Without this reset the results of the first run would already satisfy the wait.
    received = 0;
    ASSERT_TRUE(processUntil([&] { return received >= 2; }));
    // Probe numbers count from 1 and the list from 0, so probe 3 is at index 2. The list is in Hz,
    // the main frequency in MHz.
    EXPECT_NEAR(pOperation->getMainFrequency(), rig.teslameter().ProbeFrequenciesHz().at(2) / 1e6, 1e-5);
    pOperation->stop();
    QObject::disconnect(counting);
}

// Results are handed straight to the slot, so no ready instrument and no running measurement are
// needed.
TEST(FieldRampingOperationTest, MainFrequencyIsTheMeanOfTheNumbersAndSignalsOnlyAChange)
{
    COperationsRig rig;
    auto* pOperation = new CFieldRampingOperation(&rig.instrument());
    rig.operations.setCurrentOperation(pOperation);
    // Results that come while no run is on are not read, only freed.
    pOperation->onNewMeasResults(builtMeasurement({70.0}));
    EXPECT_TRUE(std::isnan(pOperation->getMainFrequency()));

    // Set by hand in place of start(), because the slot ignores results unless a run is on.
    pOperation->setMeasurementInProgress(true);
    QSignalSpy mainFrequency(pOperation, &CFieldRampingOperation::MainFrequencyChanged);
    // The NaN is left out of both sum and count: (64.0 + 64.2) / 2 = 64.1. The next result has the
    // same mean and adds no signal.
    pOperation->onNewMeasResults(builtMeasurement({64.0, qQNaN(), 64.2}));
    EXPECT_DOUBLE_EQ(pOperation->getMainFrequency(), 64.1);
    pOperation->onNewMeasResults(builtMeasurement({64.1}));
    EXPECT_EQ(mainFrequency.count(), 1);
    // No probe gives no mean, so the value returns to NaN, and that counts as a change.
    pOperation->onNewMeasResults(builtMeasurement({}));
    EXPECT_TRUE(std::isnan(pOperation->getMainFrequency()));
    EXPECT_EQ(mainFrequency.count(), 2);
    ZNRTest::flushDeletions();
}
} // namespace
