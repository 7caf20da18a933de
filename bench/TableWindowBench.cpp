// The drift page's measurements table in a real window, over a drift
// dataset view model as the page builds it: for a probe array of 64, the
// measurement selector above the table of the selected measurement's probes,
// following the newest measurement; for a single probe, the table of every
// measurement, scrolled to the last. Times the reload of both models, one
// more measurement (until the event loop is idle again) and the frame that
// follows it, over one hour and 24 hours of one measurement a second. Run
// under xvfb-run; a table whose cost per measurement is bounded takes about
// as long at 24 h as at 1 h.
//   Arguments: optional hours to time (default 1 and 24).

#include "WindowBench.h"
#include "gui/app/Unit.h"
#include "gui/model/Results/Dataset.h"
#include "gui/viewmodel/TableData/DatasetViewModels.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

namespace
{
void timeHours(double hours, int probes, CServices& rServices, QQuickView& rView)
{
    const int measurements = static_cast<int>(hours * 3600);
    CDataset dataset(1);
    ZNRBench::fillDrift(dataset, measurements, probes);
    CUserPreferences* pUser = rServices.Preferences()->getUserPreferences();
    CDriftDatasetViewModel viewModel(&dataset, pUser);
    CSingleMeasurementListModel arrayTable(&dataset, pUser);
    CSingleProbeListModel probeTable(&dataset, pUser);
    CDatasetListModel& rTable = probes > 1 ? static_cast<CDatasetListModel&>(arrayTable) : probeTable;
    viewModel.setTableData(&rTable);

    QQuickItem* pTable = rView.rootObject();
    pTable->setProperty("useProbeArray", probes > 1);
    pTable->setProperty("datasetViewModel", QVariant::fromValue<QObject*>(&viewModel));
    QElapsedTimer timer;
    timer.start();
    viewModel.getTableIndexData()->reloadData();
    rTable.reloadData();
    ZNRTest::runUntilIdle();
    const double reloadMs = timer.nsecsElapsed() / 1e6;

    dataset.getMeasurements()->append(ZNRBench::driftMeasurement(measurements + 1, probes));
    const ZNRBench::sOneMore oneMore = ZNRBench::timeOneMore(rView, [&] {
        if (probes == 1)
            probeTable.onNewMeasurement(measurements + 1);
        viewModel.getTableIndexData()->onNewMeasurement(measurements + 1);
    });

    std::printf("%6.1f h  %7d measurements x %2d probes  reload %9.1f ms  one more %7.2f ms  next frame %7.2f ms\n",
                hours, measurements, probes, reloadMs, oneMore.untilIdleMs, oneMore.nextFrameMs);
    pTable->setProperty("datasetViewModel", QVariant::fromValue<QObject*>(nullptr));
    ZNRTest::runUntilIdle();
    dataset.clear();
}
} // namespace

int main(int argc, char** argv)
{
    ZNRBench::sProgram program(argc, argv);
    qmlRegisterUncreatableType<CUnit>("ZNRGUI.CUnit", 1, 0, "Unit", QStringLiteral("Not creatable."));
    QQuickView& view = program.view;
    view.rootContext()->setContextProperty(QStringLiteral("Utils"), &program.utils);
    view.rootContext()->setContextProperty(QStringLiteral("Services"), &program.services);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(600, 700);
    view.setSource(QUrl(QStringLiteral("qrc:/Resources/Controls/MeasurementsTable/MeasurementsTable3D.qml")));
    if (!ZNRBench::show(view))
        return 1;
    for (int probes : {64, 1})
        for (double hours : ZNRBench::hoursToTime(argc, argv))
            timeHours(hours, probes, program.services, view);
    return 0;
}
