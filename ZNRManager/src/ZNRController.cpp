/*
 * Runs the device side as a small state machine whose steps run on a mailbox thread. A mode switch
 * stops the previous run, raises the epoch, stores what the steps will need and starts the mailbox
 * thread and a one-shot timer. The timer only posts a message, and the step it triggers scans for
 * resources, scans the probe array or runs one operation. Scan steps arm the timer again, while a
 * search or measurement stops itself, and the quit message then aborts the device and publishes
 * idle. The members shared with the steps have no lock, so they may be changed only after Stop has
 * returned.
 */
#include "ZNRManager/src/ZNRController.h"

#include "ZNRManager/src/SourceLocation.h"

#include <stdexcept>

namespace KSV {

namespace {

const char* const kContext = "ZNRManager.Controller";
constexpr std::int32_t kStepValue = 0;

using sZNRDeviceError = CZNRDevice::sZNRDeviceError;

// Compares names position by position, so the same resources in another order count as a change:
// {A, B} against {B, A} gives false. Two empty lists are equal. Differences in other fields of an
// entry are not noticed.
bool SameResourceNames(const Instrument::CParsedResourceList& a,
                       const Instrument::CParsedResourceList& b) {
    if (a.resources.size() != b.resources.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.resources.size(); ++i) {
        if (a.resources[i].resourceName != b.resources[i].resourceName) {
            return false;
        }
    }
    return true;
}

} // namespace

CZNRController::sControllerHandles::sControllerHandles(CZNRManagerCatalog& catalog)
    : ControllerState(catalog.ControllerState),
      ResourceList(catalog.ResourceList),
      ProbeArrayInformation(catalog.ProbeArrayInformation),
      InstrumentConfiguration(catalog.InstrumentConfiguration),
      SearchProgress(catalog.SearchProgress),
      SearchResult(catalog.SearchResult),
      MeasurementResults(catalog.MeasurementResults),
      DeviceError(catalog.DeviceError),
      LogMessage(catalog.LogMessage),
      MainUnitRemoteStart(catalog.MainUnitRemoteStart) {}

// Starts no thread: the first mode switch does that. The handles are initialised before the body
// runs, because Log already publishes through them.
CZNRController::CZNRController(CZNRManagerCatalog& catalog, const std::string& /*customScriptDirectory*/)
    : m_Handles(catalog), m_Timer([this] { OnTimer(); }) {
    Log("CZNRController", ZNR_MANAGER_LOCATION);
}

CZNRController::~CZNRController() {
    Log("~CZNRController", ZNR_MANAGER_LOCATION);
    // The steps and the timer callback use this object's members, so both must have ended before
    // the members are destroyed.
    Stop();
}

void CZNRController::Log(const std::string& operation, const std::string& location) {
    PublishLogMessage("KSV::CZNRController::" + operation, kLogDebug, "", location);
}

// ---- Mode switches (manager thread) ----

void CZNRController::ScanInstruments(Instrument::CVISAResourceManager* resourceManager) {
    Log("ScanInstruments", ZNR_MANAGER_LOCATION);
    Stop();
    // Raised only after Stop, so an error from the quit of the previous run still carries the old
    // count.
    ++m_Epoch;
    // Cleared only after Stop, because the quit handler aborts through this pointer.
    m_Device = nullptr;
    m_DeviceIdentity = 0;
    if (resourceManager == nullptr) {
        PublishError(sZNRDeviceError(sZNRDeviceError::kFatal, "Given resource manager pointer is null",
                                     ZNR_MANAGER_LOCATION));
        return;
    }
    m_ResourceManager = resourceManager;
    StartMode(eControllerState::kScanningResources);
}

void CZNRController::ScanPA(CZNRDevice* device) {
    Log("ScanPA", ZNR_MANAGER_LOCATION);
    Stop();
    ++m_Epoch;
    if (device == nullptr) {
        PublishError(sZNRDeviceError(sZNRDeviceError::kFatal, "Given instrument pointer is null",
                                     ZNR_MANAGER_LOCATION));
        return;
    }
    // The kept record describes what the kept device last reported; a new
    // device must report its probe array afresh. Compared by identity, as a
    // new device may live at the address of a deleted one.
    if (device->Identity() != m_DeviceIdentity) {
        m_ProbeArray = CInstrumentCatalog::sProbeArrayInformation();
    }
    m_Device = device;
    m_DeviceIdentity = device->Identity();
    StartMode(eControllerState::kScanningProbeArray);
}

void CZNRController::SetInstrumentState(CZNRDevice* device,
                                        const CInstrumentCatalog::sInstrumentState& state) {
    Log("SetInstrumentState", ZNR_MANAGER_LOCATION);
    Stop();
    ++m_Epoch;
    if (device == nullptr) {
        PublishError(sZNRDeviceError(sZNRDeviceError::kFatal, "Given instrument pointer is null",
                                     ZNR_MANAGER_LOCATION));
        return;
    }
    m_Device = device;
    m_DeviceIdentity = device->Identity();
    // The step works on this copy, which stays unchanged until a later switch has stopped the
    // controller.
    m_State = state;
    switch (state.operatingMode) {
    // Idle needs neither the mailbox thread nor the timer, so the mode is only published.
    case 0:
        PublishMode(eControllerState::kIdle);
        break;
    case 1:
        StartMode(eControllerState::kSearch);
        break;
    case 2:
        StartMode(eControllerState::kMeasure);
        break;
    default:
        break;
    }
}

// Runs on the manager thread during a switch and on the mailbox thread at the quit. The epoch goes
// out with the mode, so a reader can match errors to the same switch.
void CZNRController::PublishMode(eControllerState mode) {
    m_Mode.exchange(static_cast<std::int32_t>(mode));
    m_Handles.ControllerState.Set(CZNRManagerCatalog::sControllerState{mode, m_Epoch.load()});
}

// The mode is stored before the thread and the timer start, so the first step cannot read the
// previous one.
void CZNRController::StartMode(eControllerState mode) {
    PublishMode(mode);
    Start();
    m_Timer.Start(0, true);
}

// The mailbox goes first because a running step may arm the timer again. Once that thread has
// ended nobody can, and stopping the timer is final.
void CZNRController::Stop() {
    CThreadedMailBox::Stop();
    m_Timer.Stop();
}

// ---- Mailbox thread ----

void CZNRController::OnTimer() {
    Post(sEnvelope{kMessageKind, sZNRControllerMailBoxMsg{kStepValue}});
}

void CZNRController::HandleMessage(std::int32_t kind, sZNRControllerMailBoxMsg* message) {
    if (kind == kStopKind) {
        OnQuit();
    } else if (kind == kMessageKind && message != nullptr && message->value == kStepValue) {
        Step();
    }
}

void CZNRController::OnQuit() {
    // A throwing abort must not leave the handler: that would end the program.
    try {
        l_AbortInstrument();
    } catch (...) {
        PublishUnhandled(ZNR_MANAGER_LOCATION);
    }
    // Has its own try block, so idle is published even if the abort threw, and only after the
    // abort was attempted.
    try {
        PublishMode(eControllerState::kIdle);
    } catch (...) {
        // Nothing is left to report it with.
    }
}

void CZNRController::Step() {
    try {
        switch (static_cast<eControllerState>(m_Mode.load())) {
        case eControllerState::kScanningResources:
            l_ScanResources();
            // Armed after the scan, so the pause lies between steps and they never pile up: a scan
            // of 500 ms is followed by the next about 700 ms after it began.
            Rearm(kResourceScanPauseMs);
            break;
        case eControllerState::kScanningProbeArray:
            // The button is read only after a successful scan, but the next scan is armed either
            // way, so a failure does not end the scanning.
            if (l_ScanPA()) {
                l_GetRemoteBoxButtonStatus();
            }
            Rearm(kProbeArrayScanPauseMs);
            break;
        case eControllerState::kSearch:
        case eControllerState::kMeasure:
            l_OperateWithInstrument();
            // One request, one step: the quit this posts aborts and goes idle.
            Stop();
            break;
        default:
            // Caught just below, where it is published as a fatal error and stops the controller.
            throw std::logic_error("step without a mode");
        }
    } catch (...) {
        PublishUnhandled(ZNR_MANAGER_LOCATION);
        try {
            Stop();
        } catch (...) {
            // The quit may still be queued; nothing more can be done here.
        }
    }
}

void CZNRController::Rearm(std::int64_t pauseMs) {
    // The one-shot thread that posted this step has ended; join it first.
    m_Timer.Stop();
    m_Timer.Start(pauseMs, true);
}

void CZNRController::PublishUnhandled(const std::string& location) noexcept {
    try {
        PublishError(sZNRDeviceError(sZNRDeviceError::kFatal, "Unhandled exception type", location));
    } catch (...) {
        // Publishing itself failed (out of memory); the controller stops anyway.
    }
}

// Only a recoverable error makes it ask the device for its connection. If that is lost, the code
// and message are replaced and the location is kept. Other codes pass through unchanged.
sZNRDeviceError CZNRController::CheckConnection(const sZNRDeviceError& error) {
    sZNRDeviceError checked = error;
    if (checked.code == sZNRDeviceError::kRecoverable && !m_Device->IsConnected()) {
        checked.code = sZNRDeviceError::kError;
        checked.message = "No instrument connected";
    }
    return checked;
}

void CZNRController::l_AbortInstrument() {
    Log("l_AbortInstrument", ZNR_MANAGER_LOCATION);
    if (m_Device == nullptr) {
        return;
    }
    // The second call is made only if the first returns false, and the error is published only if
    // both do.
    if (!m_Device->Abort() && !m_Device->Abort()) {
        PublishError(sZNRDeviceError(sZNRDeviceError::kError, "Could not abort instrument",
                                     ZNR_MANAGER_LOCATION));
    }
}

void CZNRController::l_ScanResources() {
    Log("l_ScanResources", ZNR_MANAGER_LOCATION);
    try {
        if (m_ResourceManager == nullptr) {
            throw sZNRDeviceError(sZNRDeviceError::kFatal, "No given resource manager",
                                  ZNR_MANAGER_LOCATION);
        }
        // The expression "?*" matches every VISA resource.
        if (!m_ResourceManager->FindResources("?*", m_ScannedResources)) {
            throw sZNRDeviceError(
                sZNRDeviceError::kError,
                "Could not look for resources : " +
                    Instrument::CVISAResourceManager::StatusDescription(
                        m_ResourceManager->Session(), m_ResourceManager->LastStatus()),
                ZNR_MANAGER_LOCATION);
        }
        if (SameResourceNames(m_ScannedResources, m_PublishedResources)) {
            return;
        }
        m_PublishedResources = m_ScannedResources;
        m_Handles.ResourceList.Set(m_PublishedResources);
    } catch (const sZNRDeviceError& error) {
        PublishError(error);
        // Emptying the kept list makes the next successful scan publish its resources again, even
        // if they are the same as before the failure.
        m_PublishedResources = Instrument::CParsedResourceList();
        m_Handles.ResourceList.Set(m_PublishedResources);
    }
}

bool CZNRController::l_ScanPA() {
    bool changed = false;
    // Stays NaN in the published configuration unless the device fills in a period.
    double period = CInstrumentCatalog::kNaN;
    const sZNRDeviceError result = m_Device->ScanPA(m_ProbeArray, period, changed);
    const bool found = result.code == sZNRDeviceError::kSuccess;
    // A failure marked as reported has been published before, so a scan that keeps failing the
    // same way does not repeat it every cycle.
    if (!found && !result.reported) {
        PublishError(CheckConnection(result));
    }
    // Independent of the result: a failed scan can also change the record, and readers must then
    // see it.
    if (changed) {
        Log("l_ScanPA", ZNR_MANAGER_LOCATION);
        m_Handles.ProbeArrayInformation.Set(m_ProbeArray);
        CInstrumentCatalog::sInstrumentConfiguration configuration;
        configuration.period = period;
        m_Handles.InstrumentConfiguration.Set(configuration);
    }
    return found;
}

void CZNRController::l_GetRemoteBoxButtonStatus() {
    bool pressed = false;
    const sZNRDeviceError result = m_Device->GetRemoteBoxButtonStatus(pressed);
    if (result.code != sZNRDeviceError::kSuccess) {
        PublishError(CheckConnection(result));
    }
    if (pressed) {
        Log("l_GetRemoteBoxButtonStatus", ZNR_MANAGER_LOCATION);
        // Only true is ever set here; releasing the button publishes nothing.
        m_Handles.MainUnitRemoteStart.Set(true);
    }
}

void CZNRController::l_OperateWithInstrument() {
    Log("l_OperateWithInstrument", ZNR_MANAGER_LOCATION);
    switch (m_State.operatingMode) {
    case 1:
        // Results and progress are published by the device during this call. Only the final record
        // comes back, and PublishError drops it on success.
        PublishError(m_Device->Search(m_State));
        break;
    case 2:
        PublishError(m_Device->Measure(m_State));
        break;
    default:
        break;
    }
}

// ---- Publication (controller thread) ----

void CZNRController::PublishSearchProgress(std::uint8_t percent) {
    m_Handles.SearchProgress.Set(percent);
}

void CZNRController::PublishSearchResult(const CInstrumentCatalog::sSearchResult& result) {
    m_Handles.SearchResult.Set(result);
}

void CZNRController::PublishMeasurementResults(const CInstrumentCatalog::sMeasurementResults& results) {
    m_Handles.MeasurementResults.Set(results);
}

void CZNRController::PublishLogMessage(const std::string& message, std::int32_t level,
                                       const std::string& contextSuffix, const std::string& location) {
    CInstrumentCatalog::sLogMessage record;
    record.level = level;
    record.context = kContext + contextSuffix;
    record.message = message;
    record.location = location;
    m_Handles.LogMessage.Set(record);
}

void CZNRController::PublishError(const sZNRDeviceError& error) {
    if (error.code != sZNRDeviceError::kSuccess) {
        sZNRDeviceError stamped = error;
        // The count cannot move during a step, since a switch raises it only after Stop, so the
        // stamp names the switch that started the step.
        stamped.epoch = m_Epoch.load();
        m_Handles.DeviceError.Set(stamped);
    }
}

} // namespace KSV
