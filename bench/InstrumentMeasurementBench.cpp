// The instrument model's work on each set of measurement results: build a
// measurement with one probe result per probe, sort them by probe number and
// hand the measurement on. The probes arrive in shuffled order.
//   time:   per measurement, with the receiver deleting it (a field search
//           does), at 24 probes (the camera's array) and 64.
//   memory: heap held per stored measurement (a drift run keeps one per
//           acquisition), as the allocator counts it, overhead included.

#include "gui/model/Instrument/GUICatalogInterfaceManager.h"
#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Results/Measurement.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace
{
using tCatalog = KSV::CInstrumentCatalog;

tCatalog::sMeasurementResults shuffledResults(int probes)
{
    tCatalog::sMeasurementResults results;
    results.timestamp = 1766122200123ull;
    for (int i = 1; i <= probes; ++i)
    {
        tCatalog::sProbeMeasurement probe;
        probe.probeNumber = static_cast<std::uint8_t>(i);
        probe.frequency = 63.87 + i * 1e-4;
        probe.nbValid = 10;
        probe.stdDev = 0.05f;
        results.results.push_back(probe);
    }
    std::mt19937 random(42);
    std::shuffle(results.results.begin(), results.results.end(), random);
    return results;
}

struct sModel
{
    sModel() : adapter(catalog), instrument(&adapter) {}
    tCatalog catalog;
    CGUICatalogInterfaceManager adapter;
    CInstrument instrument;
};

void BM_NewMeasResults(benchmark::State& state)
{
    sModel model;
    QObject::connect(&model.instrument, &CInstrument::newMeasResults, [](CMeasurement* p) { delete p; });
    const tCatalog::sMeasurementResults results = shuffledResults(static_cast<int>(state.range(0)));
    for (auto _ : state)
        model.instrument.onNewMeasResults(results);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewMeasResults)->Arg(24)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_MeasurementMemory(benchmark::State& state)
{
    constexpr int kKept = 2000;
    sModel model;
    std::vector<std::unique_ptr<CMeasurement>> kept;
    kept.reserve(kKept);
    QObject::connect(&model.instrument, &CInstrument::newMeasResults,
                     [&kept](CMeasurement* p) { kept.emplace_back(p); });
    const tCatalog::sMeasurementResults results = shuffledResults(static_cast<int>(state.range(0)));
    double bytesPerMeasurement = 0.0;
    for (auto _ : state)
    {
        kept.clear();
        const std::size_t before = mallinfo2().uordblks;
        for (int i = 0; i < kKept; ++i)
            model.instrument.onNewMeasResults(results);
        bytesPerMeasurement = static_cast<double>(mallinfo2().uordblks - before) / kKept;
    }
    state.counters["bytes_per_measurement"] = bytesPerMeasurement;
}
BENCHMARK(BM_MeasurementMemory)->Arg(24)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
