// The drift page's time chart in a real window: Chart2D over the difference
// model of a 64-probe drift, with OpenGL as the page draws long runs. Times
// the reload (the model's reloadCharts rebuilds and fills every series) and
// one appended measurement, over one hour and over 24 hours of one
// measurement a second. Run under xvfb-run; the goal is linear growth (24 h
// within 30x of 1 h).
//   Arguments: optional hours to time (default 1 and 24).

#include "gui/app/LocalTimeZone.h"
#include "gui/app/Services.h"
#include "gui/app/Unit.h"
#include "gui/app/Utils.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"
#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/Charts/XYSeriesFiller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <cstdio>
#include <memory>

namespace
{
constexpr int kProbes = 64;

CMeasurement* driftMeasurement(int number, const QDateTime& rStart)
{
    auto* pMeasurement = new CMeasurement;
    pMeasurement->setIndex(number);
    pMeasurement->setTimestamp(1766102400000ULL + 1000ULL * static_cast<quint64>(number - 1));
    pMeasurement->setDateTime(rStart.addSecs(number - 1));
    for (int p = 0; p < kProbes; ++p)
    {
        auto* pResult = new CProbeResult;
        pResult->setProbeNumber(p + 1);
        pResult->setFrequency(63.87 + p * 1e-4 + (number % 97) * 1e-7);
        pMeasurement->getProbeResults()->append(pResult);
    }
    pMeasurement->updateStatistics();
    return pMeasurement;
}

void timeHours(double hours, CServices& rServices, QQuickView& rView)
{
    const int measurements = static_cast<int>(hours * 3600);
    const QDateTime start(QDate(2026, 12, 19), QTime(0, 0));
    CDataset dataset(1);
    for (int m = 1; m <= measurements; ++m)
        dataset.getMeasurements()->append(driftMeasurement(m, start));
    dataset.setFirstMeasTimeStamp(dataset.getMeasurements()->first()->getTimestamp());
    CChart2DDataDiff2Ref model(&dataset, rServices.Preferences()->getUserPreferences(), 2, false);

    QQuickItem* pChart = rView.rootObject();
    pChart->setProperty("dataModel", QVariant::fromValue<QObject*>(&model));
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    model.reloadData();
    const double reloadMs = timer.nsecsElapsed() / 1e6;
    QCoreApplication::processEvents();

    dataset.getMeasurements()->append(driftMeasurement(measurements + 1, start));
    timer.restart();
    model.onNewMeasurement(measurements + 1);
    const double appendMs = timer.nsecsElapsed() / 1e6;
    QCoreApplication::processEvents();

    std::printf("%6.1f h  %7d measurements x %d probes  reload+fill %9.1f ms  one more %7.2f ms\n", hours,
                measurements, kProbes, reloadMs, appendMs);
    pChart->setProperty("dataModel", QVariant::fromValue<QObject*>(nullptr));
    QCoreApplication::processEvents();
    dataset.clear();
}
} // namespace

int main(int argc, char** argv)
{
    // As the program does first, so that local times are converted as there.
    LocalTimeZone::readZoneFileOnce();
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("ZNRGUI.*.debug=false"));
    CServices services;
    CUtils utils;
    qmlRegisterUncreatableType<CUnit>("ZNRGUI.CUnit", 1, 0, "Unit", QStringLiteral("Not creatable."));
    qmlRegisterType<CXYSeriesFiller>("ZNRGUI.Component.CXYSeriesFiller", 1, 0, "XYSeriesFiller");

    QQuickView view;
    view.rootContext()->setContextProperty(QStringLiteral("Utils"), &utils);
    view.rootContext()->setContextProperty(QStringLiteral("ActiveOperation"), nullptr);
    view.rootContext()->setContextProperty(QStringLiteral("ActivePageViewModel"), nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1000, 600);
    view.setInitialProperties({{QStringLiteral("useTimeAxis"), true},
                               {QStringLiteral("useCustomYaxis"), true},
                               {QStringLiteral("useOpenGLForCharts"), true}});
    view.setSource(QUrl(QStringLiteral("qrc:/Resources/Controls/Chart2D/Chart2D.qml")));
    if (view.status() != QQuickView::Ready)
    {
        for (const QQmlError& rError : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(rError.toString()));
        return 1;
    }
    view.show();
    QCoreApplication::processEvents();

    if (argc > 1)
        for (int i = 1; i < argc; ++i)
            timeHours(std::atof(argv[i]), services, view);
    else
        for (double hours : {1.0, 24.0})
            timeHours(hours, services, view);
    return 0;
}
