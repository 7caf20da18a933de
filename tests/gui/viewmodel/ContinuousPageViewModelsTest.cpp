// The pages of the continuous runs and of the field search, over their real
// operations against the simulated teslameter.

#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Operations/FieldRampingOperation.h"
#include "gui/model/Operations/FieldSearchOperation.h"
#include "gui/model/Operations/PositioningOperation.h"
#include "gui/model/Results/Measurement.h"
#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/Operations/FieldRampingOperationViewModel.h"
#include "gui/viewmodel/Operations/FieldSearchOperationViewModel.h"
#include "gui/viewmodel/Operations/PositioningOperationViewModel.h"
#include "gui/model/OperationsRig.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <memory>

namespace
{
using ZNRTest::processUntil;

// Drives the field search, ramping and positioning pages through start, measurement and stop, and
// checks what reaches the stored preferences, the signals and the chart. Each test waits for the
// instrument to be ready, opens a page with openPage, then acts on the page and reads the outcome
// from the operation behind it. The rig supplies the instrument and preferences that page and test
// share. The recorder keeps the message boxes, so an empty list after stop() shows that the user
// was not asked anything.
class ContinuousPageViewModelsTest : public ::testing::Test
{
protected:
    // The body runs before the members are destroyed, so pending deletions are carried out while
    // the rig and its instrument still exist.
    ~ContinuousPageViewModelsTest() override { ZNRTest::flushDeletions(); }

    CInstrument& instrument() { return rig.instrument(); }
    CUserPreferences& user() { return rig.user(); }
    bool waitReady() { return rig.waitReady(); }

    // The operation made current, then its page, as the main view model
    // opens a page.
    template <typename Page, typename Operation>
    std::unique_ptr<Page> openPage(Operation*& rpOperation)
    {
        // The caller receives the operation as a plain pointer through the reference argument and
        // the page as an owning pointer, so the page ends with the test body while the operation
        // is not deleted here.
        rpOperation = new Operation(&instrument());
        rig.operations.setCurrentOperation(rpOperation);
        auto page = std::make_unique<Page>(rpOperation, nullptr);
        page->attach();
        return page;
    }

    ZNRTest::COperationsRig rig;
    ZNRTest::CMessageBoxRecorder boxes;
};

TEST_F(ContinuousPageViewModelsTest, FieldSearchNeverStoresItsRangeAndStopsWithoutAsking)
{
    ASSERT_TRUE(waitReady());
    // Known values go in before the page opens, so the checks after start() can tell whether the
    // search wrote its own range over them.
    user().setFcentral(63.0);
    user().setRelativeRange(1000.0);
    CFieldSearchOperation* pOperation = nullptr;
    auto page = openPage<CFieldSearchOperationViewModel>(pOperation);
    EXPECT_EQ(page->pageId(), QStringLiteral("search"));
    EXPECT_EQ(page->getName(), QStringLiteral("FieldSearchOperation"));
    // The search runs over the array's whole range.
    const CInstrumentProperties* pProperties = instrument().getInstrumentProperties();
    EXPECT_DOUBLE_EQ(pOperation->getRangeParameters()->getFmin(), pProperties->getFreqMin());
    EXPECT_DOUBLE_EQ(pOperation->getRangeParameters()->getFmax(), pProperties->getFreqMax());

    page->start();
    EXPECT_TRUE(pOperation->getMeasurementInProgress());
    EXPECT_EQ(user().getFcentral(), 63.0);
    EXPECT_EQ(user().getRelativeRange(), 1000.0);
    page->stop();
    EXPECT_FALSE(pOperation->getMeasurementInProgress());
    EXPECT_TRUE(boxes.boxes.empty());

    // New probe-array information reloads the window from the array.
    pOperation->getRangeParameters()->setFmin(pProperties->getFreqMin() + 1.0);
    // Fmin was moved up by 1.0 first to make the reload visible. Without that shift it would
    // already equal the array's minimum, and the check would pass even if the signal had no
    // effect.
    emit instrument().newPAinformation(KSV::CInstrumentCatalog::sProbeArrayInformation{});
    EXPECT_DOUBLE_EQ(pOperation->getRangeParameters()->getFmin(), pProperties->getFreqMin());
}

TEST_F(ContinuousPageViewModelsTest, RampingSavesOnlyAtASessionsStartAndStopKeepsTheTargetWithoutAsking)
{
    ASSERT_TRUE(waitReady());
    CFieldRampingOperation* pOperation = nullptr;
    auto page = openPage<CFieldRampingOperationViewModel>(pOperation);
    EXPECT_EQ(page->pageId(), QStringLiteral("ramping"));
    EXPECT_DOUBLE_EQ(pOperation->getOperationGyroRatio(), instrument().getInstrumentProperties()->getGyroRatio());
    rig.fullRange(*pOperation->getRangeParameters());
    // MainFrequencyChanged serves as the mark of a start: one signal is expected by the time
    // start() returns, before any measured value is awaited.
    QSignalSpy starts(pOperation, &CFieldRampingOperation::MainFrequencyChanged);

    pOperation->getTargetParameters()->setThreshold(64.0);
    page->start();
    EXPECT_EQ(user().getTarget(), 64.0);
    ASSERT_EQ(starts.count(), 1);
    // A number in place of NaN shows that the run is really measuring, which the second start()
    // below depends on.
    ASSERT_TRUE(processUntil([&] { return !qIsNaN(pOperation->getMainFrequency()); }));

    // The session is open: no new save; and a start while measuring does
    // not start again.
    pOperation->getTargetParameters()->setThreshold(65.0);
    // The spy still holds the first start's signal and must be emptied. The stored target goes
    // 64.0 at the first start, still 64.0 after the second although the operation has 65.0, then
    // 65.0 at stop().
    starts.clear();
    page->start();
    EXPECT_EQ(user().getTarget(), 64.0);
    EXPECT_EQ(starts.count(), 0);

    page->stop();
    EXPECT_FALSE(pOperation->getMeasurementInProgress());
    EXPECT_EQ(user().getTarget(), 65.0);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ContinuousPageViewModelsTest, RampingProbeSelectionFollowsTheStoredProbeAndItsLimits)
{
    ASSERT_TRUE(waitReady());
    // The preferences must be set before openPage, because the freshly opened page is expected to
    // have taken them up already.
    user().setSelectedProbeNumber(3);
    user().setUseProbeArray(false);
    CFieldRampingOperation* pOperation = nullptr;
    auto page = openPage<CFieldRampingOperationViewModel>(pOperation);
    const QList<QObject*> probes = page->ProbeProperties();
    ASSERT_EQ(probes.size(), 8);
    // Probe numbers count from 1 and list positions from 0, so stored probe 3 is index 2.
    ASSERT_EQ(page->getSelectedProbeIndex(), 2);
    // A single-probe run checks its window against the chosen probe.
    const auto* pProbe = qobject_cast<CProbeProperties*>(probes[2]);
    EXPECT_FALSE(pOperation->getProbeParameters()->getUseProbeArray());
    EXPECT_DOUBLE_EQ(pOperation->getRangeParameters()->getFminLimit(), pProbe->getFreqMin());
    EXPECT_DOUBLE_EQ(pOperation->getRangeParameters()->getFmaxLimit(), pProbe->getFreqMax());

    // A refresh drops the selection, then finds the stored probe again.
    std::vector<int> indexes;
    // Reading the getter inside the handler records the index at the moment of each signal. Read
    // afterwards, it would give just the final 2 and hide the -1 in between.
    QObject::connect(page.get(), &CFieldRampingOperationViewModel::SelectedProbeIndexChanged,
                     [&] { indexes.push_back(page->getSelectedProbeIndex()); });
    QSignalSpy probesChanged(page.get(), &CFieldRampingOperationViewModel::ProbePropertiesChanged);
    QSignalSpy paInfo(page.get(), &CFieldRampingOperationViewModel::paInfoChanged);
    emit instrument().newPAinformation(KSV::CInstrumentCatalog::sProbeArrayInformation{});
    EXPECT_EQ(indexes, (std::vector<int>{-1, 2}));
    EXPECT_EQ(probesChanged.count(), 1);
    EXPECT_EQ(paInfo.count(), 1);
}

TEST_F(ContinuousPageViewModelsTest, PositioningChartShowsEachRunsMeasurementsOnce)
{
    ASSERT_TRUE(waitReady());
    CPositioningOperation* pOperation = nullptr;
    auto page = openPage<CPositioningOperationViewModel>(pOperation);
    EXPECT_EQ(page->pageId(), QStringLiteral("positioning"));
    rig.fullRange(*pOperation->getRangeParameters());
    CChart2DData* pChart = page->getChart2DData();
    QAbstractItemModelTester tester(pChart, QAbstractItemModelTester::FailureReportingMode::Fatal);

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        ASSERT_TRUE(waitReady());
        page->start();
        // In the second round this shows that start() removed the rows of the first run. An empty
        // chart has no header row either, hence 0 and not 1.
        EXPECT_EQ(pChart->rowCount(), 0);
        ASSERT_TRUE(processUntil([&] { return pOperation->getDataset()->getMeasurements()->size() >= 3; }));
        page->stop();
        EXPECT_TRUE(boxes.boxes.empty());
        // Delivers what is still queued, so that chart and dataset have both settled before they
        // are compared. More than three measurements may have arrived, so the count is read
        // afterwards; 3 measurements would give 4 rows.
        QCoreApplication::processEvents();
        // A header row and one row per measurement: the first one was not
        // shown twice.
        const int measurements = pOperation->getDataset()->getMeasurements()->size();
        EXPECT_EQ(pChart->rowCount(), measurements + 1);
        EXPECT_EQ(pChart->getMeasurementsCount(), measurements);
    }
}
} // namespace
