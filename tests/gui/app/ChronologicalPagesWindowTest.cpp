// The drift and advanced pages in the program's real window against the
// simulated teslameter. With ZNR_SCREENSHOT_DIR set, the pages are saved
// there on fixed data.

#include "gui/app/Application.h"

#include "gui/app/ModalDialogs.h"
#include "gui/app/OperationPageWindowTest.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Operations/ChronologicalOperation.h"
#include "gui/model/Operations/FieldSearchOperation.h"
#include "gui/model/Operations/OperationsManager.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"
#include "gui/viewmodel/MainViewModel.h"
#include "gui/viewmodel/Operations/AdvancedOperationViewModel.h"
#include "tests/support/RunSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QQuickItem>

#include <ostream>

namespace
{
using ZNRTest::waitFor;

// Clicks items in the real window by object name and checks the outcome twice: in the QML
// properties a user would see and in the operation object behind the page. A test opens a page,
// which gives its CChronologicalOperation, sets the range and duration on that object, runs it
// from the Start button, then goes through the result tabs with showTab. Views load
// asynchronously, so they are reached through loadedView, which gives null until the wanted one is
// ready. Message boxes and file dialogs are answered from m_boxes and m_files, whose answers have
// to be set before the click that needs them.
class ChronologicalPagesWindowTest : public ZNRTest::COperationPageWindowTest
{
protected:
    // A missing item counts as not shown, and so does a visible one laid out with no width.
    static bool shown(const char* pObjectName)
    {
        QQuickItem* pItem = item(pObjectName);
        return pItem && pItem->isVisible() && pItem->width() > 0;
    }
    static QString text(QQuickItem* pItem) { return pItem ? pItem->property("text").toString() : QString(); }
    // Every text under the item, one a line: what a user reads there.
    static QString texts(QQuickItem* pItem)
    {
        // A hidden item ends the walk for its whole subtree, so text that the user cannot see is
        // never collected.
        if (!pItem || !pItem->isVisible())
            return QString();
        // An item without a text property yields an empty string here and adds no line.
        QString all = pItem->property("text").toString();
        if (!all.isEmpty())
            all += QLatin1Char('\n');
        // Depth first, the parent's text before its children's: a label "A" holding a label "B"
        // gives "A\nB\n". The newline after every text lets the tests search for a whole line such
        // as "\n100%\n".
        for (QQuickItem* pChild : pItem->childItems())
            all += texts(pChild);
        return all;
    }
    // Object name of the selected results tab; empty when there is no tab bar or no current tab.
    static QString currentTab()
    {
        auto* pTab = item("resultsTabs") ? item("resultsTabs")->property("currentItem").value<QQuickItem*>() : nullptr;
        return pTab ? pTab->objectName() : QString();
    }
    // The view the results loader shows once it is complete: an item still
    // being made already stands in the tree.
    static QQuickItem* loadedView(const char* pObjectName)
    {
        QQuickItem* pLoader = item("resultsLoader");
        // Any status but 1 counts as not loaded and gives null, so that callers can poll this
        // function.
        if (!pLoader || pLoader->property("status").toInt() != 1)
            return nullptr;
        auto* pView = pLoader->property("item").value<QQuickItem*>();
        // Just after a tab change the loader may still hold the previous view; the name check
        // keeps it from being taken for the new one.
        return pView && pView->objectName() == QLatin1String(pObjectName) ? pView : nullptr;
    }
    // Clicks the tab and waits for its view.
    static QQuickItem* showTab(const char* pTab, const char* pView)
    {
        click(item(pTab));
        // The outcome of the wait is not used: after a timeout the line below gives null, which is
        // what the callers assert on.
        waitFor([pView] { return loadedView(pView) != nullptr; });
        return loadedView(pView);
    }
    // Fixes the operation type for both chronological pages. It hides the base's template of the
    // same name, so a page with another operation type has to be opened through
    // COperationPageWindowTest::openPage.
    static CChronologicalOperation* openPage(const char* pMenuEntry, const char* pPage)
    {
        return COperationPageWindowTest::openPage<CChronologicalOperation>(pMenuEntry, pPage);
    }
    static CChronologicalOperation* openAdvancedPage() { return openPage("menuAdvancedOperation", "advancedPage"); }
    // A continuous run ended by its count, as fast as the instrument goes.
    static void endByCount(CDurationParameters* pDuration, int count)
    {
        // The first call switches the stop condition on, the second makes it the number of
        // measurements instead of the elapsed time.
        pDuration->setStopCondition(true);
        pDuration->setStopConditionIsDuration(false);
        pDuration->setMeasurementCount(count);
        ZNRTest::asFastAsTheInstrument(*pDuration);
    }
    // Looks through every box recorded so far, and nothing here clears them. After a first
    // completed run it stays true, so for a second run in the same test only the session flag
    // would tell the end.
    bool completed() const
    {
        for (const sMessageBox& rBox : m_boxes.boxes)
            if (rBox.text == QLatin1String("Measurement complete."))
                return true;
        return false;
    }
    // Starts a run that ends by itself and waits for its completion box.
    void runToCompletion(CChronologicalOperation* pOperation)
    {
        // A fatal assertion in this helper leaves only the helper. Callers therefore wrap it in
        // ASSERT_NO_FATAL_FAILURE, or they would go on to check a run that never finished.
        ASSERT_TRUE(waitFor([] { return enabled("startButton"); }));
        click(item("startButton"));
        // Both conditions are needed: the session flag is also false before the run has begun, and
        // the box alone does not show that the session is closed.
        ASSERT_TRUE(waitFor([&] { return !pOperation->getSessionInProgress() && completed(); }, 60000));
    }
};

// One row of the parameterised test: how to reach a page, and which expectations hold for it.
struct sChronologicalPage
{
    // Becomes the end of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    // Object names in the QML tree: the menu item to click, then the page it opens.
    const char* menuEntry;
    const char* page;
    // Selects the checks that differ between the two pages: the index display, the instant and 3D
    // tabs, and the tab shown first.
    bool advanced;
};
// The case's name in ctest's list, not its bytes.
void PrintTo(const sChronologicalPage& rPage, std::ostream* pStream)
{
    *pStream << rPage.name;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ChronologicalPageWindowTest : public ChronologicalPagesWindowTest,
                                    public ::testing::WithParamInterface<sChronologicalPage>
{
};

// Runs three steps by hand on each page, checking the buttons between them, then stops the
// session, first refusing the confirmation and then accepting it.
TEST_P(ChronologicalPageWindowTest, AStepByStepRunTakesOneMeasurementPerStepUntilStopped)
{
    const sChronologicalPage& rPage = GetParam();
    CChronologicalOperation* pOperation = openPage(rPage.menuEntry, rPage.page);
    ASSERT_NE(pOperation, nullptr);
    fullRange(pOperation->getRangeParameters());
    EXPECT_EQ(item("parametersPanel")->width(), 210);
    // The advanced page alone has the index and the array's own views.
    EXPECT_EQ(shown("indexDisplay"), rPage.advanced);
    EXPECT_EQ(shown("instantTab"), rPage.advanced);
    EXPECT_EQ(shown("chart3DTab"), rPage.advanced);
    EXPECT_EQ(currentTab(), rPage.advanced ? QStringLiteral("instantTab") : QStringLiteral("timeTab"));
    if (rPage.advanced)
    {
        // Blank before the first measurement; trimmed, so that padding does not count as a value.
        EXPECT_EQ(text(inside("indexDisplay", "valueText")).trimmed(), QString());
    }

    click(inside("durationBox", "stepByStepCheck"));
    // The click went to the check box; this proves that it reached the operation's parameters.
    ASSERT_TRUE(pOperation->getDurationParameters()->getStepByStepMode());
    ASSERT_TRUE(waitFor([] { return enabled("startButton"); }));
    EXPECT_EQ(text(item("startButton")), QStringLiteral("Start"));
    EXPECT_TRUE(inside("startButton", "picture")->property("source").toString().endsWith("Play.svg"));
    EXPECT_FALSE(enabled("stopButton"));
    EXPECT_TRUE(enabled("saveButton"));
    EXPECT_TRUE(enabled("loadButton"));

    for (int step = 1; step <= 3; ++step)
    {
        SCOPED_TRACE(step);
        // Each step ends with Start enabled again, and a click before that would be lost.
        ASSERT_TRUE(waitFor([] { return enabled("startButton"); }));
        click(item("startButton"));
        // Right after the click the progress flag may still be false from before the step. The
        // number shows that this step's measurement was counted, the flag that it is over.
        ASSERT_TRUE(waitFor([&] { return pOperation->getMeasNumber() == step && !pOperation->getMeasurementInProgress(); }));
        // Between steps the session stays open: Start goes on with a step.
        EXPECT_EQ(text(item("startButton")), QStringLiteral("Step"));
        EXPECT_TRUE(inside("startButton", "picture")->property("source").toString().endsWith("Step.svg"));
        EXPECT_TRUE(enabled("stopButton"));
        EXPECT_TRUE(enabled("saveButton"));
        EXPECT_FALSE(enabled("loadButton"));
        // The parameters stay as the session started.
        EXPECT_FALSE(inside("durationBox", "stepByStepCheck")->isEnabled());
        if (rPage.advanced)
        {
            // The index follows the step count: "2" after the second click.
            EXPECT_EQ(text(inside("indexDisplay", "valueText")), QString::number(step));
        }
    }
    // Three clicks, three measurements: a step neither repeats nor skips one.
    EXPECT_EQ(pOperation->getDataset()->getMeasurements()->size(), 3);
    QQuickItem* pChart = showTab("timeTab", "timeChart");
    ASSERT_NE(pChart, nullptr);
    // Step by step the chart draws without OpenGL, as lines.
    EXPECT_FALSE(pChart->property("useOpenGLForCharts").toBool());
    EXPECT_TRUE(pChart->property("useOpenGlPreferLineChart").toBool());
    EXPECT_TRUE(pChart->property("useCustomYaxis").toBool());
    screenshot(rPage.advanced ? "advanced-steps" : "drift-steps");

    // Cancel keeps the session; Ok ends it.
    m_boxes.answers.push_back(QMessageBox::Cancel);
    // The answer is queued before the click because the box is answered while the click is being
    // handled.
    click(item("stopButton"));
    // A total of one also shows that none of the three steps raised a box of its own.
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes.back().text, QStringLiteral("Are you sure you want to stop ?"));
    EXPECT_TRUE(pOperation->getSessionInProgress());
    m_boxes.answers.push_back(QMessageBox::Ok);
    click(item("stopButton"));
    // The session may close after the click has returned, hence the wait.
    ASSERT_TRUE(waitFor([&] { return !pOperation->getSessionInProgress(); }));
    EXPECT_EQ(text(item("startButton")), QStringLiteral("Start"));
    EXPECT_FALSE(enabled("stopButton"));
    EXPECT_TRUE(enabled("loadButton"));
    // Stopping ends the session but keeps what was measured.
    EXPECT_EQ(pOperation->getDataset()->getMeasurements()->size(), 3);
}

// Gives two tests, whose names end in /Drift and /Advanced.
INSTANTIATE_TEST_SUITE_P(Pages, ChronologicalPageWindowTest,
                         ::testing::Values(sChronologicalPage{"Drift", "menuDriftOperation", "driftPage", false},
                                           sChronologicalPage{"Advanced", "menuAdvancedOperation", "advancedPage",
                                                              true}),
                         [](const ::testing::TestParamInfo<sChronologicalPage>& rInfo) {
                             return std::string(rInfo.param.name);
                         });

// Takes three array measurements without a pause, then visits every results tab and checks that
// each one reflects those three.
TEST_F(ChronologicalPagesWindowTest, AContinuousArrayRunEndsByCountAndEachViewShowsIt)
{
    CChronologicalOperation* pOperation = openAdvancedPage();
    ASSERT_NE(pOperation, nullptr);
    fullRange(pOperation->getRangeParameters());
    endByCount(pOperation->getDurationParameters(), 3);
    pOperation->getComment()->setText(QStringLiteral("Magnet 7, morning"));
    // The simulated run may end within the click: the buttons are read as
    // it begins measuring.
    QString buttonsWhileMeasuring;
    // Context object of the connection below. The lambda holds references to locals, and the
    // watcher, declared after the string, is destroyed before it, which cuts the connection in
    // time.
    QObject watcher;
    QObject::connect(pOperation, &CChronologicalOperation::MeasurementInProgressChanged, &watcher, [&] {
        // Only the first measurement is recorded; without the isEmpty test each later one would
        // append four more words to the string.
        if (pOperation->getMeasurementInProgress() && buttonsWhileMeasuring.isEmpty())
            for (const char* pButton : {"startButton", "stopButton", "saveButton", "loadButton"})
                buttonsWhileMeasuring += QLatin1String(enabled(pButton) ? "on " : "off ");
    });
    ASSERT_NO_FATAL_FAILURE(runToCompletion(pOperation));
    // In the order of the list above: start off, stop on, save off, load off. Unlike between two
    // manual steps, saving is not possible while a measurement runs.
    EXPECT_EQ(buttonsWhileMeasuring, QStringLiteral("off on off off "));
    EXPECT_EQ(pOperation->getMeasNumber(), 3);
    EXPECT_EQ(pOperation->getDataset()->getMeasurements()->size(), 3);
    EXPECT_EQ(text(inside("indexDisplay", "valueText")), QStringLiteral("3"));
    EXPECT_EQ(text(item("startButton")), QStringLiteral("Start"));
    EXPECT_FALSE(enabled("stopButton"));

    ASSERT_TRUE(shown("instantTab"));
    QQuickItem* pInstant = showTab("instantTab", "instantChart");
    ASSERT_NE(pInstant, nullptr);
    EXPECT_EQ(pInstant->property("traceRows").toList().front().toInt(), 3);
    screenshot("advanced-instant");
    ASSERT_TRUE(shown("chart3DTab"));
    QQuickItem* p3D = showTab("chart3DTab", "chart3D");
    ASSERT_NE(p3D, nullptr);
    EXPECT_EQ(p3D->property("measurementsCount").toInt(), 3);
    // The graph is shown once its renderer has set itself up.
    ASSERT_TRUE(waitFor([] {
        QQuickItem* pGraph = inside("chart3D", "graph");
        return pGraph && pGraph->isVisible();
    }));
    screenshot("advanced-3d");
    // Run continuously, the time chart draws with OpenGL.
    QQuickItem* pTime = showTab("timeTab", "timeChart");
    ASSERT_NE(pTime, nullptr);
    EXPECT_TRUE(pTime->property("useOpenGLForCharts").toBool());
    // One series per probe of the array, whatever the number of measurements.
    EXPECT_EQ(pTime->property("probeSeries").toList().size(), instrument()->getInstrumentProperties()->getProbesCount());
    screenshot("advanced-time");
    QQuickItem* pSlope = showTab("slopeTab", "slopeChart");
    ASSERT_NE(pSlope, nullptr);
    EXPECT_FALSE(pSlope->property("useCustomYaxis").toBool());
    QQuickItem* pTable = showTab("tableTab", "measurementsTable");
    ASSERT_NE(pTable, nullptr);
    // An array run: one measurement's probes at a time, the newest chosen.
    QQuickItem* pSelector = inside("measurementsTable", "measurementSelector");
    ASSERT_NE(pSelector, nullptr);
    EXPECT_TRUE(pSelector->isVisible());
    EXPECT_EQ(pSelector->property("count").toInt(), 3);
    // Counted from zero: index 2 is the third of three measurements.
    EXPECT_EQ(pSelector->property("currentIndex").toInt(), 2);
    screenshot("advanced-table");

    // The run's own instrument and parameters.
    QQuickItem* pInfo = showTab("informationTab", "measurementsInfo");
    ASSERT_NE(pInfo, nullptr);
    // Taken from the dataset, not from the connected instrument, since the tab describes the run
    // that is shown.
    const CInstrumentProperties* pProperties = pOperation->getDataset()->getInstrumentProperties();
    const QString shownTexts = texts(pInfo);
    for (const QString& rExpected : {pProperties->getMUSerialNum(), pProperties->getPAModel(),
                                     pProperties->getPASerialNum(), QStringLiteral("Advanced"),
                                     QString::number(pProperties->getProbesCount()),
                                     QStringLiteral("Magnet 7, morning")})
        EXPECT_TRUE(shownTexts.contains(rExpected)) << rExpected.toStdString() << " not in\n"
                                                    << shownTexts.toStdString();
    EXPECT_FALSE(shownTexts.contains(QStringLiteral("--"))) << shownTexts.toStdString();
    screenshot("advanced-information");
}

// Measures with one chosen probe and checks that the views meant for an array go away by
// themselves.
TEST_F(ChronologicalPagesWindowTest, ASingleProbeRunHasNeitherInstantNor3D)
{
    CChronologicalOperation* pOperation = openAdvancedPage();
    ASSERT_NE(pOperation, nullptr);
    // The list of probes and the choice among them belong to the page's view model, not to the
    // operation.
    auto* pPage = qobject_cast<CAdvancedOperationViewModel*>(
        CApplication::instance()->mainViewModel()->getActivePageViewModel());
    ASSERT_NE(pPage, nullptr);
    // A fresh page shows the array's first view.
    EXPECT_EQ(currentTab(), QStringLiteral("instantTab"));
    // The array's chart has to be loaded first; otherwise its absence at the end of the run would
    // prove nothing.
    ASSERT_NE(showTab("instantTab", "instantChart"), nullptr);

    click(inside("probeBox", "probeArrayCheck"));
    ASSERT_FALSE(pOperation->getProbeParameters()->getUseProbeArray());
    const QList<QObject*> probes = pPage->ProbeProperties();
    ASSERT_GE(probes.size(), 2);
    // An index into the list, not a probe number: 1 is the second entry, whose own number is read
    // from the entry itself.
    pPage->setSelectedProbeIndex(1);
    const int probeNumber = probes.at(1)->property("ProbeNumber").toInt();
    // The choice is made on the view model; the run uses the operation's parameter, so wait until
    // it has arrived there.
    ASSERT_TRUE(waitFor([&] { return pOperation->getProbeParameters()->getSelectedProbeNumber() == probeNumber; }));
    // The chosen probe's own limits are passed instead of relying on the defaults.
    fullRange(pOperation->getRangeParameters(), probes.at(1)->property("FreqMin").toDouble(),
              probes.at(1)->property("FreqMax").toDouble());
    endByCount(pOperation->getDurationParameters(), 2);
    ASSERT_NO_FATAL_FAILURE(runToCompletion(pOperation));

    // The run's dataset is of one probe: the array's views give way to "Time".
    EXPECT_FALSE(shown("instantTab"));
    EXPECT_FALSE(shown("chart3DTab"));
    // No tab was clicked: the page has to leave the vanished instant tab on its own.
    EXPECT_EQ(currentTab(), QStringLiteral("timeTab"));
    QQuickItem* pTime = nullptr;
    ASSERT_TRUE(waitFor([&] { return (pTime = loadedView("timeChart")) != nullptr; }));
    EXPECT_EQ(pTime->property("probeSeries").toList().size(), 1);
    // The array's chart is gone from the tree, not merely hidden.
    EXPECT_EQ(item("instantChart"), nullptr);

    // One row per measurement, no selector.
    ASSERT_NE(showTab("tableTab", "measurementsTable"), nullptr);
    EXPECT_FALSE(inside("measurementsTable", "measurementSelector")->isVisible());
    // Two measurements of one probe make two rows.
    EXPECT_EQ(pPage->getDatasetViewModel()->getTableData()->rowCount(), 2);

    QQuickItem* pInfo = showTab("informationTab", "measurementsInfo");
    ASSERT_NE(pInfo, nullptr);
    const QString shownTexts = texts(pInfo);
    // The newline after the number makes the match exact: for probe 1, a text reading "12" would
    // not pass.
    EXPECT_TRUE(shownTexts.contains(QStringLiteral("used probe:\n%1\n").arg(probeNumber))) << shownTexts.toStdString();
    screenshot("advanced-single-probe");
    // The end of the parameters: range, drift and comment.
    QQuickItem* pPanel = item("parametersPanel");
    // Scrolls to the very end: content 900 high in a panel 600 high gives an offset of 300.
    pPanel->setProperty("contentY", pPanel->property("contentHeight").toReal() - pPanel->height());
    screenshot("advanced-parameters-end");
}

// Saves a run of four measurements from the advanced page, then loads the file on a new drift page
// and on a new advanced page.
TEST_F(ChronologicalPagesWindowTest, ASavedRunIsReloadedOnFreshDriftAndAdvancedPages)
{
    CChronologicalOperation* pOperation = openAdvancedPage();
    ASSERT_NE(pOperation, nullptr);
    fullRange(pOperation->getRangeParameters());
    endByCount(pOperation->getDurationParameters(), 4);
    ASSERT_NO_FATAL_FAILURE(runToCompletion(pOperation));

    const QString path = ZNRTest::testRoot() + QStringLiteral("/advanced-run.qdv.xml");
    // This path answers the save dialog and, as it is not changed afterwards, both load dialogs
    // below.
    m_files.answer = path;
    click(item("saveButton"));
    ASSERT_EQ(m_files.dialogs.size(), 1u);
    EXPECT_TRUE(m_files.dialogs.back().save);
    ASSERT_TRUE(QFileInfo::exists(path));

    struct sReload
    {
        const char* menuEntry;
        const char* page;
        const char* shot;
    };
    for (const sReload& rReload : {sReload{"menuDriftOperation", "driftPage", "drift-loaded"},
                                   sReload{"menuAdvancedOperation", "advancedPage", "advanced-loaded"}})
    {
        SCOPED_TRACE(rReload.page);
        CChronologicalOperation* pFresh = openPage(rReload.menuEntry, rReload.page);
        ASSERT_NE(pFresh, nullptr);
        ASSERT_NE(pFresh, pOperation);
        pOperation = pFresh;
        // The dataset has to start empty, so that the four measurements found later can only come
        // from the file.
        ASSERT_TRUE(pFresh->getDataset()->getMeasurements()->isEmpty());
        // The chart is on screen before the load, so the wait below sees it replaced rather than
        // made for the first time.
        ASSERT_NE(showTab("timeTab", "timeChart"), nullptr);
        // Nothing unsaved: the file is loaded without a question.
        const std::size_t boxes = m_boxes.boxes.size();
        // The load is finished when the click returns, so the dataset is read below without
        // waiting.
        click(item("loadButton"));
        EXPECT_EQ(m_boxes.boxes.size(), boxes);
        EXPECT_FALSE(m_files.dialogs.back().save);
        ASSERT_EQ(pFresh->getDataset()->getMeasurements()->size(), 4);
        EXPECT_EQ(pFresh->getMeasNumber(), 4);
        // The chart was made again over the loaded dataset.
        QQuickItem* pTime = nullptr;
        ASSERT_TRUE(waitFor([&] {
            pTime = loadedView("timeChart");
            return pTime && pTime->property("probeSeries").toList().size() ==
                                instrument()->getInstrumentProperties()->getProbesCount();
        }));
        QQuickItem* pTable = showTab("tableTab", "measurementsTable");
        ASSERT_NE(pTable, nullptr);
        EXPECT_EQ(inside("measurementsTable", "measurementSelector")->property("count").toInt(), 4);
        if (QLatin1String(rReload.page) == QLatin1String("advancedPage"))
        {
            EXPECT_EQ(text(inside("indexDisplay", "valueText")), QStringLiteral("4"));
        }
        // Back to the time chart, which is the view the screenshot is meant to show.
        ASSERT_NE(showTab("timeTab", "timeChart"), nullptr);
        screenshot(rReload.shot);
    }
}

// The valid acquisitions are read against the averaging the shown results
// were taken with: the run's, and a loaded record's own.
TEST_F(ChronologicalPagesWindowTest, TheTableReadsValidAcquisitionsAgainstTheResultsOwnAveraging)
{
    CChronologicalOperation* pOperation = openPage("menuDriftOperation", "driftPage");
    ASSERT_NE(pOperation, nullptr);
    fullRange(pOperation->getRangeParameters());
    // Has to differ from the 1 set before the reload, or the two sources of the averaging could
    // not be told apart.
    pOperation->getRangeParameters()->setAveraging(5);
    endByCount(pOperation->getDurationParameters(), 2);
    ASSERT_NO_FATAL_FAILURE(runToCompletion(pOperation));
    // The dataset carries the averaging of its run; the table is checked against this value.
    ASSERT_EQ(pOperation->getDataset()->getRangeParameters()->getAveraging(), 5);
    // Every acquisition of the simulated instrument is valid.
    for (const CProbeResult* pResult : *pOperation->getDataset()->getMeasurements()->last()->getProbeResults())
        ASSERT_EQ(pResult->getNbValidAcquisitions(), 5);

    const auto tableShowsCompleteAcquisitions = [] {
        QQuickItem* pTable = loadedView("measurementsTable");
        // Before the view is loaded pTable is null and texts gives an empty string, so polling
        // this is harmless.
        const QString shownTexts = texts(pTable);
        // Five valid acquisitions out of 5 read 100%; divided by an averaging of 1 they would read
        // 500%. The newlines demand a line that is exactly "100%".
        return pTable && pTable->property("averaging").toInt() == 5 &&
               shownTexts.contains(QStringLiteral("\n100%\n")) && !shownTexts.contains(QStringLiteral("500%"));
    };
    ASSERT_NE(showTab("tableTab", "measurementsTable"), nullptr);
    EXPECT_TRUE(waitFor(tableShowsCompleteAcquisitions)) << texts(loadedView("measurementsTable")).toStdString();
    // Shown once the columns share the table's width.
    waitFor([] {
        // Only the screenshot depends on this width, so the result of the wait is not checked.
        auto* pTable = loadedView("measurementsTable")->property("table").value<QQuickItem*>();
        return pTable && pTable->property("wideColumnWidth").toReal() > 105;
    });
    screenshot("drift-table-averaging-5");

    const QString path = ZNRTest::testRoot() + QStringLiteral("/drift-averaging-5.qdv.xml");
    m_files.answer = path;
    click(item("saveButton"));
    ASSERT_TRUE(QFileInfo::exists(path));
    // The next run would average less; the record keeps its own.
    pOperation->getRangeParameters()->setAveraging(1);
    click(item("loadButton"));
    ASSERT_EQ(pOperation->getDataset()->getMeasurements()->size(), 2);
    ASSERT_NE(showTab("tableTab", "measurementsTable"), nullptr);
    // The page's own averaging is now 1, so a table that read it instead of the record's would
    // show 500% here.
    EXPECT_TRUE(waitFor(tableShowsCompleteAcquisitions)) << texts(loadedView("measurementsTable")).toStdString();
}

// Runs a field search, saves its result as the preset and applies that preset on a newly opened
// advanced page.
TEST_F(ChronologicalPagesWindowTest, ASearchSavedAsPresetEnablesTheAdvancedPreset)
{
    CChronologicalOperation* pAdvanced = openAdvancedPage();
    ASSERT_NE(pAdvanced, nullptr);
    // No preset yet.
    EXPECT_FALSE(inside("rangeBox", "presetButton")->isEnabled());
    ASSERT_TRUE(waitFor([] { return loadedView("instantChart") != nullptr; }));
    screenshot("advanced-fresh");

    // Qualified because the fixture's own openPage gives chronological operations only.
    auto* pSearch =
        COperationPageWindowTest::openPage<CFieldSearchOperation>("menuFieldSearchOperation", "fieldSearchPage");
    ASSERT_NE(pSearch, nullptr);
    ASSERT_TRUE(waitFor([] { return enabled("startButton"); }));
    click(item("startButton"));
    ASSERT_TRUE(waitFor([&] { return pSearch->getProgressPercent() == 100 && !pSearch->getMeasurementInProgress(); },
                        60000));
    // Saving as preset is awaited separately, since the button may be enabled only after the
    // search has ended.
    ASSERT_TRUE(waitFor([] { return enabled("saveAsPresetButton"); }));
    click(item("saveAsPresetButton"));
    ASSERT_TRUE(pSearch->getSavedAsPreset());
    CUserPreferences* pUser = CApplication::instance()->Services()->Preferences()->getUserPreferences();
    const double presetCentre = pUser->getPresetFcentral();
    const double presetRange = pUser->getPresetRelativeRange();
    // NaN equals nothing, itself included; caught here, it does not show up as a puzzling mismatch
    // in the comparisons below.
    ASSERT_FALSE(qIsNaN(presetCentre));

    // The page is opened anew, and the pointer now names the new page's operation, the one the
    // preset button acts on.
    pAdvanced = openAdvancedPage();
    ASSERT_NE(pAdvanced, nullptr);
    QQuickItem* pPreset = inside("rangeBox", "presetButton");
    ASSERT_TRUE(pPreset->isEnabled());
    // arg writes a double with at most six significant digits, so the tip has to format the range
    // in the same way.
    EXPECT_TRUE(pPreset->property("tip").toString().contains(
        QStringLiteral("Relative range : +/- %1 ppm").arg(presetRange)));
    click(pPreset);
    EXPECT_DOUBLE_EQ(pAdvanced->getRangeParameters()->getFcentral(), presetCentre);
    EXPECT_DOUBLE_EQ(pAdvanced->getRangeParameters()->getRelativeRange(), presetRange);
    // The field has to accept the centre it was given, not just display it.
    EXPECT_TRUE(inside("rangeBox", "centralField")->property("valid").toBool());
}
} // namespace
