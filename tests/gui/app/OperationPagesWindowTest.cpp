// The field-search, positioning and field-ramping pages in the program's real
// window against the simulated teslameter, opened from the menu and driven
// through objectName. One application per process: ctest runs each case
// alone. With ZNR_SCREENSHOT_DIR set, each page is saved there after its run.

#include "gui/app/Application.h"

#include "gui/app/Unit.h"
#include "gui/app/Utils.h"

#include "gui/app/OperationPageWindowTest.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Operations/FieldRampingOperation.h"
#include "gui/model/Operations/FieldSearchOperation.h"
#include "gui/model/Operations/OperationsManager.h"
#include "gui/model/Operations/PositioningOperation.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Parameters/TargetParameters.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/MainViewModel.h"
#include "gui/viewmodel/Operations/PositioningOperationViewModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <vector>

namespace
{
using ZNRTest::waitFor;

class OperationPagesWindowTest : public ZNRTest::COperationPageWindowTest
{
};

TEST_F(OperationPagesWindowTest, AFieldSearchShowsItsResultOnlyAtTheEndAndSavesItAsPreset)
{
    auto* pOperation = openPage<CFieldSearchOperation>("menuFieldSearchOperation", "fieldSearchPage");
    ASSERT_NE(pOperation, nullptr);
    EXPECT_FALSE(item("searchResult")->isVisible());
    EXPECT_FALSE(item("saveAsPresetButton")->isVisible());
    // The search has neither Save nor Load, nor the range box's averaging
    // and Preset.
    EXPECT_EQ(item("saveButton"), nullptr);
    EXPECT_FALSE(inside("rangeBox", "averagingField")->isVisible());
    EXPECT_FALSE(inside("rangeBox", "presetButton")->isVisible());
    EXPECT_EQ(item("parametersPanel")->width(), 210);
    ASSERT_TRUE(waitFor([] { return enabled("startButton"); }));
    EXPECT_FALSE(enabled("stopButton"));

    // The result's visibility at each step of the progress.
    std::vector<std::pair<int, bool>> steps;
    QObject watcher;
    QObject::connect(pOperation, &CFieldSearchOperation::ProgressPercentChanged, &watcher, [&] {
        steps.emplace_back(pOperation->getProgressPercent(), item("searchResult")->isVisible());
    });
    // The simulated search may end within the click: the buttons are read
    // as the search begins.
    bool stopOnWhileSearching = false;
    bool startOffWhileSearching = false;
    QObject::connect(pOperation, &CFieldSearchOperation::MeasurementInProgressChanged, &watcher, [&] {
        if (!pOperation->getMeasurementInProgress())
            return;
        stopOnWhileSearching = enabled("stopButton");
        startOffWhileSearching = !enabled("startButton");
    });
    click(item("startButton"));
    ASSERT_TRUE(waitFor([&] { return pOperation->getProgressPercent() == 100 && !pOperation->getMeasurementInProgress(); },
                        60000));
    EXPECT_TRUE(stopOnWhileSearching);
    EXPECT_TRUE(startOffWhileSearching);
    ASSERT_FALSE(steps.empty());
    for (const auto& step : steps)
        EXPECT_EQ(step.second, step.first == 100) << "at " << step.first << " %";
    EXPECT_TRUE(item("searchResult")->isVisible());
    EXPECT_GT(pOperation->getResult()->getFrequency(), 0.0);
    EXPECT_EQ(inside("resultOtherUnit", "unitText")->property("text").toString(), QStringLiteral("Tesla"));
    // The spread is already in ppm: shown as it is, with the ppm decimals.
    const double spread = pOperation->getResult()->getStdDev();
    ASSERT_FALSE(qIsNaN(spread));
    EXPECT_EQ(inside("resultSpread", "valueText")->property("text").toString(),
              QLocale().toString(spread, 'f', CUtils::getDecimalPlacesForUnit(CUnit::PPM)));
    EXPECT_EQ(inside("resultSpread", "unitText")->property("text").toString(), QStringLiteral("ppm"));
    ASSERT_TRUE(item("saveAsPresetButton")->isVisible());
    ASSERT_TRUE(enabled("saveAsPresetButton"));
    screenshot("field-search");

    click(item("saveAsPresetButton"));
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes.front().text, QStringLiteral("Presets saved for future measurement range parameters."));
    EXPECT_TRUE(pOperation->getSavedAsPreset());
    EXPECT_FALSE(enabled("saveAsPresetButton"));
    CUserPreferences* pUser = CApplication::instance()->Services()->Preferences()->getUserPreferences();
    // The preset's centre is the field found, rounded to the unit's decimals.
    EXPECT_NEAR(pUser->getPresetFcentral(), pOperation->getResult()->getFrequency(), 1e-6);
}

TEST_F(OperationPagesWindowTest, APositioningRunIsDrawnLiveAndTheNextStartClearsIt)
{
    auto* pOperation = openPage<CPositioningOperation>("menuPositioningOperation", "positioningPage");
    ASSERT_NE(pOperation, nullptr);
    fullRange(pOperation->getRangeParameters());
    auto* pPage = qobject_cast<CPositioningOperationViewModel*>(
        CApplication::instance()->mainViewModel()->getActivePageViewModel());
    ASSERT_NE(pPage, nullptr);
    CChart2DData* pChart = pPage->getChart2DData();
    QQuickItem* pInstant = item("instantChart");
    ASSERT_NE(pInstant, nullptr);

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        ASSERT_TRUE(waitFor([] { return enabled("startButton"); }));
        EXPECT_FALSE(enabled("stopButton"));
        click(item("startButton"));
        EXPECT_TRUE(enabled("stopButton"));
        // The chart draws each new trace while the run goes on.
        ASSERT_TRUE(waitFor([&] { return pInstant->property("traces").toList().size() >= 3; }));
        EXPECT_TRUE(pOperation->getMeasurementInProgress());
        if (run == 1)
            screenshot("positioning");
        click(item("stopButton"));
        ASSERT_TRUE(waitFor([&] { return !pOperation->getMeasurementInProgress(); }));
        EXPECT_FALSE(enabled("stopButton"));
        // Only this run's measurements: the start cleared the last run's.
        EXPECT_EQ(pChart->getMeasurementsCount(), pOperation->getDataset()->getMeasurements()->size());
    }
}

TEST_F(OperationPagesWindowTest, ARampingRunShowsTheFieldAgainstItsTarget)
{
    auto* pOperation = openPage<CFieldRampingOperation>("menuFieldRampingOperation", "fieldRampingPage");
    ASSERT_NE(pOperation, nullptr);
    fullRange(pOperation->getRangeParameters());
    const CInstrumentProperties* pProperties = instrument()->getInstrumentProperties();
    const double target = (pProperties->getFreqMin() + pProperties->getFreqMax()) / 2;
    pOperation->getTargetParameters()->setThreshold(target);
    QQuickItem* pBar = item("fieldStrengthBar");
    ASSERT_NE(pBar, nullptr);
    // The array's range bounds the bar.
    EXPECT_DOUBLE_EQ(pBar->property("min").toDouble(), pProperties->getFreqMin());
    EXPECT_DOUBLE_EQ(pBar->property("max").toDouble(), pProperties->getFreqMax());
    EXPECT_DOUBLE_EQ(pBar->property("target").toDouble(), target);
    EXPECT_TRUE(pBar->property("targetIsValid").toBool());

    ASSERT_TRUE(waitFor([] { return enabled("startButton"); }));
    click(item("startButton"));
    ASSERT_TRUE(waitFor([&] { return !qIsNaN(pBar->property("value").toDouble()); }));
    EXPECT_DOUBLE_EQ(pBar->property("value").toDouble(), pOperation->getMainFrequency());
    EXPECT_DOUBLE_EQ(pBar->property("toTarget").toDouble(), pOperation->getMainFrequency() - target);
    // A session runs until stopped: Stop is on between measurements too.
    EXPECT_TRUE(enabled("stopButton"));
    screenshot("field-ramping");
    click(item("stopButton"));
    ASSERT_TRUE(waitFor([&] { return !pOperation->getSessionInProgress(); }));
    EXPECT_FALSE(enabled("stopButton"));
}
} // namespace
