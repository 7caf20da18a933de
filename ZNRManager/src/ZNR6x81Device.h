#pragma once

#include "RQ6713InstrumentDriver/src/RQ6713Instrument.h"
#include "ZNRManager/src/CameraDeviceSupport.h"
#include "ZNRManager/src/ZNRDevice.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace KSV {

class CZNRController;

// A ZNR6x81 field camera: an RQ6713 teslameter (USB or Ethernet) with a
// probe array on one of its channels, perhaps behind a TRV8852 adapter. The
// probe-array scan reads the array's ROM, sets the teslameter's defaults and
// runs the array's custom configuration script (<model>_<serial>.cic.xml in
// the custom-script directory); search and measurement reconfigure only what
// differs from the last run.
//
// Threads: the controller's thread runs the scans and operations, the
// manager's thread connects while the controller is stopped and may send
// the busy-LED mode while it scans; the driver's instrument lock keeps each
// driver call whole.
class CZNR6x81Device : public CZNRDevice {
public:
    using tInstrument = Instrument::CRQ6713Instrument;

    // The longest wait for one search or measurement result after the run
    // was started (or the last result came), on top of what the averaging
    // of the request takes: a hung teslameter ends the run with an error.
    static constexpr std::uint64_t kDefaultResultTimeoutMs = 60000;

    CZNR6x81Device(CZNRController& controller, Instrument::CVISAResourceManager* resourceManager,
                   std::string resourceName, const std::string& customScriptDirectory);
    ~CZNR6x81Device() override;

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

    // The base of the result wait above; set while the controller is stopped.
    void SetResultTimeoutMs(std::uint64_t timeoutMs) { m_ResultTimeoutMs = timeoutMs; }

    // Mean and relative standard deviation (ppm) of the values that are not
    // NaN; NaN where too few values are left.
    static void l_ComputeSearchStatistics(const std::vector<double>& frequencies, double& mean,
                                          double& deviation);

private:
    using tChannelScan = std::vector<tInstrument::sChannelScanEntry>;

    // The last scan failure published, so that a scan that keeps failing the
    // same way on the same probe array says so once: the failure is still
    // returned, marked as reported, and its warnings are not logged again.
    class CScanFailures {
    public:
        // A failure was published for the probe array of this channel scan.
        bool Retrying(const tChannelScan& channels) const { return m_Code != 0 && m_Channels == channels; }
        // And it was this one; detail: what the log said about it.
        bool Repeats(const tChannelScan& channels, const sZNRDeviceError& error, const std::string& detail) const {
            return Retrying(channels) && m_Code == error.code && m_Message == error.message && m_Detail == detail;
        }
        void Remember(const tChannelScan& channels, const sZNRDeviceError& error, const std::string& detail) {
            m_Channels = channels;
            m_Code = error.code;
            m_Message = error.message;
            m_Detail = detail;
        }
        void Forget() { *this = CScanFailures(); }

    private:
        tChannelScan m_Channels;
        int m_Code = 0; // 0: none
        std::string m_Message;
        std::string m_Detail;
    };

    bool l_ExecuteConfigurationScript(std::uint16_t modelCode, std::uint32_t serialNumber,
                                      tInstrument::sSearchParms& search, sZNRDeviceError& error);
    bool l_ConfigureForOperation(const sInstrumentState& state, sZNRDeviceError& error);
    bool l_CheckFrequencyLimits(double& lower, double& upper, std::uint8_t probe, sZNRDeviceError& error);
    // The normalization text of a probe-array ROM as ISO 8601 UTC
    // ("15-06-2021" and "2021-06-15" give 2021-06-15T00:00:00Z); false when
    // no known pattern fits.
    static bool l_ConvertNormalizationDate(const std::string& text, std::string& date);

    // The steps of ScanPA between the channel walk and the filled record.
    void l_ReadProbeArray(sProbeArrayInformation& record, double& acquisitionPeriod);
    void l_ApplyDefaults(tInstrument::sSearchParms& search);
    // Reads both operation registers; throws the step's record on failure.
    void l_ReadOperationStatus(std::uint16_t& condition, std::uint16_t& event);
    // Polls until a result is ready, the acquisition ends or a stop is
    // requested, publishing the search progress meanwhile; throws the
    // time-out record when the wait runs out.
    void l_WaitForResult(const sInstrumentState& state, std::uint32_t pollMs, std::uint16_t& condition,
                         std::uint16_t& event);
    // What Search and Measure share: the checks, the configuration, the
    // start and the polling; onEnd handles each end of an acquisition
    // (with or without a result). Throws the failing step's record.
    void l_RunAcquisition(const sInstrumentState& state, std::uint32_t pollMs,
                          const std::function<void(bool resultReady)>& onEnd);
    void l_FetchMeasurement(const sInstrumentState& state, CInstrumentCatalog::sMeasurementResults& results);
    void l_Log(const std::string& message, std::int32_t level, const std::string& location);

    CZNRController& m_Controller;
    tInstrument m_Instrument;
    std::vector<tInstrument::sChannelScanEntry> m_ChannelList;
    tInstrument::tChannelList m_ProbeArrayChannel; // empty: no probe array known
    std::uint8_t m_SearchCount = 0;
    std::uint8_t m_MeasureCount = 0;
    std::uint8_t m_FetchCount = 0;
    sInstrumentState m_LastState;
    sProbeArrayInformation m_ProbeArray;
    std::vector<double> m_FrequencySteps; // Hz, one per probe
    std::string m_CustomScriptDirectory;
    CScopedDebugHook m_DebugHook; // after the driver: given back before the driver goes
    CScanFailures m_ScanFailures;
    std::string m_FailureDetail; // of the scan under way
    double m_AcquisitionPeriod = 0; // s, the RF pulse period last read
    CameraDevice::CButtonEdge m_Button;
    std::uint64_t m_ResultTimeoutMs = kDefaultResultTimeoutMs;
    static constexpr std::uint32_t kSearchPollMs = 100;
    static constexpr std::uint32_t kMeasurePollMs = 50;
};

} // namespace KSV
