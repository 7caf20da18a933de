/*
 * Attaches one observer per watched catalog entry to a shared snapshot notifier and files what
 * arrives into a record that tests copy or wait on. A write reaches OnNotification, which finds
 * the matching observer by address, appends the value to that observer's list under m_Mutex and
 * wakes the waiters. The lists only grow, so a test sees the whole history since construction and
 * not just the latest values.
 */
#pragma once

// Watches the manager catalog the way the manager does (snapshot notifier on
// entries 1 to 10) and keeps every value written, in order, per entry.

#include "ZNRManager/src/ZNRManagerCatalog.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace KSV {
namespace Testing {

class CCatalogRecorder {
public:
    using eControllerState = CZNRManagerCatalog::eControllerState;
    template <typename T>
    using tObserver = InstrumentCatalogInterface::CObserver<T>;

    explicit CCatalogRecorder(CZNRManagerCatalog& catalog)
        : m_State(catalog.ControllerState),
          m_Resources(catalog.ResourceList),
          m_ProbeArray(catalog.ProbeArrayInformation),
          m_Configuration(catalog.InstrumentConfiguration),
          m_Progress(catalog.SearchProgress),
          m_SearchResult(catalog.SearchResult),
          m_Results(catalog.MeasurementResults),
          m_Error(catalog.DeviceError),
          m_Log(catalog.LogMessage),
          m_RemoteStart(catalog.MainUnitRemoteStart),
          m_Notifier(2, [this](InstrumentCatalogInterface::CAsyncNotification* n) { OnNotification(n); }) {
        // Subscribing waits for the constructor body because a notification may come from another
        // thread at once; by then the mutex and the record exist.
        catalog.ControllerState.Subscribe(m_Notifier, m_State);
        catalog.ResourceList.Subscribe(m_Notifier, m_Resources);
        catalog.ProbeArrayInformation.Subscribe(m_Notifier, m_ProbeArray);
        catalog.InstrumentConfiguration.Subscribe(m_Notifier, m_Configuration);
        catalog.SearchProgress.Subscribe(m_Notifier, m_Progress);
        catalog.SearchResult.Subscribe(m_Notifier, m_SearchResult);
        catalog.MeasurementResults.Subscribe(m_Notifier, m_Results);
        catalog.DeviceError.Subscribe(m_Notifier, m_Error);
        catalog.LogMessage.Subscribe(m_Notifier, m_Log);
        catalog.MainUnitRemoteStart.Subscribe(m_Notifier, m_RemoteStart);
    }

    struct sRecord {
        std::vector<eControllerState> states;
        std::vector<Instrument::CParsedResourceList> resources;
        std::vector<CInstrumentCatalog::sProbeArrayInformation> probeArrays;
        std::vector<CInstrumentCatalog::sInstrumentConfiguration> configurations;
        std::vector<std::uint8_t> progress;
        std::vector<CInstrumentCatalog::sSearchResult> searchResults;
        std::vector<CInstrumentCatalog::sMeasurementResults> results;
        std::vector<CZNRDevice::sZNRDeviceError> errors;
        std::vector<CInstrumentCatalog::sLogMessage> logs;
        std::vector<std::chrono::steady_clock::time_point> logTimes; // arrival of each log
        std::vector<bool> remoteStarts;
    };

    // Hands out a copy, so the caller can inspect it without the lock while writers go on
    // appending.
    sRecord Record() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Record;
    }

    // Waits until the record satisfies the predicate.
    bool WaitUntil(const std::function<bool(const sRecord&)>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The predicate runs with m_Mutex held, so it must not call Record() or WaitUntil(), which
        // lock the same non-recursive mutex. False means the time-out passed with the predicate
        // still unmet.
        return m_Changed.wait_for(lock, timeout, [&] { return done(m_Record); });
    }

    // Waits for the controller to publish idle after having published mode.
    bool WaitForIdleAfter(eControllerState mode) {
        return WaitUntil([mode](const sRecord& r) {
            // Stopping one short of the end makes mode come before the final kIdle: {mode, kIdle}
            // passes at i = 0, {kIdle, mode} fails. With no states the body never runs, which
            // keeps back() off an empty vector. The whole history counts, so an earlier pass
            // through mode also satisfies this.
            for (std::size_t i = 0; i + 1 < r.states.size(); ++i) {
                if (r.states[i] == mode && r.states.back() == eControllerState::kIdle) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    // Returns true only for this observer's notification; the || chain in OnNotification stops
    // there, so one notification fills one list.
    template <typename T>
    bool Take(InstrumentCatalogInterface::CAsyncSnapshotNotification* n, tObserver<T>& observer,
              std::vector<T>& into) {
        if (n->Observer() != &observer) {
            return false;
        }
        into.push_back(n->Value<T>());
        return true;
    }

    // Runs on the writer's thread, under the written variable's lock.
    void OnNotification(InstrumentCatalogInterface::CAsyncNotification* notification) {
        auto* n = static_cast<InstrumentCatalogInterface::CAsyncSnapshotNotification*>(notification);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // States stay out of the chain because only mode is kept: the list's element type
            // differs from the observer's, and Take needs one T for both.
            if (n->Observer() == &m_State) {
                m_Record.states.push_back(n->Value<CZNRManagerCatalog::sControllerState>().mode);
            }
            (void)(Take(n, m_Resources, m_Record.resources) ||
                Take(n, m_ProbeArray, m_Record.probeArrays) ||
                Take(n, m_Configuration, m_Record.configurations) ||
                Take(n, m_Progress, m_Record.progress) ||
                Take(n, m_SearchResult, m_Record.searchResults) ||
                Take(n, m_Results, m_Record.results) || Take(n, m_Error, m_Record.errors) ||
                Take(n, m_Log, m_Record.logs) || Take(n, m_RemoteStart, m_Record.remoteStarts));
            // Grows only when a log was just added: with 3 logs and 2 times, one current time is
            // appended. For other entries the sizes already match, so logTimes[i] belongs to
            // logs[i].
            m_Record.logTimes.resize(m_Record.logs.size(), std::chrono::steady_clock::now());
            m_Changed.notify_all();
        }
        // The callback owns the notification and frees it once its value is in the record.
        delete notification;
    }

    tObserver<CZNRManagerCatalog::sControllerState> m_State;
    tObserver<Instrument::CParsedResourceList> m_Resources;
    tObserver<CInstrumentCatalog::sProbeArrayInformation> m_ProbeArray;
    tObserver<CInstrumentCatalog::sInstrumentConfiguration> m_Configuration;
    tObserver<std::uint8_t> m_Progress;
    tObserver<CInstrumentCatalog::sSearchResult> m_SearchResult;
    tObserver<CInstrumentCatalog::sMeasurementResults> m_Results;
    tObserver<CZNRDevice::sZNRDeviceError> m_Error;
    tObserver<CInstrumentCatalog::sLogMessage> m_Log;
    tObserver<bool> m_RemoteStart;
    InstrumentCatalogInterface::CAsyncSnaphsotNotifier m_Notifier;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    sRecord m_Record;
};

} // namespace Testing
} // namespace KSV
