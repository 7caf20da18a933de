// The drift page's difference chart in a real window over a noisy day of 64
// probes (a random walk with spikes and NaN gaps, one measurement a second),
// drawn with OpenGL as the page draws long runs: its series hold a few
// points per pixel column and still draw what every point draws, zoomed in
// they hold every point, and appending draws what loading at once draws.

#include "Resources/QmlWarningLog.h"
#include "gui/app/Utils.h"
#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/DatasetFixture.h"
#include "support/QuickWindowSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QtMath>
#include <QtCharts/QXYSeries>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using ZNRTest::runUntilFrame;
using ZNRTest::runUntilIdle;

constexpr int kProbes = 64;
constexpr int kDay = 86400;

// Pixels where two grabs differ as a person sees it: pixels whose colour
// the other grab has nowhere within one pixel, next to another such pixel.
// Drawn from every point, a line is made of segments far shorter than a
// pixel, each lighting a pixel or not by where it falls inside it, and the
// lines below show through lone pixels; drawn from the extremes of each
// column, it is made of longer segments. The two light a pixel more or less
// at the edge of a line, or let another line show through one pixel; a
// missing point, spike or gap leaves pixels of a colour that is nowhere near,
// together.
int differingPixels(const QImage& rA, const QImage& rB)
{
    const QImage a = rA.convertToFormat(QImage::Format_RGB32);
    const QImage b = rB.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size())
        return a.width() * a.height();
    const auto unmatched = [](const QImage& rOne, const QImage& rOther, int x, int y) {
        const QRgb colour = rOne.pixel(x, y);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (rOther.valid(x + dx, y + dy) && rOther.pixel(x + dx, y + dy) == colour)
                    return false;
        return true;
    };
    QImage odd(a.size(), QImage::Format_Mono);
    odd.fill(0);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (unmatched(a, b, x, y) || unmatched(b, a, x, y))
                odd.setPixel(x, y, 1);
    int count = 0;
    for (int y = 0; y < odd.height(); ++y)
        for (int x = 0; x < odd.width(); ++x)
        {
            if (odd.pixelIndex(x, y) == 0)
                continue;
            bool together = false;
            for (int dy = -1; dy <= 1 && !together; ++dy)
                for (int dx = -1; dx <= 1 && !together; ++dx)
                    together = (dx || dy) && odd.valid(x + dx, y + dy) && odd.pixelIndex(x + dx, y + dy) == 1;
            count += together ? 1 : 0;
        }
    return count;
}

// Pixels of a probe's colour (saturated), so a grab of an empty plot counts none.
int colouredPixels(const QImage& rImage)
{
    const QImage image = rImage.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += QColor(image.pixel(x, y)).hsvSaturation() > 128 ? 1 : 0;
    return count;
}

class ChartSeriesWindowTest : public ::testing::Test, public ZNRTest::sDatasetFixture
{
protected:
    ChartSeriesWindowTest() : random(35), step(0.0, 2e-7), model(&dataset, &user(), 2, false)
    {
        walk.resize(kProbes);
        for (int p = 0; p < kProbes; ++p)
            walk[p] = 63.87 + p * 1e-5;
        QObject::connect(view.engine(), &QQmlEngine::warnings, &warnings, &CQmlWarningLog::onWarnings);
        ZNRTest::loadDriftChart(view, &utils);
    }

    ~ChartSeriesWindowTest() override
    {
        if (view.rootObject())
            view.rootObject()->setProperty("dataModel", QVariant::fromValue<QObject*>(nullptr));
        runUntilIdle();
        EXPECT_TRUE(warnings.take().isEmpty());
    }

    // The next measurement of the walk: every probe steps; now and then one
    // spikes for a measurement, some probes lose a stretch of results, and
    // a few measurements have none.
    int addNoisy()
    {
        const int number = dataset.getMeasurements()->size() + 1;
        std::vector<double> frequencies(kProbes);
        for (int p = 0; p < kProbes; ++p)
        {
            walk[p] += step(random);
            frequencies[p] = walk[p];
            if ((number + 97 * p) % 4801 == 0)
                frequencies[p] += (p % 2 ? 1 : -1) * 6e-5;
            if ((number / 600 + p) % 23 == 0 && (number % 600) < 240)
                frequencies[p] = qQNaN();
            if (number % 3607 == 0)
                frequencies[p] = qQNaN();
        }
        return add(frequencies);
    }

    void show()
    {
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.show();
        view.rootObject()->setProperty("dataModel", QVariant::fromValue<QObject*>(&model));
        runUntilIdle();
    }

    // What the window shows once the chart has drawn its changes: a change
    // of the series reaches the screen over a few frames.
    QImage grab()
    {
        for (int frame = 0; frame < 3; ++frame)
        {
            runUntilIdle();
            view.update();
            runUntilFrame(view);
        }
        runUntilIdle();
        return view.grabWindow();
    }

    QObject* filler() const { return view.rootObject()->findChild<QObject*>(QStringLiteral("seriesFiller")); }

    std::vector<QtCharts::QXYSeries*> series() const
    {
        std::vector<QtCharts::QXYSeries*> all;
        const QVariantList entries = view.rootObject()->property("probeSeries").toList();
        for (const QVariant& rEntry : entries)
            all.push_back(qobject_cast<QtCharts::QXYSeries*>(rEntry.toMap().value(QStringLiteral("main")).value<QObject*>()));
        return all;
    }

    // The drawable points of a probe's cells with x in from..to.
    QVector<QPointF> modelPoints(int probe, double from, double to)
    {
        if (times.size() != model.rowCount() - 1)
        {
            times.clear();
            for (int row = 1; row < model.rowCount(); ++row)
                times.append(model.data(model.index(row, 1)).toDateTime().toMSecsSinceEpoch());
        }
        QVector<QPointF> points;
        for (int row = 1; row < model.rowCount(); ++row)
        {
            const double x = times[row - 1];
            if (x < from || x > to)
                continue;
            const double y = model.data(model.index(row, 2 + probe)).toDouble();
            if (std::isfinite(y))
                points.append({x, y});
        }
        return points;
    }

    std::mt19937 random;
    std::normal_distribution<double> step;
    std::vector<double> walk;
    CChart2DDataDiff2Ref model;
    QVector<double> times;
    CUtils utils;
    CQmlWarningLog warnings;
    QQuickView view;
};

TEST_F(ChartSeriesWindowTest, BoundedSeriesDrawWhatEveryPointDraws)
{
    for (int m = 0; m < kDay; ++m)
        addNoisy();
    model.reloadData();
    show();
    const QImage bounded = grab();
    const int plotWidth = qCeil(view.rootObject()->findChild<QObject*>(QStringLiteral("chartView"))
                                    ->property("plotArea").toRectF().width());
    int most = 0;
    for (QtCharts::QXYSeries* pSeries : series())
    {
        ASSERT_TRUE(pSeries);
        most = qMax(most, pSeries->count());
    }
    // A few points per pixel column, where every point is a hundred.
    EXPECT_LE(most, 8 * plotWidth);

    QQmlProperty::write(filler(), QStringLiteral("pixelColumns"), 0);
    const QImage every = grab();
    const std::vector<QtCharts::QXYSeries*> all = series();
    const double dayStart = model.data(model.index(1, 1)).toDateTime().toMSecsSinceEpoch();
    EXPECT_EQ(all[5]->count(), modelPoints(5, dayStart, dayStart + 1000.0 * kDay).size());

    const int pixels = every.width() * every.height();
    EXPECT_GT(colouredPixels(every), pixels / 50);
    EXPECT_LE(differingPixels(bounded, every), pixels / 1000);
}

TEST_F(ChartSeriesWindowTest, ZoomedInSeriesHoldEveryPointOfTheRange)
{
    for (int m = 0; m < kDay; ++m)
        addNoisy();
    model.reloadData();
    show();
    // Ten minutes in the afternoon, across a stretch where some probes have no result.
    const double from = model.data(model.index(1, 1)).toDateTime().toMSecsSinceEpoch() + 1000.0 * 6 * 3600;
    const double to = from + 600000.0;
    auto* pTimeAxis = view.rootObject()->property("timeAxis").value<QObject*>();
    ASSERT_TRUE(pTimeAxis);
    pTimeAxis->setProperty("min", QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(from)));
    pTimeAxis->setProperty("max", QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(to)));
    runUntilIdle();

    const std::vector<QtCharts::QXYSeries*> all = series();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kProbes));
    for (int probe = 0; probe < kProbes; ++probe)
    {
        QVector<QPointF> held;
        for (const QPointF& rPoint : all[probe]->pointsVector())
            if (rPoint.x() >= from && rPoint.x() <= to)
                held.append(rPoint);
        EXPECT_EQ(held, modelPoints(probe, from, to)) << probe;
    }
}

TEST_F(ChartSeriesWindowTest, AppendingDrawsWhatLoadingAtOnceDraws)
{
    for (int m = 0; m < kDay - 100; ++m)
        addNoisy();
    model.reloadData();
    show();
    for (int m = 0; m < 100; ++m)
    {
        model.onNewMeasurement(addNoisy());
        runUntilIdle();
    }
    const QImage appended = grab();
    std::vector<QVector<QPointF>> held;
    for (QtCharts::QXYSeries* pSeries : series())
        held.push_back(pSeries->pointsVector());
    // The same series filled at once: a reload would make new series, which
    // OpenGL draws in an order of its own where lines cross.
    QMetaObject::invokeMethod(filler(), "refill");
    const QImage loaded = grab();
    const std::vector<QtCharts::QXYSeries*> all = series();
    ASSERT_EQ(all.size(), held.size());
    for (std::size_t probe = 0; probe < all.size(); ++probe)
        EXPECT_EQ(held[probe], all[probe]->pointsVector()) << probe;

    const int pixels = loaded.width() * loaded.height();
    EXPECT_GT(colouredPixels(loaded), pixels / 50);
    EXPECT_LE(differingPixels(appended, loaded), pixels / 1000);
}
} // namespace
