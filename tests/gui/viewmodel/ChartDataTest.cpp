#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/Charts/Date3DAxisFormatter.h"
#include "gui/support/GuiTestEnvironment.h"
#include "gui/viewmodel/DatasetFixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <memory>

using ZNRTest::checked;
using ZNRTest::sDatasetFixture;

namespace
{
// Stands for a missing value. NaN never equals itself, so the tests check for it with std::isnan.
const double kNaN = qQNaN();

class ChartDataTest : public ::testing::Test, public sDatasetFixture
{
protected:
    // Appends and tells the model, as the page view models do.
    void feed(CChart2DData& rModel, const std::vector<double>& rValues, const QDateTime& rAt = QDateTime(),
              const std::vector<double>& rSlopes = {})
    {
        // add() runs first and returns the number to announce, so the measurement is in the
        // dataset before the model is told.
        rModel.onNewMeasurement(add(rValues, rAt, rSlopes));
    }
    double cell(const CChart2DData& rModel, int row, int column)
    {
        // An invalid variant turns into 0.0 here, so tests for cells without a value call data()
        // and isValid() directly.
        return rModel.data(rModel.index(row, column)).toDouble();
    }
};

TEST_F(ChartDataTest, TableFollowsTheDatasetAsAnnounced)
{
    CChart2DData model(&dataset, &user(), 0, false);
    auto tester = checked(&model);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);

    // The first measurement brings the header row and every column at once.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    feed(model, {100.1, kNaN, 100.3});
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 5);
    EXPECT_FALSE(model.data(model.index(0, 0)).isValid());
    EXPECT_EQ(model.data(model.index(0, 3)).toInt(), 2);
    EXPECT_EQ(model.data(model.index(1, 0)).toInt(), 1);
    EXPECT_EQ(model.data(model.index(1, 1)).toDateTime(), at(10, 11, 12, 345));
    EXPECT_DOUBLE_EQ(cell(model, 1, 2), 100.1);
    EXPECT_TRUE(std::isnan(cell(model, 1, 3)));
    EXPECT_FALSE(model.data(model.index(1, 2), Qt::EditRole).isValid());

    // Later ones are one inserted row each; a shorter measurement gives NaN.
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    feed(model, {100.2});
    EXPECT_EQ(inserts.count(), 1);
    EXPECT_EQ(inserts.at(0).at(1).toInt(), 2);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(std::isnan(cell(model, 2, 4)));
    EXPECT_FALSE(model.data(model.index(3, 2)).isValid());

    // Told late of measurements the dataset already holds, as a page drawing
    // a burst: each is its own row, the rest wait for their turn.
    inserts.clear();
    add({100.3});
    add({100.4});
    add({100.5});
    for (int row = 3; row <= 5; ++row)
    {
        model.onNewMeasurement(row);
        EXPECT_EQ(model.rowCount(), row + 1);
    }
    ASSERT_EQ(inserts.count(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(inserts.at(i).at(1).toInt(), i + 3);
        EXPECT_EQ(inserts.at(i).at(2).toInt(), i + 3);
    }
}

struct sLimitsCase
{
    const char* name;
    bool slope;
    std::vector<double> values;
    double ymin;
    double ymax;
    double range;
};

TEST_F(ChartDataTest, FirstMeasurementSetsTheValueAxis)
{
    // A spread below 5e-5 gets 5e-6 on each side, so 100.000001 becomes 99.999996. A larger one
    // gets the full 5e-5: the equal values widen to 99.9999 and 100.0001, then end at 99.99985 and
    // 100.00015. For 0.5 the first widening is 1e-6, more than a millionth of the value, giving
    // 0.5 - 1e-6 - 5e-6 = 0.499994. The slopes get 0.5 on each side.
    const sLimitsCase cases[] = {
        // The spread is below the margin: a tenth of it, no extra widening.
        {"close", false, {100.000001, 100.000003}, 99.999996, 100.000008, 1.2e-05},
        // Equal values widen by a millionth of themselves first.
        {"equal", false, {100.0, 100.0}, 99.99985, 100.00015, 3e-04},
        {"single small", false, {0.5}, 0.499994, 0.500006, 1.2e-05},
        {"negative slopes", true, {-3.0, -1.2}, -3.5, -0.7, 2.8},
        {"no value", false, {kNaN, kNaN}, 0.0, 100.0, 100.0},
    };
    for (const sLimitsCase& rCase : cases)
    {
        SCOPED_TRACE(rCase.name);
        // Emptied for each case, since only a first measurement sets the axis afresh.
        dataset.clear();
        CChart2DData model(&dataset, &user(), 0, rCase.slope);
        model.resetData();
        if (rCase.slope)
            feed(model, {100.0, 100.0}, QDateTime(), rCase.values);
        else
            feed(model, rCase.values);
        EXPECT_NEAR(model.getYmin(), rCase.ymin, 1e-9);
        EXPECT_NEAR(model.getYmax(), rCase.ymax, 1e-9);
        EXPECT_NEAR(model.getRange(), rCase.range, 1e-9);
    }
}

TEST_F(ChartDataTest, LimitsOnlyWidenAndTheTimeAxisRunsOverWholeSeconds)
{
    CChart2DData model(&dataset, &user(), 0, false);
    feed(model, {100.0001, 100.0002}, at(10, 11, 12, 345));
    // The start is cut down to the whole second and the end is the next one, so 12.345 gives 12
    // and 13. The end stays past the newest point even at exactly 14.000, which gives 15.
    EXPECT_EQ(model.getXminDateTime(), at(10, 11, 12, 0));
    EXPECT_EQ(model.getXmaxDateTime(), at(10, 11, 13, 0));
    const double ymin = model.getYmin();
    const double ymax = model.getYmax();

    // Inside the limits: nothing moves but the time axis; a whole second moves up by one.
    feed(model, {100.00012, 100.00018}, at(10, 11, 14, 0));
    EXPECT_EQ(model.getXmaxDateTime(), at(10, 11, 15, 0));
    // Compared exactly, without a tolerance, because limits that hold must not drift by rounding.
    EXPECT_EQ(model.getYmin(), ymin);
    EXPECT_EQ(model.getYmax(), ymax);
    // A measurement with only NaN values moves only the time axis.
    feed(model, {kNaN, kNaN}, at(10, 11, 20, 500));
    EXPECT_EQ(model.getXmaxDateTime(), at(10, 11, 21, 0));
    EXPECT_EQ(model.getYmin(), ymin);
    EXPECT_EQ(model.getYmax(), ymax);
    // Far outside: the axis grows, with a tenth of the new span on each side.
    feed(model, {101.0});
    EXPECT_LT(model.getYmin(), ymin);
    // The old lower limit is about 100, so the new span is about 1 and its tenth about 0.1; 0.09
    // leaves a little slack.
    EXPECT_GT(model.getYmax(), 101.0 + 0.09);
    EXPECT_DOUBLE_EQ(model.getRange(), model.getYmax() - model.getYmin());

    // A reload over the same measurements ends with the same axes.
    const QDateTime xmin = model.getXminDateTime();
    const QDateTime xmax = model.getXmaxDateTime();
    const double grownMin = model.getYmin();
    const double grownMax = model.getYmax();
    model.resetData();
    model.reloadData();
    EXPECT_EQ(model.getXminDateTime(), xmin);
    EXPECT_EQ(model.getXmaxDateTime(), xmax);
    EXPECT_DOUBLE_EQ(model.getYmin(), grownMin);
    EXPECT_DOUBLE_EQ(model.getYmax(), grownMax);
}

// A reload runs the limits through every measurement's; the charts hear only
// where they end, so a reload to the same limits leaves their view alone.
TEST_F(ChartDataTest, AReloadAnnouncesOnlyTheLimitsItEndsOn)
{
    for (bool difference : {false, true})
    {
        SCOPED_TRACE(difference ? "difference" : "values");
        dataset.clear();
        std::unique_ptr<CChart2DData> pModel = difference
                                                   ? std::make_unique<CChart2DDataDiff2Ref>(&dataset, &user(), 0, false)
                                                   : std::make_unique<CChart2DData>(&dataset, &user(), 0, false);
        CChart2DData& rModel = *pModel;
        rModel.resetData();
        // Each measurement wider than the one before, each a second later.
        feed(rModel, {100.0001});
        feed(rModel, {100.0, 100.0003});
        feed(rModel, {99.9995, 100.0009});
        const double ymin = rModel.getYmin();
        const double ymax = rModel.getYmax();
        const QDateTime xmax = rModel.getXmaxDateTime();
        QSignalSpy mins(&rModel, &CChart2DData::YminChanged);
        QSignalSpy maxes(&rModel, &CChart2DData::YmaxChanged);
        QSignalSpy ranges(&rModel, &CChart2DData::RangeChanged);
        QSignalSpy starts(&rModel, &CChart2DData::XminDateTimeChanged);
        QSignalSpy ends(&rModel, &CChart2DData::XmaxDateTimeChanged);
        rModel.reloadData();
        EXPECT_EQ(mins.count() + maxes.count() + ranges.count() + starts.count() + ends.count(), 0);
        EXPECT_DOUBLE_EQ(rModel.getYmin(), ymin);
        EXPECT_DOUBLE_EQ(rModel.getYmax(), ymax);
        EXPECT_EQ(rModel.getXmaxDateTime(), xmax);

        // A measurement taken in since: each limit it moves is announced once
        // (widening the axis this far pads both ends).
        add({100.0, 100.002});
        rModel.reloadData();
        EXPECT_EQ(mins.count(), 1);
        EXPECT_EQ(maxes.count(), 1);
        EXPECT_EQ(ranges.count(), 1);
        EXPECT_EQ(starts.count(), 0);
        EXPECT_EQ(ends.count(), 1);
        EXPECT_GT(rModel.getYmax(), 100.002);
        EXPECT_EQ(rModel.getXmaxDateTime(), xmax.addSecs(1));
    }
}

TEST_F(ChartDataTest, OpenGlThresholdReloadsOnce)
{
    // Told as each one comes, or told late, when the page draws a burst of
    // measurements the dataset already holds.
    for (const bool late : {false, true})
    {
        for (int threshold : {0, 2})
        {
            SCOPED_TRACE(testing::Message() << "threshold " << threshold << (late ? ", told late" : ""));
            dataset.clear();
            CChart2DData model(&dataset, &user(), threshold, false);
            auto tester = checked(&model);
            QSignalSpy reloads(&model, &CChart2DData::reloadCharts);
            if (late)
            {
                for (int i = 0; i < 4; ++i)
                    add({100.0 + i * 1e-5, 100.0});
                for (int row = 1; row <= 4; ++row)
                    model.onNewMeasurement(row);
            }
            else
            {
                for (int i = 0; i < 4; ++i)
                    feed(model, {100.0 + i * 1e-5, 100.0});
            }
            EXPECT_EQ(reloads.count(), threshold == 2 ? 1 : 0);
            EXPECT_EQ(model.getuseOpenGlSpecialChart(), threshold == 2);
            EXPECT_EQ(model.rowCount(), 5);
        }
    }
}

TEST_F(ChartDataTest, SlopeThresholdCountsFromTheFirstSlope)
{
    // With three samples to a slope, the first slope belongs to the third measurement; the values
    // fed below follow that.
    dataset.getDriftParameters()->setSlopeCalculationSamples(3);
    CChart2DData model(&dataset, &user(), 2, true);
    QSignalSpy reloads(&model, &CChart2DData::reloadCharts);
    for (int i = 0; i < 3; ++i)
        feed(model, {100.0}, QDateTime(), {i < 2 ? kNaN : 1.5});
    // Three measurements are in but only one slope, still below the threshold of 2. The fourth
    // measurement brings the second slope and with it the reload.
    EXPECT_EQ(reloads.count(), 0);
    feed(model, {100.0}, QDateTime(), {2.0});
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_TRUE(model.getuseOpenGlSpecialChart());
    EXPECT_DOUBLE_EQ(cell(model, 4, 2), 2.0);
}

TEST_F(ChartDataTest, FrequencyCellsAreInThePlotUnit)
{
    dataset.getInstrumentProperties()->setGyroRatio(42.577478);
    user().setPlotUnit(CUnit::TESLA);
    CChart2DData model(&dataset, &user(), 0, false);
    feed(model, {100.0});
    // 100 MHz divided by the ratio in MHz per tesla is about 2.3487 T.
    EXPECT_NEAR(cell(model, 1, 2), 100.0 / 42.577478, 1e-12);
    // The limits stay in MHz.
    EXPECT_GT(model.getYmin(), 99.0);
}

TEST_F(ChartDataTest, DifferenceCellsAwaitAReference)
{
    CChart2DDataDiff2Ref model(&dataset, &user(), 2, false);
    // Before any data the values fit an axis from 0 to 100 with its middle as reference: (100 -
    // 50) * 1e6 = 50e6.
    EXPECT_DOUBLE_EQ(model.reference(), 50.0);
    EXPECT_DOUBLE_EQ(model.getDiffYmax(), 50e6);
    model.resetData();
    auto tester = checked(&model);

    feed(model, {kNaN, kNaN});
    EXPECT_TRUE(std::isnan(model.reference()));
    EXPECT_TRUE(std::isnan(cell(model, 1, 2)));
    QSignalSpy legend(&model, &CChart2DDataDiff2Ref::YminCustomAxisLegendChanged);
    model.refreshCustomLegendAxisY(-1.0, 1.0);
    // Without a reference there is nothing to add the differences to, so the legend must not
    // change.
    EXPECT_EQ(legend.count(), 0);

    // The second measurement crosses the threshold: the reload takes the reference from it.
    user().setPlotUnit(CUnit::TESLA);
    feed(model, {100.000001, 100.000003});
    // The reference lies midway between the two values. Differences are in Hz, (100.000001 -
    // 100.000002) * 1e6 = -1, even though the plot unit is now tesla.
    EXPECT_DOUBLE_EQ(model.reference(), 100.000002);
    EXPECT_NEAR(cell(model, 2, 2), -1.0, 1e-6);
    EXPECT_NEAR(cell(model, 2, 3), 1.0, 1e-6);
    EXPECT_NEAR(model.getDiffYmin(), (99.999996 - 100.000002) * 1e6, 1e-6);
    EXPECT_NEAR(model.getDiffYmax(), (100.000008 - 100.000002) * 1e6, 1e-6);
    model.refreshCustomLegendAxisY(-2.0, 4.0);
    // The legend turns differences back into MHz: 100.000002 - 2e-6 = 100.0 and 100.000002 + 4e-6
    // = 100.000006.
    EXPECT_NEAR(model.getYminCustomAxisLegend(), 100.0, 1e-12);
    EXPECT_NEAR(model.getYmaxCustomAxisLegend(), 100.000006, 1e-12);

    model.resetData();
    EXPECT_TRUE(std::isnan(model.reference()));
    EXPECT_EQ(model.rowCount(), 0);
}

// The call sequences of the page view models, each checked by the model tester.
TEST_F(ChartDataTest, PageSequencesKeepViewsConsistent)
{
    for (int i = 0; i < 3; ++i)
        add({100.0, 100.1});
    CChart2DDataDiff2Ref diff(&dataset, &user(), 2, false);
    CChart2DData chart(&dataset, &user(), 0, false);
    // The cast gives both list elements the same pointer type, without which the list's type can't
    // be deduced.
    for (CChart2DData* pModel : {static_cast<CChart2DData*>(&diff), &chart})
    {
        auto tester = checked(pModel);
        // Taken anew in each pass, because the pass before added a measurement: 3 + 1 = 4 rows for
        // the first model, 4 + 1 = 5 for the second.
        const int rows = dataset.getMeasurements()->size() + 1;
        // Built over a filled dataset, reloaded twice (a mapping reloads at each position).
        pModel->reloadData();
        pModel->reloadData();
        EXPECT_EQ(pModel->rowCount(), rows);
        EXPECT_EQ(pModel->columnCount(), 4);
        EXPECT_EQ(pModel->getProbeArraySize(), 2);
        pModel->onNewMeasurement(add({100.0, 100.2}));
        EXPECT_EQ(pModel->rowCount(), rows + 1);
        // Unloaded then a load: the page resets, the dataset refills, the page reloads.
        pModel->resetData();
        EXPECT_EQ(pModel->rowCount(), 0);
        pModel->reloadData();
        EXPECT_EQ(pModel->rowCount(), rows + 1);
        pModel->resetData();
    }
    dataset.clear();
    chart.reloadData();
    // An empty dataset gives no header row either, so the count is 0 and not 1.
    EXPECT_EQ(chart.rowCount(), 0);
}

// Opens the formatter's overrides to the test.
struct sFormatter : CDate3DAxisFormatter
{
    using CDate3DAxisFormatter::createNewInstance;
    using CDate3DAxisFormatter::populateCopy;
    using CDate3DAxisFormatter::stringForValue;
};

TEST(Date3DAxisFormatterTest, LabelsCountFromTheOrigin)
{
    sFormatter formatter;
    EXPECT_EQ(formatter.getoriginMeasDateTime(), QDateTime(QDate(1970, 1, 1), QTime(0, 0)));
    QSignalSpy changes(&formatter, &CDate3DAxisFormatter::originMeasDateTimeChanged);
    const QDateTime origin(QDate(2026, 12, 19), QTime(10, 11, 12, 345));
    formatter.setoriginMeasDateTime(origin);
    formatter.setoriginMeasDateTime(origin);
    EXPECT_EQ(changes.count(), 1);

    const QString format = QStringLiteral("yy-MM-dd, hh:mm:ss.zzz");
    // Values are milliseconds after the origin, with the fraction cut off: 12.345 s + 1.655 s =
    // 14.000 s, where rounding up to 1656 would show 14.001.
    EXPECT_EQ(formatter.stringForValue(1655.9, format), QStringLiteral("26-12-19, 10:11:14.000"));
    EXPECT_EQ(formatter.stringForValue(0.0, format), QStringLiteral("26-12-19, 10:11:12.345"));
    // A value before the origin is shown as the origin itself.
    EXPECT_EQ(formatter.stringForValue(-5000.0, format), QStringLiteral("26-12-19, 10:11:12.345"));

    // A fresh instance has the default origin; a copy takes this one's.
    std::unique_ptr<QtDataVisualization::QValue3DAxisFormatter> pFresh(formatter.createNewInstance());
    auto* pFreshDate = static_cast<CDate3DAxisFormatter*>(pFresh.get());
    EXPECT_EQ(pFreshDate->getoriginMeasDateTime(), QDateTime(QDate(1970, 1, 1), QTime(0, 0)));
    formatter.populateCopy(*pFresh);
    EXPECT_EQ(pFreshDate->getoriginMeasDateTime(), origin);
}
} // namespace
