#pragma once

// The catalog shared by the GUI side and the device side, and the records in
// which the two talk. Frequencies are in MHz; missing numbers are NaN.
// Every record's default value is the value its entry holds at construction.

#include "instrument-catalog/InstrumentCatalogInterface.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace KSV {

class CInstrumentCatalog {
public:
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    static constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

    // One instrument the user can choose. Both strings empty and interface 0
    // mean no instrument (written as the current instrument: disconnect).
    struct sInstrumentConnection {
        sInstrumentConnection() = default;
        sInstrumentConnection(const std::string& name, const std::string& resourceName,
                              std::int32_t interface)
            : name(name), resourceName(resourceName), interface(interface) {}

        std::string name;
        std::string resourceName; // VISA resource name: the manager's key
        std::int32_t interface = 0; // 0 none recognised, 1 USB, 2 Ethernet, 3 serial
    };
    using tInstrumentList = std::vector<sInstrumentConnection>;

    enum class eSerialDataBits : std::int32_t { kBits7 = 7, kBits8 = 8 };
    enum class eSerialParity : std::int32_t { kNone = 0, kOdd = 1, kEven = 2 };
    enum class eSerialStopBits : std::int32_t { kOne = 0, kTwo = 1 };
    enum class eSerialHandshake : std::int32_t { kNone = 0, kXonXoff = 1, kHardware = 2 };

    struct sZNR5170SerialPortSettings {
        std::uint32_t baudrate = 9600;
        eSerialDataBits dataBits = eSerialDataBits::kBits8;
        eSerialParity parity = eSerialParity::kNone;
        eSerialStopBits stopBits = eSerialStopBits::kOne;
        eSerialHandshake handshake = eSerialHandshake::kNone;
        std::uint32_t wrRdDelayMs = 10; // between a write and the following read
    };

    enum class eInstrumentType : std::int32_t { kZNR5170 = 0, kRQ6713 = 1, kNone = 2 };

    struct sInstrumentInformation {
        sInstrumentConnection connection;
        eInstrumentType instrumentType = eInstrumentType::kNone;
        std::string serialNumber;
        std::string description;
        std::string calibrationDate;
    };

    struct sInstrumentConfiguration {
        double period = kNaN; // acquisition period; NaN until a probe array was read
    };

    enum class eProbeArrayType : std::int32_t { kZNR5178 = 0, kZNR8081 = 1, kZNR8181 = 2, kNone = 3 };

    struct sProbeInformation {
        std::uint8_t number = 0; // 1 to N
        double freqMin = kNaN;
        double freqMax = kNaN;
    };

    // The adapter unit between a teslameter and its probe array; empty and 0
    // when there is none.
    struct sTRVInformation {
        std::string serialNumber; // decimal text
        std::string description;
        std::uint16_t firmwareVersion = 0; // high byte major, low byte minor
    };

    struct sProbeArrayInformation {
        eProbeArrayType type = eProbeArrayType::kNone;
        std::string serialNumber;
        std::string description;
        std::string normalizationDate;
        double freqMin = kNaN;
        double freqMax = kNaN;
        double freqCentral = kNaN;
        double gyroRatio = kNaN;
        std::vector<sProbeInformation> probes;
        sTRVInformation trvInformation;
    };

    struct sProbeArrayAngle {
        bool hasSensor = false;
        float angle = kNaNf;
    };

    // The operation the GUI asks for.
    struct sInstrumentState {
        std::int32_t operatingMode = 0; // 0 idle, 1 search, 2 measure
        std::int32_t repeatMode = 0; // 0 single, 1 continuous
        std::int32_t probeSelection = 0; // 0 whole probe array, 1 single probe
        std::uint8_t selectedProbe = 0;
        double freqMin = kNaN;
        double freqMax = kNaN;
        std::uint32_t nbAveragedMeasurements = 1;
    };

    enum class eInstrumentState : std::int32_t {
        kWaitingForProbeArray = 0,
        kReady = 1,
        kSearching = 2,
        kMeasuring = 3
    };

    struct sInstrumentStatus {
        eInstrumentState state = eInstrumentState::kWaitingForProbeArray;
        std::uint8_t searchProgress = 0; // percent
    };

    // Written by the manager when a remote-box start button was pressed.
    enum class eRemoteBoxTrigger : std::int32_t { kStartPressed = 0 };

    enum class eRemoteBoxBusyLedState : std::int32_t {
        kOff = 0,
        kOnWhileMeasuring = 1,
        kClearedAfterMeasuring = 2,
        kOn = 3,
        kSlowBlinking = 4,
        kFastBlinking = 5
    };

    struct sSearchResult {
        double frequency = kNaN; // mean of the valid probe frequencies
        float stdDev = kNaNf; // relative, ppm
    };

    struct sProbeMeasurement {
        std::uint8_t probeNumber = 0;
        double frequency = kNaN;
        std::uint32_t nbValid = 0; // valid acquisitions
        float stdDev = kNaNf;
    };

    struct sMeasurementResults {
        std::uint64_t timestamp = 0; // ms since 1970-01-01 00:00 UTC
        std::vector<sProbeMeasurement> results;
    };

    struct sNormalization {
        std::int32_t access = 1; // 0 read RAM, 1 read ROM, 2 write RAM, 3 write ROM
        std::vector<float> values;
        std::uint8_t flag = 0;
    };
    // "ReadRAM Access" ... "WriteROM Access" for 0 to 3, empty otherwise.
    static const char* NormalizationAccessText(std::int32_t access);

    struct sError {
        sError() = default;
        sError(std::int32_t level, std::uint32_t code, const std::string& message,
               const std::string& location)
            : level(level), code(code), message(message), location(location) {}

        std::int32_t level = 1; // 0 fatal, 1 error, 2 warning
        std::uint32_t code = 0; // -1 and -2 are stored as two's complement
        std::string message;
        std::string location;
    };

    struct sLogMessage {
        std::int32_t level = 1; // 0 critical, 1 debug, 2 info, 3 warning
        std::string context;
        std::string message;
        std::string location;
    };

    template <typename T>
    using tVariable = InstrumentCatalogInterface::CVariable<T>;

    CInstrumentCatalog() = default;
    CInstrumentCatalog(const CInstrumentCatalog&) = delete;
    CInstrumentCatalog& operator=(const CInstrumentCatalog&) = delete;

    // Built in this order, destroyed in the reverse order; each entry starts
    // with its record's default value.
    tVariable<tInstrumentList> InstrumentList;
    tVariable<sInstrumentConnection> CurrentInstrument;
    tVariable<sZNR5170SerialPortSettings> ZNR5170SerialPortSettings;
    tVariable<sInstrumentInformation> InstrumentInformation;
    tVariable<sInstrumentConfiguration> InstrumentConfiguration;
    tVariable<sProbeArrayInformation> ProbeArrayInformation;
    tVariable<sProbeArrayAngle> ProbeArrayAngle;
    tVariable<sInstrumentState> InstrumentState;
    tVariable<sInstrumentStatus> InstrumentStatus;
    tVariable<eRemoteBoxTrigger> RemoteBoxTrigger{eRemoteBoxTrigger::kStartPressed};
    tVariable<eRemoteBoxBusyLedState> RemoteBoxBusyLedState{eRemoteBoxBusyLedState::kOff};
    tVariable<sSearchResult> SearchResult;
    tVariable<sMeasurementResults> MeasurementResults;
    tVariable<sNormalization> NormalizationRequest;
    tVariable<sNormalization> Normalization;
    tVariable<sError> Error;
    tVariable<sLogMessage> LogMessage;
};

} // namespace KSV
