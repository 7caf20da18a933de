// The pages of the time series and of the field mapping, over their real
// operations against the simulated teslameter; boxes and file dialogs are
// answered by the test.

#include "gui/app/ModalDialogs.h"
#include "gui/model/Instrument/Instrument.h"
#include "gui/model/OperationsRig.h"
#include "gui/model/Operations/ChronologicalOperation.h"
#include "gui/model/Operations/FieldMappingOperation.h"
#include "gui/model/Results/Measurement.h"
#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/Operations/AdvancedOperationViewModel.h"
#include "gui/viewmodel/Operations/DriftOperationViewModel.h"
#include "gui/viewmodel/Operations/FieldMappingOperationViewModel.h"
#include "gui/viewmodel/TableData/DatasetListModel.h"
#include "gui/viewmodel/TableData/DatasetViewModels.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using ZNRTest::processFor;
using ZNRTest::processUntil;

// Every structural notice of the models is checked as it happens; a fault
// ends the test process.
std::vector<std::unique_ptr<QAbstractItemModelTester>> checked(const std::vector<QAbstractItemModel*>& rModels)
{
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    for (QAbstractItemModel* pModel : rModels)
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            pModel, QAbstractItemModelTester::FailureReportingMode::Fatal));
    return testers;
}

std::vector<QAbstractItemModel*> modelsOf(CDriftDatasetViewModel& rModels)
{
    return {rModels.getTableData(), rModels.getTableIndexData(), rModels.getChart2DDataDiff(),
            rModels.getChart2DSlopeData()};
}
std::vector<QAbstractItemModel*> modelsOf(CAdvancedDatasetViewModel& rModels)
{
    return {rModels.getTableData(),    rModels.getTableIndexData(),  rModels.getChart3DData(),
            rModels.getChart2DData(),  rModels.getChart2DDataDiff(), rModels.getChart2DSlopeData()};
}

// Checks every model of a time-series page while it lives: the dataset view
// model there now and each one the page makes anew (a start empties the
// dataset, its first result and a load bring new ones).
template <typename Page>
class CCheckedPageModels
{
public:
    explicit CCheckedPageModels(Page& rPage) : m_rPage(rPage)
    {
        checkCurrent();
        QObject::connect(&rPage, &CChronologicalOperationViewModel::existDatasetViewModelChanged, &m_context, [this] {
            if (!m_rPage.getexistDatasetViewModel())
                return;
            ++made;
            checkCurrent();
        });
    }

    // Dataset view models made since the check began.
    int made = 0;

private:
    void checkCurrent() { m_testers = checked(modelsOf(*m_rPage.getDatasetViewModel())); }

    Page& m_rPage;
    QObject m_context;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};

class SeriesPageViewModelsTest : public ::testing::Test
{
protected:
    SeriesPageViewModelsTest()
    {
        rig.user().setExportPath(rig.recoveryDir);
        rig.user().setRecoveryMaxUnsavedMeasurements(10);
    }
    ~SeriesPageViewModelsTest() override { ZNRTest::flushDeletions(); }

    template <typename Page, typename Operation>
    std::unique_ptr<Page> openPage(Operation*& rpOperation)
    {
        rpOperation = new Operation(&rig.instrument());
        rig.operations.setCurrentOperation(rpOperation);
        auto page = std::make_unique<Page>(rpOperation, nullptr);
        page->attach();
        rig.fullRange(*rpOperation->getRangeParameters());
        return page;
    }

    // A short continuous run: count measurements, no wait between them.
    static void shortRun(CChronologicalOperation& rOperation, int count)
    {
        CDurationParameters& rDuration = *rOperation.getDurationParameters();
        rDuration.setMinimalPeriod(0);
        rDuration.setStopCondition(true);
        rDuration.setStopConditionIsDuration(false);
        rDuration.setMeasurementCount(count);
    }

    ZNRTest::COperationsRig rig;
    ZNRTest::CMessageBoxRecorder boxes;
    ZNRTest::CFileDialogRecorder files;
};

TEST_F(SeriesPageViewModelsTest, ADriftRunFeedsEveryModelAndSaysCompleteOnceItsHandlerReturned)
{
    ASSERT_TRUE(rig.waitReady());
    CDriftOperation* pOperation = nullptr;
    auto page = openPage<CDriftOperationViewModel>(pOperation);
    EXPECT_EQ(page->pageId(), QStringLiteral("drift"));
    ASSERT_TRUE(page->getexistDatasetViewModel());
    shortRun(*pOperation, 5);
    // "Measurement complete." waits for the operation's handler to return.
    bool boxDuringHandler = false;
    QObject::connect(pOperation, &CChronologicalOperation::operationFinished,
                     [&] { boxDuringHandler = !boxes.boxes.empty(); });
    // The start empties the dataset and the first result loads it anew: each
    // time the page makes fresh models.
    CCheckedPageModels<CDriftOperationViewModel> models(*page);
    page->start();
    ASSERT_TRUE(processUntil([&] { return !boxes.boxes.empty(); }));
    EXPECT_FALSE(boxDuringHandler);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Measurement complete."));
    EXPECT_EQ(models.made, 2);
    CDriftDatasetViewModel* pModels = page->getDatasetViewModel();
    // A probe-array run shows one measurement at a time.
    EXPECT_NE(qobject_cast<CSingleMeasurementListModel*>(pModels->getTableData()), nullptr);
    EXPECT_EQ(pModels->getTableIndexData()->rowCount(), 5);
    EXPECT_EQ(pModels->getChart2DDataDiff()->getMeasurementsCount(), 5);
}

TEST_F(SeriesPageViewModelsTest, ARemoteStartWhileCompleteIsShownBeginsTheNextRunCleanly)
{
    ASSERT_TRUE(rig.waitReady());
    CDriftOperation* pOperation = nullptr;
    auto page = openPage<CDriftOperationViewModel>(pOperation);
    shortRun(*pOperation, 3);
    // The box's event loop sees the remote box's start: the next run
    // empties the dataset of the run that just ended.
    int completes = 0;
    CModalDialogs::setMessageBoxAnswerer([&](const sMessageBox& rBox) {
        if (rBox.text == QStringLiteral("Measurement complete.") && ++completes == 1)
        {
            rig.waitReady();
            emit pOperation->remoteStart();
            EXPECT_TRUE(pOperation->getSessionInProgress());
            processUntil([&] { return pOperation->getMeasNumber() >= 1; });
        }
        return rBox.defaultButton;
    });
    page->start();
    ASSERT_TRUE(processUntil([&] { return completes == 2; }));
    EXPECT_EQ(pOperation->getDataset()->getMeasurements()->size(), 3);
    EXPECT_EQ(page->getDatasetViewModel()->getTableIndexData()->rowCount(), 3);
    CModalDialogs::setMessageBoxAnswerer(nullptr);
}

TEST_F(SeriesPageViewModelsTest, StartSavesOnceASessionAndStopAsks)
{
    ASSERT_TRUE(rig.waitReady());
    CAdvancedOperation* pOperation = nullptr;
    auto page = openPage<CAdvancedOperationViewModel>(pOperation);
    EXPECT_EQ(page->pageId(), QStringLiteral("advanced"));
    shortRun(*pOperation, 1000);
    pOperation->getDurationParameters()->setMinimalPeriod(0.0);
    page->start();
    ASSERT_TRUE(pOperation->getSessionInProgress());
    EXPECT_EQ(rig.user().getMeasurementCount(), 1000);

    // Within the session: no second save, no second start.
    pOperation->getDurationParameters()->setMeasurementCount(999);
    QSignalSpy sessions(pOperation, &COperation::MeasurementInProgressChanged);
    page->start();
    EXPECT_EQ(rig.user().getMeasurementCount(), 1000);
    EXPECT_EQ(sessions.count(), 0);

    // Stop asks; Cancel keeps the run, Ok ends it.
    boxes.answers.push_back(QMessageBox::Cancel);
    page->stop();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Are you sure you want to stop ?"));
    EXPECT_TRUE(pOperation->getSessionInProgress());
    boxes.answers.push_back(QMessageBox::Ok);
    page->stop();
    EXPECT_FALSE(pOperation->getSessionInProgress());
}

// Stop pressed late in a run, and the run ends inside the question's own
// event loop: by its last measurement ("Measurement complete." comes on top)
// or by a fatal instrument error. The Ok that follows is about a run that is
// over: it stops nothing and logs nothing; the one stop is the run's own.
TEST_F(SeriesPageViewModelsTest, AStopAnsweredAfterItsRunEndedActsOnNothing)
{
    struct sCase
    {
        const char* page;
        bool byError;
    };
    const sCase kCases[] = {{"drift", false}, {"drift", true}, {"mapping", true}};
    for (const sCase& rCase : kCases)
    {
        SCOPED_TRACE(std::string(rCase.page) + (rCase.byError ? " ended by an error" : " ended by its count"));
        ASSERT_TRUE(rig.waitReady());
        boxes.boxes.clear();
        std::unique_ptr<QObject> page;
        std::function<void()> pressStop;
        COperation* pOperation = nullptr;
        if (std::string(rCase.page) == "drift")
        {
            CDriftOperation* pDrift = nullptr;
            auto drift = openPage<CDriftOperationViewModel>(pDrift);
            shortRun(*pDrift, 40);
            // Stop is pressed at once: the run is still going when asked,
            // however fast the instrument is.
            drift->start();
            pOperation = pDrift;
            pressStop = [pPage = drift.get()] { pPage->stop(); };
            page = std::move(drift);
        }
        else
        {
            CFieldMappingOperation* pMapping = nullptr;
            auto mapping = openPage<CFieldMappingOperationViewModel>(pMapping);
            pMapping->getPositionsParameters()->setPositionsCount(4);
            pMapping->getPositionsParameters()->computeAngleIncrement();
            mapping->start();
            ASSERT_TRUE(processUntil([&] { return !pMapping->getMeasurementInProgress(); }));
            pOperation = pMapping;
            pressStop = [pPage = mapping.get()] { pPage->stop(); };
            page = std::move(mapping);
        }
        ASSERT_TRUE(pOperation->getSessionInProgress());

        ZNRTest::CMessageCapture log("ZNRGUI.COperation");
        const auto stops = [] {
            return std::count_if(ZNRTest::CMessageCapture::messages().begin(),
                                 ZNRTest::CMessageCapture::messages().end(),
                                 [](const ZNRTest::CMessageCapture::sMessage& rMessage) {
                                     return rMessage.text == "Stop current operation.";
                                 });
        };
        long stopsWhenAnswered = -1;
        CModalDialogs::setMessageBoxAnswerer([&](const sMessageBox& rBox) {
            boxes.boxes.push_back(rBox);
            if (rBox.text != QStringLiteral("Are you sure you want to stop ?"))
                return rBox.defaultButton;
            if (rCase.byError)
                rig.instrument().onNewError(KSV::CInstrumentCatalog::sError(0, 7, "fault", ""));
            processUntil([&] { return !pOperation->getSessionInProgress(); });
            processFor(100);
            stopsWhenAnswered = stops();
            return QMessageBox::Ok;
        });
        QSignalSpy sessions(pOperation, &COperation::SessionInProgressChanged);
        QSignalSpy measuring(pOperation, &COperation::MeasurementInProgressChanged);
        pressStop();
        CModalDialogs::setMessageBoxAnswerer(nullptr);

        ASSERT_FALSE(boxes.boxes.empty());
        EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Are you sure you want to stop ?"));
        if (!rCase.byError)
        {
            ASSERT_EQ(boxes.boxes.size(), 2u);
            EXPECT_EQ(boxes.boxes[1].text, QStringLiteral("Measurement complete."));
        }
        EXPECT_EQ(stopsWhenAnswered, 1);
        EXPECT_EQ(stops(), 1);
        EXPECT_FALSE(pOperation->getSessionInProgress());
        // Nothing changed after the run's own end.
        EXPECT_EQ(sessions.count(), 1);
        EXPECT_EQ(measuring.count(), rCase.page == std::string("mapping") ? 0 : 1);
        page.reset();
        rig.operations.clearCurrentOperation();
        ZNRTest::flushDeletions();
    }
}

TEST_F(SeriesPageViewModelsTest, AStopBehindABurstOfResultsIsNotQueuedBehindTheirDrawing)
{
    ASSERT_TRUE(rig.waitReady());
    CDriftOperation* pOperation = nullptr;
    auto page = openPage<CDriftOperationViewModel>(pOperation);
    shortRun(*pOperation, 100000);
    page->start();
    const QVector<CMeasurement*>& rStored = *pOperation->getDataset()->getMeasurements();
    ASSERT_TRUE(processUntil([&] { return rStored.size() >= 2 && page->getexistDatasetViewModel(); }));
    // A busy GUI thread: results pile up in its queue, then the user's Stop
    // comes behind them.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int storedAtStop = -1;
    int drawnAtStop = -1;
    CModalDialogs::setMessageBoxAnswerer([&](const sMessageBox&) {
        storedAtStop = rStored.size();
        drawnAtStop = page->getDatasetViewModel()->getTableIndexData()->rowCount();
        return QMessageBox::Ok;
    });
    const int storedBefore = rStored.size();
    QMetaObject::invokeMethod(page.get(), &CDriftOperationViewModel::stop, Qt::QueuedConnection);
    ASSERT_TRUE(processUntil([&] { return !pOperation->getSessionInProgress(); }));
    CModalDialogs::setMessageBoxAnswerer(nullptr);
    // Every queued result was stored before the Stop, none drawn ahead of it.
    EXPECT_GT(storedAtStop, storedBefore);
    EXPECT_LE(drawnAtStop, storedBefore);
    // Results still on their way are not taken; what was stored is drawn.
    processFor(300);
    CDriftDatasetViewModel* pModels = page->getDatasetViewModel();
    EXPECT_EQ(rStored.size(), storedAtStop);
    EXPECT_EQ(pModels->getTableIndexData()->rowCount(), storedAtStop);
    EXPECT_EQ(pModels->getChart2DDataDiff()->getMeasurementsCount(), storedAtStop);
}

TEST_F(SeriesPageViewModelsTest, ASingleProbeRunGetsTheProbeTableFedEachMeasurement)
{
    ASSERT_TRUE(rig.waitReady());
    rig.user().setUseProbeArray(false);
    rig.user().setSelectedProbeNumber(2);
    CAdvancedOperation* pOperation = nullptr;
    auto page = openPage<CAdvancedOperationViewModel>(pOperation);
    EXPECT_EQ(page->getSelectedProbeIndex(), 1);
    shortRun(*pOperation, 3);
    CCheckedPageModels<CAdvancedOperationViewModel> models(*page);
    page->start();
    // The run's dataset takes the single-probe parameters at its start.
    ASSERT_TRUE(processUntil([&] { return !pOperation->getSessionInProgress(); }));
    CAdvancedDatasetViewModel* pModels = page->getDatasetViewModel();
    auto* pTable = qobject_cast<CSingleProbeListModel*>(pModels->getTableData());
    ASSERT_NE(pTable, nullptr);
    EXPECT_EQ(pTable->rowCount(), 3);
    EXPECT_EQ(pModels->getChart3DData()->rowCount(), 3);

    // A refresh of the probe array drops the selection, then finds the
    // stored probe again.
    std::vector<int> indexes;
    QObject::connect(page.get(), &CChronologicalOperationViewModel::SelectedProbeIndexChanged,
                     [&] { indexes.push_back(page->getSelectedProbeIndex()); });
    emit rig.instrument().newPAinformation(KSV::CInstrumentCatalog::sProbeArrayInformation{});
    EXPECT_EQ(indexes, (std::vector<int>{-1, 1}));
}

TEST_F(SeriesPageViewModelsTest, LoadAsksOverUnsavedResultsAndSaveProposesTheUsersName)
{
    ASSERT_TRUE(rig.waitReady());
    CDriftOperation* pOperation = nullptr;
    auto page = openPage<CDriftOperationViewModel>(pOperation);
    shortRun(*pOperation, 3);
    CCheckedPageModels<CDriftOperationViewModel> models(*page);
    page->start();
    ASSERT_TRUE(processUntil([&] { return !boxes.boxes.empty(); })); // complete
    boxes.boxes.clear();
    ASSERT_TRUE(pOperation->hasUnsavedResults());

    // Cancel: no dialog.
    boxes.answers.push_back(QMessageBox::Cancel);
    page->load();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Are you sure you want to quit the current operation ?"));
    EXPECT_TRUE(files.dialogs.empty());

    // Save with the user's fixed name.
    rig.user().setUseDefaultUserFileName(true);
    rig.user().setDefaultUserFileName(QStringLiteral("magnet-7"));
    rig.user().save(); // the save step re-reads the stored storage settings
    const QString path = rig.recoveryDir + QStringLiteral("/saved.qdv.xml");
    files.answer = path;
    page->save();
    ASSERT_EQ(files.dialogs.size(), 1u);
    EXPECT_TRUE(files.dialogs[0].save);
    EXPECT_EQ(files.dialogs[0].title, QStringLiteral("Save File"));
    EXPECT_EQ(files.dialogs[0].startPath, rig.recoveryDir + QStringLiteral("/magnet-7.qdv.xml"));
    EXPECT_EQ(files.dialogs[0].filter, QStringLiteral("XML (*.xml)"));
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(pOperation->hasUnsavedResults());

    // Saved: the load asks nothing, and the file comes back into fresh models.
    boxes.boxes.clear();
    auto* pOldModels = page->getDatasetViewModel();
    QSignalSpy loaded(page.get(), &CChronologicalOperationViewModel::DatasetViewModelChanged);
    page->load();
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_EQ(files.dialogs.size(), 2u);
    EXPECT_FALSE(files.dialogs[1].save);
    EXPECT_EQ(files.dialogs[1].title, QStringLiteral("Open File"));
    EXPECT_EQ(files.dialogs[1].startPath, rig.recoveryDir);
    EXPECT_GE(loaded.count(), 1);
    EXPECT_NE(page->getDatasetViewModel(), pOldModels);
    EXPECT_TRUE(page->getexistDatasetViewModel());
    EXPECT_EQ(page->getDatasetViewModel()->getTableIndexData()->rowCount(), 3);
    EXPECT_EQ(page->getDatasetViewModel()->getChart2DDataDiff()->getMeasurementsCount(), 3);
}

TEST_F(SeriesPageViewModelsTest, ARemoteStartDuringTheOpenDialogKeepsTheNewRunsDataset)
{
    ASSERT_TRUE(rig.waitReady());
    CDriftOperation* pOperation = nullptr;
    auto page = openPage<CDriftOperationViewModel>(pOperation);
    shortRun(*pOperation, 1000);
    const QString file = rig.recoveryDir + QStringLiteral("/any.qdv.xml");
    // The dialog's event loop sees a remote start.
    CModalDialogs::setFileAnswerer([&](const sFileDialog&) {
        emit pOperation->remoteStart();
        return file;
    });
    page->load();
    EXPECT_TRUE(pOperation->getSessionInProgress());
    boxes.answers.push_back(QMessageBox::Ok);
    page->stop();
}

TEST_F(SeriesPageViewModelsTest, AWholeMappingSeriesFillsTheModelsAndTheTableFollowsThePosition)
{
    ASSERT_TRUE(rig.waitReady());
    CFieldMappingOperation* pOperation = nullptr;
    auto page = openPage<CFieldMappingOperationViewModel>(pOperation);
    EXPECT_EQ(page->pageId(), QStringLiteral("mapping"));
    auto testers = checked({page->getTableData(), page->getChart3DData(), page->getChart2DData(),
                            page->getTableStatData()});
    constexpr int kPositions = 4;
    CPositionsParameters& rPositions = *pOperation->getPositionsParameters();
    rPositions.setPositionsCount(kPositions);
    rPositions.computeAngleIncrement();
    rPositions.setRepeatFirstPosition(false);
    rPositions.setKeepPosition(false);
    pOperation->getReferenceParameters()->setEnableLimits(false);

    // One start per position, as the user measures each in turn.
    QSignalSpy zoomResets(page.get(), &CFieldMappingOperationViewModel::resetChartZoom);
    for (int position = 0; position < kPositions; ++position)
    {
        SCOPED_TRACE(position);
        ASSERT_TRUE(rig.waitReady());
        EXPECT_EQ(pOperation->getCurrentIndexPosition(), position);
        page->start();
        // The series' first start resets the charts' zoom.
        if (position == 0)
        {
            EXPECT_GE(zoomResets.count(), 1);
        }
        ASSERT_TRUE(processUntil([&] { return !pOperation->getMeasurementInProgress(); }));
        ASSERT_TRUE(pOperation->getSessionInProgress());
    }
    const int probes = pOperation->getDataset()->getMeasurements()->first()->probeResults().size();
    EXPECT_EQ(page->getTableStatData()->rowCount(), kPositions);
    EXPECT_EQ(page->getChart3DData()->rowCount(), kPositions * probes);
    EXPECT_EQ(page->getChart2DData()->getMeasurementsCount(), kPositions);
    EXPECT_EQ(page->getTableData()->rowCount(), probes);
    // The table shows the measurement of the current position.
    for (int position : {0, 2})
    {
        pOperation->setCurrentIndexPosition(position);
        EXPECT_EQ(page->getTableData()->data(page->getTableData()->index(0), CDatasetListModel::IndexRole).toInt(),
                  position + 1);
    }

    pOperation->getReferenceParameters()->setReferenceFreq(64.25);
    pOperation->getReferenceParameters()->emitRefParmsChanged();
    EXPECT_DOUBLE_EQ(rig.user().getReferenceFreq(), 64.25);

    // Stop asks; Cancel keeps the series.
    boxes.answers.push_back(QMessageBox::Cancel);
    page->stop();
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(pOperation->getSessionInProgress());
}
} // namespace
