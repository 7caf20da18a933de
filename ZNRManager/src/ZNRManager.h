#pragma once

#include "instrument-catalog/InstrumentCatalog.h"
#include "instrument-catalog/InstrumentCatalogInterface.h"
#include "instrument-io/Exception.h"
#include "instrument-io/VISAResourceManager.h"
#include "threaded-mailbox/ThreadedMailBox.h"
#include "ZNRManager/src/USBRemoteBoxController.h"
#include "ZNRManager/src/ZNRController.h"
#include "ZNRManager/src/ZNRDevice.h"
#include "ZNRManager/src/ZNRManagerCatalog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace KSV {

// Exactly one of the two is set; the message owns it.
struct sZNRManagerMailBoxMsg {
    std::unique_ptr<InstrumentCatalogInterface::CAsyncDynamicNotification> dynamicNotification;
    std::unique_ptr<InstrumentCatalogInterface::CAsyncSnapshotNotification> snapshotNotification;
};

// The top object of the device side. The GUI's writes to the commands of the
// shared catalog arrive as notifications on the manager's thread, where they
// become actions on the controller and the connected device; what the
// controller, the devices and the remote-box controller publish into the
// manager catalog comes back the same way and is republished into the shared
// catalog. Apart from construction, start-up, Stop and destruction (GUI
// thread), everything runs on the manager's thread; no lock of its own guards
// the members.
class CZNRManager : public ThreadedMailbox::CThreadedMailBox<sZNRManagerMailBoxMsg> {
public:
    using sInstrumentConnection = CInstrumentCatalog::sInstrumentConnection;
    using tInstrumentList = CInstrumentCatalog::tInstrumentList;
    using sInstrumentState = CInstrumentCatalog::sInstrumentState;
    using sZNR5170SerialPortSettings = CInstrumentCatalog::sZNR5170SerialPortSettings;
    using eRemoteBoxBusyLedState = CInstrumentCatalog::eRemoteBoxBusyLedState;
    using sZNRDeviceError = CZNRDevice::sZNRDeviceError;
    using eControllerState = CZNRManagerCatalog::eControllerState;

    struct sResourceEntry {
        std::string displayName;
        Instrument::sParsedResource resource;
    };
    using tResourceTable = std::unordered_map<std::string, sResourceEntry>;

    // Builds the device for a connection record. The manager's own factory
    // makes the camera device for a serial connection and the teslameter
    // device for any other; tests hand in one that makes scripted devices.
    using tDeviceFactory = std::function<std::unique_ptr<CZNRDevice>(
        CZNRController& controller, Instrument::CVISAResourceManager& resourceManager,
        const sInstrumentConnection& connection, const sZNR5170SerialPortSettings& serialSettings,
        const std::string& customScriptDirectory)>;

    CZNRManager(CInstrumentCatalog& catalog, const std::string& customScriptDirectory);
    CZNRManager(CInstrumentCatalog& catalog, const std::string& customScriptDirectory,
                tDeviceFactory deviceFactory);
    // Stops everything still running.
    virtual ~CZNRManager();

    // Start-up, on the GUI thread, in this order.
    void SyncControls();
    void SyncObservers();
    void Subscribe();
    void Operate();
    // GUI thread; may be called again.
    void Stop();

    // Which resources become instruments, and under which display name.
    static tResourceTable BuildInstrumentList(const Instrument::CParsedResourceList& resources);
    // 1 USB, 2 Ethernet, 3 serial, 0 any other VISA interface type.
    static std::int32_t InterfaceOf(const Instrument::sParsedResource& resource);
    // Device error codes 1, 2, 3 and manager levels 0, 1, 2 become catalog
    // errors; anything else (success included) gives none.
    static bool ToCatalogError(const sZNRDeviceError& error, CInstrumentCatalog::sError& out);
    static bool ToCatalogError(std::int32_t level, const std::string& message,
                               const std::string& location, CInstrumentCatalog::sError& out);
    // The manager's own device factory.
    static std::unique_ptr<CZNRDevice> MakeDevice(CZNRController& controller,
                                                  Instrument::CVISAResourceManager& resourceManager,
                                                  const sInstrumentConnection& connection,
                                                  const sZNR5170SerialPortSettings& serialSettings,
                                                  const std::string& customScriptDirectory);
    // The text dumps the handlers log.
    static std::string DumpInstrumentState(const sInstrumentState& state);
    static std::string DumpSerialSettings(const sZNR5170SerialPortSettings& settings);

private:
    using tManagerException = CException<CZNRManager>;
    template <typename T>
    using tControl = InstrumentCatalogInterface::CControl<T>;
    template <typename T>
    using tObserver = InstrumentCatalogInterface::CObserver<T>;

    void HandleMessage(std::int32_t kind, sZNRManagerMailBoxMsg* message) override;

    // The mirror of the GUI's handles on the shared catalog, in its order.
    struct sManagerCatalogHandles {
        explicit sManagerCatalogHandles(CInstrumentCatalog& catalog);

        tControl<tInstrumentList> InstrumentList;
        tObserver<sInstrumentConnection> CurrentInstrument;
        tObserver<sZNR5170SerialPortSettings> ZNR5170SerialPortSettings;
        tControl<CInstrumentCatalog::sInstrumentInformation> InstrumentInformation;
        tControl<CInstrumentCatalog::sInstrumentConfiguration> InstrumentConfiguration;
        tControl<CInstrumentCatalog::sProbeArrayInformation> ProbeArrayInformation;
        // The status reads back what the manager wrote last.
        tObserver<CInstrumentCatalog::sProbeArrayInformation> ProbeArrayInformationReader;
        tControl<CInstrumentCatalog::sProbeArrayAngle> ProbeArrayAngle;
        tObserver<sInstrumentState> InstrumentState;
        tControl<CInstrumentCatalog::sInstrumentStatus> InstrumentStatus;
        tControl<CInstrumentCatalog::eRemoteBoxTrigger> RemoteBoxTrigger;
        tObserver<eRemoteBoxBusyLedState> RemoteBoxBusyLedState;
        tControl<CInstrumentCatalog::sSearchResult> SearchResult;
        tControl<CInstrumentCatalog::sMeasurementResults> MeasurementResults;
        tObserver<CInstrumentCatalog::sNormalization> NormalizationRequest;
        tControl<CInstrumentCatalog::sNormalization> Normalization;
        tControl<CInstrumentCatalog::sError> Error;
        tControl<CInstrumentCatalog::sLogMessage> LogMessage;
    };

    struct sManagerInternalHandles {
        explicit sManagerInternalHandles(CZNRManagerCatalog& catalog);

        tObserver<CZNRManagerCatalog::sControllerState> ControllerState;
        tObserver<Instrument::CParsedResourceList> ResourceList;
        tObserver<CInstrumentCatalog::sProbeArrayInformation> ProbeArrayInformation;
        tObserver<CInstrumentCatalog::sInstrumentConfiguration> InstrumentConfiguration;
        tObserver<std::uint8_t> SearchProgress;
        tObserver<CInstrumentCatalog::sSearchResult> SearchResult;
        tObserver<CInstrumentCatalog::sMeasurementResults> MeasurementResults;
        tObserver<sZNRDeviceError> DeviceError;
        tObserver<CInstrumentCatalog::sLogMessage> LogMessage;
        tObserver<bool> MainUnitRemoteStart;
        tControl<bool> InstrumentBusy;
        tObserver<bool> RemoteBoxStart;
        tObserver<bool> RemoteBoxInput3;
    };

    // Notification dispatch (manager thread).
    void PostDynamicNotification(InstrumentCatalogInterface::CAsyncNotification* notification);
    void PostSnapshotNotification(InstrumentCatalogInterface::CAsyncNotification* notification);
    void OnDynamicNotification(const InstrumentCatalogInterface::CAsyncDynamicNotification& notification);
    void OnSnapshotNotification(const InstrumentCatalogInterface::CAsyncSnapshotNotification& notification);

    // Control handlers.
    void l_NewInstrumentCurrent(const sInstrumentConnection& connection);
    void l_NewZNR5170SerialSettings(const sZNR5170SerialPortSettings& settings);
    void l_NewInstrumentState(const sInstrumentState& state);
    void l_NewRBBusyLedState(eRemoteBoxBusyLedState mode);
    void l_NewNormalizationRequest(const CInstrumentCatalog::sNormalization& request);
    bool l_UpdateRBBusyLedState(eRemoteBoxBusyLedState mode);
    void l_ClearInstrumentInfo();

    // Publication slots.
    void SlotControllerState(const CZNRManagerCatalog::sControllerState& state);
    void SlotControllerError(const sZNRDeviceError& error);
    void SlotInstrConfig(const CInstrumentCatalog::sInstrumentConfiguration& configuration);
    void SlotInstrumentList(const Instrument::CParsedResourceList& resources);
    void SlotMeasResult(const CInstrumentCatalog::sMeasurementResults& results);
    void SlotPAInfo(const CInstrumentCatalog::sProbeArrayInformation& probeArray);
    void SlotRBStart();
    void SlotSearchProgress(std::uint8_t percent);
    void SlotSearchResult(const CInstrumentCatalog::sSearchResult& result);
    void l_UpdateInstrumentStatus();
    void l_SendError(const sZNRDeviceError& error);
    void l_SendError(std::int32_t level, const std::string& message, const std::string& location);
    void PublishLogMessage(const CInstrumentCatalog::sLogMessage& record);
    void Log(const std::string& operation, const std::string& location);
    void Log(std::int32_t level, const std::string& message, const std::string& location);

    // Mode requests to the controller; each notes the controller's epoch
    // after the switch, which tells the current switch's reports from
    // earlier ones.
    void RequestScanInstruments();
    void RequestScanPA();
    void RequestInstrumentState(const sInstrumentState& state);
    // The probe-array scan with an instrument, the resource scan without.
    void ResumeScan();

    // Subscribe reaches the shared entries through it.
    CInstrumentCatalog& m_SharedCatalog;
    sManagerCatalogHandles m_Handles;
    CZNRManagerCatalog m_Catalog;
    sManagerInternalHandles m_Internal;
    InstrumentCatalogInterface::CAsyncDynamicNotifier m_DynamicNotifier;
    InstrumentCatalogInterface::CAsyncSnaphsotNotifier m_SnapshotNotifier;
    Instrument::CVISAResourceManager m_ResourceManager;
    tResourceTable m_Resources;
    std::unique_ptr<CZNRDevice> m_Device;
    CZNRController m_Controller;
    eControllerState m_ControllerMode = eControllerState::kIdle;
    CUSBRemoteBoxController m_RemoteBoxController;
    eRemoteBoxBusyLedState m_BusyLedState = eRemoteBoxBusyLedState::kOff;
    bool m_ProbeArrayAbsent = true;
    std::string m_CustomScriptDirectory;
    tInstrumentList m_InstrumentList;
    CInstrumentCatalog::sInstrumentInformation m_InstrumentInformation;
    CInstrumentCatalog::sInstrumentStatus m_InstrumentStatus;
    sZNR5170SerialPortSettings m_SerialSettings;
    sInstrumentState m_InstrumentState;
    tDeviceFactory m_DeviceFactory;
    // The controller's epoch after the manager's latest mode request.
    std::uint64_t m_ControllerEpoch = 0;
};

} // namespace KSV
