// The teslameter's measurement fetch: decoding of one binary reply of 64
// probes with every section, and a whole measure cycle (configure, start,
// poll, fetch) against the simulator over the emulation link, with the
// simulator's timing set to zero. The cycle reports the share of its wall
// time that the calling thread spends on the processor: the driver, our
// VISA library and their system calls; the rest is waiting for the
// simulator's threads.
#include "RQ6713InstrumentDriver/src/RQ6713Instrument.h"
#include "simulator/Simulator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

using KSV::Instrument::CRQ6713Instrument;
using KSV::Instrument::CVISAResourceManager;
using namespace KSV::Simulator;
using D = CRQ6713Instrument;

namespace {

constexpr uint32_t kProbes = 64;
const char* const kUsb = "USB0::0x2C5E::0x6B2C::1234567::INSTR";

sTeslameterSettings Settings() {
    auto settings = DefaultTeslameterSettings();
    settings.routerDelayMs = 0;
    settings.timeScale = 0;
    settings.peripherals[0].probeArray = MakeProbeArray(kProbes, 4242);
    return settings;
}

D::sFetchSelection Everything() {
    D::sFetchSelection s;
    s.fetchFlux = s.fetchSigma = s.fetchUniformity = s.fetchChannel = true;
    s.fetchTime = s.fetchStatus = s.fetchVlm = s.fetchIfr = s.fetchRel = s.fetchRffr = true;
    s.nmrsCount = s.fftbCount = s.specCount = s.fitCount = 256;
    return s;
}

D::sFetchSelection PerProbe() {
    D::sFetchSelection s;
    s.fetchFlux = s.fetchSigma = s.fetchUniformity = s.fetchChannel = true;
    s.fetchTime = s.fetchStatus = s.fetchVlm = true;
    return s;
}

std::string Ask(CRQ6713Teslameter& meter, int session, const std::string& message) {
    meter.Write(session, message);
    std::string reply;
    for (;;) {
        const auto read = meter.Read(session, 1 << 16, std::chrono::milliseconds(500));
        reply += read.bytes;
        if (read.status != CRQ6713Teslameter::eReadStatus::MaxCount)
            return reply;
    }
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Decodes the reply as the instrument sends it, taken from the simulator.
void DecodeBinaryFetch(benchmark::State& state, const D::sFetchSelection& selection) {
    CRQ6713Teslameter meter(Settings());
    const int session = meter.OpenSession();
    Ask(meter, session, ":ROUT:CLOS (@1);:FORM:DATA INT;:UNIT MAHZ;:INIT;*OPC?");
    Ask(meter, session, ":STAT:OPER:EVEN?");
    const std::string reply = Ask(meter, session, D::l_FetchText(kProbes, selection));

    D::sFetchedMeasurements result;
    D::eUnit unit = D::T;
    for (auto _ : state) {
        D::l_ResetMeasurements(result);
        D::l_DecodeMeasurements(reply.data(), reply.data() + reply.size(), kProbes, selection, false, result, unit);
        benchmark::DoNotOptimize(result.entries.data());
    }
    if (result.entries.size() != kProbes || result.spec.size() != selection.specCount)
        state.SkipWithError("decoded the wrong shape");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.size()));
    state.counters["reply_bytes"] = double(reply.size());
}

// Every section: the seven arrays, the scalars and four sample arrays.
void BM_DecodeBinaryFetch64(benchmark::State& state) { DecodeBinaryFetch(state, Everything()); }
BENCHMARK(BM_DecodeBinaryFetch64);

// What a measure cycle fetches: the seven per-probe arrays.
void BM_DecodePerProbeFetch64(benchmark::State& state) { DecodeBinaryFetch(state, PerProbe()); }
BENCHMARK(BM_DecodePerProbeFetch64);

void BM_MeasureCycle64(benchmark::State& state) {
    // A directory of its own for the socket and the resource table.
    char pattern[] = "/tmp/znr-bench-rq6713-XXXXXX";
    if (!::mkdtemp(pattern))
        return state.SkipWithError("no temporary directory");
    const std::string directory = pattern;
    ::setenv("ZNR_VISA_RESOURCES", (directory + "/visa-resources").c_str(), 1);
    sSimulatorConfig config;
    config.socketDirectory = directory;
    config.teslameter = Settings();
    CSimulator simulator(config);
    std::string error;
    if (!simulator.Start(&error))
        return state.SkipWithError(error.c_str());
    CVISAResourceManager rm;
    if (!rm.Initialize())
        return state.SkipWithError("no resource manager");
    D driver(&rm, kUsb);
    if (!driver.Connect(2000) || !driver.FormatSet(1) || !driver.ParmUnitsSet(D::MAHZ))
        return state.SkipWithError("cannot connect");

    const auto selection = PerProbe();
    D::sFetchedMeasurements result;
    D::eUnit unit = D::T;
    double cpu = 0;
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const double cpuStart = ThreadSeconds();
        bool ok = driver.ChannelsSetLimitedListState(false) && driver.ChannelsSelect({{1}}) &&
                  driver.ParmSearchLimitsSet(40, 90) && driver.ParmMeasurementAveragingSet({3, 4}) &&
                  driver.Initiate(false);
        uint16_t condition = 0, event = 0;
        while (ok && !(event & 0x200))
            ok = driver.StatusGet(D::kOperation, D::kCondition, condition) &&
                 driver.StatusGet(D::kOperation, D::kEvent, event);
        ok = ok && driver.MeasurementsGet(kProbes, selection, result, unit);
        cpu += ThreadSeconds() - cpuStart;
        if (!ok || result.entries.size() != kProbes) {
            state.SkipWithError("cycle failed");
            break;
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    state.counters["caller_cpu_share"] = wall > 0 ? cpu / wall : 0;
    simulator.Stop();
    std::system(("rm -rf '" + directory + "'").c_str());
}
BENCHMARK(BM_MeasureCycle64)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
