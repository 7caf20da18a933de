/*
 * Tests how CXYSeriesFiller puts the rows of a CChart2DData table into chart line series. The
 * first fixture compares its lists with those of Qt's own vertical mapper and follows them through
 * new rows, reloads and resets. The second gives the filler a view and a plot width, so that it
 * thins the points to a few per column of positions. In both, measurements go into the fixture's
 * dataset first, the model takes them by a reload or a new-measurement notice, and the filler then
 * replaces the list of its series. Changes that wait for the event loop need processEvents before
 * a list is read.
 */
#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/Charts/XYSeriesFiller.h"
#include "gui/support/GuiTestEnvironment.h"
#include "gui/viewmodel/DatasetFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QtCharts/QLineSeries>
#include <QtCharts/QVXYModelMapper>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

using ZNRTest::sDatasetFixture;

namespace
{
const double kNaN = qQNaN();

// Three measurements of uneven shape: probe 0 has a value in all three, probe 1 only in the first,
// probe 2 only in the second. The dataset comes from a base class, so it is built before the model
// that points to it and outlives it.
class XYSeriesFillerTest : public ::testing::Test, public sDatasetFixture
{
protected:
    XYSeriesFillerTest() : model(&dataset, &user(), 0, false)
    {
        add({100.0, 100.1, kNaN});
        add({100.2, kNaN, 100.3}, at(10, 11, 13, 999));
        add({100.4});
        // The model was built over the dataset before the measurements were added, so it has to
        // read them in now.
        model.reloadData();
    }

    static void expectSamePoints(const QtCharts::QXYSeries& rActual, const QtCharts::QXYSeries& rExpected)
    {
        const QVector<QPointF> actual = rActual.pointsVector();
        const QVector<QPointF> expected = rExpected.pointsVector();
        // A fatal check, since the loop indexes both lists by the same i. It leaves this helper
        // only; the calling test goes on.
        ASSERT_EQ(actual.size(), expected.size());
        for (int i = 0; i < actual.size(); ++i)
        {
            // Exact comparison on purpose: both sides take the same cells, so no rounding may come
            // between them.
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
    // Column 0 holds the position, column 1 the time; the probes follow from column 2, hence 2 +
    // probe below.
    for (int xColumn : {0, 1})
    {
        SCOPED_TRACE(xColumn);
        CXYSeriesFiller filler;
        filler.setFirstRow(1);
        filler.setXColumn(xColumn);
        filler.setModel(&model);
        for (int probe = 0; probe < 3; ++probe)
        {
            // The series live for one probe while the filler lives for all three, so this also has
            // the filler outlast series that were added to it and then destroyed.
            QtCharts::QLineSeries filled;
            QtCharts::QLineSeries mapped;
            // The spy must exist before addSeries, which fills the series within the call: one
            // replacement, with no event loop in between.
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

TEST_F(XYSeriesFillerTest, ReplacesTheListOnANewRowAndOnReload)
{
    CXYSeriesFiller filler;
    filler.setFirstRow(1);
    // With the time as x, a point's x is in milliseconds since the epoch, as the checks on the new
    // row expect.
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
    // The new list once the event loop has had the row: never point by
    // point, which the chart's QML series answers by copying all its points.
    model.onNewMeasurement(add({100.5, 100.6}, at(10, 11, 20, 0)));
    QCoreApplication::processEvents();
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(replaced.count(), 1);
    // Probe 0 has 100.0, 100.2, 100.4 and now 100.5: four points. Probe 1 has 100.1, two empty
    // cells and 100.6: two points.
    ASSERT_EQ(first.count(), 4);
    EXPECT_EQ(first.at(3), QPointF(at(10, 11, 20, 0).toMSecsSinceEpoch(), 100.5));
    ASSERT_EQ(second.count(), 2); // its NaN cells give no point
    EXPECT_EQ(second.at(1), QPointF(at(10, 11, 20, 0).toMSecsSinceEpoch(), 100.6));

    // Unlike a new row, a reload shows in the series at once: the count rises without
    // processEvents.
    model.reloadData();
    EXPECT_EQ(replaced.count(), 2);
    EXPECT_EQ(first.count(), 4);
    // This empties the model but leaves the dataset as it was, so the reload further down brings
    // the four points back.
    model.resetData();
    EXPECT_EQ(first.count(), 0);
    EXPECT_EQ(second.count(), 0);

    // A series deleted by its chart is dropped without harm.
    {
        QtCharts::QLineSeries gone;
        filler.addSeries(&gone, 2);
    }
    model.reloadData();
    EXPECT_EQ(first.count(), 4);
    // Once let go, a series keeps its last points: the reset that follows would otherwise empty
    // it.
    filler.clearSeries();
    model.resetData();
    EXPECT_EQ(first.count(), 4);
}

// Over positions 1, 2, ... drawn in a plot of 8 pixels: columns of a
// power of two of positions, at most a pixel wide.
class XYSeriesFillerColumnsTest : public ::testing::Test, public sDatasetFixture
{
protected:
    XYSeriesFillerColumnsTest() : model(&dataset, &user(), 0, false) {}

    // Measurement m holds values[p][m - 1] for probe p (NaN past the end).
    void fillWith(const std::vector<std::vector<double>>& rValues, int measurements)
    {
        // Turns the lists per probe into one row per measurement, the form add takes. Shorter
        // lists are padded with NaN, so probes of different length can share one dataset.
        for (int m = 0; m < measurements; ++m)
        {
            std::vector<double> row;
            for (const std::vector<double>& rProbe : rValues)
                row.push_back(m < static_cast<int>(rProbe.size()) ? rProbe[m] : kNaN);
            add(row);
        }
        model.reloadData();
    }

    // Sets the range and the plot width, then runs the event loop so that a refill waiting there
    // is done before the caller reads the series.
    void view(CXYSeriesFiller& rFiller, double from, double to)
    {
        rFiller.setXMin(from);
        rFiller.setXMax(to);
        rFiller.setPixelColumns(8);
        QCoreApplication::processEvents();
    }

    // Positions as x, the view from..to, over the model.
    void attach(CXYSeriesFiller& rFiller, double from, double to)
    {
        rFiller.setFirstRow(1);
        rFiller.setXColumn(0);
        view(rFiller, from, to);
        rFiller.setModel(&model);
    }

    static QVector<double> xs(const QtCharts::QXYSeries& rSeries)
    {
        QVector<double> x;
        for (const QPointF& rPoint : rSeries.pointsVector())
            x.append(rPoint.x());
        return x;
    }

    CChart2DData model;
};

TEST_F(XYSeriesFillerColumnsTest, EachColumnKeepsItsEndsAndExtremes)
{
    struct sCase
    {
        const char* name;
        std::vector<double> values; // positions 1 on
        // The x positions expected to remain, not their values.
        QVector<double> kept;
    };
    // The view 0 to 64 over 8 pixels gives columns of 8 positions: 1-7, 8-15, 16-23 and 24. The
    // rising line thus keeps 1 and 7, 8 and 15, 16 and 23, and 24. In the walk, 10 holds the
    // highest value (2) and 14 the lowest (-1), between the ends 8 and 15. The spike at 11 also
    // keeps 10 and 12, so its flanks stay steep.
    const std::vector<sCase> cases = {
        {"a rising line keeps the ends of each column",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
         {1, 7, 8, 15, 16, 23, 24}},
        {"a walk keeps its highest and lowest point between",
         {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, 0, 1, 2, 1.5, 1, 0, -1, -0.5},
         {8, 10, 14, 15}},
        {"a spike keeps the points beside it",
         {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, 0, 0.1, 0, 5, 0.1, 0, 0.1, 0},
         {8, 10, 11, 12, 15}},
        {"a gap stays a gap",
         {1, 1, 1, 1, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {1, 4, 13, 15, 16, 23, 24}},
    };
    std::vector<std::vector<double>> values;
    for (const sCase& rCase : cases)
        values.push_back(rCase.values);
    fillWith(values, 24);

    CXYSeriesFiller filler;
    attach(filler, 0, 64); // columns 8 positions wide
    // Held by pointer because a QObject can be neither copied nor moved when the vector grows.
    std::vector<std::unique_ptr<QtCharts::QLineSeries>> series;
    for (std::size_t c = 0; c < cases.size(); ++c)
    {
        series.push_back(std::make_unique<QtCharts::QLineSeries>());
        filler.addSeries(series.back().get(), 2 + static_cast<int>(c));
        EXPECT_EQ(xs(*series.back()), cases[c].kept) << cases[c].name;
    }

    // Every point while the plot has no width.
    filler.setPixelColumns(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(series[0]->count(), 24);
}

TEST_F(XYSeriesFillerColumnsTest, ZoomedInEveryPointOfTheRangeAndOneOnEachSide)
{
    std::vector<double> walk;
    for (int m = 0; m < 200; ++m)
        walk.push_back(std::sin(m * 0.7) + 0.01 * m);
    fillWith({walk}, 200);
    CXYSeriesFiller filler;
    // 256 positions over 8 pixels make columns of 32, so the 200 points fall into 7 columns and
    // fewer than 60 remain.
    attach(filler, 0, 256);
    QtCharts::QLineSeries series;
    filler.addSeries(&series, 2);
    EXPECT_LT(series.count(), 60);

    // Every point of the range and the one before it, and past its end only
    // as far as the columns reach (twice the span).
    view(filler, 100, 116);
    // A span of 16 over 8 pixels gives columns of 2 positions. Both points of such a column are
    // its ends, so none is dropped from 99 to 117.
    QVector<double> expected;
    for (int x = 99; x <= 117; ++x)
        expected.append(x);
    // Compares the start of the list only; points after 117 are limited by the count below.
    EXPECT_EQ(xs(series).mid(0, expected.size()), expected);
    EXPECT_LT(series.count(), 40);
    // Position x is measurement x - 1 of the walk, so this shows that thinning picks real points
    // and never averages them.
    for (const QPointF& rPoint : series.pointsVector())
        EXPECT_EQ(rPoint.y(), walk[static_cast<std::size_t>(rPoint.x()) - 1]);
}

TEST_F(XYSeriesFillerColumnsTest, NewRowsGiveTheListOfAFillAtOnce)
{
    std::vector<double> walk;
    // Peaks of four times the height at every 11th measurement, and gaps at 3, 20, 37 and 54, so
    // that extremes and empty cells occur both in the first fill and among the added rows.
    for (int m = 0; m < 60; ++m)
        walk.push_back(std::cos(m * 1.3) * (m % 11 == 0 ? 4 : 1) + (m % 17 == 3 ? kNaN : 0));
    fillWith({std::vector<double>(walk.begin(), walk.begin() + 40)}, 40);
    CXYSeriesFiller filler;
    attach(filler, 0, 64);
    QtCharts::QLineSeries appended;
    filler.addSeries(&appended, 2);
    QSignalSpy added(&appended, &QtCharts::QXYSeries::pointAdded);
    QSignalSpy replaced(&appended, &QtCharts::QXYSeries::pointsReplaced);
    for (int m = 40; m < 60; ++m)
    {
        model.onNewMeasurement(add({walk[static_cast<std::size_t>(m)]}));
        // Run after every row so that each is drawn by itself; the count of replacements below
        // depends on it.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(added.count(), 0);
    // Of the 20 rows added, 40 to 59, only 54 is NaN, which leaves 19 replacements.
    EXPECT_EQ(replaced.count(), 20 - 1); // a NaN changes nothing

    CXYSeriesFiller fresh;
    attach(fresh, 0, 64);
    QtCharts::QLineSeries loaded;
    fresh.addSeries(&loaded, 2);
    EXPECT_EQ(appended.pointsVector(), loaded.pointsVector());
    // 56 of the 60 values are numbers, so fewer than 50 points shows that the equal lists really
    // were thinned.
    EXPECT_LT(loaded.count(), 50);
}

// A run that the view follows: its columns widen each time the span doubles,
// cut again from the points the series hold. Each column still has the
// first, last, lowest and highest point of a fill at once.
TEST_F(XYSeriesFillerColumnsTest, ColumnsWidenedWhileTheRunGrowsKeepEachColumnsEndsAndExtremes)
{
    std::vector<double> walk;
    double y = 0;
    for (int m = 0; m < 300; ++m)
    {
        // Besides the wave, the level jumps up or down by 6 now and then, so the extremes often
        // lie inside a column instead of at its ends.
        y += std::sin(m * 2.1) + (m % 37 == 5 ? 6 : 0) - (m % 53 == 7 ? 6 : 0);
        walk.push_back(m % 29 == 11 ? kNaN : y);
    }
    fillWith({{walk[0]}}, 1);
    CXYSeriesFiller filler;
    attach(filler, 0, 8);
    QtCharts::QLineSeries appended;
    filler.addSeries(&appended, 2);
    for (int m = 1; m < 300; ++m)
    {
        model.onNewMeasurement(add({walk[static_cast<std::size_t>(m)]}));
        // The span grows by one with each row. Columns are 1 position wide at a span of 8 and
        // reach 2 at 16, 4 at 32 and so on up to 32 at 256.
        view(filler, 0, m + 1);
    }

    CXYSeriesFiller fresh;
    attach(fresh, 0, 300);
    QtCharts::QLineSeries loaded;
    fresh.addSeries(&loaded, 2);
    ASSERT_LT(loaded.count(), 100);

    struct sColumn
    {
        // NaN in first marks a column that has no point yet, as the map creates it on first
        // access.
        double first = qQNaN(), last = qQNaN(), low = qQNaN(), high = qQNaN();
    };
    // 300 / 8 is 37.5 positions per pixel, and the largest power of two within that is 32.
    const double width = 32; // 300 positions over 8 pixels
    const auto columns = [&](const QtCharts::QXYSeries& rSeries) {
        std::map<int, sColumn> result;
        for (const QPointF& rPoint : rSeries.pointsVector())
        {
            sColumn& rColumn = result[static_cast<int>(std::floor(rPoint.x() / width))];
            if (std::isnan(rColumn.first))
            {
                rColumn.first = rPoint.x();
                rColumn.low = rColumn.high = rPoint.y();
            }
            rColumn.last = rPoint.x();
            rColumn.low = std::min(rColumn.low, rPoint.y());
            rColumn.high = std::max(rColumn.high, rPoint.y());
        }
        return result;
    };
    const std::map<int, sColumn> expected = columns(loaded);
    const std::map<int, sColumn> got = columns(appended);
    // Equal sizes, together with finding every expected index below, mean that both lists occupy
    // the same columns.
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [index, rColumn] : expected)
    {
        SCOPED_TRACE(index);
        ASSERT_TRUE(got.count(index));
        EXPECT_EQ(got.at(index).first, rColumn.first);
        EXPECT_EQ(got.at(index).last, rColumn.last);
        EXPECT_EQ(got.at(index).low, rColumn.low);
        EXPECT_EQ(got.at(index).high, rColumn.high);
    }
}
} // namespace
