// One full update of the time chart's difference model over a drift run:
// reloadData, then the series filler replacing every probe's series (real
// line series, outside a chart). Beside it, the floor: a plain copy of the
// same values into one point vector per probe.
//   Arguments: measurements (86,400 = 24 hours at one per second; 8,640 to
//   see that the cost is linear), 64 probes.
//   Counters: points drawn, and the process's peak resident memory (the
//   dataset itself is most of it).

#include "gui/app/Services.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"
#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/Charts/XYSeriesFiller.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLoggingCategory>
#include <QtCharts/QLineSeries>

#include <sys/resource.h>

#include <memory>
#include <vector>

namespace
{
constexpr int kProbes = 64;

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// A drift dataset, built once per size and kept: building it dwarfs the update.
struct sDrift
{
    explicit sDrift(int measurements) : dataset(1)
    {
        const QDateTime start(QDate(2026, 12, 19), QTime(0, 0));
        for (int m = 0; m < measurements; ++m)
        {
            auto* pMeasurement = new CMeasurement;
            pMeasurement->setIndex(m + 1);
            pMeasurement->setTimestamp(1766102400000ULL + 1000ULL * m);
            pMeasurement->setDateTime(start.addSecs(m));
            for (int p = 0; p < kProbes; ++p)
            {
                auto* pResult = new CProbeResult;
                pResult->setProbeNumber(p + 1);
                pResult->setFrequency(63.87 + p * 1e-4 + (m % 97) * 1e-7);
                pMeasurement->getProbeResults()->append(pResult);
            }
            dataset.getMeasurements()->append(pMeasurement);
        }
    }
    ~sDrift() { dataset.clear(); }

    CServices services;
    CDataset dataset;
};

sDrift& drift(int measurements)
{
    static std::unique_ptr<sDrift> pDrift;
    if (!pDrift || pDrift->dataset.getMeasurements()->size() != measurements)
    {
        pDrift.reset();
        pDrift = std::make_unique<sDrift>(measurements);
    }
    return *pDrift;
}

void BM_ReloadAndFill(benchmark::State& rState)
{
    sDrift& rDrift = drift(static_cast<int>(rState.range(0)));
    CChart2DDataDiff2Ref model(&rDrift.dataset, rDrift.services.Preferences()->getUserPreferences(), 2, false);
    std::vector<std::unique_ptr<QtCharts::QLineSeries>> series;
    CXYSeriesFiller filler;
    filler.setFirstRow(1);
    filler.setXColumn(1);
    filler.setModel(&model);
    for (int p = 0; p < kProbes; ++p)
    {
        series.push_back(std::make_unique<QtCharts::QLineSeries>());
        filler.addSeries(series.back().get(), 2 + p);
    }
    for (auto _ : rState)
    {
        model.reloadData();
        benchmark::DoNotOptimize(series.back()->count());
    }
    rState.counters["points"] = static_cast<double>(series.size()) * series.front()->count();
    rState.counters["peak_MiB"] = peakResidentMiB();
}

// The model's share: the reload alone, with no series to fill.
void BM_ReloadOnly(benchmark::State& rState)
{
    sDrift& rDrift = drift(static_cast<int>(rState.range(0)));
    CChart2DDataDiff2Ref model(&rDrift.dataset, rDrift.services.Preferences()->getUserPreferences(), 2, false);
    for (auto _ : rState)
        model.reloadData();
    rState.counters["peak_MiB"] = peakResidentMiB();
}

void BM_PlainCopy(benchmark::State& rState)
{
    sDrift& rDrift = drift(static_cast<int>(rState.range(0)));
    const QVector<CMeasurement*>& rMeasurements = *rDrift.dataset.getMeasurements();
    std::vector<QVector<QPointF>> points(kProbes);
    for (auto _ : rState)
    {
        for (int p = 0; p < kProbes; ++p)
        {
            QVector<QPointF>& rPoints = points[p];
            rPoints.clear();
            rPoints.reserve(rMeasurements.size());
            for (const CMeasurement* pMeasurement : rMeasurements)
                rPoints.append(QPointF(static_cast<double>(pMeasurement->getTimestamp()),
                                       pMeasurement->probeResults()[p]->getFrequency()));
        }
        benchmark::DoNotOptimize(points.back().data());
    }
    rState.counters["points"] = static_cast<double>(kProbes) * points.front().size();
    rState.counters["peak_MiB"] = peakResidentMiB();
}

BENCHMARK(BM_PlainCopy)->Arg(8640)->Arg(86400)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReloadOnly)->Arg(8640)->Arg(86400)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReloadAndFill)->Arg(8640)->Arg(86400)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The dataset's parameters log at debug level on construction.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
