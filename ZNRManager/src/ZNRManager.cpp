#include "ZNRManager/src/ZNRManager.h"

#include "ZNRManager/src/SourceLocation.h"
#include "ZNRManager/src/ZNR5170Device.h"
#include "ZNRManager/src/ZNR6x81Device.h"
#include "visa/visa.h"

#include <sstream>
#include <utility>
#include <vector>

namespace KSV {

using InstrumentCatalogInterface::CAsyncDynamicNotification;
using InstrumentCatalogInterface::CAsyncNotification;
using InstrumentCatalogInterface::CAsyncSnapshotNotification;

namespace {

const char* const kContext = "ZNRManager";
const char* const kQualifiedPrefix = "KSV::CZNRManager::";
// The constructor binds each kind to one notifier, and the Post method of that notifier casts to
// the matching notification class without a check, so kind, notifier and Post method must stay
// paired.
constexpr std::int32_t kDynamicKind = 1;
constexpr std::int32_t kSnapshotKind = 2;
// Levels of the catalog's error records.
enum eErrorLevel : std::int32_t { kLevelFatal = 0, kLevelError = 1, kLevelWarning = 2 };

// Values of a connection's interface field: InterfaceOf produces them from the VISA type, and
// MakeDevice chooses the device class by them. None together with an empty resource name means a
// disconnect.
constexpr std::int32_t kInterfaceNone = 0;
constexpr std::int32_t kInterfaceUSB = 1;
constexpr std::int32_t kInterfaceEthernet = 2;
constexpr std::int32_t kInterfaceSerial = 3;

using sZNRDeviceError = CZNRDevice::sZNRDeviceError;
using eControllerState = CZNRManagerCatalog::eControllerState;
using eInstrumentState = CInstrumentCatalog::eInstrumentState;

// Only these two modes end by themselves in a way that calls for a new scan; SlotControllerState
// uses this to tell a finished run from a stopped scan.
bool IsRun(eControllerState mode) {
    return mode == eControllerState::kSearch || mode == eControllerState::kMeasure;
}

// A text shorter than the prefix compares unequal and gives false; starting at position 0, compare
// does not throw even for an empty text.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Matches the name anywhere in the text, but only in all upper or all lower case letters.
bool NamesMeter(const std::string& text) {
    return text.find("RQ6713") != std::string::npos || text.find("rq6713") != std::string::npos;
}

// Empty pieces are dropped: "USB0::A::B" gives USB0, A and B.
std::vector<std::string> SplitAtColons(const std::string& name) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : name) {
        // In "USB0::A" the first colon stores USB0 and clears the piece, so the second colon finds
        // nothing to store. That is how a double colon acts as one separator.
        if (c == ':') {
            if (!piece.empty()) {
                pieces.push_back(piece);
            }
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The last piece has no colon behind it, so the loop has not stored it yet.
    if (!piece.empty()) {
        pieces.push_back(piece);
    }
    return pieces;
}

// The display name of a resource, or false when it is not an instrument.
bool DisplayName(const Instrument::sParsedResource& resource, std::string& name) {
    const std::vector<std::string> pieces = SplitAtColons(resource.resourceName);
    // The size test must stay first: back() on an empty list is undefined, and the branches below
    // read the pieces by index.
    if (pieces.size() < 2 || resource.resourceClass != "INSTR" || pieces.back() != "INSTR") {
        return false;
    }
    const std::string& first = pieces.front();
    // Five pieces means a name such as USB0::0x2C5E::0x6B2C::123::INSTR, which is shown as "RQ6713
    // 123". A USB name with one piece more or less falls through to false, as do other values in
    // the two middle pieces.
    if (StartsWith(first, "USB") && pieces.size() == 5 && pieces[1] == "0x2C5E" && pieces[2] == "0x6B2C") {
        name = "RQ6713 " + pieces[3];
        return true;
    }
    // Four pieces, as in TCPIP0::host::inst0::INSTR. A network resource does not say what it is,
    // so the meter's name must appear in the host piece or, failing that, in the alias; otherwise
    // the resource is left out of the list.
    if (StartsWith(first, "TCPIP") && pieces.size() == 4) {
        if (NamesMeter(pieces[1])) {
            name = pieces[1];
            return true;
        }
        if (NamesMeter(resource.alias)) {
            name = resource.alias;
            return true;
        }
        return false;
    }
    if (StartsWith(first, "ASRL")) {
        // The mask keeps the low byte of the number: 3 gives "INSTR - COM3", and so would 259.
        // Serial resources are accepted without a look at what is connected, so the first proof of
        // an instrument is Connect.
        name = "INSTR - COM" + std::to_string(resource.interfaceNumber & 0xFFu);
        return true;
    }
    return false;
}

const char* InterfaceText(std::int32_t interface) {
    switch (interface) {
    case kInterfaceUSB: return " (USB)";
    case kInterfaceEthernet: return " (Eth)";
    case kInterfaceSerial: return " (Serial)";
    default: return "(Unkn)";
    }
}

// Serves the debug log only; a value outside 0 to 5 gives an empty text.
const char* BusyLedText(CInstrumentCatalog::eRemoteBoxBusyLedState mode) {
    switch (static_cast<std::int32_t>(mode)) {
    case 0: return "Remote busy led off";
    case 1: return "Remote busy led on when measuring";
    case 2: return "Remote busy led clears after measuring";
    case 3: return "Remote busy led on";
    case 4: return "Remote busy led blink slow";
    case 5: return "Remote busy led blink fast";
    default: return "";
    }
}

// The table's length comes from its type, so the range check follows when a text is added. With
// three texts, 2 gives the last one, while 3 or -1 gives an empty text instead of a read outside
// the table.
template <std::size_t N>
const char* TextOf(std::int32_t value, const char* const (&texts)[N]) {
    return value >= 0 && static_cast<std::size_t>(value) < N ? texts[value] : "";
}

// A field added to the settings must be compared here too, or a change in that field alone counts
// as no change and is not sent to the connected device.
bool SameSettings(const CInstrumentCatalog::sZNR5170SerialPortSettings& a,
                  const CInstrumentCatalog::sZNR5170SerialPortSettings& b) {
    return a.baudrate == b.baudrate && a.dataBits == b.dataBits && a.parity == b.parity &&
           a.stopBits == b.stopBits && a.handshake == b.handshake && a.wrRdDelayMs == b.wrRdDelayMs;
}

} // namespace

// ---- Handles ----

CZNRManager::sManagerCatalogHandles::sManagerCatalogHandles(CInstrumentCatalog& catalog)
    : InstrumentList(catalog.InstrumentList),
      CurrentInstrument(catalog.CurrentInstrument),
      ZNR5170SerialPortSettings(catalog.ZNR5170SerialPortSettings),
      InstrumentInformation(catalog.InstrumentInformation),
      InstrumentConfiguration(catalog.InstrumentConfiguration),
      ProbeArrayInformation(catalog.ProbeArrayInformation),
      ProbeArrayInformationReader(catalog.ProbeArrayInformation),
      ProbeArrayAngle(catalog.ProbeArrayAngle),
      InstrumentState(catalog.InstrumentState),
      InstrumentStatus(catalog.InstrumentStatus),
      RemoteBoxTrigger(catalog.RemoteBoxTrigger),
      RemoteBoxBusyLedState(catalog.RemoteBoxBusyLedState),
      SearchResult(catalog.SearchResult),
      MeasurementResults(catalog.MeasurementResults),
      NormalizationRequest(catalog.NormalizationRequest),
      Normalization(catalog.Normalization),
      Error(catalog.Error),
      LogMessage(catalog.LogMessage) {}

CZNRManager::sManagerInternalHandles::sManagerInternalHandles(CZNRManagerCatalog& catalog)
    : ControllerState(catalog.ControllerState),
      ResourceList(catalog.ResourceList),
      ProbeArrayInformation(catalog.ProbeArrayInformation),
      InstrumentConfiguration(catalog.InstrumentConfiguration),
      SearchProgress(catalog.SearchProgress),
      SearchResult(catalog.SearchResult),
      MeasurementResults(catalog.MeasurementResults),
      DeviceError(catalog.DeviceError),
      LogMessage(catalog.LogMessage),
      MainUnitRemoteStart(catalog.MainUnitRemoteStart),
      InstrumentBusy(catalog.InstrumentBusy),
      RemoteBoxStart(catalog.RemoteBoxStart),
      RemoteBoxInput3(catalog.RemoteBoxInput3) {}

// ---- Lifecycle (GUI thread) ----

CZNRManager::CZNRManager(CInstrumentCatalog& catalog, const std::string& customScriptDirectory)
    : CZNRManager(catalog, customScriptDirectory, &CZNRManager::MakeDevice) {}

// The factory is a parameter so that devices other than those of MakeDevice can be put in. Members
// are built in the order the class declares them, not in the order of this list, so m_Catalog must
// be declared ahead of m_Internal and the two controllers, which are built from it. The notifier
// lambdas capture this, so the object must stay where it was built.
CZNRManager::CZNRManager(CInstrumentCatalog& catalog, const std::string& customScriptDirectory,
                         tDeviceFactory deviceFactory)
    : m_SharedCatalog(catalog),
      m_Handles(catalog),
      m_Internal(m_Catalog),
      m_DynamicNotifier(kDynamicKind, [this](CAsyncNotification* n) { PostDynamicNotification(n); }),
      m_SnapshotNotifier(kSnapshotKind, [this](CAsyncNotification* n) { PostSnapshotNotification(n); }),
      m_Controller(m_Catalog, customScriptDirectory),
      m_RemoteBoxController(&m_ResourceManager, m_Catalog),
      m_CustomScriptDirectory(customScriptDirectory),
      m_DeviceFactory(std::move(deviceFactory)) {
    Log("CZNRManager", ZNR_MANAGER_LOCATION);
}

CZNRManager::~CZNRManager() {
    // The destructor's body runs before the members are destroyed, so the threads are told to stop
    // while the catalogs and the device they use still exist.
    Stop();
}

// Overwrites the entries the manager publishes with default records, so that readers find no
// instrument and no probe array until a device has connected.
void CZNRManager::SyncControls() {
    Log("SyncControls", ZNR_MANAGER_LOCATION);
    m_Handles.InstrumentInformation.Set(CInstrumentCatalog::sInstrumentInformation());
    m_Handles.ProbeArrayInformation.Set(CInstrumentCatalog::sProbeArrayInformation());
    m_Handles.ProbeArrayAngle.Set(CInstrumentCatalog::sProbeArrayAngle());
    m_Handles.InstrumentStatus.Set(m_InstrumentStatus);
}

// Takes over what the catalog already holds. The next connection uses the serial settings and the
// LED mode kept here, so they must be right even if neither entry changes again.
void CZNRManager::SyncObservers() {
    Log("SyncObservers", ZNR_MANAGER_LOCATION);
    m_Handles.ZNR5170SerialPortSettings.Get(m_SerialSettings);
    m_Handles.InstrumentState.Get(m_InstrumentState);
    m_Handles.RemoteBoxBusyLedState.Get(m_BusyLedState);
}

// Shared entries go to the dynamic notifier, whose handlers read the entry when they run; private
// ones go to the snapshot notifier, whose notifications carry their value. The handle passed here
// is the observer the dispatch compares addresses with, so a new subscription also needs a branch
// in OnDynamicNotification or OnSnapshotNotification.
void CZNRManager::Subscribe() {
    Log("Subscribe", ZNR_MANAGER_LOCATION);
    m_SharedCatalog.CurrentInstrument.Subscribe(m_DynamicNotifier, m_Handles.CurrentInstrument);
    m_SharedCatalog.ZNR5170SerialPortSettings.Subscribe(m_DynamicNotifier,
                                                        m_Handles.ZNR5170SerialPortSettings);
    m_SharedCatalog.InstrumentState.Subscribe(m_DynamicNotifier, m_Handles.InstrumentState);
    m_SharedCatalog.NormalizationRequest.Subscribe(m_DynamicNotifier, m_Handles.NormalizationRequest);
    m_SharedCatalog.RemoteBoxBusyLedState.Subscribe(m_DynamicNotifier, m_Handles.RemoteBoxBusyLedState);

    // Not the busy flag (the manager writes it) nor the second box input.
    m_Catalog.ControllerState.Subscribe(m_SnapshotNotifier, m_Internal.ControllerState);
    m_Catalog.ResourceList.Subscribe(m_SnapshotNotifier, m_Internal.ResourceList);
    m_Catalog.ProbeArrayInformation.Subscribe(m_SnapshotNotifier, m_Internal.ProbeArrayInformation);
    m_Catalog.InstrumentConfiguration.Subscribe(m_SnapshotNotifier, m_Internal.InstrumentConfiguration);
    m_Catalog.SearchProgress.Subscribe(m_SnapshotNotifier, m_Internal.SearchProgress);
    m_Catalog.SearchResult.Subscribe(m_SnapshotNotifier, m_Internal.SearchResult);
    m_Catalog.MeasurementResults.Subscribe(m_SnapshotNotifier, m_Internal.MeasurementResults);
    m_Catalog.DeviceError.Subscribe(m_SnapshotNotifier, m_Internal.DeviceError);
    m_Catalog.LogMessage.Subscribe(m_SnapshotNotifier, m_Internal.LogMessage);
    m_Catalog.MainUnitRemoteStart.Subscribe(m_SnapshotNotifier, m_Internal.MainUnitRemoteStart);
    m_Catalog.RemoteBoxStart.Subscribe(m_SnapshotNotifier, m_Internal.RemoteBoxStart);
}

void CZNRManager::Operate() {
    Log("Operate", ZNR_MANAGER_LOCATION);
    // A failure shows in the controller's scans, which report their own errors.
    (void)m_ResourceManager.Initialize();
    // Noted before the manager's thread runs, which from then on alone
    // touches the members: the first scan's reports may reach that thread
    // before the switch below returns.
    m_ControllerEpoch = m_Controller.NextEpoch();
    m_Controller.Start();
    // The manager's own thread first: a start the remote box raises at once
    // must find it listening, as starting a mailbox drops what was queued.
    CThreadedMailBox::Start();
    m_RemoteBoxController.Start();
    m_Controller.ScanInstruments(&m_ResourceManager);
}

// The mailbox goes first, because its handlers start the controller again and replace the device.
// The device goes last, because the controller holds a bare pointer to it.
void CZNRManager::Stop() {
    CThreadedMailBox::Stop();
    m_RemoteBoxController.Stop();
    m_Controller.Stop();
    // Nothing is said to the instrument's busy LED on the way out.
    m_Device.reset();
}

// ---- Notification dispatch ----

void CZNRManager::PostDynamicNotification(CAsyncNotification* notification) {
    sEnvelope envelope;
    envelope.kind = kMessageKind;
    // Takes ownership of the bare pointer the notifier hands over. The cast holds because only
    // m_DynamicNotifier is bound to this method.
    envelope.message.dynamicNotification.reset(static_cast<CAsyncDynamicNotification*>(notification));
    Post(std::move(envelope));
}

void CZNRManager::PostSnapshotNotification(CAsyncNotification* notification) {
    sEnvelope envelope;
    envelope.kind = kMessageKind;
    envelope.message.snapshotNotification.reset(static_cast<CAsyncSnapshotNotification*>(notification));
    Post(std::move(envelope));
}

// The Post methods fill just one of the two pointers, so the order of the tests below does not
// matter; a message of another kind is ignored.
void CZNRManager::HandleMessage(std::int32_t kind, sZNRManagerMailBoxMsg* message) {
    if (kind != kMessageKind || message == nullptr) {
        return;
    }
    // The envelope owns the notification and frees it once this returns.
    if (message->dynamicNotification) {
        OnDynamicNotification(*message->dynamicNotification);
    } else if (message->snapshotNotification) {
        OnSnapshotNotification(*message->snapshotNotification);
    }
}

void CZNRManager::OnDynamicNotification(const CAsyncDynamicNotification& notification) {
    if (notification.Notifier() != &m_DynamicNotifier) {
        return;
    }
    // The address of the handle tells which entry changed, which works because the handles are
    // members that keep their place for the manager's whole life.
    const InstrumentCatalogInterface::CObserver_untyped* observer = notification.Observer();
    if (observer == &m_Handles.CurrentInstrument) {
        sInstrumentConnection connection;
        // Reads the entry as it is now, not as it was when the notification was sent. If A and
        // then B are entered before this runs, both notifications switch to B.
        m_Handles.CurrentInstrument.Get(connection);
        l_NewInstrumentCurrent(connection);
    } else if (observer == &m_Handles.ZNR5170SerialPortSettings) {
        sZNR5170SerialPortSettings settings;
        m_Handles.ZNR5170SerialPortSettings.Get(settings);
        l_NewZNR5170SerialSettings(settings);
    } else if (observer == &m_Handles.InstrumentState) {
        sInstrumentState state;
        m_Handles.InstrumentState.Get(state);
        l_NewInstrumentState(state);
    } else if (observer == &m_Handles.RemoteBoxBusyLedState) {
        eRemoteBoxBusyLedState mode = eRemoteBoxBusyLedState::kOff;
        m_Handles.RemoteBoxBusyLedState.Get(mode);
        l_NewRBBusyLedState(mode);
    } else if (observer == &m_Handles.NormalizationRequest) {
        CInstrumentCatalog::sNormalization request;
        m_Handles.NormalizationRequest.Get(request);
        l_NewNormalizationRequest(request);
    }
}

// Works on the value inside the notification, so an idle between two runs is judged as published
// even if the entry has been written since. The type given to Value must be the one that entry
// holds; nothing but the observer's address selects it.
void CZNRManager::OnSnapshotNotification(const CAsyncSnapshotNotification& n) {
    const InstrumentCatalogInterface::CObserver_untyped* observer = n.Observer();
    if (observer == &m_Internal.ControllerState) {
        SlotControllerState(n.Value<CZNRManagerCatalog::sControllerState>());
    } else if (observer == &m_Internal.ResourceList) {
        SlotInstrumentList(n.Value<Instrument::CParsedResourceList>());
    } else if (observer == &m_Internal.ProbeArrayInformation) {
        SlotPAInfo(n.Value<CInstrumentCatalog::sProbeArrayInformation>());
    } else if (observer == &m_Internal.InstrumentConfiguration) {
        SlotInstrConfig(n.Value<CInstrumentCatalog::sInstrumentConfiguration>());
    } else if (observer == &m_Internal.SearchProgress) {
        SlotSearchProgress(n.Value<std::uint8_t>());
    } else if (observer == &m_Internal.SearchResult) {
        SlotSearchResult(n.Value<CInstrumentCatalog::sSearchResult>());
    } else if (observer == &m_Internal.MeasurementResults) {
        SlotMeasResult(n.Value<CInstrumentCatalog::sMeasurementResults>());
    } else if (observer == &m_Internal.DeviceError) {
        SlotControllerError(n.Value<sZNRDeviceError>());
    } else if (observer == &m_Internal.LogMessage) {
        PublishLogMessage(n.Value<CInstrumentCatalog::sLogMessage>());
    } else if (observer == &m_Internal.MainUnitRemoteStart || observer == &m_Internal.RemoteBoxStart) {
        SlotRBStart();
    }
}

// ---- Control handlers (manager thread) ----

void CZNRManager::l_NewInstrumentCurrent(const sInstrumentConnection& connection) {
    // Moves from any connection to the given one: the old device goes, then the new one is made,
    // connected, published, given the LED mode and scanned for a probe array. A failure at any of
    // these steps that is thrown as a manager exception ends like a disconnect, with the search
    // for instruments running again.
    Log("l_NewInstrumentCurrent", ZNR_MANAGER_LOCATION);
    Log(kLogDebug,
        connection.name + "(" + connection.resourceName + ")" + InterfaceText(connection.interface) + "\n",
        ZNR_MANAGER_LOCATION);
    // Must come before anything touches m_Device: the controller's thread may be in the middle of
    // a step on that object, and deleting it then would leave the step with a dangling pointer.
    m_Controller.Stop();
    // Done while m_InstrumentInformation still describes the old device, since its type decides
    // how the LED is handled. m_BusyLedState is left alone, so the next instrument gets the mode
    // the user wanted and not this off.
    if (m_Device) {
        (void)l_UpdateRBBusyLedState(eRemoteBoxBusyLedState::kOff);
        m_Device.reset();
    }
    // An empty name without an interface asks for a disconnect. SlotControllerError and the serial
    // settings handler pass a default connection to come through here.
    if (connection.resourceName.empty() && connection.interface == kInterfaceNone) {
        l_ClearInstrumentInfo();
        RequestScanInstruments();
        return;
    }
    try {
        // The previous probe array and instrument data go before Connect, so that nothing of the
        // old instrument remains shown or mixes with what the new device fills in.
        m_Handles.ProbeArrayInformation.Set(CInstrumentCatalog::sProbeArrayInformation());
        m_InstrumentInformation = CInstrumentCatalog::sInstrumentInformation();
        // Only a resource from the last published list is accepted; the check comes first, so that
        // no device is made for a name that is not there.
        if (m_Resources.find(connection.resourceName) == m_Resources.end()) {
            throw tManagerException("Cannot find requested resource among available list",
                                    ZNR_MANAGER_LOCATION);
        }
        m_Device = m_DeviceFactory(m_Controller, m_ResourceManager, connection, m_SerialSettings,
                                   m_CustomScriptDirectory);
        const sZNRDeviceError result = m_Device->Connect(m_InstrumentInformation);
        if (result.code != sZNRDeviceError::kSuccess) {
            throw tManagerException(result.message, result.location);
        }
        // Stored only after Connect succeeded, as Connect leaves the connection part to its
        // caller. l_NewZNR5170SerialSettings later reads it to learn how the current device is
        // attached.
        m_InstrumentInformation.connection = connection;
        m_Handles.InstrumentInformation.Set(m_InstrumentInformation);
        // False comes back only for a kZNR5170 that refused the mode, so a meter without a working
        // LED still connects. The method has sent its own error by then, and the one thrown here
        // follows it.
        if (!l_UpdateRBBusyLedState(m_BusyLedState)) {
            throw tManagerException("Fail to set remote led mode state", ZNR_MANAGER_LOCATION);
        }
        RequestScanPA();
    } catch (const tManagerException& failure) {
        l_SendError(kLevelError, failure.message, failure.location);
        l_ClearInstrumentInfo();
        // The controller has been stopped since the top of the method and knows nothing of the new
        // device yet, so the object can be deleted here. Without a device the next request must be
        // the scan for instruments.
        m_Device.reset();
        RequestScanInstruments();
    }
}

// Sends the settings only to a connected serial device, and only if they differ from the current
// ones; in the other cases they are just stored. A change that succeeds is followed by a complete
// reconnection.
void CZNRManager::l_NewZNR5170SerialSettings(const sZNR5170SerialPortSettings& settings) {
    Log("l_NewZNR5170SerialSettings", ZNR_MANAGER_LOCATION);
    Log(kLogDebug, DumpSerialSettings(settings), ZNR_MANAGER_LOCATION);
    // The connected device decides, not the GUI's current entry: a switch
    // still queued behind this handler may already have changed that.
    const sInstrumentConnection current = m_InstrumentInformation.connection;
    if (!m_Device || current.interface != kInterfaceSerial || SameSettings(settings, m_SerialSettings)) {
        // Kept for the next camera connection.
        m_SerialSettings = settings;
        return;
    }
    try {
        m_Controller.Stop();
        Log(kLogInfo,
            "Serial settings change in progress. Operation on current instrument may take a few seconds.",
            ZNR_MANAGER_LOCATION);
        // Called directly, not through a notification, so that the shown probe array is cleared
        // before a change that can take seconds.
        SlotPAInfo(CInstrumentCatalog::sProbeArrayInformation());
        const sZNRDeviceError result = m_Device->ChangeSerialSettings(settings);
        if (result.code != sZNRDeviceError::kSuccess) {
            // The device's own record goes out first; the exception below adds a second one that
            // tells the user what to do.
            l_SendError(result);
            throw tManagerException(
                result.code == sZNRDeviceError::kRecoverable
                    ? "Serial settings change failed."
                    : "Serial settings change failed. Instrument serial settings might be corrupted. Set "
                      "default instrument settings by pressing remote Start button untill end of led "
                      "blinking while resetting the instrument.",
                ZNR_MANAGER_LOCATION);
        }
        // Only a change the camera took becomes the settings of the next
        // connection: after a failure the camera still speaks the old ones.
        m_SerialSettings = settings;
        Log(kLogInfo, "Serial settings change completed. Reconnection to instrument in progress.",
            ZNR_MANAGER_LOCATION);
        // With the device gone, l_NewInstrumentCurrent skips the LED-off message and builds a new
        // device with the settings just stored.
        m_Device.reset();
        // current is a copy for this call's sake: l_NewInstrumentCurrent resets
        // m_InstrumentInformation and still reads its argument afterwards, so a reference into
        // that member would turn up empty.
        l_NewInstrumentCurrent(current);
    } catch (const tManagerException& failure) {
        l_SendError(kLevelError, failure.message, failure.location);
        if (m_Device && current.interface == kInterfaceSerial) {
            // A default connection means disconnect, so after a failed change the device is
            // dropped and the search for instruments starts over.
            l_NewInstrumentCurrent(sInstrumentConnection());
        }
    }
}

void CZNRManager::l_NewInstrumentState(const sInstrumentState& state) {
    Log("l_NewInstrumentState", ZNR_MANAGER_LOCATION);
    Log(kLogDebug, DumpInstrumentState(state), ZNR_MANAGER_LOCATION);
    m_Controller.Stop();
    m_InstrumentState = state;
    // A finished run leaves 100 here, and the search and measure cases of l_UpdateInstrumentStatus
    // do not reset it. Without this line the next run would start out looking complete.
    m_InstrumentStatus.searchProgress = 0;
    if (state.operatingMode != 0) {
        // Without an instrument the controller refuses, reports a fatal
        // error and stays stopped.
        RequestInstrumentState(state);
    } else {
        ResumeScan();
    }
}

void CZNRManager::l_NewRBBusyLedState(eRemoteBoxBusyLedState mode) {
    Log("l_NewRBBusyLedState", ZNR_MANAGER_LOCATION);
    Log(kLogDebug, std::string(BusyLedText(mode)) + "\n", ZNR_MANAGER_LOCATION);
    // The LED message needs the device to itself. A search or measurement in progress ends with
    // this, since ResumeScan at the end starts a scan and not the run.
    m_Controller.Stop();
    if (!m_Device) {
        // Sent to the next instrument right after it connects.
        m_BusyLedState = mode;
    } else if (l_UpdateRBBusyLedState(mode)) {
        // Kept only once the update has returned true: SlotPAInfo sends m_BusyLedState again
        // later, and it should not repeat a mode the instrument refused.
        m_BusyLedState = mode;
    } else {
        l_SendError(kLevelError, "Fail to change remote led mode state", ZNR_MANAGER_LOCATION);
    }
    ResumeScan();
}

void CZNRManager::l_NewNormalizationRequest(const CInstrumentCatalog::sNormalization& request) {
    Log("l_NewNormalizationRequest", ZNR_MANAGER_LOCATION);
    std::ostringstream text;
    text << CInstrumentCatalog::NormalizationAccessText(request.access) << "\n";
    for (float value : request.values) {
        text << value << "\n";
    }
    text << "\n";
    Log(kLogDebug, text.str(), ZNR_MANAGER_LOCATION);
}

// Returns false when no device is there or a kZNR5170 fails. An RQ6713 failure or an unknown type
// only sends a warning and returns true, so callers carry on. The type comes from
// m_InstrumentInformation, which must still describe m_Device when this is called.
bool CZNRManager::l_UpdateRBBusyLedState(eRemoteBoxBusyLedState mode) {
    Log("l_UpdateRBBusyLedState", ZNR_MANAGER_LOCATION);
    try {
        if (!m_Device) {
            throw tManagerException("No device connected", ZNR_MANAGER_LOCATION);
        }
        switch (m_InstrumentInformation.instrumentType) {
        case CInstrumentCatalog::eInstrumentType::kZNR5170: {
            const sZNRDeviceError result = m_Device->SetRemoteBoxBusyLedState(mode);
            if (result.code != sZNRDeviceError::kSuccess) {
                // Thrown as the device's record, not as a manager exception, so that its code
                // still decides the level: a kRecoverable is published as a warning, yet the
                // method returns false.
                throw result;
            }
            break;
        }
        case CInstrumentCatalog::eInstrumentType::kRQ6713: {
            // The teslameter works on without its box's LED.
            const sZNRDeviceError result = m_Device->SetRemoteBoxBusyLedState(mode);
            if (result.code != sZNRDeviceError::kSuccess) {
                l_SendError(kLevelWarning, result.message, ZNR_MANAGER_LOCATION);
            }
            break;
        }
        default:
            l_SendError(kLevelWarning, "Set remote led state not supported. Unknown Instrument type",
                        ZNR_MANAGER_LOCATION);
            break;
        }
    } catch (const tManagerException& failure) {
        l_SendError(kLevelError, failure.message, failure.location);
        return false;
    } catch (const sZNRDeviceError& error) {
        l_SendError(error);
        return false;
    }
    return true;
}

// Resets the records only: m_Device and the resource list stay as they are. The instrument type is
// lost too, so an LED message to the old device has to be sent before this call.
void CZNRManager::l_ClearInstrumentInfo() {
    Log("l_ClearInstrumentInfo", ZNR_MANAGER_LOCATION);
    Log(kLogInfo, "Instrument has been disconnected", ZNR_MANAGER_LOCATION);
    m_InstrumentInformation = CInstrumentCatalog::sInstrumentInformation();
    m_Handles.ProbeArrayInformation.Set(CInstrumentCatalog::sProbeArrayInformation());
    m_Handles.InstrumentInformation.Set(m_InstrumentInformation);
    m_Handles.InstrumentConfiguration.Set(CInstrumentCatalog::sInstrumentConfiguration());
}

// ---- Mode requests ----

void CZNRManager::RequestScanInstruments() {
    m_Controller.ScanInstruments(&m_ResourceManager);
    // Read after the request, so that it names the switch just asked for. The slots compare
    // incoming records with it; a mode request made without this line would have its own errors
    // and its own end taken for those of an earlier switch.
    m_ControllerEpoch = m_Controller.Epoch();
}

void CZNRManager::RequestScanPA() {
    // The controller only borrows the device, so each place that resets m_Device has to have
    // stopped the controller first.
    m_Controller.ScanPA(m_Device.get());
    m_ControllerEpoch = m_Controller.Epoch();
}

void CZNRManager::RequestInstrumentState(const sInstrumentState& state) {
    m_Controller.SetInstrumentState(m_Device.get(), state);
    m_ControllerEpoch = m_Controller.Epoch();
}

// Chooses what to do between runs: watch the probe array of the connected instrument or, without
// one, keep looking for instruments.
void CZNRManager::ResumeScan() {
    if (m_Device) {
        RequestScanPA();
    } else {
        RequestScanInstruments();
    }
}

// ---- Publication slots (manager thread) ----

void CZNRManager::SlotControllerState(const CZNRManagerCatalog::sControllerState& state) {
    Log("SlotControllerState", ZNR_MANAGER_LOCATION);
    // The run ended by itself. The idle of the stop ahead of a newer switch
    // carries an earlier epoch: the newer request stands.
    if (state.mode == eControllerState::kIdle && IsRun(m_ControllerMode) && state.epoch == m_ControllerEpoch) {
        ResumeScan();
    }
    // Set only now, because the test above needs the mode before this change to know that a run
    // has ended.
    m_ControllerMode = state.mode;
    l_UpdateInstrumentStatus();
}

void CZNRManager::SlotControllerError(const sZNRDeviceError& error) {
    Log("SlotControllerError", ZNR_MANAGER_LOCATION);
    l_SendError(error);
    // An error of an earlier switch (a device since replaced, a run since
    // ended) is shown, but it must not act on what runs now.
    if (error.epoch != m_ControllerEpoch) {
        return;
    }
    const bool fatal = error.code == sZNRDeviceError::kFatal;
    switch (m_ControllerMode) {
    case eControllerState::kScanningResources:
        if (fatal) {
            m_Controller.Stop();
            l_SendError(kLevelFatal, "Fatal error received from ZNRController", ZNR_MANAGER_LOCATION);
        }
        break;
    case eControllerState::kScanningProbeArray:
        if (fatal) {
            m_Controller.Stop();
            l_ClearInstrumentInfo();
            l_SendError(kLevelFatal, "Fatal error received from ZNRController", ZNR_MANAGER_LOCATION);
        } else if (error.code == sZNRDeviceError::kError) {
            l_NewInstrumentCurrent(sInstrumentConnection());
        }
        break;
    case eControllerState::kSearch:
    case eControllerState::kMeasure:
        ResumeScan();
        break;
    case eControllerState::kIdle:
        // A switch the controller refused (a run asked for without an
        // instrument): reported as fatal, and the controller stays stopped
        // until the next request.
        if (fatal) {
            l_SendError(kLevelFatal, "Fatal error received from ZNRController", ZNR_MANAGER_LOCATION);
        }
        break;
    }
}

void CZNRManager::SlotInstrConfig(const CInstrumentCatalog::sInstrumentConfiguration& configuration) {
    Log("SlotInstrConfig", ZNR_MANAGER_LOCATION);
    m_Handles.InstrumentConfiguration.Set(configuration);
}

void CZNRManager::SlotInstrumentList(const Instrument::CParsedResourceList& resources) {
    Log("SlotInstrumentList", ZNR_MANAGER_LOCATION);
    // The table and the list are rebuilt from scratch, so a resource that has disappeared can no
    // longer be chosen. The table's key is the resource name, which is what a connection request
    // is looked up by.
    m_Resources = BuildInstrumentList(resources);
    m_InstrumentList.clear();
    for (const auto& entry : m_Resources) {
        m_InstrumentList.emplace_back(entry.second.displayName, entry.first,
                                      InterfaceOf(entry.second.resource));
    }
    m_Handles.InstrumentList.Set(m_InstrumentList);
}

void CZNRManager::SlotMeasResult(const CInstrumentCatalog::sMeasurementResults& results) {
    Log("SlotMeasResult", ZNR_MANAGER_LOCATION);
    // The status goes out before the results, so that a reader reacting to the results already
    // finds the progress at 100. SlotSearchResult keeps the same order.
    m_InstrumentStatus.searchProgress = 100;
    l_UpdateInstrumentStatus();
    m_Handles.MeasurementResults.Set(results);
}

void CZNRManager::SlotPAInfo(const CInstrumentCatalog::sProbeArrayInformation& probeArray) {
    Log("SlotPAInfo", ZNR_MANAGER_LOCATION);
    if (m_Device) {
        // The flag limits the LED message to the change from no probe array to one; records that
        // follow while the array stays plugged in do not send it again.
        if (probeArray.type == CInstrumentCatalog::eProbeArrayType::kNone) {
            m_ProbeArrayAbsent = true;
        } else if (m_ProbeArrayAbsent) {
            m_ProbeArrayAbsent = false;
            // The camera forgets the LED mode while it has no probe array.
            // Runs beside the controller's step; the driver's lock keeps the
            // two apart.
            if (probeArray.type == CInstrumentCatalog::eProbeArrayType::kZNR5178) {
                (void)m_Device->SetRemoteBoxBusyLedState(m_BusyLedState);
            }
        }
        m_Handles.ProbeArrayInformation.Set(probeArray);
    } else {
        // A record still queued when its device was dropped arrives here, and a default one is
        // published instead of it.
        m_Handles.ProbeArrayInformation.Set(CInstrumentCatalog::sProbeArrayInformation());
    }
    // Has to follow the Set calls, because the status update reads the probe array back from the
    // entry to choose between ready and waiting.
    l_UpdateInstrumentStatus();
}

void CZNRManager::SlotRBStart() {
    Log("SlotRBStart", ZNR_MANAGER_LOCATION);
    m_Handles.RemoteBoxTrigger.Set(CInstrumentCatalog::eRemoteBoxTrigger::kStartPressed);
}

void CZNRManager::SlotSearchProgress(std::uint8_t percent) {
    Log("SlotSearchProgress", ZNR_MANAGER_LOCATION);
    // If the controller is already scanning again, l_UpdateInstrumentStatus puts this back to 0,
    // so a late progress record does not show.
    m_InstrumentStatus.searchProgress = percent;
    l_UpdateInstrumentStatus();
}

void CZNRManager::SlotSearchResult(const CInstrumentCatalog::sSearchResult& result) {
    Log("SlotSearchResult", ZNR_MANAGER_LOCATION);
    m_InstrumentStatus.searchProgress = 100;
    l_UpdateInstrumentStatus();
    m_Handles.SearchResult.Set(result);
}

// Derives the public status from m_ControllerMode, which must be set before the call. Idle has no
// case of its own: the last state and progress stay, and only the busy flag falls.
void CZNRManager::l_UpdateInstrumentStatus() {
    Log("l_UpdateInstrumentStatus", ZNR_MANAGER_LOCATION);
    bool busy = false;
    switch (m_ControllerMode) {
    case eControllerState::kScanningResources:
        m_InstrumentStatus.state = eInstrumentState::kWaitingForProbeArray;
        m_InstrumentStatus.searchProgress = 0;
        break;
    case eControllerState::kScanningProbeArray: {
        CInstrumentCatalog::sProbeArrayInformation probeArray;
        m_Handles.ProbeArrayInformationReader.Get(probeArray);
        // Ready means that at least one probe is listed; a connected instrument without probes
        // shows the same state as no instrument at all.
        m_InstrumentStatus.state =
            probeArray.probes.empty() ? eInstrumentState::kWaitingForProbeArray : eInstrumentState::kReady;
        // The 100 of a finished run therefore stays visible only until the following scan of the
        // probe array reports its mode.
        m_InstrumentStatus.searchProgress = 0;
        break;
    }
    case eControllerState::kSearch:
        m_InstrumentStatus.state = eInstrumentState::kSearching;
        busy = true;
        break;
    case eControllerState::kMeasure:
        m_InstrumentStatus.state = eInstrumentState::kMeasuring;
        busy = true;
        break;
    default:
        break;
    }
    m_Handles.InstrumentStatus.Set(m_InstrumentStatus);
    m_Internal.InstrumentBusy.Set(busy);
}

// ---- Errors and log records ----

bool CZNRManager::ToCatalogError(const sZNRDeviceError& error, CInstrumentCatalog::sError& out) {
    std::int32_t level = 0;
    switch (error.code) {
    case sZNRDeviceError::kFatal: level = kLevelFatal; break;
    case sZNRDeviceError::kError: level = kLevelError; break;
    case sZNRDeviceError::kRecoverable: level = kLevelWarning; break;
    // kSuccess and unknown codes end here: the caller publishes nothing, and out keeps its old
    // content.
    default: return false;
    }
    return ToCatalogError(level, error.message, error.location, out);
}

bool CZNRManager::ToCatalogError(std::int32_t level, const std::string& message,
                                 const std::string& location, CInstrumentCatalog::sError& out) {
    std::int32_t code = 0;
    switch (level) {
    case kLevelFatal: code = -1; break;
    case kLevelError: code = -2; break;
    case kLevelWarning: code = 1; break;
    default: return false;
    }
    // The negative codes wrap in the unsigned field: -1 becomes 4294967295 and -2 becomes
    // 4294967294. A kRecoverable, by contrast, arrives here as level 2 and gets code 1.
    out = CInstrumentCatalog::sError(level, static_cast<std::uint32_t>(code), message, location);
    return true;
}

void CZNRManager::l_SendError(const sZNRDeviceError& error) {
    CInstrumentCatalog::sError record;
    if (ToCatalogError(error, record)) {
        m_Handles.Error.Set(record);
    }
}

void CZNRManager::l_SendError(std::int32_t level, const std::string& message, const std::string& location) {
    Log("l_SendError", ZNR_MANAGER_LOCATION);
    CInstrumentCatalog::sError record;
    if (ToCatalogError(level, message, location, record)) {
        m_Handles.Error.Set(record);
    }
}

void CZNRManager::PublishLogMessage(const CInstrumentCatalog::sLogMessage& record) {
    m_Handles.LogMessage.Set(record);
}

// Writes a debug record that names the operation, so "Stop" would read "KSV::CZNRManager::Stop".
// The overload with a level takes the message as it is.
void CZNRManager::Log(const std::string& operation, const std::string& location) {
    Log(kLogDebug, kQualifiedPrefix + operation, location);
}

void CZNRManager::Log(std::int32_t level, const std::string& message, const std::string& location) {
    CInstrumentCatalog::sLogMessage record;
    record.level = level;
    record.context = kContext;
    record.message = message;
    record.location = location;
    PublishLogMessage(record);
}

// ---- Resource table ----

CZNRManager::tResourceTable CZNRManager::BuildInstrumentList(const Instrument::CParsedResourceList& resources) {
    // Keyed by resource name, since display names need not differ: two serial resources whose
    // numbers share a low byte would show the same text.
    tResourceTable table;
    for (const Instrument::sParsedResource& resource : resources.resources) {
        std::string name;
        if (DisplayName(resource, name)) {
            // A name met again keeps its first entry.
            table.emplace(resource.resourceName, sResourceEntry{name, resource});
        }
    }
    return table;
}

// Goes by the VISA interface type and not by the name's text. Types other than these three, such
// as GPIB, give none, which the log shows as "(Unkn)".
std::int32_t CZNRManager::InterfaceOf(const Instrument::sParsedResource& resource) {
    switch (resource.interfaceType) {
    case VI_INTF_USB: return kInterfaceUSB;
    case VI_INTF_TCPIP: return kInterfaceEthernet;
    case VI_INTF_ASRL: return kInterfaceSerial;
    default: return kInterfaceNone;
    }
}

// ---- Devices ----

std::unique_ptr<CZNRDevice> CZNRManager::MakeDevice(CZNRController& controller,
                                                    Instrument::CVISAResourceManager& resourceManager,
                                                    const sInstrumentConnection& connection,
                                                    const sZNR5170SerialPortSettings& serialSettings,
                                                    const std::string& customScriptDirectory) {
    // The camera's own unit sits on a serial line; a teslameter is reached
    // over USB or Ethernet.
    if (connection.interface == kInterfaceSerial) {
        // The device gets the controller by reference and the resource manager by pointer, so both
        // must outlive it; Stop drops the device while they still exist.
        return std::make_unique<CZNR5170Device>(controller, &resourceManager, connection.resourceName,
                                                serialSettings);
    }
    // Every interface other than serial ends up here, including none.
    return std::make_unique<CZNR6x81Device>(controller, &resourceManager, connection.resourceName,
                                            customScriptDirectory);
}

// ---- Text dumps ----

namespace {

// Pads to 24 characters so that the values line up: "FreqMin:" gets 16 blanks and
// "NbAveragedMeasurements:" gets one. A label longer than 24 would be cut.
std::string Label(const char* label) {
    std::string padded(label);
    padded.resize(24, ' ');
    return padded;
}

} // namespace

std::string CZNRManager::DumpInstrumentState(const sInstrumentState& state) {
    // The values are used as indexes, so the order of the texts must follow the numbers; 0 is the
    // mode l_NewInstrumentState treats as no run.
    static const char* const kModes[] = {"Idle", "Search", "Measure"};
    static const char* const kRepeats[] = {"Single", "Continuous"};
    std::ostringstream text;
    text << Label("OperatingMode:") << TextOf(state.operatingMode, kModes) << "\n";
    text << Label("RepeatMode:") << TextOf(state.repeatMode, kRepeats) << "\n";
    if (state.probeSelection != 0) {
        // The cast makes the stream print a number even if the field is a byte-wide type, which
        // would otherwise come out as a character.
        text << Label("Selected probe:") << static_cast<unsigned>(state.selectedProbe) << "\n";
    } else {
        text << "Probe Array selected\n";
    }
    text << Label("FreqMin:") << state.freqMin << "\n";
    text << Label("FreqMax:") << state.freqMax << "\n";
    text << Label("NbAveragedMeasurements:") << state.nbAveragedMeasurements << "\n";
    return text.str();
}

std::string CZNRManager::DumpSerialSettings(const sZNR5170SerialPortSettings& settings) {
    static const char* const kParities[] = {"None", "Odd", "Even"};
    // The stored value is an index and not a count: 0 prints 1 stop bit and 1 prints 2.
    static const char* const kStopBits[] = {"1", "2"};
    static const char* const kHandshakes[] = {"None", "XonXoff", "Hardware"};
    std::ostringstream text;
    text << "Baudrate: " << settings.baudrate << " | DataBits: " << static_cast<std::int32_t>(settings.dataBits)
         << " | Parity: " << TextOf(static_cast<std::int32_t>(settings.parity), kParities)
         << " | StopBits: " << TextOf(static_cast<std::int32_t>(settings.stopBits), kStopBits)
         << " | Handshake: " << TextOf(static_cast<std::int32_t>(settings.handshake), kHandshakes)
         << " | WrRdDelay ms: " << settings.wrRdDelayMs << "\n";
    return text.str();
}

} // namespace KSV
