/*
 * Runs a ZNR5170 camera for the controller: connects, scans the probe array, searches and
 * measures, serves the wired remote box and rewrites the unit's serial settings. The public
 * operations drive m_Instrument, check the status registers in between, and throw an error record
 * inside their own try block, which comes back to the caller as the return value. Progress and
 * results do not come back that way; they go out through m_Controller's Publish calls while the
 * run goes on. ScanPA fills m_ProbeCount, which the result reads rely on, so a scan has to come
 * before a search or measurement. m_LastState holds the configuration the unit is believed to
 * have, and blanking it forces the next run to configure again.
 */
#include "ZNRManager/src/ZNR5170Device.h"

#include "ZNRManager/src/CameraDeviceSupport.h"
#include "ZNRManager/src/ZNRController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

namespace KSV {

namespace {

using tInstrument = Instrument::CZNR5170Instrument;
using tClock = std::chrono::steady_clock;
using sZNRDeviceError = CZNRDevice::sZNRDeviceError;
using CameraDevice::MissingEntry;
using CameraDevice::NowMsSinceEpoch;

const char* const kLogSuffix = ".ZNR5170Device";
const char* const kHookSuffix = ".ZNR5170";

constexpr std::uint32_t kConnectTimeoutMs = 8000;
constexpr std::uint32_t kCheckTimeoutMs = 2000;
constexpr std::uint32_t kBreakOffTimeoutMs = 1000;
// A selection mask names register n by bit n - 1, and its value lands at index n - 1. So 0x08
// reads register 4 into status[3], and 25 = 1 + 8 + 16 reads registers 1, 4 and 5.
constexpr std::uint8_t kAllRegisters = 255;
constexpr std::uint16_t kSearchCycles = 12;
// Same type as the state's nbAveragedMeasurements, because std::clamp deduces a single type from
// its three arguments. The upper limit also keeps the later cast to 16 bits lossless.
constexpr std::uint32_t kMinAveraged = 2;
constexpr std::uint32_t kMaxAveraged = 1500;
// The two events that end a wait, 0x01 | 0x80 = 0x81. The other event bits may be set as well
// without ending it.
constexpr std::uint8_t kResultEvents = tInstrument::kEventDataReady | tInstrument::kEventProbeArray;
// Higher than any figure l_WaitForResult publishes with the steps used here (at most 98 in a
// search, 96 in a measurement), so 99 tells that the wait is over.
constexpr std::uint8_t kFinalProgress = 99;

// Status register bits, as the device reads them.
constexpr std::uint8_t kStatus1Errors = 0x0A;
// The two bits that make up kStatus1Errors (0x02 | 0x08 = 0x0A), named apart for the places that
// test just one of them.
constexpr std::uint8_t kStatus1CommandError = 0x02;
constexpr std::uint8_t kStatus1DeviceError = 0x08;
// No error in itself: it tells l_StatusCheck that register 2 has something to report and must be
// read too.
constexpr std::uint8_t kStatus1ReadStatus2 = 0x04;
constexpr std::uint8_t kStatus2NoProbeArray = 0x80;
constexpr std::uint8_t kStatus2Errors = 0xC0;
constexpr std::uint8_t kStatus3ResultReady = 0x01;
// Shares bit 0x01 with the connection's mask below. Bit 0x80 fails a scan but not a connection,
// and bit 0x40 the other way round.
constexpr std::uint8_t kStatus4ScanErrors = 0x81;
constexpr std::uint8_t kStatus4ConnectErrors = 0x41;
constexpr std::uint8_t kStatus4SettingsSaved = 0x20;
constexpr std::uint8_t kStatus4ButtonMask = 0x18;
constexpr std::uint8_t kStatus4ButtonPressed = 0x10;
constexpr std::uint8_t kStatus5SerialErrors = 0x70;

const char* const kStatusReadFailed = "Status registers read failed";
const char* const kAdvancedModeFailed = "Failed to change MU Advanced mode";

void Sleep(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Writes the lowest bits of the value, highest first: 0x82 with 8 bits gives "10000010".
std::string ToBitString(std::uint32_t value, unsigned bits) {
    std::string text;
    // The test runs before the decrement, so the body sees bits - 1 down to 0 and the unsigned
    // counter needs no check for going below zero.
    for (unsigned i = bits; i-- > 0;) {
        text += ((value >> i) & 1u) != 0 ? '1' : '0';
    }
    return text;
}

std::string StatusError(unsigned number, std::uint8_t value) {
    return "Error on Status " + std::to_string(number) + ": 0b" + ToBitString(value, 8);
}

// MHz from the unit's frequencies in units of 0.1 Hz.
double ToMHz(std::uint32_t value) { return static_cast<double>(value) * 1e-7; }

// The unit's 0.1 Hz units from MHz, truncated. A value that no 32-bit count
// can hold (NaN, negative, too large) gives 0, which the driver refuses as
// out of range, so nothing undefined reaches the unit.
std::uint32_t ToUnitFrequency(double mhz) {
    const double value = mhz * 1e7;
    // One MHz is 10,000,000 units, so 43.5 MHz becomes 435000000 and the limit of 2^32 units lies
    // near 429.5 MHz. The test has to precede the cast, since converting a double outside the
    // target's range is undefined.
    if (!std::isfinite(value) || value < 0.0 || value >= 4294967296.0) {
        return 0;
    }
    return static_cast<std::uint32_t>(value);
}

// One probe's entry from its three raw values.
CInstrumentCatalog::sProbeMeasurement ProbeEntry(std::uint8_t probe, std::uint32_t field,
                                                 std::uint32_t deviation, std::uint32_t valid) {
    CInstrumentCatalog::sProbeMeasurement entry;
    entry.probeNumber = probe;
    // The count is kept even when the frequency is not, so a reader can tell a probe without valid
    // cycles from one whose field came back as 0.
    entry.nbValid = valid;
    // A field of 0 is the unit's empty row: a missing value, not 0 MHz.
    if (valid != 0 && field != 0) {
        entry.frequency = ToMHz(field);
        // A deviation of 0 is a missing value, not a perfect probe.
        if (field != 0 && deviation != 0) {
            // Parts per million of the field: a deviation of 435 on a field of 435000000 gives 1
            // ppm. The product is formed in double because in 32 bits it would overflow from a
            // deviation of 4295 on.
            entry.stdDev = static_cast<float>(static_cast<double>(deviation) * 1e6 / field);
        }
    }
    return entry;
}

} // namespace

CZNR5170Device::CZNR5170Device(CZNRController& controller, Instrument::CVISAResourceManager* resourceManager,
                               std::string resourceName, const sZNR5170SerialPortSettings& settings)
    : m_Controller(controller), m_Instrument(resourceManager, resourceName) {
    // An unsupported setting does not stop construction: it leaves a debug record and the matching
    // field of m_SerialConfig as it was. ChangeSerialSettings treats the same answer as a failure.
    l_ToInstrumentSerialSettings(settings, m_SerialConfig);
    // The hook captures the controller and not this device, so the lambda holds no pointer to an
    // object that may still be under construction. The controller must outlive the hook.
    CZNRController* publisher = &m_Controller;
    m_DebugHook.Install([publisher](const std::string& text) {
        publisher->PublishLogMessage(text, kLogDebug, kHookSuffix, "");
    });
}

CZNR5170Device::~CZNR5170Device() = default;

void CZNR5170Device::l_Log(const std::string& message, std::int32_t level, const std::string& location) {
    m_Controller.PublishLogMessage(message, level, kLogSuffix, location);
}

bool CZNR5170Device::l_ReadStatus(std::uint8_t mask, tStatusRegisters& status) {
    return m_Instrument.StatusGet(mask, status);
}

// Throws on any finding, so it must be called under a try block that catches the device error. The
// mask has to include 0x01, because register 1 is tested in every case and decides whether
// register 2 is read as well.
void CZNR5170Device::l_StatusCheck(std::uint8_t mask, tStatusRegisters& status, bool status2Errors) {
    if (!l_ReadStatus(mask, status)) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kError, kStatusReadFailed);
    }
    if ((status[0] & kStatus1Errors) != 0) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kError, StatusError(1, status[0]));
    }
    if ((status[0] & kStatus1ReadStatus2) != 0) {
        if (!l_ReadStatus(0x02, status)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, kStatusReadFailed);
        }
        // This test comes first and its mask 0xC0 contains the no-array bit 0x80. With
        // status2Errors a missing array is therefore reported as "Error on Status 2: 0b10000000",
        // and without it as "No PA available".
        if (status2Errors && (status[1] & kStatus2Errors) != 0) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, StatusError(2, status[1]));
        }
        if ((status[1] & kStatus2NoProbeArray) != 0) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "No PA available");
        }
    }
}

// ---- Connection ----

bool CZNR5170Device::Abort() { return m_Instrument.AbortSerialCommand(); }

// Shortens the driver's time-out for the check and puts the former one back afterwards, so that a
// silent unit is noticed sooner than with the 8 s used for the connection.
bool CZNR5170Device::IsConnected() {
    std::uint32_t kept = 0;
    m_Instrument.TimeoutGet(kept);
    m_Instrument.TimeoutSet(kCheckTimeoutMs);
    const bool connected = m_Instrument.CheckInstrumentConnection(2);
    m_Instrument.TimeoutSet(kept);
    return connected;
}

// Opens the port, reads the unit's state, compares the serial settings of both sides and then
// collects the identification. The information is filled step by step, so after a failure it may
// hold some fields of this unit; the returned code decides whether it counts.
sZNRDeviceError CZNR5170Device::Connect(sInstrumentInformation& information) {
    try {
        if (!m_Instrument.ConnectInstrument(m_SerialConfig, kConnectTimeoutMs)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Cannot connect to requested resource");
        }
        tStatusRegisters status{};
        if (!l_ReadStatus(kAllRegisters, status)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, kStatusReadFailed);
        }
        if ((status[0] & kStatus1Errors) != 0) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, StatusError(1, status[0]));
        }
        if ((status[3] & kStatus4ConnectErrors) != 0) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, StatusError(4, status[3]));
        }
        // A button already held at connection is no press.
        m_Button.Reset((status[3] & kStatus4ButtonMask) == kStatus4ButtonPressed);
        // The reads from here to the matching call with 0 run at advanced level 1. A command added
        // between them runs at that level too.
        if (!m_Instrument.AdvancedCommandModeSet(1)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, kAdvancedModeFailed);
        }
        std::uint16_t unitRegister = 0;
        if (!m_Instrument.SerialRSPGet(unitRegister)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Failed to read RSP register");
        }
        std::uint16_t hostRegister = 0;
        if (!m_Instrument.ParseParmForRSP(m_SerialConfig, hostRegister)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Failed to parse serial settings to RSP register type");
        }
        // The host's settings are turned into the unit's register format and compared as a whole,
        // so a difference in any field of the register refuses the connection. The message shows
        // the unit's side, all 16 bits.
        if (unitRegister != hostRegister) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError,
                            "Incompatible host and instrument serial settings. ZNR5170 Settings: 0b" +
                                ToBitString(unitRegister, 16));
        }
        information.instrumentType = CInstrumentCatalog::eInstrumentType::kZNR5170;
        std::string text;
        float version = 0;
        if (!m_Instrument.VersionGet(text, version, 0)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Failed to get MU Firmware version");
        }
        information.description = text;
        if (!m_Instrument.VersionGet(text, version, 1)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Failed to get MU-EEPROM Firmware version");
        }
        information.description += ", MU-EEPROM Version " + text;
        if (!m_Instrument.SerialNumberGet(text, 0)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Failed to get MU serial number");
        }
        information.description += ", S/N " + text;
        // Taken before the next call, which writes the calibration date's text into the same
        // string.
        information.serialNumber = text;
        std::int64_t seconds = 0;
        if (!m_Instrument.CalibrationDateMUGet(text, seconds)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Failed to get MU calibration date");
        }
        if (!l_TimeToString(seconds, information.calibrationDate)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Cannot parse MU date");
        }
        if (!m_Instrument.AdvancedCommandModeSet(0)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, kAdvancedModeFailed);
        }
        // A second look after all the commands above: an error bit that one of them raised fails
        // the connection even though each call reported success.
        if (!l_ReadStatus(kAllRegisters, status)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, kStatusReadFailed);
        }
        if ((status[0] & kStatus1Errors) != 0) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, StatusError(1, status[0]));
        }
        return sZNRDeviceError(sZNRDeviceError::kSuccess, "Instrument Connection done.", ZNR_MANAGER_LOCATION);
    } catch (const sZNRDeviceError& error) {
        return error;
    }
}

// ---- Probe array ----

bool CZNR5170Device::l_IsPAConnected(bool& connected) {
    // The return value and this flag answer different questions: false as return value means the
    // register could not be read, while true with connected false means the unit reports no array.
    connected = false;
    std::uint32_t kept = 0;
    m_Instrument.TimeoutGet(kept);
    m_Instrument.TimeoutSet(kCheckTimeoutMs);
    tStatusRegisters status{};
    const bool read = l_ReadStatus(0x02, status);
    m_Instrument.TimeoutSet(kept);
    if (!read) {
        return false; // "Unable to read PA connection in Status register"
    }
    // The bit reports absence, so it is inverted here.
    connected = (status[1] & kStatus2NoProbeArray) == 0;
    return true;
}

// Compares the serial number of the connected array with the one last scanned and reads the full
// description just when they differ. An array that is gone or fails to scan wipes what was
// published, and changed tells the caller that the two output values are new, be they filled or
// blanked.
sZNRDeviceError CZNR5170Device::ScanPA(sProbeArrayInformation& probeArray, double& acquisitionPeriod,
                                       bool& changed) {
    changed = false;
    sZNRDeviceError result(sZNRDeviceError::kSuccess, "Scan PA done.", ZNR_MANAGER_LOCATION);
    try {
        bool connected = false;
        if (!l_IsPAConnected(connected)) {
            // Separates a unit that no longer answers (kError) from one that answers but failed
            // this read (kRecoverable).
            if (!IsConnected()) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Instrument connection lost");
            }
            tStatusRegisters status{};
            if (l_ReadStatus(0x01, status) && (status[0] & kStatus1Errors) != 0) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, StatusError(1, status[0]));
            }
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kStatusReadFailed);
        }
        if (connected) {
            std::string serialNumber;
            if (!m_Instrument.SerialNumberGet(serialNumber, 2)) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Failed to get PA serial number");
            }
            // The usual case when the same array stays plugged in: one status read and one serial
            // number, and the outputs stay untouched with changed false.
            if (serialNumber == m_PASerialNumber) {
                return result;
            }
            // The unit was configured with another array or none, so the next search or
            // measurement must send all its settings again.
            m_LastState = sInstrumentState();
            tStatusRegisters status{};
            if (!l_ReadStatus(0x08, status)) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kStatusReadFailed);
            }
            if ((status[3] & kStatus4ScanErrors) != 0) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kError, StatusError(4, status[3]));
            }
            // Stored before the remaining reads. If one of them fails, the clean-up at the end
            // clears it again, so the next scan does not take a half-read array for a known one.
            m_PASerialNumber = serialNumber;
            m_ProbeCount = 0;
            probeArray.serialNumber = serialNumber;
            probeArray.type = CInstrumentCatalog::eProbeArrayType::kZNR5178;

            std::uint16_t period = 0;
            if (!m_Instrument.ModulationPeriodGet(period)) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Failed to get acquisition period");
            }
            // The unit gives milliseconds and the catalog gets seconds: 30 becomes 0.03. The
            // divisor is a double, so the fraction survives.
            acquisitionPeriod = period / 1000.0;
            std::uint32_t frequency = 0;
            if (!m_Instrument.PaCentralFreqGet(frequency)) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Failed to get PA central Freq");
            }
            probeArray.freqCentral = ToMHz(frequency);
            if (!m_Instrument.PaLowestFreqGet(frequency)) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Failed to get PA min Freq");
            }
            probeArray.freqMin = ToMHz(frequency);
            if (!m_Instrument.PaHighestFreqGet(frequency)) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Failed to get PA max Freq");
            }
            probeArray.freqMax = ToMHz(frequency);
            std::uint8_t probes = 0;
            // A count of 0 is refused as well: an array without probes would look like no array to
            // the clean-up below, which goes by the probe list.
            if (!m_Instrument.NumberProbesGet(probes) || probes == 0) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Failed to get PA number of probes");
            }
            m_ProbeCount = probes;
            probeArray.probes.clear();
            // The counter is wider than the 8-bit count on purpose: with 255 probes an 8-bit
            // counter would wrap to 0 and the loop would not end.
            for (unsigned k = 1; k <= probes; ++k) {
                CInstrumentCatalog::sProbeInformation probe;
                probe.number = static_cast<std::uint8_t>(k);
                // One range is read for the whole array, so the probes all carry the same limits.
                probe.freqMin = probeArray.freqMin;
                probe.freqMax = probeArray.freqMax;
                probeArray.probes.push_back(probe);
            }
            probeArray.description = "ZNR5178 : Continuous Wave Camera";
            probeArray.gyroRatio = 42.576255;
            std::string date;
            const sZNRDeviceError dated = GetNormalizationDate(date);
            // The date's error record is thrown on unchanged, so that its code and location reach
            // the caller and the clean-up below runs.
            if (dated.code != sZNRDeviceError::kSuccess) {
                throw dated;
            }
            probeArray.normalizationDate = date;
            // Set before the last status check. If that check fails, the probe list is already
            // filled, so the clean-up blanks it and still reports a change.
            changed = true;
            if (!l_ReadStatus(27, status)) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kStatusReadFailed);
            }
            if ((status[0] & kStatus1Errors) != 0) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, StatusError(1, status[0]));
            }
            return result;
        }
    } catch (const sZNRDeviceError& error) {
        result = error;
    }
    // No probe array, or the scan failed: whatever was published goes.
    m_PASerialNumber.clear();
    // Without this condition, each scan with no array connected would report a change although
    // nothing was published before.
    if (!probeArray.probes.empty()) {
        probeArray = sProbeArrayInformation();
        acquisitionPeriod = CInstrumentCatalog::kNaN;
        m_LastState = sInstrumentState();
        changed = true;
    }
    return result;
}

// Reads the date at advanced level 1 and hands back an error record instead of throwing, as it is
// called both by ScanPA and as an operation of its own. The string gets its value just before the
// closing checks, so it may be filled even when the code is not kSuccess.
sZNRDeviceError CZNR5170Device::GetNormalizationDate(std::string& date) {
    try {
        tStatusRegisters status{};
        if (!l_ReadStatus(0x03, status)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kStatusReadFailed);
        }
        if ((status[0] & kStatus1DeviceError) != 0) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, StatusError(1, status[0]));
        }
        if ((status[1] & kStatus2NoProbeArray) != 0) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, StatusError(2, status[1]));
        }
        if (!m_Instrument.AdvancedCommandModeSet(1)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kAdvancedModeFailed);
        }
        std::string text;
        std::int64_t seconds = 0;
        if (!m_Instrument.CalibrationDatePAGet(text, seconds)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Failed to get normalization date");
        }
        if (!l_TimeToString(seconds, date)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Failed to parse normalization date");
        }
        if (!m_Instrument.AdvancedCommandModeSet(0)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kAdvancedModeFailed);
        }
        if (!l_ReadStatus(0x01, status)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kStatusReadFailed);
        }
        if ((status[0] & kStatus1Errors) != 0) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, StatusError(1, status[0]));
        }
        return sZNRDeviceError(sZNRDeviceError::kSuccess, "Get normalization date done.", ZNR_MANAGER_LOCATION);
    } catch (const sZNRDeviceError& error) {
        return error;
    }
}

// ---- Search and measurement ----

std::uint64_t CZNR5170Device::BoundedOperationTimeoutMs(std::int32_t operatingMode, bool computed,
                                                        std::uint64_t computedMs) {
    // A search is held between a floor and a ceiling, and without a computed figure it gets the
    // floor. A measurement has a ceiling but no floor, so a short computed figure is used as it
    // is.
    switch (operatingMode) {
    case 1:
        return computed ? std::clamp(computedMs, kMinSearchTimeoutMs, kMaxSearchTimeoutMs) : kMinSearchTimeoutMs;
    case 2:
        // A figure of 0 says nothing about the unit: it gets the ceiling too.
        return computed && computedMs != 0 ? std::min(computedMs, kMaxMeasurementTimeoutMs)
                                           : kMaxMeasurementTimeoutMs;
    default:
        // Not an immediate time-out: l_WaitForResult reads 0 as "no figure" and waits up to the
        // measurement ceiling.
        return 0;
    }
}

// Asks the unit for its own cycle counts and period, so it must run after the cycles have been
// set. With 12 cycles, 4 pre-cycles and a period of 30 ms the figure is 4 x 16 x 30 = 1920 ms.
bool CZNR5170Device::l_ComputeOperationTimeout(std::uint64_t& timeoutMs) {
    std::uint16_t cycles = 0;
    std::uint16_t period = 0;
    std::uint16_t preCycles = 0;
    // Each failure answers false; the caller falls back to a bounded wait.
    if (!m_Instrument.NumberMeasCycleGet(cycles) || !m_Instrument.ModulationPeriodGet(period) ||
        !m_Instrument.AdvancedCommandModeSet(1) || !m_Instrument.NumberPreCycleGet(preCycles) ||
        !m_Instrument.AdvancedCommandModeSet(0)) {
        // The chain above stops at its first failing call, and timeoutMs then keeps the caller's
        // value; the caller must go by the return value.
        return false;
    }
    // 64 bits: 4 x (pre-cycles + cycles) x period overflows 32.
    timeoutMs = tInstrument::MeasurementTimeoutMs(preCycles, cycles, period);
    return true;
}

// Sends the settings just when they differ from those last set up. A failed command comes back as
// false with the error filled, while a failed status check at the end throws, so callers need both
// ways covered.
bool CZNR5170Device::l_ConfigureForOperation(const sInstrumentState& state, sZNRDeviceError& error) {
    l_Log("KSV::CZNR5170Device::l_ConfigureForOperation", kLogDebug, ZNR_MANAGER_LOCATION);
    // The last argument leaves the selected probe out of the comparison. Measuring probe 3 after
    // probe 2 with otherwise equal settings therefore sends no configuration, since the probe is
    // named at the start command.
    if (!CameraDevice::SameConfiguration(state, m_LastState, false)) {
        m_OperationTimeoutMs = 0;
        // Until this succeeds the unit holds part of the old settings and part
        // of the new: a failure must not leave the old state looking current.
        m_LastState = sInstrumentState();
        l_Log("Reconfiguration needed", kLogDebug, ZNR_MANAGER_LOCATION);
        if (state.operatingMode == 1 || state.operatingMode == 2) {
            try {
                // A running acquisition is stopped and the event lines are switched off before any
                // setting is sent, so that no pushed event turns up among the answers to the
                // commands below.
                if (!m_Instrument.BreakMeasSet()) {
                    ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not stop any instrument acquisition");
                }
                if (!m_Instrument.DisableSMA()) {
                    ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not disable SMA on instrument");
                }
                if (!m_Instrument.AdvancedCommandModeSet(1)) {
                    ZNR_DEVICE_FAIL(sZNRDeviceError::kError, kAdvancedModeFailed);
                }
                if (!m_Instrument.ModulationReferenceSet(2)) {
                    ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Failed to set MRE register");
                }
                if (!m_Instrument.AdvancedCommandModeSet(0)) {
                    ZNR_DEVICE_FAIL(sZNRDeviceError::kError, kAdvancedModeFailed);
                }
                if (!m_Instrument.ModulationLowestFreqSet(ToUnitFrequency(state.freqMin))) {
                    ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not set min Freq measurement");
                }
                if (!m_Instrument.ModulationHighestFreqSet(ToUnitFrequency(state.freqMax))) {
                    ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not set max Freq measurement");
                }
                // A search uses a fixed 12 cycles whatever the request says. A measurement takes
                // the requested number within 2 to 1500: 1 becomes 2, and 5000 becomes 1500.
                const std::uint16_t cycles =
                    state.operatingMode == 1
                        ? kSearchCycles
                        : static_cast<std::uint16_t>(
                              std::clamp(state.nbAveragedMeasurements, kMinAveraged, kMaxAveraged));
                if (!m_Instrument.NumberMeasCycleSet(cycles)) {
                    ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not set number of measurement cycle");
                }
                if (!m_Instrument.DataBlockModeDecimalSet()) {
                    ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not set block mode to decimal");
                }
                std::uint64_t computed = 0;
                // Has to follow the cycle setting above, or the time-out would be worked out from
                // the previous run's cycles.
                const bool known = l_ComputeOperationTimeout(computed);
                m_OperationTimeoutMs = BoundedOperationTimeoutMs(state.operatingMode, known, computed);
            } catch (const sZNRDeviceError& failure) {
                error = failure;
                return false;
            }
        }
        error = sZNRDeviceError(sZNRDeviceError::kSuccess, "Configuration done.", ZNR_MANAGER_LOCATION);
        tStatusRegisters status{};
        // If this throws, m_LastState is still blank, so the next run configures from the start
        // instead of trusting settings the unit complained about.
        l_StatusCheck(0x01, status, true);
    }
    // Also stored when nothing was sent, so that the state follows the fields outside the
    // comparison, such as the selected probe.
    m_LastState = state;
    return true;
}

void CZNR5170Device::l_ComputeSearchStatistics(const std::vector<std::uint32_t>& values, double& mean,
                                               double& deviation) {
    // A value of 0 is a probe without a result.
    std::vector<double> frequencies;
    frequencies.reserve(values.size());
    for (std::uint32_t value : values) {
        // NaN makes the statistics skip the probe instead of pulling the mean towards 0. Raw
        // values 435000000, 0 and 435000010 give a mean of 43.5000005 MHz from two probes.
        frequencies.push_back(value != 0 ? ToMHz(value) : CInstrumentCatalog::kNaN);
    }
    CameraDevice::SearchStatistics(frequencies, mean, deviation);
}

void CZNR5170Device::l_WaitForResult(std::uint8_t progressStep, std::uint8_t progressModulo,
                                     const char* timeoutText, std::uint32_t sliceMs, std::uint8_t& events) {
    // Ends in one of four ways: a result event, a stop request, the time limit or a lost line. The
    // last two throw. After a stop request it returns normally with possibly no event set, so
    // callers must ask for the stop again before they use a result.
    events = 0;
    // Never unbounded: without a configured time-out the ceiling holds.
    const std::uint64_t limitMs = m_OperationTimeoutMs != 0 ? m_OperationTimeoutMs : kMaxMeasurementTimeoutMs;
    // A steady clock, so that setting the system time during a run neither cuts the wait short nor
    // stretches it.
    const auto start = tClock::now();
    std::uint8_t progress = 0;
    while (!m_Controller.IsStopRequested() && (events & kResultEvents) == 0) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - start);
        // Looked at once per round, so the wait can run past the limit by about one slice plus the
        // 50 ms pause.
        if (static_cast<std::uint64_t>(elapsed.count()) > limitMs) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, timeoutText);
        }
        // The progress is a sign of life, not a share of the work done: step 1 modulo 99 runs to
        // 98 and starts at 0 again, step 2 modulo 98 runs over the even numbers to 96.
        progress = static_cast<std::uint8_t>((progress + progressStep) % progressModulo);
        m_Controller.PublishSearchProgress(progress);
        Sleep(50);
        // A failed wait that saw "DR" or "PA" leaves the switch-off to the
        // caller, which tries it again and fails the run if the line is gone.
        // A failed wait that saw neither lost the line: the run ends now, not
        // at its time-out.
        if (!m_Instrument.WaitSmaMeasureDataReady(sliceMs, events) && (events & kResultEvents) == 0) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not wait for the instrument's result");
        }
    }
}

// Brings the unit to rest after a failed run. The results of the calls are ignored because the
// run's first error is what the caller should see, and the 1 s time-out keeps a dead line from
// holding up that report.
void CZNR5170Device::l_BreakOff() {
    std::uint32_t kept = 0;
    m_Instrument.TimeoutGet(kept);
    m_Instrument.TimeoutSet(kBreakOffTimeoutMs);
    m_Instrument.BreakMeasSet();
    // The registers are read just when the unit took the switch-off, since on a line that does not
    // answer the read would cost further time-outs.
    if (m_Instrument.DisableSMA()) {
        tStatusRegisters status{};
        l_ReadStatus(kAllRegisters, status);
    }
    m_Instrument.TimeoutSet(kept);
}

// Checks the unit, configures it once and then goes through start, wait, events off, status and
// result, once or over and over until a stop. A run that finds nothing is no failure; errors
// thrown along the way pass through l_BreakOff before they are returned.
sZNRDeviceError CZNR5170Device::Search(const sInstrumentState& state) {
    sZNRDeviceError result(sZNRDeviceError::kError, "", "");
    try {
        tStatusRegisters status{};
        l_StatusCheck(0x01, status);
        sZNRDeviceError configured;
        if (!l_ConfigureForOperation(state, configured)) {
            throw configured;
        }
        do {
            if (!m_Instrument.SearchStartWithSMA()) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not start search");
            }
            Sleep(200);
            std::uint8_t events = 0;
            l_WaitForResult(1, 99, "Search timeout", kSearchWaitSliceMs, events);
            // The events go off before the status and the data are read, because a pushed event
            // line would land among their answers.
            if (!m_Instrument.DisableSMA()) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "SMA disable failed");
            }
            Sleep(100);
            l_StatusCheck(0x05, status);
            // Asked before the result bit: a stopped search publishes nothing, even if a result
            // became ready at the same moment.
            if (m_Controller.IsStopRequested()) {
                m_Instrument.BreakMeasSet();
            } else if ((status[2] & kStatus3ResultReady) != 0) {
                std::vector<std::uint32_t> values;
                if (!m_Instrument.DataMagneticFieldGet(values)) {
                    ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not fetch search result");
                }
                if (values.size() < m_ProbeCount) {
                    ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Missing measurment result");
                }
                // Still needed after the size check: with m_ProbeCount at 0 an empty table passes
                // that check.
                if (values.empty()) {
                    ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Invalid search result");
                }
                double mean = 0;
                double deviation = 0;
                l_ComputeSearchStatistics(values, mean, deviation);
                m_Controller.PublishSearchProgress(kFinalProgress);
                CInstrumentCatalog::sSearchResult found;
                found.frequency = mean;
                found.stdDev = static_cast<float>(deviation);
                m_Controller.PublishSearchResult(found);
            } else {
                m_Controller.PublishSearchProgress(kFinalProgress);
                // A blank result is published so that listeners see this round end without a value
                // instead of keeping the last one; with repeat on, the next round starts as usual.
                m_Controller.PublishSearchResult(CInstrumentCatalog::sSearchResult());
                l_Log("No search result returned by instrument", kLogWarning, ZNR_MANAGER_LOCATION);
            }
        } while (!m_Controller.IsStopRequested() && state.repeatMode == 1);
        l_StatusCheck(0x09, status);
        return sZNRDeviceError(sZNRDeviceError::kSuccess, "Search operation done.", ZNR_MANAGER_LOCATION);
    } catch (const sZNRDeviceError& error) {
        result = error;
    }
    // Reached just after a caught error, since the successful path has returned above, also when
    // the run was stopped on request.
    l_BreakOff();
    return result;
}

void CZNR5170Device::l_ReadMeasurement(const sInstrumentState& state, bool resultReady,
                                       CInstrumentCatalog::sMeasurementResults& results) {
    // Taken before the tables are transferred, so that the time of reading them does not shift the
    // stamp.
    results.timestamp = NowMsSinceEpoch();
    results.results.clear();
    const bool wholeArray = state.probeSelection == 0;
    if (!resultReady) {
        if (wholeArray) {
            // One missing entry per probe keeps the list as long as that of a successful run, so a
            // reader finds the same probes in both.
            for (unsigned k = 1; k <= m_ProbeCount; ++k) {
                results.results.push_back(MissingEntry(static_cast<std::uint8_t>(k)));
            }
        } else {
            results.results.push_back(MissingEntry(state.selectedProbe));
        }
        l_Log("No measurement result returned by instrument", kLogWarning, ZNR_MANAGER_LOCATION);
        return;
    }
    if (wholeArray) {
        std::vector<std::uint32_t> fields;
        std::vector<std::uint32_t> deviations;
        std::vector<std::uint32_t> valid;
        if (!m_Instrument.DataMagneticFieldGet(fields)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not fetch measurement results");
        }
        // The rows are indexed by probe number below without further checks, so each table must
        // have at least m_ProbeCount rows. Surplus rows are ignored.
        if (fields.size() < m_ProbeCount) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Missing measurment result");
        }
        if (!m_Instrument.DataStdDeviationGet(deviations)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not fetch std dev results");
        }
        if (deviations.size() < m_ProbeCount) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Missing std dev result");
        }
        if (!m_Instrument.DataNumberValidCycleGet(valid)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not fetch nb valid cycle results");
        }
        if (valid.size() < m_ProbeCount) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Missing Valid cycle result");
        }
        // Probe numbers start at 1 and rows at 0, so probe 1 takes row 0 of each table. The
        // entries are added after all three tables have arrived, so a failed read leaves the list
        // empty.
        for (unsigned k = 1; k <= m_ProbeCount; ++k) {
            results.results.push_back(
                ProbeEntry(static_cast<std::uint8_t>(k), fields[k - 1], deviations[k - 1], valid[k - 1]));
        }
        return;
    }
    std::uint32_t field = 0;
    std::uint32_t deviation = 0;
    std::uint32_t valid = 0;
    if (!m_Instrument.DataMagneticFieldGet(state.selectedProbe, field)) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not fetch measurement result");
    }
    if (!m_Instrument.DataStdDeviationGet(state.selectedProbe, deviation)) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not fetch std dev result");
    }
    if (!m_Instrument.DataNumberValidCycleGet(state.selectedProbe, valid)) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not fetch valid cycle result");
    }
    results.results.push_back(ProbeEntry(state.selectedProbe, field, deviation, valid));
}

// Follows the same course as Search, with two differences: the probe selection picks the start
// command, and the results are per probe instead of one mean. Probe selection 0 measures the whole
// array and 1 the selected probe.
sZNRDeviceError CZNR5170Device::Measure(const sInstrumentState& state) {
    sZNRDeviceError result(sZNRDeviceError::kError, "", "");
    try {
        tStatusRegisters status{};
        l_StatusCheck(0x01, status);
        sZNRDeviceError configured;
        if (!l_ConfigureForOperation(state, configured)) {
            throw configured;
        }
        do {
            bool started = false;
            if (state.probeSelection == 0) {
                started = m_Instrument.MeasStartWithSMA();
            } else if (state.probeSelection == 1) {
                started = m_Instrument.MeasStartWithSMA(state.selectedProbe);
            } else {
                // Thrown after the configuration went through, so the unit keeps its new settings
                // and m_LastState matches them.
                ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Probe selection mode not supported");
            }
            if (!started) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not start measurment");
            }
            Sleep(200);
            std::uint8_t events = 0;
            l_WaitForResult(2, 98, "Measurement timeout", kMeasureWaitSliceMs, events);
            if (!m_Instrument.DisableSMA()) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "SMA disable failed");
            }
            l_StatusCheck(0x05, status);
            if (m_Controller.IsStopRequested()) {
                m_Instrument.BreakMeasSet();
            } else {
                m_Controller.PublishSearchProgress(kFinalProgress);
                CInstrumentCatalog::sMeasurementResults results;
                // The ready bit is passed on and not tested here, so that a round without a result
                // is still published, with missing entries.
                l_ReadMeasurement(state, (status[2] & kStatus3ResultReady) != 0, results);
                m_Controller.PublishMeasurementResults(results);
            }
        } while (!m_Controller.IsStopRequested() && state.repeatMode == 1);
        l_StatusCheck(0x09, status);
        return sZNRDeviceError(sZNRDeviceError::kSuccess, "Measurement operation done.", ZNR_MANAGER_LOCATION);
    } catch (const sZNRDeviceError& error) {
        result = error;
    }
    l_BreakOff();
    return result;
}

sZNRDeviceError CZNR5170Device::Normalize() {
    return sZNRDeviceError(sZNRDeviceError::kError, "Normalization request not supported.", ZNR_MANAGER_LOCATION);
}

// ---- Remote box wired to the main unit ----

sZNRDeviceError CZNR5170Device::SetRemoteBoxBusyLedState(const eRemoteBoxBusyLedState& state) {
    try {
        // An enum variable can hold a number outside its named values, so the range is tested on
        // the integer before it is cut to 8 bits. A bad value is kFatal, because trying again
        // cannot help.
        const std::int32_t mode = static_cast<std::int32_t>(state);
        if (mode < 0 || mode > 5) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kFatal, "Unhandled busy led mode");
        }
        tStatusRegisters status{};
        // Proves that the unit answers before the LED command is sent. Its value is not looked at;
        // the read after the command is the one that is tested.
        if (!l_ReadStatus(0x01, status)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kStatusReadFailed);
        }
        if (!m_Instrument.RemoteBusyLedSet(static_cast<std::uint8_t>(mode))) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Could not set remote box busy led state");
        }
        if (!l_ReadStatus(0x01, status)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kStatusReadFailed);
        }
        if ((status[0] & kStatus1Errors) != 0) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, StatusError(1, status[0]));
        }
        return sZNRDeviceError(sZNRDeviceError::kSuccess, "Set remote box busy led state done.",
                               ZNR_MANAGER_LOCATION);
    } catch (const sZNRDeviceError& error) {
        return error;
    }
}

sZNRDeviceError CZNR5170Device::GetRemoteBoxButtonStatus(bool& pressed) {
    pressed = false;
    tStatusRegisters status{};
    if (!l_ReadStatus(0x08, status)) {
        // The last level stays: a failed look is no release.
        return sZNRDeviceError(sZNRDeviceError::kRecoverable, kStatusReadFailed, ZNR_MANAGER_LOCATION);
    }
    // The mask covers two bits and the level counts as pressed just for 0x10; with both bits set
    // (0x18) or only 0x08 the button is not down.
    const bool down = (status[3] & kStatus4ButtonMask) == kStatus4ButtonPressed;
    // The register gives a level and no latched press, so both arguments are the same and a press
    // that begins and ends between two looks goes unnoticed. Looks of up, down, down, up, down
    // report a press at the second and the fifth.
    pressed = m_Button.Look(down, down);
    return sZNRDeviceError(sZNRDeviceError::kSuccess, "Check RemoteBox Status button done.", ZNR_MANAGER_LOCATION);
}

// ---- Serial settings ----

bool CZNR5170Device::l_ToInstrumentSerialSettings(const sZNR5170SerialPortSettings& settings,
                                                  Instrument::sSerialPortHostConfig& config) {
    // Goes straight to the driver, whether or not the settings below turn out to be supported.
    m_Instrument.ReadDelaySet(settings.wrRdDelayMs);
    bool supported = true;
    // Records the setting and carries on, so that one pass logs all unsupported settings. The
    // matching field of config keeps the value it came with.
    const auto unsupported = [&](const char* text) {
        l_Log(text, kLogDebug, ZNR_MANAGER_LOCATION);
        supported = false;
    };
    static constexpr std::uint32_t kBaudRates[] = {2400, 4800, 9600, 19200, 28800, 38400, 57600, 115200};
    if (std::find(std::begin(kBaudRates), std::end(kBaudRates), settings.baudrate) != std::end(kBaudRates)) {
        config.baudRate = settings.baudrate;
    } else {
        unsupported("Unhandled Serial Baudrate type");
    }
    const auto parity = static_cast<std::int32_t>(settings.parity);
    if (parity >= 0 && parity <= 2) {
        config.parity = static_cast<std::uint32_t>(parity);
    } else {
        unsupported("Unhandled Serial Parity type");
    }
    const auto dataBits = static_cast<std::int32_t>(settings.dataBits);
    if (dataBits == 7 || dataBits == 8) {
        config.dataBits = static_cast<std::uint32_t>(dataBits);
    } else {
        unsupported("Unhandled Serial Databits type");
    }
    // VISA counts stop bits in tenths, so one stop bit is 10 and two are 20.
    switch (static_cast<std::int32_t>(settings.stopBits)) {
    case 0:
        config.stopBits = 10;
        break;
    case 1:
        config.stopBits = 20;
        break;
    default:
        unsupported("Unhandled Serial Stopbits type");
        break;
    }
    const auto handshake = static_cast<std::int32_t>(settings.handshake);
    if (handshake >= 0 && handshake <= 2) {
        config.flowControl = static_cast<std::uint32_t>(handshake);
    } else {
        unsupported("Unhandled Serial Handshake type");
    }
    return supported;
}

// Writes the new settings to the unit's register, verifies them, saves them to the EEPROM, resets
// the unit and closes the port. On success the device is disconnected, and the caller has to
// connect again, which then uses the new settings.
sZNRDeviceError CZNR5170Device::ChangeSerialSettings(const sZNR5170SerialPortSettings& settings) {
    bool saved = false;
    try {
        if (!IsConnected()) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "No more instrument connected");
        }
        tStatusRegisters status{};
        if (!l_ReadStatus(25, status)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kStatusReadFailed);
        }
        // A local copy, so that a failure before the reset leaves m_SerialConfig describing the
        // settings the connection still runs on.
        Instrument::sSerialPortHostConfig config{9600, 8, 0, 10, 0, 2, 10};
        if (!l_ToInstrumentSerialSettings(settings, config)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Failed to parse serial settings");
        }
        if (!m_Instrument.AdvancedCommandModeSet(2)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kAdvancedModeFailed);
        }
        std::uint16_t wanted = 0;
        if (!m_Instrument.ParseParmForRSP(config, wanted)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Failed to parse serial settings to RSP register type");
        }
        if (!m_Instrument.SerialRSPSet(wanted)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Failed to set RSP register");
        }
        std::uint16_t readBack = 0;
        if (!m_Instrument.SerialRSPGet(readBack)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Failed to read RSP register");
        }
        // Checked before anything is saved: a register that did not take the value must not reach
        // the EEPROM, where it would outlast the reset.
        if (readBack != wanted) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Write and read back RSP register different");
        }
        if (!l_ReadStatus(25, status)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kStatusReadFailed);
        }
        if ((status[0] & kStatus1CommandError) != 0) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, StatusError(1, status[0]));
        }
        if ((status[4] & kStatus5SerialErrors) != 0) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, StatusError(5, status[4]));
        }
        // Errors up to here are kRecoverable, as nothing has been stored; from the EEPROM write on
        // they are kError.
        if (!m_Instrument.MainUnitEepromWrite()) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Failed to save new Serial parms to Main unit EEPROM");
        }
        // Gives the unit time to finish the write before the saved bit is read; asked too early,
        // the bit could still be clear.
        Sleep(1000);
        if (!l_ReadStatus(9, status)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, kStatusReadFailed);
        }
        if ((status[0] & kStatus1Errors) != 0) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, StatusError(1, status[0]));
        }
        if ((status[3] & kStatus4SettingsSaved) == 0) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Failed to save RS settings in main unit EEPROM");
        }
        // Marks the point after which the handler no longer sends the level command: the unit is
        // about to reset, and the line may no longer run at the host's settings.
        saved = true;
        if (!m_Instrument.SystemResetSet()) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Failed to reset main unit instrument");
        }
        // Taken over once the reset command has gone out and before the port is closed, so that
        // even a failed close leaves the new settings for the next connection.
        m_SerialConfig = config;
        if (!m_Instrument.DisconnectInstrument()) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Failed to close VISA connection");
        }
        // Lets the unit come back from its reset before the caller is told that it may connect
        // again.
        Sleep(2000);
        return sZNRDeviceError(sZNRDeviceError::kSuccess, "Change instrument serial settings done.",
                               ZNR_MANAGER_LOCATION);
    } catch (const sZNRDeviceError& error) {
        if (!saved) {
            // Leaves level 2, which the steps above switched on. The result is ignored so that the
            // first error is the one returned.
            m_Instrument.AdvancedCommandModeSet(0);
        }
        return error;
    }
}

} // namespace KSV
