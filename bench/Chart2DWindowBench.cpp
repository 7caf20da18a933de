// The drift page's time chart in a real window: Chart2D over the difference
// model of a 64-probe drift, with OpenGL as the page draws long runs. Times
// the reload (the model's reloadCharts rebuilds and fills every series), one
// appended measurement (until the event loop is idle again) and the frame
// that follows it (until it has been drawn), over one hour and over 24 hours
// of one measurement a second. Run under xvfb-run; the goal is that at 24 h
// one more and the next frame take within 2x of the same at 1 h.
//   Arguments: optional hours to time (default 1 and 24).

#include "WindowBench.h"
#include "gui/app/LocalTimeZone.h"
#include "gui/model/Results/Dataset.h"
#include "gui/viewmodel/Charts/Chart2DData.h"

#include <QQuickItem>

namespace
{
constexpr int kProbes = 64;

void timeHours(double hours, CServices& rServices, QQuickView& rView)
{
    const int measurements = static_cast<int>(hours * 3600);
    CDataset dataset(1);
    ZNRBench::fillDrift(dataset, measurements, kProbes);
    CChart2DDataDiff2Ref model(&dataset, rServices.Preferences()->getUserPreferences(), 2, false);

    QQuickItem* pChart = rView.rootObject();
    pChart->setProperty("dataModel", QVariant::fromValue<QObject*>(&model));
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    model.reloadData();
    const double reloadMs = timer.nsecsElapsed() / 1e6;

    dataset.getMeasurements()->append(ZNRBench::driftMeasurement(measurements + 1, kProbes));
    const ZNRBench::sOneMore oneMore =
        ZNRBench::timeOneMore(rView, [&model, measurements] { model.onNewMeasurement(measurements + 1); });

    std::printf("%6.1f h  %7d measurements x %d probes  reload+fill %9.1f ms  one more %7.2f ms  next frame %7.2f ms\n",
                hours, measurements, kProbes, reloadMs, oneMore.untilIdleMs, oneMore.nextFrameMs);
    pChart->setProperty("dataModel", QVariant::fromValue<QObject*>(nullptr));
    QCoreApplication::processEvents();
    dataset.clear();
}
} // namespace

int main(int argc, char** argv)
{
    // As the program does first, so that local times are converted as there.
    LocalTimeZone::readZoneFileOnce();
    ZNRBench::sProgram program(argc, argv);
    ZNRTest::loadDriftChart(program.view, &program.utils);
    if (!ZNRBench::show(program.view))
        return 1;
    for (double hours : ZNRBench::hoursToTime(argc, argv))
        timeHours(hours, program.services, program.view);
    return 0;
}
