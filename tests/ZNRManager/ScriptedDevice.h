/*
 * Implements the device interface by answering operations from sScript and logging them in
 * m_Calls, so a test can steer the controller and see what it asked for. Every override goes
 * through Record, which appends the call, wakes the waiters and returns with the lock held, so an
 * answer can be read under that same lock. Waiting for the controller's stop flag and publishing
 * through the controller happen with the lock released, which leaves the test free to look in
 * meanwhile.
 */
#pragma once

// A device driven by a script instead of an instrument: each operation
// records its call and answers what the test chose. Calls come from the
// controller's thread; the test reads them from its own.

#include "ZNRManager/src/ZNRController.h"
#include "ZNRManager/src/ZNRDevice.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace KSV {
namespace Testing {

using Clock = std::chrono::steady_clock;
using sZNRDeviceError = CZNRDevice::sZNRDeviceError;

inline sZNRDeviceError Success() {
    return sZNRDeviceError(sZNRDeviceError::kSuccess, "done.", "");
}

class CScriptedDevice : public CZNRDevice {
public:
    struct sCall {
        std::string name;
        Clock::time_point at;
        bool stopRequested = false; // the controller's flag when the call began
        CInstrumentCatalog::eProbeArrayType probeArrayGiven = CInstrumentCatalog::eProbeArrayType::kNone;
        std::int32_t argument = -1; // the busy-LED mode given
    };

    // What the operations answer; change it under Lock() while the controller runs.
    struct sScript {
        sZNRDeviceError scanResult = Success();
        bool scanChanges = false; // ScanPA writes probeArray and period below
        CInstrumentCatalog::sProbeArrayInformation probeArray;
        double period = 0.5;
        bool scanThrows = false;
        sZNRDeviceError buttonResult = Success();
        bool buttonPressed = false;
        sZNRDeviceError operationResult = Success(); // Search and Measure
        // Used up front to back, one per call: {false, true} answers false, then true, and true
        // from then on.
        std::deque<bool> abortAnswers; // empty: true
        bool abortThrows = false;
        bool connected = true;
        sInstrumentInformation information; // what Connect fills in
        sZNRDeviceError connectResult = Success();
        sZNRDeviceError busyLedResult = Success();
        sZNRDeviceError serialResult = Success(); // ChangeSerialSettings
        // The next heldScans probe-array scans wait for the controller's stop
        // flag, then answer heldScanResult (a scan the stop cut short).
        int heldScans = 0;
        sZNRDeviceError heldScanResult = Success();
        // SetRemoteBoxBusyLedState waits while this is set (Release clears it).
        bool holdBusyLed = false;
        // Measure and Search publish these through the controller when set.
        bool publishResults = false;
        CInstrumentCatalog::sMeasurementResults results;
        CInstrumentCatalog::sSearchResult searchResult;
    };

    explicit CScriptedDevice(CZNRController* controller = nullptr) : m_Controller(controller) {}

    // Takes no lock, so call it before the controller's thread starts making calls. Held scans,
    // publishing and repeat mode 1 call into the controller and need one set; other operations
    // work with a null pointer.
    void SetController(CZNRController* controller) { m_Controller = controller; }

    // Let go of this lock before using Calls, Count, WaitFor or Release, which lock the same
    // non-recursive mutex.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_Mutex); }
    sScript& Script() { return m_Script; } // under Lock()

    std::vector<sCall> Calls() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    std::vector<sCall> Calls(const std::string& name) {
        std::vector<sCall> matching;
        // Calls() returns a copy, so the filtering needs no lock.
        for (const sCall& call : Calls()) {
            if (call.name == name) {
                matching.push_back(call);
            }
        }
        return matching;
    }
    std::size_t Count(const std::string& name) { return Calls(name).size(); }

    // Waits until the named operation has been called count times.
    bool WaitFor(const std::string& name, std::size_t count,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, timeout, [&] {
            std::size_t seen = 0;
            for (const sCall& call : m_Calls) {
                // Counting starts at construction, as calls are never cleared; to wait for one
                // more, pass the present count plus one. Names must match in full, so "ScanPA
                // held" does not count as "ScanPA".
                seen += call.name == name ? 1 : 0;
            }
            return seen >= count;
        });
    }

    bool Abort() override {
        std::unique_lock<std::mutex> lock(Record("Abort"));
        // Checked before the queue is touched, so a throwing call uses up no answer.
        if (m_Script.abortThrows) {
            throw std::runtime_error("abort failed hard");
        }
        if (m_Script.abortAnswers.empty()) {
            return true;
        }
        const bool answer = m_Script.abortAnswers.front();
        m_Script.abortAnswers.pop_front();
        return answer;
    }

    bool IsConnected() override {
        std::unique_lock<std::mutex> lock(Record("IsConnected"));
        return m_Script.connected;
    }

    sZNRDeviceError Connect(sInstrumentInformation& information) override {
        std::unique_lock<std::mutex> lock(Record("Connect"));
        // Filled in whatever connectResult says, a failure included.
        information = m_Script.information;
        return m_Script.connectResult;
    }

    // Lets a held operation go on.
    void Release() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Clearing the flag through Script() would not by itself wake the waiting call; the
        // notification does. Held scans are unaffected, as they end with the stop flag.
        m_Script.holdBusyLed = false;
        m_Changed.notify_all();
    }

    sZNRDeviceError ScanPA(sProbeArrayInformation& probeArray, double& period, bool& changed) override {
        std::unique_lock<std::mutex> lock(Record("ScanPA", &probeArray));
        if (m_Script.heldScans > 0) {
            // With heldScans at 2, two scans wait and the third answers normally. A held scan
            // leaves probeArray, period and changed untouched.
            --m_Script.heldScans;
            const sZNRDeviceError result = m_Script.heldScanResult;
            // Record locks m_Mutex again, so it must be free here. The extra entry lets a test
            // learn through WaitFor that the scan is being held.
            lock.unlock();
            Record("ScanPA held");
            while (!m_Controller->IsStopRequested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return result;
        }
        if (m_Script.scanThrows) {
            throw std::invalid_argument("not a number");
        }
        // Otherwise changed keeps the caller's value. scanResult is returned either way, so a
        // change can go together with a failure.
        if (m_Script.scanChanges) {
            probeArray = m_Script.probeArray;
            period = m_Script.period;
            changed = true;
        }
        return m_Script.scanResult;
    }

    sZNRDeviceError Search(const sInstrumentState& state) override { return Operate("Search", state); }
    sZNRDeviceError Measure(const sInstrumentState& state) override { return Operate("Measure", state); }
    sZNRDeviceError Normalize() override { return Unused("Normalize"); }
    sZNRDeviceError GetNormalizationDate(std::string&) override { return Unused("GetNormalizationDate"); }
    sZNRDeviceError SetRemoteBoxBusyLedState(const eRemoteBoxBusyLedState& mode) override {
        std::unique_lock<std::mutex> lock(Record("SetRemoteBoxBusyLedState"));
        // The lock from Record is still held, so back() is this very call, and the test cannot see
        // it before its argument is in place.
        m_Calls.back().argument = static_cast<std::int32_t>(mode);
        // Waiting gives up the lock, so the test can still read the calls and reach Release.
        m_Changed.wait(lock, [this] { return !m_Script.holdBusyLed; });
        return m_Script.busyLedResult;
    }

    sZNRDeviceError GetRemoteBoxButtonStatus(bool& pressed) override {
        std::unique_lock<std::mutex> lock(Record("GetRemoteBoxButtonStatus"));
        pressed = m_Script.buttonPressed;
        return m_Script.buttonResult;
    }

    sZNRDeviceError ChangeSerialSettings(const sZNR5170SerialPortSettings&) override {
        std::unique_lock<std::mutex> lock(Record("ChangeSerialSettings"));
        return m_Script.serialResult;
    }

private:
    // Keeping the returned lock holds m_Mutex; ignoring it, as Unused does, frees the mutex at the
    // end of the statement.
    std::unique_lock<std::mutex> Record(const std::string& name,
                                        const sProbeArrayInformation* given = nullptr) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        sCall call;
        call.name = name;
        call.at = Clock::now();
        call.stopRequested = m_Controller != nullptr && m_Controller->IsStopRequested();
        if (given != nullptr) {
            // Noted on entry, before ScanPA may overwrite the caller's array.
            call.probeArrayGiven = given->type;
        }
        m_Calls.push_back(call);
        m_Changed.notify_all();
        return lock;
    }

    sZNRDeviceError Unused(const std::string& name) {
        Record(name);
        return sZNRDeviceError(sZNRDeviceError::kFatal, name + " is not scripted", "");
    }

    // Continuous repeat mode runs like a real device's wait loop: until the
    // controller's stop flag is set.
    sZNRDeviceError Operate(const std::string& name, const sInstrumentState& state) {
        sZNRDeviceError result;
        bool publish = false;
        CInstrumentCatalog::sMeasurementResults results;
        CInstrumentCatalog::sSearchResult searchResult;
        {
            std::unique_lock<std::mutex> lock(Record(name));
            // All answers are copied in one locked block, so a script change made during the loop
            // below affects later calls only.
            result = m_Script.operationResult;
            publish = m_Script.publishResults;
            results = m_Script.results;
            searchResult = m_Script.searchResult;
        }
        // The state picks what is published, not the name: Measure with operatingMode 3 would
        // publish the search result.
        if (publish && state.operatingMode == 2) {
            m_Controller->PublishMeasurementResults(results);
        } else if (publish) {
            m_Controller->PublishSearchResult(searchResult);
        }
        if (state.repeatMode == 1) {
            while (!m_Controller->IsStopRequested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // Logged under its own name, such as "Measure loop ended", so a test can tell the end
            // of the loop from the start of the call.
            Record(name + " loop ended");
        }
        return result;
    }

    std::mutex m_Mutex;
    // WaitFor and the busy-LED hold both sleep on this, hence notify_all: waking a single waiter
    // could pick the wrong one.
    std::condition_variable m_Changed;
    CZNRController* m_Controller;
    sScript m_Script;
    std::vector<sCall> m_Calls;
};

} // namespace Testing
} // namespace KSV
