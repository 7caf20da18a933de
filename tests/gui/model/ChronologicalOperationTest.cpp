// The drift and advanced time series against the simulated teslameter.

#include "gui/model/Operations/ChronologicalOperation.h"
#include "gui/model/OperationsRig.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace
{
using ZNRTest::builtMeasurement;
using ZNRTest::COperationsRig;
using ZNRTest::processFor;
using ZNRTest::processUntil;

// Each test gets its own rig with a drift operation made current, set so that the measurement
// count alone ends a run: no minimal period, the stop condition on, and the count chosen over the
// duration. A test then changes just the settings it is about. The operation is handed to the
// rig's operations, and clearCurrentOperation() retires it, so a test must not use pOperation
// after that call.
class ChronologicalOperationTest : public ::testing::Test
{
protected:
    // The tune function goes to the rig in the initializer list because the simulator's
    // configuration has to be settled while the rig is being built. ChronologicalDriftTest uses
    // this to give the magnet a drift.
    explicit ChronologicalOperationTest(const COperationsRig::tTune& rTune = {}) : rig(rTune)
    {
        pOperation = new CDriftOperation(&rig.instrument());
        rig.operations.setCurrentOperation(pOperation);
        // Ten results may wait unsaved before the recovery copy is written again. With a first
        // copy at result 1, results 2 to 11 are the ten that may wait, and result 12 is the one
        // that triggers the next write.
        rig.user().setRecoveryMaxUnsavedMeasurements(10);
        CDurationParameters& rDuration = *pOperation->getDurationParameters();
        rDuration.setMinimalPeriod(0);
        rDuration.setStopCondition(true);
        rDuration.setStopConditionIsDuration(false);
    }

    // Returns false when the instrument does not become ready, so that the caller's ASSERT ends
    // the test instead of starting a run that cannot work. In step-by-step mode it is called once
    // per measurement, while the session stays open between the calls.
    bool startWhenReady()
    {
        if (!rig.waitReady())
            return false;
        rig.fullRange(*pOperation->getRangeParameters());
        pOperation->start();
        return true;
    }

    // The list is looked up through the operation on every call and not held, so after a load or a
    // new run the test reads the dataset the operation has at that moment.
    const QVector<CMeasurement*>& measurements() { return *pOperation->getDataset()->getMeasurements(); }

    // Declared before pOperation and built first, because the constructor body already needs the
    // rig's instrument to create the operation.
    COperationsRig rig;
    CDriftOperation* pOperation = nullptr;
};

TEST_F(ChronologicalOperationTest, AContinuousRunEndsOnItsCountWithTheRecoveryCopyKeptUntilTheNextRun)
{
    // Twelve is the smallest count that reaches a second recovery write under the limit of ten
    // unsaved results set by the fixture.
    pOperation->getDurationParameters()->setMeasurementCount(12);
    QSignalSpy finished(pOperation, &CChronologicalOperation::operationFinished);
    // Whether the copy existed, and how large it was, after each measurement.
    std::vector<qint64> sizes;
    // QFileInfo gives size 0 for a file that does not exist, so a result that arrives before the
    // first copy is noted as 0 and not as an error.
    auto noteSize = [&] { sizes.push_back(QFileInfo(pOperation->recoveryFilePath()).size()); };
    // Both signals are needed to see every result: the first one of a run is announced by
    // datasetLoaded and the later ones by newMeasResults, which gives 1 + 11 = 12 entries.
    QObject::connect(pOperation, &CChronologicalOperation::datasetLoaded, noteSize);
    QObject::connect(pOperation, &CChronologicalOperation::newMeasResults, noteSize);

    ASSERT_TRUE(startWhenReady());
    ASSERT_TRUE(processUntil([&] { return !pOperation->getSessionInProgress(); }));
    // Events keep running for a while after the end, so that a late result or a second
    // operationFinished would show in the counts below.
    processFor(200);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(pOperation->getMeasNumber(), 12);
    ASSERT_EQ(measurements().size(), 12);
    // Writing the recovery copy does not count as saving: the results are still unsaved for the
    // user.
    EXPECT_TRUE(pOperation->hasUnsavedResults());
    // Sizes are noted as each is received, before its own recovery write:
    // the copy is made at 1 and grows only at 12.
    ASSERT_EQ(sizes.size(), 12u);
    // The first entry was noted before the copy existed, so the comparison starts from the second,
    // which holds the size after the write at result 1.
    EXPECT_GT(sizes[1], 0);
    for (std::size_t i = 2; i < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], sizes[1]) << i;

    const QString recovery = pOperation->recoveryFilePath();
    EXPECT_TRUE(recovery.startsWith(rig.recoveryDir + QStringLiteral("/Drift_")));
    EXPECT_TRUE(recovery.endsWith(QStringLiteral(".qdv.xml")));
    {
        // Another kind of operation reads the drift's copy, which shows that it is a complete
        // record file. The inner scope ends the reader and the box recorder before the next run
        // begins.
        CAdvancedOperation reader(&rig.instrument());
        ZNRTest::CMessageBoxRecorder boxes;
        ASSERT_TRUE(reader.loadFromFile(recovery));
        // All twelve are there, so the write at result 12 did happen, although the noted sizes
        // stop just short of it.
        EXPECT_EQ(reader.getMeasNumber(), 12);
        EXPECT_TRUE(boxes.boxes.empty());
    }

    // The next run starts a new copy, and leaving the page deletes it.
    ASSERT_TRUE(rig.waitReady());
    pOperation->getDurationParameters()->setMeasurementCount(2);
    pOperation->start();
    // No event is processed between start() and this check, so the old copy has to be deleted
    // within start() itself.
    EXPECT_FALSE(QFile::exists(recovery));
    ASSERT_TRUE(processUntil([&] { return !pOperation->getSessionInProgress(); }));
    // The path is taken now because the next step retires the operation that knows it.
    const QString second = pOperation->recoveryFilePath();
    EXPECT_TRUE(QFile::exists(second));
    rig.operations.clearCurrentOperation();
    EXPECT_FALSE(QFile::exists(second));
}

// The program ends without anyone discarding the run (a signal to quit): the
// run is retired as at any quit, and its copy stays, a whole record file.
TEST_F(ChronologicalOperationTest, AKeptRecoveryCopyOutlivesTheRetiredRun)
{
    // Without a stop condition the run is still going when it is cleared, as it would be when the
    // program is told to quit.
    pOperation->getDurationParameters()->setStopCondition(false);
    ASSERT_TRUE(startWhenReady());
    ASSERT_TRUE(processUntil([&] { return pOperation->getMeasNumber() >= 2; }));
    const QString recovery = pOperation->recoveryFilePath();
    ASSERT_TRUE(QFile::exists(recovery));
    // This has to come before the operation is cleared. Without it, clearing deletes the copy, as
    // the end of the previous test shows.
    pOperation->keepRecoveryCopy();
    rig.operations.clearCurrentOperation();
    ASSERT_TRUE(QFile::exists(recovery));
    CAdvancedOperation reader(&rig.instrument());
    ZNRTest::CMessageBoxRecorder boxes;
    ASSERT_TRUE(reader.loadFromFile(recovery));
    // The run has at least two results, but the copy may hold just the first: it is written at
    // result 1 and again only once more than ten wait unsaved.
    EXPECT_GE(reader.getMeasNumber(), 1);
    EXPECT_TRUE(boxes.boxes.empty());
    // The operation has given up deleting its copy, so the test removes it.
    QFile::remove(recovery);
}

// The recovery failure box is modal: results keep arriving while it is open,
// and their failed writes must not open a second box over it. The boxes here
// are real ones, closed after a while as a person would.
TEST_F(ChronologicalOperationTest, AnUnwritableRecoveryFolderShowsOneBoxAtATime)
{
    // A plain file takes the place of a parent folder, so the recovery folder below it cannot be
    // created. Unlike permission bits, this also stops root.
    const QString inTheWay = rig.recoveryDir + QStringLiteral("/blocked");
    {
        QFile file(inTheWay);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a file where the folder should be");
    }
    rig.user().setRecoveryPath(inTheWay + QStringLiteral("/recovery"));
    // With no unsaved result allowed, the results that arrive while a box is open bring further
    // failed writes, which is what could stack a second box on the first.
    rig.user().setRecoveryMaxUnsavedMeasurements(0);
    pOperation->getDurationParameters()->setMeasurementCount(12);
    // Looks for real message boxes among the visible top-level windows. No recorder is used in
    // this test, since it would take the place of the boxes whose overlap is being checked.
    const auto boxesOnScreen = [] {
        std::vector<QMessageBox*> boxes;
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pBox = qobject_cast<QMessageBox*>(pWidget); pBox && pBox->isVisible())
                boxes.push_back(pBox);
        return boxes;
    };
    int shown = 0;
    std::size_t mostAtOnce = 0;
    int measuredWhileShown = 0;
    QObject::connect(pOperation, &CChronologicalOperation::newMeasResults, [&] {
        if (!boxesOnScreen().empty())
            ++measuredWhileShown;
    });
    // A modal box runs its own event loop, in which timers still fire. That lets this timer
    // observe the box and close it while the call that opened it is still waiting.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const std::vector<QMessageBox*> boxes = boxesOnScreen();
        mostAtOnce = std::max(mostAtOnce, boxes.size());
        for (QMessageBox* pBox : boxes)
        {
            // The age of a box is kept as a dynamic property on the box itself. A property not yet
            // set reads as 0, so a new box starts at tick 1 whatever came before it.
            const int ticks = pBox->property("ticksOnScreen").toInt() + 1;
            pBox->setProperty("ticksOnScreen", ticks);
            if (ticks == 1)
            {
                ++shown;
                EXPECT_EQ(pBox->text(), QStringLiteral("Failed to write recovery file"));
            }
            else if (ticks == 15)
            {
                // At 20 ms a tick, the box is closed after roughly 15 x 20 = 300 ms, long enough
                // for more results to arrive behind it.
                pBox->button(QMessageBox::Ok)->click();
            }
        }
    });
    watcher.start(20);

    ASSERT_TRUE(startWhenReady());
    // The run may end before the timer first sees the box, so the wait also asks for a box to have
    // been seen. The next wait lets the last box close before the totals are read.
    ASSERT_TRUE(processUntil([&] { return !pOperation->getSessionInProgress() && shown > 0; }));
    ASSERT_TRUE(processUntil([&] { return boxesOnScreen().empty(); }));
    EXPECT_EQ(mostAtOnce, 1u);
    // How many boxes come one after another depends on timing, so only a lower bound is checked.
    // The firm rule is the one above: no two at once.
    EXPECT_GE(shown, 1);
    EXPECT_GT(measuredWhileShown, 0) << "the run went on behind the box";
    // Every result is kept, whatever became of its report.
    EXPECT_EQ(pOperation->getMeasNumber(), 12);
    EXPECT_EQ(measurements().size(), 12);
}

// One start() gives one measurement, and the session spans the three of them. operationFinished
// must come with the third result and not with each step.
TEST_F(ChronologicalOperationTest, StepByStepEndsOnTheCountsLastResult)
{
    CDurationParameters& rDuration = *pOperation->getDurationParameters();
    rDuration.setStepByStepMode(true);
    rDuration.setMeasurementCount(3);
    // In step-by-step mode the count ends the run, whatever the choice.
    rDuration.setStopConditionIsDuration(true);
    QSignalSpy finished(pOperation, &CChronologicalOperation::operationFinished);
    for (int i = 1; i <= 3; ++i)
    {
        ASSERT_TRUE(startWhenReady());
        // The wait is on the measurement and not on the session, because the session stays open
        // between steps and would not end after the first two.
        ASSERT_TRUE(processUntil([&] { return !pOperation->getMeasurementInProgress(); }));
        EXPECT_EQ(pOperation->getMeasNumber(), i);
        // After results 1 and 2 the session is open and nothing has finished. Result 3 reaches the
        // count, closes the session and gives the single signal.
        EXPECT_EQ(pOperation->getSessionInProgress(), i < 3) << i;
        EXPECT_EQ(finished.count(), i < 3 ? 0 : 1) << i;
    }
    processFor(200);
    EXPECT_EQ(measurements().size(), 3);
}

// The same garbled reply has two outcomes. In a continuous run it closes the session; step by step
// it ends the current measurement and leaves the session open for another try.
TEST_F(ChronologicalOperationTest, AFaultEndsAContinuousRunButOnlyTheMeasurementStepByStep)
{
    // A count far out of reach, so that it is the fault and not the count that ends the run.
    pOperation->getDurationParameters()->setMeasurementCount(1000);
    ASSERT_TRUE(startWhenReady());
    ASSERT_TRUE(processUntil([&] { return pOperation->getMeasNumber() >= 2; }));
    rig.teslameter().SetFault(KSV::Simulator::eFault::Garbled, 1, "FETC");
    ASSERT_TRUE(processUntil([&] { return !pOperation->getSessionInProgress(); }));
    EXPECT_FALSE(pOperation->getMeasurementInProgress());

    pOperation->getDurationParameters()->setStepByStepMode(true);
    // A good measurement comes first, so that the fault meets a session that already holds a
    // result.
    ASSERT_TRUE(startWhenReady());
    ASSERT_TRUE(processUntil([&] { return !pOperation->getMeasurementInProgress(); }));
    rig.teslameter().SetFault(KSV::Simulator::eFault::Garbled, 1, "FETC");
    // Created after the continuous part, so that the error of that run is not taken for the one
    // awaited here.
    QSignalSpy errors(&rig.instrument(), &CInstrument::newError);
    ASSERT_TRUE(startWhenReady());
    ASSERT_TRUE(processUntil([&] { return !errors.isEmpty(); }));
    EXPECT_FALSE(pOperation->getMeasurementInProgress());
    EXPECT_TRUE(pOperation->getSessionInProgress());
    // The failed step added nothing to the one good result, and the results of the earlier
    // continuous run are not counted in this session.
    EXPECT_EQ(pOperation->getMeasNumber(), 1);
}

// The same fixture on a simulator whose magnet drifts at a known rate, so that the slopes computed
// by the operation can be compared with that rate.
class ChronologicalDriftTest : public ChronologicalOperationTest
{
protected:
    ChronologicalDriftTest()
        : ChronologicalOperationTest([](KSV::Simulator::sSimulatorConfig& rConfig) {
              rConfig.teslameter.magnet.driftPpmPerHour = 20.0;
              rConfig.teslameter.acquisitionMs = 10;
              rConfig.teslameter.timeScale = 1.0;
          })
    {
    }
};

TEST_F(ChronologicalDriftTest, SlopesStartAtTheSampleCountAndFollowTheDrift)
{
    // An hour of instrument time in a second.
    rig.teslameter().SetClockRate(3600.0);
    // A slope needs ten results, so the tenth, at index 9, is the first to have one. Fourteen
    // results therefore give nine without a slope and five with.
    pOperation->getDriftParameters()->setSlopeCalculationSamples(10);
    pOperation->getDurationParameters()->setMeasurementCount(14);
    ASSERT_TRUE(startWhenReady());
    ASSERT_TRUE(processUntil([&] { return !pOperation->getSessionInProgress(); }));
    ASSERT_EQ(measurements().size(), 14);
    for (int i = 0; i < 14; ++i)
        for (const CProbeResult* pResult : measurements()[i]->probeResults())
        {
            if (i < 9)
                EXPECT_TRUE(std::isnan(pResult->getSlope())) << i;
            else
                EXPECT_NEAR(pResult->getSlope(), 20.0, 3.0) << i;
        }

    // Fewer samples afterwards: the first ones lose theirs, the rest follow.
    pOperation->getDriftParameters()->setSlopeCalculationSamples(4);
    // Created after the run, because the run announces datasetLoaded itself and the count below
    // must cover changeSlope() alone.
    QSignalSpy loaded(pOperation, &CChronologicalOperation::datasetLoaded);
    pOperation->changeSlope();
    EXPECT_EQ(loaded.count(), 1);
    // The operation's parameters and those in the dataset are separate. changeSlope() recomputes
    // the stored results and records in the dataset the sample count they were computed with.
    EXPECT_EQ(pOperation->getDataset()->driftParameters().getSlopeCalculationSamples(), 4);
    // With four samples, index 2 has just three results up to it and no slope, while index 3 is
    // the first with four.
    EXPECT_TRUE(std::isnan(measurements()[2]->probeResults()[0]->getSlope()));
    EXPECT_FALSE(std::isnan(measurements()[3]->probeResults()[0]->getSlope()));
}

// Results are passed straight to the operation with made-up timestamps, so that minutes of
// measuring take no real time. The period is judged by those timestamps and not by the clock.
TEST_F(ChronologicalOperationTest, AMinimalPeriodOfAMinuteTakesOneInSixAtTenSeconds)
{
    pOperation->getDurationParameters()->setMinimalPeriod(1.0);
    pOperation->getDurationParameters()->setStopCondition(false);
    rig.user().setRecoveryEnabled(false);
    // Opens the run without start(), so the instrument is not asked for results that would mix
    // with the built ones.
    pOperation->setMeasurementInProgress(true);
    const quint64 start = 1700000000000ull;
    for (int i = 0; i < 36; ++i)
        pOperation->onNewMeasResults(builtMeasurement({64.0, 64.1}, start + 10000ull * i));
    // The 36 results cover 0 to 350 s. Those at 0, 60, 120, 180, 240 and 300 s are kept, which is
    // i = 0, 6, 12, 18, 24 and 30.
    EXPECT_EQ(pOperation->getMeasNumber(), 6);
    ASSERT_EQ(measurements().size(), 6);
    EXPECT_EQ(measurements()[5]->getTimestamp(), start + 300000ull);
    // The index counts kept results from 1. The last one kept was the 31st received, yet its index
    // is 6.
    EXPECT_EQ(measurements()[5]->getIndex(), 6);
    EXPECT_EQ(measurements()[0]->dateTime().msecsTo(measurements()[5]->dateTime()), 300000);
    ZNRTest::flushDeletions();
}

// Five results are kept under a count of 10, then the count is lowered to 3. The sixth result
// finds the run already past its end: it is dropped, and its arrival is what closes the run.
TEST_F(ChronologicalOperationTest, AResultPastTheStopIsDroppedAndTheRunFinishesOnce)
{
    rig.user().setRecoveryEnabled(false);
    CDurationParameters& rDuration = *pOperation->getDurationParameters();
    rDuration.setMeasurementCount(10);
    QSignalSpy finished(pOperation, &CChronologicalOperation::operationFinished);
    QSignalSpy results(pOperation, &CChronologicalOperation::newMeasResults);
    pOperation->setMeasurementInProgress(true);
    for (int i = 0; i < 5; ++i)
        pOperation->onNewMeasResults(builtMeasurement({64.0}, 1000ull * (i + 1)));
    // The count lowered below what the run has: the next result ends it.
    rDuration.setMeasurementCount(3);
    pOperation->onNewMeasResults(builtMeasurement({64.0}, 6000));
    EXPECT_EQ(finished.count(), 1);
    // Four signals for five kept results: the first is announced by datasetLoaded, and the dropped
    // sixth is not announced.
    EXPECT_EQ(results.count(), 4);
    // The lowered count does not trim what the run already holds.
    EXPECT_EQ(pOperation->getMeasNumber(), 5);
    EXPECT_EQ(measurements().size(), 5);
    EXPECT_FALSE(pOperation->getSessionInProgress());
    ZNRTest::flushDeletions();
}

// A loaded file of 49 measurements is taken as step by step and one of 50 as continuous, so the
// two files sit on either side of the boundary. A refused file must leave the last good load
// untouched.
TEST_F(ChronologicalOperationTest, LoadsChooseTheModeByLengthAndARefusedFileLeavesTheDataset)
{
    QTemporaryDir dir;
    rig.user().setRecoveryEnabled(false);
    pOperation->getDurationParameters()->setStopCondition(false);
    // Writes a file of built results under any scenario name. The checks inside are EXPECT and not
    // ASSERT because a fatal assertion cannot be used in a lambda that returns a value.
    auto fileOf = [&](int count, const QString& rScenario) {
        CAdvancedOperation writer(&rig.instrument());
        // The built results are one second apart, and without a minimal period they are all kept,
        // so the file has exactly the length asked for.
        writer.getDurationParameters()->setMinimalPeriod(0);
        writer.setMeasurementInProgress(true);
        for (int i = 0; i < count; ++i)
            writer.onNewMeasResults(builtMeasurement({64.0 + i * 1e-6, 64.1}, 1000ull * (i + 1)));
        // The scenario is replaced just before saving, which lets one kind of operation produce
        // files that claim to come from another.
        writer.getDataset()->setScenario(rScenario);
        const QString path = dir.filePath(QStringLiteral("run%1%2.qdv.xml").arg(count).arg(rScenario));
        EXPECT_TRUE(writer.saveToFile(path));
        EXPECT_FALSE(writer.hasUnsavedResults());
        return path;
    };
    const QString file49 = fileOf(49, QStringLiteral("Advanced"));
    const QString file50 = fileOf(50, QStringLiteral("Drift"));
    const QString mapping = fileOf(3, QStringLiteral("Mapping"));

    ZNRTest::CMessageBoxRecorder boxes;
    ASSERT_TRUE(pOperation->loadFromFile(file49));
    EXPECT_EQ(pOperation->getMeasNumber(), 49);
    EXPECT_TRUE(pOperation->getDataset()->durationParameters().getStepByStepMode());
    ASSERT_TRUE(pOperation->loadFromFile(file50));
    EXPECT_EQ(pOperation->getMeasNumber(), 50);
    EXPECT_FALSE(pOperation->getDataset()->durationParameters().getStepByStepMode());
    // The last value written was 64.0 + 49 x 1e-6, so this checks both the order of the
    // measurements and that the file keeps the small digits.
    EXPECT_DOUBLE_EQ(measurements()[49]->probeResults()[0]->getFrequency(), 64.0 + 49e-6);
    EXPECT_TRUE(boxes.boxes.empty());

    // Two ways to be refused: a readable file with a scenario this operation does not take, and a
    // path with no file. Each shows one box, and the 50 measurements loaded before stay.
    EXPECT_FALSE(pOperation->loadFromFile(mapping));
    EXPECT_FALSE(pOperation->loadFromFile(dir.filePath(QStringLiteral("missing.qdv.xml"))));
    EXPECT_EQ(measurements().size(), 50);
    EXPECT_EQ(pOperation->getMeasNumber(), 50);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Could not load file"));
    ZNRTest::flushDeletions();
}
} // namespace
