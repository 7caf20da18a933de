#pragma once

#include "instrument-catalog/InstrumentCatalog.h"
#include "instrument-catalog/InstrumentCatalogInterface.h"
#include "instrument-io/VISAResourceManager.h"
#include "threaded-mailbox/ThreadedMailBox.h"
#include "threaded-mailbox/Timer.h"
#include "ZNRManager/src/ZNRDevice.h"
#include "ZNRManager/src/ZNRManagerCatalog.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace KSV {

// Value 0 asks for one step of the current mode.
struct sZNRControllerMailBoxMsg {
    std::int32_t value = 0;
};

// The device side's work cycle, on a mailbox thread paced by a one-shot timer:
// resource scans while no instrument is connected, probe-array scans while one
// is connected and idle, one search or measurement on request. Everything it
// finds goes into the manager catalog. The manager is the only caller of the
// mode switches and of Stop; devices call the publication operations and
// IsStopRequested from within a step.
class CZNRController : public ThreadedMailbox::CThreadedMailBox<sZNRControllerMailBoxMsg> {
public:
    using sZNRDeviceError = CZNRDevice::sZNRDeviceError;
    using eControllerState = CZNRManagerCatalog::eControllerState;

    // The directory is the manager's; the controller does not use it.
    CZNRController(CZNRManagerCatalog& catalog, const std::string& customScriptDirectory);
    virtual ~CZNRController();

    // Each switch first stops the controller (so it never overlaps a running
    // step), then publishes its new mode and fires the first step at once.
    void ScanInstruments(Instrument::CVISAResourceManager* resourceManager);
    void ScanPA(CZNRDevice* device);
    // Operating mode 0 only publishes idle; 1 searches, 2 measures, once.
    void SetInstrumentState(CZNRDevice* device, const CInstrumentCatalog::sInstrumentState& state);
    // Waits for the mailbox thread unless called on it, then for the timer.
    // Devices poll IsStopRequested (the mailbox's flag) in their wait loops.
    void Stop();
    // Counts the mode switches; the errors published carry the count of the
    // switch they belong to.
    std::uint64_t Epoch() const { return m_Epoch.load(); }
    // The count the next mode switch will carry.
    std::uint64_t NextEpoch() const { return m_Epoch.load() + 1; }

    void PublishSearchProgress(std::uint8_t percent);
    void PublishSearchResult(const CInstrumentCatalog::sSearchResult& result);
    void PublishMeasurementResults(const CInstrumentCatalog::sMeasurementResults& results);
    // The context is "ZNRManager.Controller" followed by the suffix.
    void PublishLogMessage(const std::string& message, std::int32_t level,
                           const std::string& contextSuffix, const std::string& location);
    // A success record (code 4) is not published.
    void PublishError(const sZNRDeviceError& error);

private:
    void HandleMessage(std::int32_t kind, sZNRControllerMailBoxMsg* message) override;

    struct sControllerHandles {
        explicit sControllerHandles(CZNRManagerCatalog& catalog);

        template <typename T>
        using tControl = InstrumentCatalogInterface::CControl<T>;

        tControl<CZNRManagerCatalog::sControllerState> ControllerState;
        tControl<Instrument::CParsedResourceList> ResourceList;
        tControl<CInstrumentCatalog::sProbeArrayInformation> ProbeArrayInformation;
        tControl<CInstrumentCatalog::sInstrumentConfiguration> InstrumentConfiguration;
        tControl<std::uint8_t> SearchProgress;
        tControl<CInstrumentCatalog::sSearchResult> SearchResult;
        tControl<CInstrumentCatalog::sMeasurementResults> MeasurementResults;
        tControl<sZNRDeviceError> DeviceError;
        tControl<CInstrumentCatalog::sLogMessage> LogMessage;
        tControl<bool> MainUnitRemoteStart;
    };

    void OnTimer();
    void Step();
    void OnQuit();
    void StartMode(eControllerState mode);
    void PublishMode(eControllerState mode);
    void Rearm(std::int64_t pauseMs);
    // Never throws: it runs inside the catch-all handlers.
    void PublishUnhandled(const std::string& location) noexcept;
    void Log(const std::string& operation, const std::string& location);
    sZNRDeviceError CheckConnection(const sZNRDeviceError& error);

    void l_AbortInstrument();
    void l_ScanResources();
    bool l_ScanPA();
    void l_GetRemoteBoxButtonStatus();
    void l_OperateWithInstrument();

    static constexpr std::int64_t kResourceScanPauseMs = 200;
    static constexpr std::int64_t kProbeArrayScanPauseMs = 180;

    sControllerHandles m_Handles;
    ThreadedMailbox::CTimer m_Timer;
    std::atomic<std::int32_t> m_Mode{0};
    std::atomic<std::uint64_t> m_Epoch{0};
    // Not owned. Written only while no step runs, read only by the steps.
    Instrument::CVISAResourceManager* m_ResourceManager = nullptr;
    CZNRDevice* m_Device = nullptr;
    // Who the kept probe-array record belongs to; 0 when no device is kept.
    std::uint64_t m_DeviceIdentity = 0;
    CInstrumentCatalog::sInstrumentState m_State;
    CInstrumentCatalog::sProbeArrayInformation m_ProbeArray;
    // Kept across resource-scan steps: only a change is published.
    Instrument::CParsedResourceList m_PublishedResources;
    Instrument::CParsedResourceList m_ScannedResources;
};

} // namespace KSV
