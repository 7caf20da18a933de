/*
 * Records what is published on eleven catalog entries as one timeline, offers searches over it,
 * and holds controls for writing five other entries. Take files each notification twice: the value
 * goes to its entry's own list, and an event naming the entry and the list index goes to events.
 * That gives one order across values of different types. A test can therefore take Mark(), write a
 * control, block in WaitUntil and then use the Find methods to check what followed the mark and in
 * which order.
 */
#pragma once

// Stands for the GUI side on the shared catalog: it holds the controls the
// GUI writes and records, in arrival order, every value the device side
// publishes. Notifications arrive on the writers' threads; tests wait on the
// record with generous time-outs.

#include "instrument-catalog/InstrumentCatalog.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace KSV {
namespace Testing {

class CGuiStandIn {
public:
    using C = CInstrumentCatalog;
    template <typename T>
    using tControl = InstrumentCatalogInterface::CControl<T>;
    template <typename T>
    using tObserver = InstrumentCatalogInterface::CObserver<T>;

    // Tells which list an event's index refers to. A further observed entry needs a tag here, a
    // list in sRecord, an observer, a Subscribe call and a Take in OnNotification.
    enum class eEntry {
        kInstrumentList,
        kInstrumentInformation,
        kInstrumentConfiguration,
        kProbeArrayInformation,
        kProbeArrayAngle,
        kInstrumentStatus,
        kRemoteBoxTrigger,
        kSearchResult,
        kMeasurementResults,
        kError,
        kLogMessage
    };

    struct sRecord {
        // One per write, in arrival order: which entry, and its index in the
        // entry's own list below.
        struct sEvent {
            eEntry entry;
            std::size_t index;
        };
        // The searches take and return positions in this list. Events are only appended, so a
        // position found in one copy stays valid in later copies.
        std::vector<sEvent> events;
        std::vector<C::tInstrumentList> lists;
        std::vector<C::sInstrumentInformation> informations;
        std::vector<C::sInstrumentConfiguration> configurations;
        std::vector<C::sProbeArrayInformation> probeArrays;
        std::vector<C::sProbeArrayAngle> angles;
        std::vector<C::sInstrumentStatus> statuses;
        std::vector<C::eRemoteBoxTrigger> triggers;
        std::vector<C::sSearchResult> searchResults;
        std::vector<C::sMeasurementResults> results;
        std::vector<C::sError> errors;
        std::vector<C::sLogMessage> logs;

        // The first event at or after from whose entry matches and whose
        // value passes the test; events.size() when there is none.
        template <typename T>
        std::size_t Find(eEntry entry, const std::vector<T>& values, std::size_t from,
                         const std::function<bool(const T&)>& test) const {
            // The index is applied to values directly, so values must be the list that belongs to
            // entry. With the events status 0, log 0, log 1, a log search from 1 tests logs[0] at
            // position 1, then logs[1] at position 2. A from beyond the end skips the loop and
            // gives events.size().
            for (std::size_t i = from; i < events.size(); ++i) {
                if (events[i].entry == entry && test(values[events[i].index])) {
                    return i;
                }
            }
            return events.size();
        }
        std::size_t FindStatus(C::eInstrumentState state, std::size_t from) const {
            // T is spelled out because the compiler cannot deduce it from a lambda passed as
            // std::function.
            return Find<C::sInstrumentStatus>(eEntry::kInstrumentStatus, statuses, from,
                                              [state](const C::sInstrumentStatus& s) { return s.state == state; });
        }
        std::size_t FindEntry(eEntry entry, std::size_t from) const {
            for (std::size_t i = from; i < events.size(); ++i) {
                // Matches on the tag alone, whatever the value, so no list is needed.
                if (events[i].entry == entry) {
                    return i;
                }
            }
            return events.size();
        }
        std::size_t FindError(const std::string& message, std::size_t from = 0) const {
            return Find<C::sError>(eEntry::kError, errors, from,
                                   [&message](const C::sError& e) { return e.message == message; });
        }
        std::size_t FindLog(const std::string& message, std::size_t from = 0) const {
            return Find<C::sLogMessage>(eEntry::kLogMessage, logs, from,
                                        [&message](const C::sLogMessage& l) { return l.message == message; });
        }
        std::size_t CountLogs(const std::string& message, std::size_t from = 0) const {
            std::size_t count = 0;
            // Each search resumes one past the last hit. With hits at 0 and 2 among three events
            // the searches give 0, 2 and 3; the last equals events.size() and ends the loop with a
            // count of 2.
            for (std::size_t i = FindLog(message, from); i < events.size(); i = FindLog(message, i + 1)) {
                ++count;
            }
            return count;
        }
        // False for events.size(), the searches' answer for no match. Searching on from a missed
        // position misses again, so in a chain of searches on one record only the last result
        // needs this check.
        bool Has(std::size_t position) const { return position < events.size(); }
    };

    explicit CGuiStandIn(CInstrumentCatalog& catalog)
        : CurrentInstrument(catalog.CurrentInstrument),
          SerialSettings(catalog.ZNR5170SerialPortSettings),
          InstrumentState(catalog.InstrumentState),
          BusyLedState(catalog.RemoteBoxBusyLedState),
          NormalizationRequest(catalog.NormalizationRequest),
          m_List(catalog.InstrumentList),
          m_Information(catalog.InstrumentInformation),
          m_Configuration(catalog.InstrumentConfiguration),
          m_ProbeArray(catalog.ProbeArrayInformation),
          m_Angle(catalog.ProbeArrayAngle),
          m_Status(catalog.InstrumentStatus),
          m_Trigger(catalog.RemoteBoxTrigger),
          m_SearchResult(catalog.SearchResult),
          m_Results(catalog.MeasurementResults),
          m_Error(catalog.Error),
          m_Log(catalog.LogMessage),
          m_Notifier(2, [this](InstrumentCatalogInterface::CAsyncNotification* n) { OnNotification(n); }) {
        // Subscriptions start once all members exist, since OnNotification uses the mutex and the
        // record from the writer's thread.
        catalog.InstrumentList.Subscribe(m_Notifier, m_List);
        catalog.InstrumentInformation.Subscribe(m_Notifier, m_Information);
        catalog.InstrumentConfiguration.Subscribe(m_Notifier, m_Configuration);
        catalog.ProbeArrayInformation.Subscribe(m_Notifier, m_ProbeArray);
        catalog.ProbeArrayAngle.Subscribe(m_Notifier, m_Angle);
        catalog.InstrumentStatus.Subscribe(m_Notifier, m_Status);
        catalog.RemoteBoxTrigger.Subscribe(m_Notifier, m_Trigger);
        catalog.SearchResult.Subscribe(m_Notifier, m_SearchResult);
        catalog.MeasurementResults.Subscribe(m_Notifier, m_Results);
        catalog.Error.Subscribe(m_Notifier, m_Error);
        catalog.LogMessage.Subscribe(m_Notifier, m_Log);
    }

    // Copies everything under one lock, so the events and the lists they index agree.
    sRecord Record() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Record;
    }
    // The position the next event will get. Taken before an action and passed as from, it keeps
    // earlier events out of the search.
    std::size_t Mark() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Record.events.size();
    }

    bool WaitUntil(const std::function<bool(const sRecord&)>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The predicate is tested before the first wait too, so values already recorded count. It
        // runs under m_Mutex and must not call Record() or Mark(), which lock it again.
        return m_Changed.wait_for(lock, timeout, [&] { return done(m_Record); });
    }

    // The commands the GUI writes.
    tControl<C::sInstrumentConnection> CurrentInstrument;
    tControl<C::sZNR5170SerialPortSettings> SerialSettings;
    tControl<C::sInstrumentState> InstrumentState;
    tControl<C::eRemoteBoxBusyLedState> BusyLedState;
    tControl<C::sNormalization> NormalizationRequest;

private:
    template <typename T>
    bool Take(InstrumentCatalogInterface::CAsyncSnapshotNotification* n, tObserver<T>& observer,
              eEntry entry, std::vector<T>& into) {
        if (n->Observer() != &observer) {
            return false;
        }
        // The index is read before the value is appended: for the third status into.size() is 2,
        // and the value then lands in statuses[2]. In the other order each event would point one
        // past its value.
        m_Record.events.push_back({entry, into.size()});
        into.push_back(n->Value<T>());
        return true;
    }

    void OnNotification(InstrumentCatalogInterface::CAsyncNotification* notification) {
        auto* n = static_cast<InstrumentCatalogInterface::CAsyncSnapshotNotification*>(notification);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // The chain ends at the first observer that matches, so a notification adds at most
            // one event.
            sRecord& r = m_Record;
            (void)(Take(n, m_List, eEntry::kInstrumentList, r.lists) ||
                   Take(n, m_Information, eEntry::kInstrumentInformation, r.informations) ||
                   Take(n, m_Configuration, eEntry::kInstrumentConfiguration, r.configurations) ||
                   Take(n, m_ProbeArray, eEntry::kProbeArrayInformation, r.probeArrays) ||
                   Take(n, m_Angle, eEntry::kProbeArrayAngle, r.angles) ||
                   Take(n, m_Status, eEntry::kInstrumentStatus, r.statuses) ||
                   Take(n, m_Trigger, eEntry::kRemoteBoxTrigger, r.triggers) ||
                   Take(n, m_SearchResult, eEntry::kSearchResult, r.searchResults) ||
                   Take(n, m_Results, eEntry::kMeasurementResults, r.results) ||
                   Take(n, m_Error, eEntry::kError, r.errors) || Take(n, m_Log, eEntry::kLogMessage, r.logs));
            m_Changed.notify_all();
        }
        // Deleted here because the callback owns it; the record already has its value.
        delete notification;
    }

    tObserver<C::tInstrumentList> m_List;
    tObserver<C::sInstrumentInformation> m_Information;
    tObserver<C::sInstrumentConfiguration> m_Configuration;
    tObserver<C::sProbeArrayInformation> m_ProbeArray;
    tObserver<C::sProbeArrayAngle> m_Angle;
    tObserver<C::sInstrumentStatus> m_Status;
    tObserver<C::eRemoteBoxTrigger> m_Trigger;
    tObserver<C::sSearchResult> m_SearchResult;
    tObserver<C::sMeasurementResults> m_Results;
    tObserver<C::sError> m_Error;
    tObserver<C::sLogMessage> m_Log;
    InstrumentCatalogInterface::CAsyncSnaphsotNotifier m_Notifier;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    sRecord m_Record;
};

} // namespace Testing
} // namespace KSV
