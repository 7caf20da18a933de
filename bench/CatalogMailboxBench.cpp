// End-to-end rate of catalog notifications: writers Set their own entry, the
// notifier posts into a mailbox, and its worker reads the value and deletes
// the notification. One batch is timed from the first Set to the last handler
// call, so the figure is notifications handled per second.
#include "instrument-catalog/InstrumentCatalog.h"
#include "threaded-mailbox/ThreadedMailBox.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using KSV::CInstrumentCatalog;
using namespace KSV::InstrumentCatalogInterface;
using tResults = CInstrumentCatalog::sMeasurementResults;

namespace {

// Both writer counts of the benchmark divide this evenly: 1 writer makes 40000 Sets, 4 make 10000
// each.
constexpr int kBatch = 40000;
constexpr int kProbes = 16; // a typical probe array's measurement block

struct sNoteMsg {
    std::unique_ptr<CAsyncNotification> notification;
};

class CReceiver : public KSV::ThreadedMailbox::CThreadedMailBox<sNoteMsg> {
public:
    // Stops here because the mutex, the condition variable and the counters that HandleMessage
    // uses are destroyed before the base class destructor runs.
    ~CReceiver() { Stop(); }

    // The callback takes over the raw pointer and captures this, so the receiver has to outlive
    // the notifiers built with it.
    tNotificationCallback Poster() {
        return [this](CAsyncNotification* n) {
            sNoteMsg msg;
            msg.notification.reset(n);
            Post({kMessageKind, std::move(msg)});
        };
    }

    void HandleMessage(std::int32_t kind, sNoteMsg* message) override {
        if (kind != kMessageKind || message == nullptr) {
            return;
        }
        // Declared ahead of the lock, so at scope exit the mutex is released first and the
        // notification is deleted outside it.
        std::unique_ptr<CAsyncNotification> n = std::move(message->notification);
        if (auto* snapshot = dynamic_cast<CAsyncSnapshotNotification*>(n.get())) {
            benchmark::DoNotOptimize(snapshot->Value<tResults>().timestamp);
        } else {
            // A dynamic notification leads back to its observer, and the value is read only now.
            // The cast holds because SetToHandler subscribes nothing but tResults observers.
            tResults value;
            static_cast<CObserver<tResults>*>(n->Observer())->Get(value);
            benchmark::DoNotOptimize(value.timestamp);
        }
        std::lock_guard<std::mutex> lock(mutex);
        // Equality signals once per batch, on the last handler call.
        if (++handled == target) {
            done.notify_one();
        }
    }

    void Expect(long count) {
        // Has to run before the writers start: a later reset would discard notifications already
        // counted and leave Wait blocked.
        std::lock_guard<std::mutex> lock(mutex);
        handled = 0;
        target = count;
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also covers a batch that finished before Wait was reached.
        done.wait(lock, [this] { return handled >= target; });
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    long handled = 0;
    long target = 0;
};

// range(0): writer threads, each with its own entry; range(1): 1 dynamic, 2 snapshot.
void SetToHandler(benchmark::State& state) {
    const int writers = static_cast<int>(state.range(0));
    const bool snapshot = state.range(1) == 2;

    // Declaration order matters at the end: the notifiers are destroyed first, then the receiver
    // they post to, then the observers, then the entries.
    std::vector<std::unique_ptr<CVariable<tResults>>> entries;
    std::vector<std::unique_ptr<CObserver<tResults>>> observers;
    CReceiver receiver;
    CAsyncDynamicNotifier dynamicNotifier(1, receiver.Poster());
    CAsyncSnaphsotNotifier snapshotNotifier(2, receiver.Poster());
    CObserverNotifier_untyped& notifier =
        snapshot ? static_cast<CObserverNotifier_untyped&>(snapshotNotifier) : dynamicNotifier;
    tResults record;
    record.results.resize(kProbes);
    for (int w = 0; w < writers; ++w) {
        entries.push_back(std::make_unique<CVariable<tResults>>(record));
        observers.push_back(std::make_unique<CObserver<tResults>>(*entries.back()));
        entries.back()->Subscribe(notifier, *observers.back());
    }
    receiver.Start();

    const int perWriter = kBatch / writers;
    for (auto _ : state) {
        receiver.Expect(static_cast<long>(perWriter) * writers);
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back([&, w] {
                CControl<tResults> control(*entries[w]);
                tResults value = record;
                for (int i = 0; i < perWriter; ++i) {
                    value.timestamp = static_cast<std::uint64_t>(i);
                    control.Set(value);
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        // Joined writers have only finished their Sets; notifications may still be queued.
        receiver.Wait();
    }
    receiver.Stop();
    state.SetItemsProcessed(state.iterations() * perWriter * writers);
}

} // namespace

// Real time, because the work is done on other threads and the main thread's CPU time would miss
// it.
BENCHMARK(SetToHandler)
    ->ArgNames({"writers", "kind"})
    ->ArgsProduct({{1, 4}, {1, 2}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
