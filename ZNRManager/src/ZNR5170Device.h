#pragma once

#include "ZNR5170InstrumentDriver/src/ZNR5170Instrument.h"
#include "ZNRManager/src/CameraDeviceSupport.h"
#include "ZNRManager/src/ZNRDevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KSV {

class CZNRController;

// The ZNR5170 field camera, whose main unit speaks the line protocol of
// CZNR5170Instrument on a serial line. The unit reports its state in six
// status registers, read around every operation; their error bits become
// error records that show the register bit by bit. Its probe array is always
// the continuous-wave ZNR5178.
//
// Threads: the controller's thread runs the scans and operations; the
// manager's thread connects and changes the serial settings while the
// controller is stopped, and may send the busy-LED mode while the controller
// scans. The driver's instrument lock keeps each driver call whole; the
// busy-LED call touches none of the device's own fields.
class CZNR5170Device : public CZNRDevice {
public:
    using tStatusRegisters = Instrument::CZNR5170Instrument::tStatusRegisters;

    // Ceiling of every computed measurement time-out, and the wait allowed
    // when the unit's cycle figures cannot be read: a hung unit must end the
    // run with an error, never hold it for good.
    static constexpr std::uint64_t kMaxMeasurementTimeoutMs = CameraDevice::kMaxResultWaitMs;
    static constexpr std::uint64_t kMinSearchTimeoutMs = 15000;
    static constexpr std::uint64_t kMaxSearchTimeoutMs = 30000;

    CZNR5170Device(CZNRController& controller, Instrument::CVISAResourceManager* resourceManager,
                   std::string resourceName, const sZNR5170SerialPortSettings& settings);
    ~CZNR5170Device() override;

    bool Abort() override;
    bool IsConnected() override;
    sZNRDeviceError Connect(sInstrumentInformation& information) override;
    sZNRDeviceError ScanPA(sProbeArrayInformation& probeArray, double& acquisitionPeriod,
                           bool& changed) override;
    sZNRDeviceError Search(const sInstrumentState& state) override;
    sZNRDeviceError Measure(const sInstrumentState& state) override;
    sZNRDeviceError Normalize() override;
    sZNRDeviceError GetNormalizationDate(std::string& date) override;
    sZNRDeviceError SetRemoteBoxBusyLedState(const eRemoteBoxBusyLedState& state) override;
    // Pressed only on the change from released to pressed: a button held
    // down across scans gives one start, not one per scan.
    sZNRDeviceError GetRemoteBoxButtonStatus(bool& pressed) override;
    sZNRDeviceError ChangeSerialSettings(const sZNR5170SerialPortSettings& settings) override;

    // The wait a search (operating mode 1) or measurement (2) allows for its
    // result, from the unit's figures (computed false: they could not be
    // read): a search 15 to 30 s, a measurement as computed up to the
    // ceiling. 0 (no wait configured) for any other mode.
    static std::uint64_t BoundedOperationTimeoutMs(std::int32_t operatingMode, bool computed,
                                                   std::uint64_t computedMs);

private:
    bool l_ConfigureForOperation(const sInstrumentState& state, sZNRDeviceError& error);
    bool l_ComputeOperationTimeout(std::uint64_t& timeoutMs);
    static void l_ComputeSearchStatistics(const std::vector<std::uint32_t>& values, double& mean,
                                          double& deviation);
    bool l_IsPAConnected(bool& connected);
    bool l_ToInstrumentSerialSettings(const sZNR5170SerialPortSettings& settings,
                                      Instrument::sSerialPortHostConfig& config);

    // Reads the selected registers into the caller's own copy, which its
    // tests then judge, and records them as the device's last read.
    bool l_ReadStatus(std::uint8_t mask, tStatusRegisters& status);
    // Throws a code-2 record on an error bit or a missing probe array;
    // status2Errors: Status 2's error bits are reported as such.
    void l_StatusCheck(std::uint8_t mask, tStatusRegisters& status, bool status2Errors = false);
    // Polls for the end of a started search or measurement; throws the
    // time-out text when it does not come in time.
    void l_WaitForResult(std::uint8_t progressStep, std::uint8_t progressModulo, const char* timeoutText,
                         std::uint32_t sliceMs, std::uint8_t& events);
    // After a failed search or measurement: stop the unit's acquisition and
    // its event reports.
    void l_BreakOff();
    // The results of a finished measurement; resultReady: Status 3 says the
    // unit holds them.
    void l_ReadMeasurement(const sInstrumentState& state, bool resultReady,
                           CInstrumentCatalog::sMeasurementResults& results);
    void l_Log(const std::string& message, std::int32_t level, const std::string& location);

    CZNRController& m_Controller;
    Instrument::CZNR5170Instrument m_Instrument;
    Instrument::sSerialPortHostConfig m_SerialConfig{9600, 8, 0, 10, 0, 2, 10};
    std::string m_PASerialNumber;
    std::uint8_t m_ProbeCount = 0;
    sInstrumentState m_LastState;
    std::uint64_t m_OperationTimeoutMs = 0; // 0: none configured
    // Each operation judges its own copy of the registers it read, so the
    // manager's busy-LED call beside the controller's scans never answers
    // the other's test. Read and written by the controller's thread, and by
    // the manager's in Connect while the controller is stopped.
    CameraDevice::CButtonEdge m_Button;
    CScopedDebugHook m_DebugHook; // after the driver: given back before the driver goes
    static constexpr std::uint32_t kSearchWaitSliceMs = 100;
    static constexpr std::uint32_t kMeasureWaitSliceMs = 100;
};

} // namespace KSV
