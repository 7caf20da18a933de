// Time from a measure request written into the shared catalog to the
// measurement results published there, over the whole device side: the
// manager's thread, the controller's step, the teslameter device and the
// simulated teslameter on the emulation socket, which answers at once (no
// acquisition time). Each request starts from the idle probe-array scan, as a
// mapping operation's requests do. Reported: median and 99th percentile of
// 1000 requests.

#include "ZNRManager/src/ZNRManager.h"
#include "simulator/Simulator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using KSV::CInstrumentCatalog;
using namespace KSV::InstrumentCatalogInterface;
using tClock = std::chrono::steady_clock;

// Plays both ends of a shared catalog in one process. CGuiSide writes the chosen instrument and
// the requests, while a manager on the same catalog drives a simulated teslameter. Catalog
// notifications arrive in OnNotification, which turns them into counters under one mutex, and the
// Wait functions block on those counters for up to 30 seconds. The benchmark must go in order:
// start the simulator, start the manager, wait for the listing, select the instrument and wait for
// the first ready. Then each request waits for its results and for a later ready status before the
// next one is written.
constexpr int kRequests = 1000;

// The GUI's side of the catalog, reduced to what the timing needs. The
// notifier runs on the writer's thread, so the arrival time is taken there.
class CGuiSide {
public:
    explicit CGuiSide(CInstrumentCatalog& catalog)
        : state(catalog.InstrumentState),
          current(catalog.CurrentInstrument),
          m_List(catalog.InstrumentList),
          m_Status(catalog.InstrumentStatus),
          m_Results(catalog.MeasurementResults),
          m_Notifier(2, [this](CAsyncNotification* n) { OnNotification(n); }) {
        // Subscribing comes last, in the body, because a notification may run OnNotification at
        // once and that needs the mutex, the condition variable and the counters already
        // constructed.
        catalog.InstrumentList.Subscribe(m_Notifier, m_List);
        catalog.InstrumentStatus.Subscribe(m_Notifier, m_Status);
        catalog.MeasurementResults.Subscribe(m_Notifier, m_Results);
    }

    // The listed instrument whose resource name starts with prefix.
    bool WaitForListed(const std::string& prefix, CInstrumentCatalog::sInstrumentConnection& entry) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The predicate is checked before the first sleep, so an instrument listed earlier is
        // found at once. On a timeout entry keeps its old value.
        return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] {
            for (const auto& listed : m_Listed) {
                if (listed.resourceName.rfind(prefix, 0) == 0) {
                    entry = listed;
                    return true;
                }
            }
            return false;
        });
    }
    bool WaitForReadies(std::uint64_t count) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The count is absolute since construction, not relative to the call. A ready status that
        // came and went before the call therefore still counts.
        return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_Readies >= count; });
    }
    // The status goes back to ready once the probe-array scan has resumed.
    bool WaitForReadyAfterResults() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_Readies > m_ReadiesAtResults; });
    }
    std::uint64_t Results() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_ResultCount;
    }
    // The caller passes the count it had before the request plus one: with 7 results so far it
    // waits for 8. The time returned is that of the latest results, and it means nothing when the
    // function returns false.
    bool WaitForResults(std::uint64_t count, tClock::time_point& at) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        const bool arrived =
            m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_ResultCount >= count; });
        at = m_ResultsAt;
        return arrived;
    }

    CControl<CInstrumentCatalog::sInstrumentState> state;
    CControl<CInstrumentCatalog::sInstrumentConnection> current;

private:
    void OnNotification(CAsyncNotification* notification) {
        // The time is taken before the lock, so that waiting for the mutex does not lengthen the
        // measured interval.
        const tClock::time_point now = tClock::now();
        auto* n = static_cast<CAsyncSnapshotNotification*>(notification);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // One callback serves all three subscriptions, and the observer's address tells which
            // value type the notification carries. Value must be asked for that type.
            if (n->Observer() == &m_List) {
                m_Listed = n->Value<CInstrumentCatalog::tInstrumentList>();
            } else if (n->Observer() == &m_Status) {
                // The comparison adds 1 for a ready status and 0 for any other, so this counts
                // ready reports and does not hold the current state.
                m_Readies += n->Value<CInstrumentCatalog::sInstrumentStatus>().state ==
                             CInstrumentCatalog::eInstrumentState::kReady;
            } else if (n->Observer() == &m_Results) {
                ++m_ResultCount;
                m_ResultsAt = now;
                // Remembers how many readies came before these results. With 4 at this moment,
                // WaitForReadyAfterResults returns only once a fifth arrives, so an older ready
                // cannot release the next request too early.
                m_ReadiesAtResults = m_Readies;
            }
            m_Changed.notify_all();
        }
        // The handler owns the notification and must delete it, whichever observer it was for.
        delete notification;
    }

    CObserver<CInstrumentCatalog::tInstrumentList> m_List;
    CObserver<CInstrumentCatalog::sInstrumentStatus> m_Status;
    CObserver<CInstrumentCatalog::sMeasurementResults> m_Results;
    CAsyncSnaphsotNotifier m_Notifier;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    CInstrumentCatalog::tInstrumentList m_Listed;
    std::uint64_t m_Readies = 0;
    std::uint64_t m_ResultCount = 0;
    std::uint64_t m_ReadiesAtResults = 0;
    tClock::time_point m_ResultsAt;
};

double Percentile(std::vector<double> samples, double fraction) {
    std::sort(samples.begin(), samples.end());
    const std::size_t index =
        std::min(samples.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(samples.size())));
    return samples[index];
}

void MeasureRequestToResults(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "znr-bench-XXXXXX").string();
    // mkdtemp replaces the six X in the string itself, so folder holds the real name from here on.
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    ::setenv("ZNR_VISA_RESOURCES", (folder + "/visa-resources").c_str(), 1);

    KSV::Simulator::sSimulatorConfig config;
    config.socketDirectory = folder;
    config.resourceTable = folder + "/visa-resources";
    config.tcpip = false;
    config.znr5170 = false;
    config.teslameter.timeScale = 0;
    config.teslameter.routerDelayMs = 0;
    KSV::Simulator::CSimulator meter(config);
    std::string error;
    std::vector<double> samples;
    {
        // The order of these three matters: the manager is destroyed first, then the GUI side, and
        // the catalog that both refer to goes last. The GUI side also subscribes before the
        // manager can publish anything.
        CInstrumentCatalog catalog;
        CGuiSide gui(catalog);
        KSV::CZNRManager manager(catalog, folder + "/scripts");
        CInstrumentCatalog::sInstrumentConnection entry;
        if (!meter.Start(&error)) {
            state.SkipWithError(error.c_str());
        } else {
            manager.SyncControls();
            manager.SyncObservers();
            manager.Subscribe();
            manager.Operate();
        }
        // A failed start has left its text in error, which skips the 30 second wait for a listing
        // that cannot come.
        if (!error.empty() || !gui.WaitForListed("USB0::0x2C5E::0x6B2C::", entry)) {
            state.SkipWithError("the teslameter is not listed");
        } else {
            gui.current.Set(entry);
            if (!gui.WaitForReadies(1)) {
                state.SkipWithError("the teslameter did not get ready");
            }
        }

        CInstrumentCatalog::sInstrumentState request;
        request.operatingMode = 2;
        request.freqMin = 40.0;
        request.freqMax = 45.0;
        // After an earlier SkipWithError this loop runs no iteration, so the function needs no
        // early return and still reaches the clean-up below. Inside the loop the error does not
        // end it, hence each break.
        for (auto _ : state) {
            // The count must be read before the request is written. Read afterwards, it could
            // already include the new results, and the wait would then run into its timeout.
            const std::uint64_t results = gui.Results();
            const tClock::time_point start = tClock::now();
            gui.state.Set(request);
            tClock::time_point arrived;
            if (!gui.WaitForResults(results + 1, arrived)) {
                state.SkipWithError("no results");
                break;
            }
            const double seconds = std::chrono::duration<double>(arrived - start).count();
            // Only the time from request to results is reported; the wait for the scan to resume
            // stays outside it.
            state.SetIterationTime(seconds);
            samples.push_back(seconds * 1e3);
            // The next request starts from the probe-array scan again.
            if (!gui.WaitForReadyAfterResults()) {
                state.SkipWithError("no probe-array scan after the run");
                break;
            }
        }
        manager.Stop();
    }
    meter.Stop();
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // cost the figures.
    std::filesystem::remove_all(folder, ignored);
    if (!samples.empty()) {
        state.counters["median_ms"] = Percentile(samples, 0.5);
        state.counters["p99_ms"] = Percentile(samples, 0.99);
    }
}

// The fixed iteration count gives the percentiles 1000 samples in a full run, instead of a number
// the library picks from the speed.
BENCHMARK(MeasureRequestToResults)->Iterations(kRequests)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
