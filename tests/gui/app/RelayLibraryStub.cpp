// A relay library of the bridge tests' own: it notes which export ran, in
// order, and can hold each forwarded call up for a while, so that a call
// still running when Terminate comes, or one coming after it, shows. Built
// complete, with IsInitialized answering false (ZNR_STUB_INITIALIZED), and
// without IsTerminated (ZNR_STUB_WITHOUT_IS_TERMINATED).

#include "instrument-catalog/InstrumentCatalog.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define ZNR_STUB_EXPORT extern "C" __attribute__((visibility("default")))

using KSV::CInstrumentCatalog;

namespace
{
std::mutex g_mutex;
std::vector<std::string> g_journal;
bool g_terminated = false;
int g_callsRunning = 0;
std::atomic<int> g_callMs{0};
std::atomic<void (*)()> g_startCallback{nullptr};

void Note(const std::string& entry)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_journal.push_back(entry);
}

void Forwarded(const std::string& entry)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_journal.push_back(g_terminated ? "after Terminate: " + entry : entry);
        ++g_callsRunning;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(g_callMs.load()));
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_callsRunning;
}
} // namespace

ZNR_STUB_EXPORT void Initialize() { Note("Initialize"); }

ZNR_STUB_EXPORT bool IsInitialized()
{
    Note("IsInitialized");
    return ZNR_STUB_INITIALIZED;
}

#ifndef ZNR_STUB_WITHOUT_IS_TERMINATED
ZNR_STUB_EXPORT bool IsTerminated()
{
    Note("IsTerminated");
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_terminated;
}
#endif

ZNR_STUB_EXPORT void NewInstrumentInformation(CInstrumentCatalog::sInstrumentInformation information,
                                              CInstrumentCatalog::sProbeArrayInformation probeArray)
{
    Forwarded("NewInstrumentInformation " + information.serialNumber + " " + probeArray.serialNumber);
}

ZNR_STUB_EXPORT void NewInstrumentStatus(CInstrumentCatalog::sInstrumentStatus status)
{
    Forwarded("NewInstrumentStatus " + std::to_string(static_cast<int>(status.state)));
}

ZNR_STUB_EXPORT void NewMeasurements(float angle, CInstrumentCatalog::sMeasurementResults measurements)
{
    Forwarded("NewMeasurements " + std::to_string(static_cast<int>(angle)) + " " +
              std::to_string(measurements.results.size()));
}

ZNR_STUB_EXPORT void SetStartCallback(void (*callback)())
{
    g_startCallback.store(callback);
    Note(callback ? "SetStartCallback registered" : "SetStartCallback cleared");
}

ZNR_STUB_EXPORT void Terminate()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_journal.push_back(g_callsRunning > 0 ? "Terminate during a call" : "Terminate");
    g_terminated = true;
}

// The test's controls.
ZNR_STUB_EXPORT void StubJournal(std::vector<std::string>* pJournal)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    *pJournal = g_journal;
}

ZNR_STUB_EXPORT void StubSetCallDuration(int milliseconds) { g_callMs.store(milliseconds); }

// A start command, on a thread of the library's own as its server would run it.
ZNR_STUB_EXPORT void StubPressStart()
{
    std::thread([] {
        if (void (*callback)() = g_startCallback.load())
            callback();
    }).join();
}
