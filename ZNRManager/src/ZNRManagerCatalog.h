#pragma once

#include "instrument-catalog/InstrumentCatalog.h"
#include "instrument-io/VISAResourceManager.h"
#include "ZNRManager/src/ZNRDevice.h"

#include <cstdint>

namespace KSV {

// The device side's private catalog: the controller (and the devices through
// it) and the remote-box controller publish here; the manager observes it and
// republishes into the shared catalog. Entries 1 to 10 are written on the
// controller's thread, 11 on the manager's, 12 and 13 on the remote-box
// controller's.
class CZNRManagerCatalog {
public:
    enum class eControllerState : std::int32_t {
        kIdle = 0,
        kScanningResources = 1,
        kScanningProbeArray = 2,
        kSearch = 3,
        kMeasure = 4
    };

    // The controller's mode with the epoch of the switch that set it (the
    // controller's count of mode switches), so that the idle of a stop
    // ahead of a newer switch is not taken for the end of the current run.
    struct sControllerState {
        eControllerState mode = eControllerState::kIdle;
        std::uint64_t epoch = 0;
    };

    template <typename T>
    using tVariable = InstrumentCatalogInterface::CVariable<T>;

    CZNRManagerCatalog() = default;
    CZNRManagerCatalog(const CZNRManagerCatalog&) = delete;
    CZNRManagerCatalog& operator=(const CZNRManagerCatalog&) = delete;

    // Built in this order, destroyed in the reverse order.
    tVariable<sControllerState> ControllerState{sControllerState()};
    tVariable<Instrument::CParsedResourceList> ResourceList;
    tVariable<CInstrumentCatalog::sProbeArrayInformation> ProbeArrayInformation;
    tVariable<CInstrumentCatalog::sInstrumentConfiguration> InstrumentConfiguration;
    tVariable<std::uint8_t> SearchProgress{0}; // percent
    tVariable<CInstrumentCatalog::sSearchResult> SearchResult;
    tVariable<CInstrumentCatalog::sMeasurementResults> MeasurementResults;
    // Code 2 before any failure; nobody reads it before the first error.
    tVariable<CZNRDevice::sZNRDeviceError> DeviceError;
    tVariable<CInstrumentCatalog::sLogMessage> LogMessage;
    // The three button entries are only ever written with true.
    tVariable<bool> MainUnitRemoteStart{false};
    tVariable<bool> InstrumentBusy{false};
    tVariable<bool> RemoteBoxStart{false};
    tVariable<bool> RemoteBoxInput3{false};
};

} // namespace KSV
