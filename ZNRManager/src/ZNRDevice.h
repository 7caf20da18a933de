#pragma once

#include "instrument-catalog/InstrumentCatalog.h"

#include <cstdint>
#include <functional>
#include <string>

namespace KSV {

// Levels of the device side's log records, as the catalog's log entry reads
// them (an error record has levels of its own).
enum eLogLevel : std::int32_t { kLogDebug = 1, kLogInfo = 2, kLogWarning = 3 };

// The one connected instrument, whatever its kind. The controller calls it on
// its own thread, the manager on its thread while the controller is stopped.
// Operations that can fail return an error record; a device never lets its
// own errors escape as exceptions.
class CZNRDevice {
public:
    struct sZNRDeviceError {
        enum eCode : int {
            kFatal = 1,       // asked for wrongly; also the controller's catch-all
            kError = 2,       // the operation failed
            kRecoverable = 3, // the instrument should still answer
            kSuccess = 4
        };

        sZNRDeviceError() = default;
        sZNRDeviceError(int code, const std::string& message, const std::string& location)
            : code(code), message(message), location(location) {}

        int code = kError;
        std::string message;
        std::string location;
        // Stamped by the controller when it publishes the record: the mode
        // switch it belongs to, so that a record of an earlier switch (an
        // earlier device) is not taken for one of the current.
        std::uint64_t epoch = 0;
        // The same failure was returned, and published, before: it still
        // counts as a failure, but is not published again.
        bool reported = false;
    };

    using tDebugHook = std::function<void(const std::string&)>;
    using sInstrumentInformation = CInstrumentCatalog::sInstrumentInformation;
    using sProbeArrayInformation = CInstrumentCatalog::sProbeArrayInformation;
    using sInstrumentState = CInstrumentCatalog::sInstrumentState;
    using eRemoteBoxBusyLedState = CInstrumentCatalog::eRemoteBoxBusyLedState;
    using sZNR5170SerialPortSettings = CInstrumentCatalog::sZNR5170SerialPortSettings;

    CZNRDevice();
    CZNRDevice(const CZNRDevice&) = delete;
    CZNRDevice& operator=(const CZNRDevice&) = delete;
    virtual ~CZNRDevice() = default;

    // True when every running acquisition was stopped.
    virtual bool Abort() = 0;
    // A short question to the instrument: tells a lost instrument from a
    // failed operation.
    virtual bool IsConnected() = 0;
    // Fills type, serial number, description and calibration date; the
    // connection part belongs to the caller.
    virtual sZNRDeviceError Connect(sInstrumentInformation& information) = 0;
    // The caller passes the record it published last. The device rewrites it,
    // with the acquisition period (or NaN), and sets changed only when the
    // probe array differs; a missing probe array is success with the record
    // reset to its default.
    virtual sZNRDeviceError ScanPA(sProbeArrayInformation& probeArray, double& acquisitionPeriod,
                                   bool& changed) = 0;
    // In continuous repeat mode both loop until the controller's stop flag is set.
    virtual sZNRDeviceError Search(const sInstrumentState& state) = 0;
    virtual sZNRDeviceError Measure(const sInstrumentState& state) = 0;
    virtual sZNRDeviceError Normalize() = 0;
    // ISO 8601 in UTC, as in 2021-03-04T00:00:00Z.
    virtual sZNRDeviceError GetNormalizationDate(std::string& date) = 0;
    virtual sZNRDeviceError SetRemoteBoxBusyLedState(const eRemoteBoxBusyLedState& state) = 0;
    virtual sZNRDeviceError GetRemoteBoxButtonStatus(bool& pressed) = 0;
    virtual sZNRDeviceError ChangeSerialSettings(const sZNR5170SerialPortSettings& settings) = 0;

    // Unique for the life of the process, unlike the object's address, which
    // a device created after this one's deletion may get again.
    std::uint64_t Identity() const { return m_Identity; }

    // Installs the process-wide debug hook and returns the one it replaces.
    static tDebugHook ExchangeDebugHook(tDebugHook hook);

protected:
    // Keeps a device's debug hook installed for as long as it lives and gives
    // the replaced one back when it goes.
    class CScopedDebugHook {
    public:
        CScopedDebugHook() = default;
        CScopedDebugHook(const CScopedDebugHook&) = delete;
        CScopedDebugHook& operator=(const CScopedDebugHook&) = delete;
        ~CScopedDebugHook();
        // A hook that cannot be installed is left out: the device works on without it.
        void Install(tDebugHook hook) noexcept;

    private:
        tDebugHook m_Replaced;
        bool m_Installed = false;
    };

    // ISO 8601 in UTC, as in 2021-03-04T00:00:00Z; false with an empty text
    // when the time does not convert.
    static bool l_TimeToString(std::int64_t seconds, std::string& text);

private:
    const std::uint64_t m_Identity;
};

} // namespace KSV
