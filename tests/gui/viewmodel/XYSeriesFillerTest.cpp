/*
 * Fills line series from a chart table through CXYSeriesFiller and holds the result against Qt's
 * own QVXYModelMapper. The tests then change the model and check that the series follow: a new
 * measurement appends, a reload replaces, a reset empties. The x values come from column 0 or 1
 * and the probes start at column 2; row 0 is skipped throughout by setFirstRow(1).
 */
#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/Charts/XYSeriesFiller.h"
#include "gui/support/GuiTestEnvironment.h"
#include "gui/viewmodel/DatasetFixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QtCharts/QLineSeries>
#include <QtCharts/QVXYModelMapper>

#include <cmath>

using ZNRTest::sDatasetFixture;

namespace
{
const double kNaN = qQNaN();

// The dataset lives in the base class, which is constructed before the members, so the model can
// take its address.
class XYSeriesFillerTest : public ::testing::Test, public sDatasetFixture
{
protected:
    XYSeriesFillerTest() : model(&dataset, &user(), 0, false)
    {
        // The gaps differ on purpose: a NaN at the end, one in the middle, and a measurement with
        // a single probe.
        add({100.0, 100.1, kNaN});
        add({100.2, kNaN, 100.3}, at(10, 11, 13, 999));
        add({100.4});
        // The measurements went straight into the dataset, so the model has to be told to read
        // them.
        model.reloadData();
    }

    // Coordinates are compared exactly, as both sides read the same cells. NaN never equals itself
    // and needs its own branch.
    static void expectSamePoints(const QtCharts::QXYSeries& rActual, const QtCharts::QXYSeries& rExpected)
    {
        const QVector<QPointF> actual = rActual.pointsVector();
        const QVector<QPointF> expected = rExpected.pointsVector();
        ASSERT_EQ(actual.size(), expected.size());
        for (int i = 0; i < actual.size(); ++i)
        {
            EXPECT_EQ(actual[i].x(), expected[i].x()) << i;
            if (std::isnan(expected[i].y()))
                EXPECT_TRUE(std::isnan(actual[i].y())) << i;
            else
                EXPECT_EQ(actual[i].y(), expected[i].y()) << i;
        }
    }

    CChart2DData model;
};

TEST_F(XYSeriesFillerTest, GivesThePointsOfTheVerticalMapper)
{
    for (int xColumn : {0, 1})
    {
        SCOPED_TRACE(xColumn);
        CXYSeriesFiller filler;
        filler.setFirstRow(1);
        filler.setXColumn(xColumn);
        filler.setModel(&model);
        for (int probe = 0; probe < 3; ++probe)
        {
            QtCharts::QLineSeries filled;
            QtCharts::QLineSeries mapped;
            // Attached before addSeries, to show that the fill is one replacement and not a signal
            // per point.
            QSignalSpy replaced(&filled, &QtCharts::QXYSeries::pointsReplaced);
            filler.addSeries(&filled, 2 + probe);
            EXPECT_EQ(replaced.count(), 1);

            QtCharts::QVXYModelMapper mapper;
            mapper.setSeries(&mapped);
            mapper.setXColumn(xColumn);
            mapper.setYColumn(2 + probe);
            mapper.setFirstRow(1);
            mapper.setModel(&model);
            expectSamePoints(filled, mapped);
        }
    }
}

TEST_F(XYSeriesFillerTest, AppendsOnePointPerNewRowAndReplacesOnReload)
{
    CXYSeriesFiller filler;
    filler.setFirstRow(1);
    filler.setXColumn(1);
    filler.setModel(&model);
    QtCharts::QLineSeries first;
    QtCharts::QLineSeries second;
    filler.addSeries(&first, 2);
    filler.addSeries(&second, 3);
    // Not a series, or a column the table lacks: nothing, or no points.
    filler.addSeries(&filler, 2);
    QtCharts::QLineSeries outside;
    filler.addSeries(&outside, 9);
    EXPECT_EQ(outside.count(), 0);

    QSignalSpy added(&first, &QtCharts::QXYSeries::pointAdded);
    QSignalSpy replaced(&first, &QtCharts::QXYSeries::pointsReplaced);
    model.onNewMeasurement(add({100.5, 100.6}, at(10, 11, 20, 0)));
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(replaced.count(), 0);
    // Three measurements from the fixture and the new one.
    ASSERT_EQ(first.count(), 4);
    EXPECT_EQ(first.at(3), QPointF(at(10, 11, 20, 0).toMSecsSinceEpoch(), 100.5));
    // Column 3 holds 100.1, a NaN, nothing for the one-probe measurement, then 100.6.
    ASSERT_EQ(second.count(), 2); // its NaN cells give no point
    EXPECT_EQ(second.at(1), QPointF(at(10, 11, 20, 0).toMSecsSinceEpoch(), 100.6));

    model.reloadData();
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_EQ(first.count(), 4);
    model.resetData();
    EXPECT_EQ(first.count(), 0);
    EXPECT_EQ(second.count(), 0);

    // A series deleted by its chart is dropped without harm.
    {
        // Destroyed at the end of this scope while still registered, so the reload below meets a
        // series that no longer exists.
        QtCharts::QLineSeries gone;
        filler.addSeries(&gone, 2);
    }
    model.reloadData();
    EXPECT_EQ(first.count(), 4);
    // Clearing lets go of the series but leaves their points, so the reset that follows no longer
    // empties first.
    filler.clearSeries();
    model.resetData();
    EXPECT_EQ(first.count(), 4);
}
} // namespace
