#include "ZNRManager/src/ZNR6x81Device.h"

#include "RQ6713InstrumentDriver/src/RQ6713PeripheralROM.h"
#include "ZNRManager/src/SourceLocation.h"
#include "ZNRManager/src/ZNRController.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <thread>
#include <utility>

namespace KSV {

namespace {

using tInstrument = Instrument::CRQ6713Instrument;
using tClock = std::chrono::steady_clock;
using sZNRDeviceError = CZNRDevice::sZNRDeviceError;

constexpr std::int32_t kDebugLevel = 1;
constexpr std::int32_t kInfoLevel = 2;
constexpr std::int32_t kWarningLevel = 3;
const char* const kLogSuffix = ".ZNR6x81Device";
const char* const kHookSuffix = ".ZNR6x81";

constexpr std::uint32_t kConnectTimeoutMs = 5000;
constexpr std::uint16_t kModelZNR8081 = 8081;
constexpr std::uint16_t kModelZNR8181 = 8181;
constexpr double kDefaultSearchLevel = 0.15;
constexpr std::uint32_t kMaxAveraged = 1500;
constexpr std::uint64_t kMaxAveragingAllowanceMs = 3600000;

// Operation status register bits.
constexpr std::uint16_t kOperSearching = 0x0008;
constexpr std::uint16_t kOperResultReady = 0x0200;
constexpr std::uint16_t kOperRunning = 0x0400;
constexpr std::uint16_t kBit12ButtonPressed = 0x0080;

// Sections of the probe-array ROM.
constexpr std::uint8_t kSectionNames = 0;
constexpr std::uint8_t kSectionProbes = 1;
constexpr std::uint8_t kSectionSearchList = 2;
constexpr std::uint8_t kSectionMeasureList = 3;
constexpr std::uint8_t kSectionValues = 4;
constexpr std::uint8_t kSectionPhysical = 5;

const char* const kRomParseFailed = "Could not parse PA ROM content";
const char* const kRomReadFailed = "Could not retrieve PA ROM content";
const char* const kScriptFailed = "Could not load custom instrument parameters";

#define ZNR_DEVICE_FAIL(code, message) throw sZNRDeviceError((code), (message), ZNR_MANAGER_LOCATION)

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameConfiguration(const CInstrumentCatalog::sInstrumentState& a,
                       const CInstrumentCatalog::sInstrumentState& b) {
    return a.operatingMode == b.operatingMode && a.probeSelection == b.probeSelection &&
           a.selectedProbe == b.selectedProbe && SameBits(a.freqMin, b.freqMin) &&
           SameBits(a.freqMax, b.freqMax) && a.nbAveragedMeasurements == b.nbAveragedMeasurements;
}

bool SameAdapter(const CInstrumentCatalog::sTRVInformation& a, const CInstrumentCatalog::sTRVInformation& b) {
    return a.serialNumber == b.serialNumber && a.description == b.description;
}

std::uint64_t NowMsSinceEpoch() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

CInstrumentCatalog::sProbeMeasurement MissingEntry(std::uint8_t probe) {
    CInstrumentCatalog::sProbeMeasurement entry;
    entry.probeNumber = probe;
    return entry;
}

// The text holds the pattern at the position: "d" a decimal digit, any other
// character itself.
bool Matches(const std::string& text, std::size_t position, const char* pattern) {
    const std::size_t length = std::strlen(pattern);
    if (text.size() < position + length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[position + i];
        if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != pattern[i]) {
            return false;
        }
    }
    return true;
}

// No line break from the position on.
bool OneLine(const std::string& text, std::size_t position) {
    return text.find_first_of("\r\n", position) == std::string::npos;
}

// ---- Custom configuration script ----

// A failure of the script, with the text that goes to the log.
struct sScriptFailure {
    std::string text;
};

const char* SkipBlanks(const char* text) {
    while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    return text;
}

// The standard decimal reading (leading blanks skipped, text after the
// number ignored), but a value that does not convert, is out of range or is
// not finite is a script failure rather than an exception.
double ScriptNumber(const pugi::xml_node& node, const char* name) {
    const char* first = SkipBlanks(node.child_value());
    if (*first == '+' && first[1] != '-') {
        ++first;
    }
    double value = 0;
    const auto parsed = std::from_chars(first, first + std::strlen(first), value, std::chars_format::general);
    if (parsed.ec != std::errc() || !std::isfinite(value)) {
        throw sScriptFailure{std::string("Invalid number for ") + name};
    }
    return value;
}

// An unsigned 32-bit count in base 10. A sign of minus is refused: the
// standard conversion would wrap it round into a huge count.
std::uint32_t ScriptCount(const pugi::xml_node& node, const char* name) {
    const char* first = SkipBlanks(node.child_value());
    if (*first == '+') {
        ++first;
    }
    std::uint32_t value = 0;
    const auto parsed = std::from_chars(first, first + std::strlen(first), value, 10);
    if (parsed.ec != std::errc()) {
        throw sScriptFailure{std::string("Invalid count for ") + name};
    }
    return value;
}

bool IsText(const pugi::xml_node& node, const char* text) {
    return std::strcmp(node.child_value(), text) == 0;
}

// A group applies when its switch element reads exactly "1".
bool IsCustom(const pugi::xml_node& group) {
    const pugi::xml_node custom = group.child("Custom");
    return group && custom && IsText(custom, "1");
}

// A group applies when it has a Mode other than "None"; the mode is returned.
bool HasMode(const pugi::xml_node& group, pugi::xml_node& mode) {
    mode = group.child("Mode");
    return group && mode && !IsText(mode, "None");
}

void Require(std::initializer_list<pugi::xml_node> nodes, const char* failure) {
    for (const auto& node : nodes) {
        if (!node) {
            throw sScriptFailure{failure};
        }
    }
}

void Apply(bool done, const char* failure) {
    if (!done) {
        throw sScriptFailure{failure};
    }
}

} // namespace

CZNR6x81Device::CZNR6x81Device(CZNRController& controller, Instrument::CVISAResourceManager* resourceManager,
                               std::string resourceName, const std::string& customScriptDirectory)
    : m_Controller(controller),
      m_Instrument(resourceManager, std::move(resourceName)),
      m_CustomScriptDirectory(customScriptDirectory) {
    CZNRController* publisher = &m_Controller;
    m_DebugHook.Install([publisher](const std::string& text) {
        publisher->PublishLogMessage(text, kDebugLevel, kHookSuffix, "");
    });
}

CZNR6x81Device::~CZNR6x81Device() = default;

void CZNR6x81Device::l_Log(const std::string& message, std::int32_t level, const std::string& location) {
    m_Controller.PublishLogMessage(message, level, kLogSuffix, location);
}

bool CZNR6x81Device::l_RetryingReportedFailure() const {
    return m_ReportedFailure.code != 0 && m_ReportedFailure.channels == m_ChannelList;
}

// ---- Small operations ----

bool CZNR6x81Device::Abort() {
    const bool aborted = m_Instrument.Abort(true);
    // Reading the button's event register clears a press made meanwhile.
    bool pressed = false;
    GetRemoteBoxButtonStatus(pressed);
    return aborted;
}

bool CZNR6x81Device::IsConnected() {
    std::string identification;
    return m_Instrument.GetIdentification(identification);
}

CZNRDevice::sZNRDeviceError CZNR6x81Device::Connect(sInstrumentInformation& information) {
    try {
        m_ChannelList.clear();
        if (!m_Instrument.Connect(kConnectTimeoutMs)) {
            ZNR_DEVICE_FAIL(2, "Cannot connect to requested resource");
        }
        if (!m_Instrument.LockInterface()) {
            ZNR_DEVICE_FAIL(2, "Cannot lock instrument interface");
        }
        if (!m_Instrument.Abort(true)) {
            ZNR_DEVICE_FAIL(2, "Cannot abort instrument");
        }
        std::string text;
        std::int64_t seconds = 0;
        if (!m_Instrument.ReadCalibrationDate(text, seconds)) {
            ZNR_DEVICE_FAIL(2, "Cannot read information dates");
        }
        if (!l_TimeToString(seconds, information.calibrationDate)) {
            ZNR_DEVICE_FAIL(2, "Cannot parse date");
        }
        information.instrumentType = CInstrumentCatalog::eInstrumentType::kRQ6713;
        information.serialNumber = m_Instrument.IdentificationInfoGet().serialNumber;
        information.description = m_Instrument.IdentificationInfoGet().idnReply;
        return sZNRDeviceError(4, "Instrument Connection done.", ZNR_MANAGER_LOCATION);
    } catch (const sZNRDeviceError& error) {
        return error;
    }
}

bool CZNR6x81Device::l_ConvertNormalizationDate(const std::string& text, std::string& date) {
    // YYYY-MM-DDThh:mm:ss with an optional Z and nothing after; YYYY-MM-DD
    // and anything on the same line; DD-MM-YYYY and anything on the line.
    const bool isoDate = Matches(text, 0, "dddd-dd-dd");
    if (isoDate && Matches(text, 10, "Tdd:dd:dd") &&
        (text.size() == 19 || (text.size() == 20 && text[19] == 'Z'))) {
        date = text.substr(0, 19) + "Z";
    } else if (isoDate && OneLine(text, 10)) {
        date = text.substr(0, 10) + "T00:00:00Z";
    } else if (Matches(text, 0, "dd-dd-dddd") && OneLine(text, 10)) {
        date = text.substr(6, 4) + text.substr(2, 4) + text.substr(0, 2) + "T00:00:00Z";
    } else {
        date.clear();
        return false;
    }
    return true;
}

CZNRDevice::sZNRDeviceError CZNR6x81Device::GetNormalizationDate(std::string& date) {
    try {
        std::vector<std::uint8_t> rom;
        if (m_ProbeArrayChannel.empty() || !m_Instrument.DeviceROMRead(m_ProbeArrayChannel.front(), rom)) {
            ZNR_DEVICE_FAIL(3, kRomReadFailed);
        }
        CRQ6713PeripheralROM reader(rom.data(), rom.data() + rom.size());
        std::uint16_t offset = 0;
        CRQ6713PeripheralROM::sValuesRecord values;
        if (!reader.Parse() || !reader.SectionOffsetGet(kSectionValues, offset) ||
            !reader.ReadValuesRecord(offset, values)) {
            ZNR_DEVICE_FAIL(3, kRomParseFailed);
        }
        if (!l_ConvertNormalizationDate(values.text, date)) {
            ZNR_DEVICE_FAIL(3, "Cannot parse normalization date");
        }
        return sZNRDeviceError(4, "Get normalization date done.", ZNR_MANAGER_LOCATION);
    } catch (const sZNRDeviceError& error) {
        return error;
    }
}

CZNRDevice::sZNRDeviceError CZNR6x81Device::GetRemoteBoxButtonStatus(bool& pressed) {
    pressed = false;
    std::uint16_t events = 0;
    if (!m_Instrument.StatusGet(tInstrument::kOperationBit12, tInstrument::kEvent, events)) {
        return sZNRDeviceError(3, "Could not read OPER:BIT12 event register", ZNR_MANAGER_LOCATION);
    }
    // The event register latches a press made between two looks; the
    // condition tells a button still held from a new press.
    std::uint16_t level = 0;
    if (!m_Instrument.StatusGet(tInstrument::kOperationBit12, tInstrument::kCondition, level)) {
        return sZNRDeviceError(3, "Could not read OPER:BIT12 condition register", ZNR_MANAGER_LOCATION);
    }
    pressed = (events & kBit12ButtonPressed) != 0 && !m_ButtonDown;
    m_ButtonDown = (level & kBit12ButtonPressed) != 0;
    return sZNRDeviceError(4, "Check RemoteBox Status button done.", ZNR_MANAGER_LOCATION);
}

CZNRDevice::sZNRDeviceError CZNR6x81Device::SetRemoteBoxBusyLedState(const eRemoteBoxBusyLedState& state) {
    if (m_Instrument.FirmwareVersionInfoGet().atMost_1_21) {
        return sZNRDeviceError(3, "Could not set remote box busy led state. Update main unit FW version",
                               ZNR_MANAGER_LOCATION);
    }
    const std::int32_t mode = static_cast<std::int32_t>(state);
    if (mode < 0 || mode > 5) {
        return sZNRDeviceError(1, "Unhandled busy led mode", ZNR_MANAGER_LOCATION);
    }
    if (!m_Instrument.RemoteBoxBusyLedModeSet(mode)) {
        return sZNRDeviceError(3, "Could not set remote box busy led state", ZNR_MANAGER_LOCATION);
    }
    return sZNRDeviceError(4, "Set remote box busy led state done.", ZNR_MANAGER_LOCATION);
}

CZNRDevice::sZNRDeviceError CZNR6x81Device::Normalize() {
    return sZNRDeviceError(2, "Normalization request not supported.", ZNR_MANAGER_LOCATION);
}

CZNRDevice::sZNRDeviceError CZNR6x81Device::ChangeSerialSettings(const sZNR5170SerialPortSettings&) {
    return sZNRDeviceError(3, "No serial COM port on ZNR6x81 device.", ZNR_MANAGER_LOCATION);
}

// ---- Probe-array scan ----

CZNRDevice::sZNRDeviceError CZNR6x81Device::ScanPA(sProbeArrayInformation& probeArray, double& acquisitionPeriod,
                                                   bool& changed) {
    changed = false;
    m_FailureDetail.clear();
    std::vector<tInstrument::sChannelScanEntry> list;
    CInstrumentCatalog::sTRVInformation adapter;
    try {
        if (!m_Instrument.ChannelsGetList(list)) {
            ZNR_DEVICE_FAIL(3, "Could not retrieve channel list");
        }
        if (list == m_ChannelList) {
            return sZNRDeviceError(4, "Scan PA done.", ZNR_MANAGER_LOCATION);
        }
        m_LastState = sInstrumentState();
        m_ProbeArrayChannel.clear();
        m_ChannelList = list;
        m_ProbeArray = sProbeArrayInformation();

        const bool olderFirmware = m_Instrument.FirmwareVersionInfoGet().atMost_1_22;
        const tInstrument::tChannel* adapterChannel = nullptr;
        for (const auto& entry : list) {
            if (entry.type == tInstrument::kPwTRV || (entry.type == tInstrument::kPwMultiplexer && olderFirmware)) {
                adapterChannel = &entry.channel;
            }
            if (entry.type == tInstrument::kPwCamera) {
                m_ProbeArrayChannel = {entry.channel};
                break;
            }
        }
        if (adapterChannel != nullptr) {
            std::vector<tInstrument::sChannelInformation> information;
            if (!m_Instrument.ChannelsGetInfo({*adapterChannel}, information) || information.empty()) {
                if (!l_RetryingReportedFailure()) {
                    l_Log("Failed to get TRV8852 information from main unit.", kWarningLevel, ZNR_MANAGER_LOCATION);
                }
            } else {
                adapter.serialNumber = std::to_string(information.front().serialNumber);
                adapter.description = information.front().description;
                adapter.firmwareVersion = information.front().firmwareVersion;
            }
        }
        if (!m_ProbeArrayChannel.empty()) {
            sProbeArrayInformation record;
            l_ReadProbeArray(record, acquisitionPeriod);
            record.trvInformation = adapter;
            probeArray = record;
            m_ProbeArray = record;
            m_ReportedFailure = sScanFailure();
            changed = true;
            return sZNRDeviceError(4, "Scan PA done.", ZNR_MANAGER_LOCATION);
        }
        // No probe array: not an error.
        if (!SameAdapter(probeArray.trvInformation, adapter)) {
            changed = true;
        }
        if (!probeArray.probes.empty()) {
            probeArray = sProbeArrayInformation();
            m_SearchCount = m_MeasureCount = m_FetchCount = 0;
            changed = true;
        }
        probeArray.trvInformation = adapter;
        m_ProbeArray = probeArray;
        m_ReportedFailure = sScanFailure();
        return sZNRDeviceError(4, "Scan PA done.", ZNR_MANAGER_LOCATION);
    } catch (const sZNRDeviceError& failure) {
        // The next scan starts afresh; until then no probe array is known.
        m_ChannelList.clear();
        m_ProbeArrayChannel.clear();
        m_LastState = sInstrumentState();
        if (!SameAdapter(probeArray.trvInformation, adapter)) {
            changed = true;
        }
        if (!probeArray.probes.empty()) {
            probeArray = sProbeArrayInformation();
            changed = true;
        }
        probeArray.trvInformation = adapter;
        m_ProbeArray = probeArray;
        sZNRDeviceError error = failure;
        if (error.code == 3 && !IsConnected()) {
            error = sZNRDeviceError(2, "Instrument is not responding", failure.location);
        }
        if (error.code != 3) {
            m_ReportedFailure = sScanFailure();
            return error;
        }
        // Retried at every scan, but a failure that repeats itself on the
        // same probe array was reported already: say it once.
        if (m_ReportedFailure.code == error.code && m_ReportedFailure.message == error.message &&
            m_ReportedFailure.detail == m_FailureDetail && m_ReportedFailure.channels == list) {
            error.reported = true;
            return error;
        }
        m_ReportedFailure.channels = list;
        m_ReportedFailure.code = error.code;
        m_ReportedFailure.message = error.message;
        m_ReportedFailure.detail = m_FailureDetail;
        return error;
    }
}

void CZNR6x81Device::l_ReadProbeArray(sProbeArrayInformation& record, double& acquisitionPeriod) {
    if (!m_Instrument.ChannelsSelect(m_ProbeArrayChannel)) {
        ZNR_DEVICE_FAIL(3, "Could not select camera");
    }
    std::vector<std::uint8_t> rom;
    if (!m_Instrument.DeviceROMRead(m_ProbeArrayChannel.front(), rom)) {
        ZNR_DEVICE_FAIL(3, kRomReadFailed);
    }
    CRQ6713PeripheralROM reader(rom.data(), rom.data() + rom.size());
    CRQ6713PeripheralROM::sHeaderInfo header;
    CRQ6713PeripheralROM::sValuesRecord values;
    std::vector<std::uint8_t> searchList, measureList;
    CRQ6713PeripheralROM::sTripletTable triplets;
    CRQ6713PeripheralROM::sPwPhysicalInformationSet physical;
    std::string name, description;
    const auto read = [&reader](std::uint8_t key, const auto& readSection) {
        std::uint16_t offset = 0;
        if (!reader.SectionOffsetGet(key, offset) || !readSection(offset)) {
            ZNR_DEVICE_FAIL(3, kRomParseFailed);
        }
    };
    if (!reader.Parse() || !reader.HeaderInfoGet(header)) {
        ZNR_DEVICE_FAIL(3, kRomParseFailed);
    }
    read(kSectionValues, [&](std::uint16_t at) { return reader.ReadValuesRecord(at, values); });
    read(kSectionSearchList, [&](std::uint16_t at) { return reader.ReadByteString(at, searchList); });
    read(kSectionMeasureList, [&](std::uint16_t at) { return reader.ReadByteString(at, measureList); });
    read(kSectionProbes, [&](std::uint16_t at) { return reader.ReadTripletTable(at, triplets); });
    read(kSectionPhysical, [&](std::uint16_t at) { return reader.ReadPhysicalInformationSet(at, physical); });
    read(kSectionNames, [&](std::uint16_t at) { return reader.ReadStringPair(at, name, description); });

    // Counts and probe numbers are 8-bit, and every probe must have its
    // physical record and frequency steps: an image that says otherwise is
    // refused rather than truncated or read past its records.
    constexpr std::size_t kMaxCount = std::numeric_limits<std::uint8_t>::max();
    if (searchList.size() > kMaxCount || measureList.size() > kMaxCount || triplets.entries.size() > kMaxCount) {
        ZNR_DEVICE_FAIL(3, kRomParseFailed);
    }
    std::vector<CInstrumentCatalog::sProbeInformation> probes;
    std::vector<double> steps;
    for (const auto& triplet : triplets.entries) {
        const CRQ6713PeripheralROM::sPwPhysicalInformation* info = physical.At(triplet[2]);
        if (info == nullptr || info->lists[4].empty()) {
            ZNR_DEVICE_FAIL(3, kRomParseFailed);
        }
        CInstrumentCatalog::sProbeInformation probe;
        probe.number = static_cast<std::uint8_t>(probes.size() + 1);
        probe.freqMin = info->values[0] / 1e6;
        probe.freqMax = info->values[1] / 1e6;
        probes.push_back(probe);
        steps.push_back(*std::max_element(info->lists[4].begin(), info->lists[4].end()));
    }

    tInstrument::sSearchParms search;
    search.enable = true;
    search.mode = 0;
    search.low = values.values[0] / 1e6;
    search.high = values.values[2] / 1e6;
    l_ApplyDefaults(search);

    sZNRDeviceError scriptError;
    if (!l_ExecuteConfigurationScript(header.modelCode, header.serialNumber, search, scriptError)) {
        throw scriptError;
    }
    tInstrument::sRFPulseParms pulse;
    if (!m_Instrument.ParmRFPulseGet(pulse)) {
        ZNR_DEVICE_FAIL(3, "Cannot retrieve RF pulse parms");
    }
    acquisitionPeriod = pulse.period;
    m_AcquisitionPeriod = pulse.period;

    record.type = header.modelCode == kModelZNR8081   ? CInstrumentCatalog::eProbeArrayType::kZNR8081
                  : header.modelCode == kModelZNR8181 ? CInstrumentCatalog::eProbeArrayType::kZNR8181
                                                      : CInstrumentCatalog::eProbeArrayType::kNone;
    record.serialNumber = std::to_string(header.serialNumber);
    record.freqMin = values.values[0] / 1e6;
    record.freqCentral = values.values[1] / 1e6;
    record.freqMax = values.values[2] / 1e6;
    record.gyroRatio = values.values[3] / 1e6;
    record.description = description;
    record.probes = std::move(probes);
    m_SearchCount = static_cast<std::uint8_t>(searchList.size());
    m_MeasureCount = static_cast<std::uint8_t>(measureList.size());
    m_FrequencySteps = std::move(steps);
    if (!l_ConvertNormalizationDate(values.text, record.normalizationDate)) {
        l_Log("Failed to parse Porbe Array normalization date", kWarningLevel, ZNR_MANAGER_LOCATION);
    }
}

void CZNR6x81Device::l_ApplyDefaults(tInstrument::sSearchParms& search) {
    const auto apply = [](bool done, const char* failure, const std::string& location) {
        if (!done) {
            throw sZNRDeviceError(3, failure, location);
        }
    };
    apply(m_Instrument.FormatSet(1), "Could not configure communication format", ZNR_MANAGER_LOCATION);
    apply(m_Instrument.ParmUnitsSet(tInstrument::MAHZ), "Could not set units", ZNR_MANAGER_LOCATION);
    apply(m_Instrument.ParmSearchSet(search, kDefaultSearchLevel), "Could not set default search parms",
          ZNR_MANAGER_LOCATION);
    tInstrument::sMeasureParms measure;
    measure.mode = 0;
    apply(m_Instrument.ParmMeasureSet(measure), "Could not set default meas parms", ZNR_MANAGER_LOCATION);
    const tInstrument::sAveragingParms off{0, 1};
    apply(m_Instrument.ParmSignalAveragingSet(off), "Could not set default signal averaging parms",
          ZNR_MANAGER_LOCATION);
    apply(m_Instrument.ParmMeasurementAveragingSet(off), "Could not set default measurement averaging parms",
          ZNR_MANAGER_LOCATION);
    tInstrument::sTriggerParms trigger;
    trigger.source = 0;
    trigger.count = 1;
    apply(m_Instrument.ParmTriggerInputSet(trigger), "Could not set default input trigger parms",
          ZNR_MANAGER_LOCATION);
    tInstrument::sRFPulseParms pulse;
    pulse.mode = 0;
    apply(m_Instrument.ParmRFPulseSet(pulse), "Could not set default RF pulse parms", ZNR_MANAGER_LOCATION);
    tInstrument::sDigitizationParms digitization;
    digitization.mode = 0;
    apply(m_Instrument.ParmDigitizationSet(digitization), "Could not set default digitization parms",
          ZNR_MANAGER_LOCATION);
    tInstrument::sMatchTuneParms matchTune;
    matchTune.mode = 0;
    apply(m_Instrument.ParmMatchTuneSet(matchTune), "Could not set default match/tun parms", ZNR_MANAGER_LOCATION);
    apply(m_Instrument.ParmExtRefClockSet(true), "Could not set default external ref clock parms",
          ZNR_MANAGER_LOCATION);
}

bool CZNR6x81Device::l_ExecuteConfigurationScript(std::uint16_t modelCode, std::uint32_t serialNumber,
                                                  tInstrument::sSearchParms& search, sZNRDeviceError& error) {
    l_Log("KSV::CZNR6x81Device::l_ExecuteConfigurationScript", kDebugLevel, ZNR_MANAGER_LOCATION);
    char name[40];
    std::snprintf(name, sizeof name, "%04u_%08u.cic.xml", static_cast<unsigned>(modelCode),
                  static_cast<unsigned>(serialNumber));
    const std::string path = m_CustomScriptDirectory + "/" + name;
    try {
        pugi::xml_document document;
        const pugi::xml_parse_result loaded = document.load_file(path.c_str());
        if (loaded.status == pugi::status_file_not_found) {
            return true;
        }
        // An unreadable or malformed file is no script: the defaults stand.
        if (!loaded) {
            l_Log("Custom command script file ignored: " + path + ": " + loaded.description() + " at offset " +
                      std::to_string(loaded.offset),
                  kWarningLevel, ZNR_MANAGER_LOCATION);
            return true;
        }
        if (!l_RetryingReportedFailure()) {
            l_Log("Custom command script file loaded: " + path, kInfoLevel, ZNR_MANAGER_LOCATION);
        }

        const pugi::xml_node root = document.child("KestrovaXmlInstrumentConfiguration");
        if (!root || !root.attribute("ver") || std::strcmp(root.attribute("ver").value(), "1.0") != 0) {
            throw sScriptFailure{"Could not parse root node"};
        }
        const pugi::xml_node body = root.child("body");
        if (!root.child("header") || !body) {
            throw sScriptFailure{"Coudl not parse header node"};
        }
        if (std::strcmp(body.attribute("type").value(), "tCIC_BODY_6713") != 0 ||
            std::strcmp(body.attribute("ver").value(), "1.0") != 0) {
            throw sScriptFailure{"Could not identify a valid body version"};
        }

        const pugi::xml_node searchGroup = body.child("Search");
        if (IsCustom(searchGroup)) {
            const pugi::xml_node step = searchGroup.child("FreqStep");
            const pugi::xml_node level = searchGroup.child("Hvr5531DetectionLevel");
            Require({step, level}, "Could not find all specifications for custom search parms");
            search.enable = true;
            search.mode = 1;
            search.freqStep = ScriptNumber(step, "FreqStep");
            const double detectionLevel = ScriptNumber(level, "Hvr5531DetectionLevel");
            Apply(m_Instrument.ParmSearchSet(search, detectionLevel), "Could not configure search parms");
        }

        const pugi::xml_node measureGroup = body.child("Measure");
        if (IsCustom(measureGroup)) {
            const pugi::xml_node tracking = measureGroup.child("Tracking");
            Require({measureGroup.child("SpuriousRejection"), measureGroup.child("DetectionLevel"),
                     measureGroup.child("Bandwidth"), measureGroup.child("NbFitPoints"),
                     measureGroup.child("AllowedMissingMeas"), tracking, tracking.child("MinIF"),
                     tracking.child("MaxIF"), tracking.child("AllowedMissingMeas")},
                    "Could not find all specifications for custom measure parms");
            tInstrument::sMeasureParms measure;
            measure.mode = 1;
            measure.spuriousRejection = IsText(measureGroup.child("SpuriousRejection"), "1");
            measure.detectionLevel = ScriptNumber(measureGroup.child("DetectionLevel"), "DetectionLevel");
            measure.bandwidth = ScriptNumber(measureGroup.child("Bandwidth"), "Bandwidth");
            measure.nbFitPoints = ScriptCount(measureGroup.child("NbFitPoints"), "NbFitPoints");
            measure.allowedMissingMeas = ScriptCount(measureGroup.child("AllowedMissingMeas"), "AllowedMissingMeas");
            measure.trackingMinIF = ScriptNumber(tracking.child("MinIF"), "MinIF");
            measure.trackingMaxIF = ScriptNumber(tracking.child("MaxIF"), "MaxIF");
            measure.trackingAllowedMissingMeas =
                ScriptCount(tracking.child("AllowedMissingMeas"), "Tracking AllowedMissingMeas");
            Apply(m_Instrument.ParmMeasureSet(measure), "Could not configure meas parms");
        }

        pugi::xml_node mode;
        const pugi::xml_node signalGroup = body.child("SignalAveraging");
        if (HasMode(signalGroup, mode)) {
            Require({signalGroup.child("Length")}, "Could not find all specifications for signal averaging parms");
            tInstrument::sAveragingParms averaging;
            averaging.count = ScriptCount(signalGroup.child("Length"), "SignalAveraging Length");
            if (IsText(mode, "Exponential")) {
                averaging.mode = 1;
            } else if (IsText(mode, "Repeat")) {
                averaging.mode = 2;
            } else {
                throw sScriptFailure{"Invalid signal averaging mode"};
            }
            Apply(m_Instrument.ParmSignalAveragingSet(averaging), "Could not configure sig avg parms");
        }

        const pugi::xml_node measurementGroup = body.child("MeasurementAveraging");
        if (HasMode(measurementGroup, mode)) {
            Require({measurementGroup.child("Length")}, "Could not find all specifications for meas averaging parms");
            tInstrument::sAveragingParms averaging;
            averaging.count = ScriptCount(measurementGroup.child("Length"), "MeasurementAveraging Length");
            if (IsText(mode, "Exponential")) {
                averaging.mode = 1;
            } else if (IsText(mode, "Moving")) {
                averaging.mode = 2;
            } else if (IsText(mode, "Repeat")) {
                averaging.mode = 3;
            } else {
                throw sScriptFailure{"Invalid measurement averaging mode"};
            }
            Apply(m_Instrument.ParmMeasurementAveragingSet(averaging), "Could not configure meas avg parms");
        }

        const pugi::xml_node pulseGroup = body.child("RFPulse");
        if (IsCustom(pulseGroup)) {
            Require({pulseGroup.child("Period"), pulseGroup.child("Width")},
                    "Could not find all specifications for RF pulse parms");
            tInstrument::sRFPulseParms pulse;
            pulse.mode = 1;
            pulse.period = ScriptNumber(pulseGroup.child("Period"), "Period");
            pulse.width = ScriptNumber(pulseGroup.child("Width"), "Width");
            Apply(m_Instrument.ParmRFPulseSet(pulse), "Could not configure pulse parms");
        }

        const pugi::xml_node digitizationGroup = body.child("Digitization");
        if (IsCustom(digitizationGroup)) {
            Require({digitizationGroup.child("DeadTime"), digitizationGroup.child("SweepTime"),
                     digitizationGroup.child("Rate")},
                    "Could not find all specifications for ADC Digitization parms");
            tInstrument::sDigitizationParms digitization;
            digitization.mode = 1;
            digitization.deadTime = ScriptNumber(digitizationGroup.child("DeadTime"), "DeadTime");
            digitization.sweepTime = ScriptNumber(digitizationGroup.child("SweepTime"), "SweepTime");
            digitization.rate = ScriptNumber(digitizationGroup.child("Rate"), "Rate");
            Apply(m_Instrument.ParmDigitizationSet(digitization), "Could not configure digitization parms");
        }

        const pugi::xml_node tuningGroup = body.child("MatchingTuning");
        if (IsCustom(tuningGroup)) {
            Require({tuningGroup.child("Matching"), tuningGroup.child("Tuning")},
                    "Could not find all specifications for matching tuning parms");
            tInstrument::sMatchTuneParms matchTune;
            matchTune.mode = 1;
            matchTune.matching = ScriptNumber(tuningGroup.child("Matching"), "Matching");
            matchTune.tuning = ScriptNumber(tuningGroup.child("Tuning"), "Tuning");
            Apply(m_Instrument.ParmMatchTuneSet(matchTune), "Could not configure matching/tuning parms");
        }

        const pugi::xml_node clock = body.child("ReferenceClock");
        if (clock) {
            bool external = false;
            if (IsText(clock, "Internal")) {
                external = false;
            } else if (IsText(clock, "External")) {
                external = true;
            } else {
                throw sScriptFailure{"Invalid reference clock parm"};
            }
            Apply(m_Instrument.ParmExtRefClockSet(external), "Could not configure reference clock parms");
        }
        return true;
    } catch (const sScriptFailure& failure) {
        error = sZNRDeviceError(3, kScriptFailed, ZNR_MANAGER_LOCATION);
        m_FailureDetail = failure.text;
        // A retry of the same failure on the same probe array stays quiet.
        if (!l_RetryingReportedFailure() || m_ReportedFailure.message != kScriptFailed ||
            m_ReportedFailure.detail != failure.text) {
            l_Log("Command script file error occured: " + failure.text, kWarningLevel, ZNR_MANAGER_LOCATION);
            l_Log("Command script file could be (or not entirely) run. Some instrument parameters may not be set.",
                  kWarningLevel, ZNR_MANAGER_LOCATION);
        }
        return false;
    }
}

// ---- Search and measurement ----

void CZNR6x81Device::l_ComputeSearchStatistics(const std::vector<double>& frequencies, double& mean,
                                               double& deviation) {
    mean = CInstrumentCatalog::kNaN;
    deviation = CInstrumentCatalog::kNaN;
    double sum = 0;
    std::size_t count = 0;
    for (double value : frequencies) {
        if (!std::isnan(value)) {
            sum += value;
            ++count;
        }
    }
    if (count == 0) {
        return;
    }
    mean = sum / static_cast<double>(count);
    if (count < 2) {
        return;
    }
    double squares = 0;
    for (double value : frequencies) {
        if (!std::isnan(value)) {
            squares += (value - mean) * (value - mean);
        }
    }
    deviation = std::sqrt(squares / static_cast<double>(count - 1)) / mean * 1e6;
}

bool CZNR6x81Device::l_CheckFrequencyLimits(double& lower, double& upper, std::uint8_t probe,
                                            sZNRDeviceError& error) {
    if (lower > upper) {
        error = sZNRDeviceError(2, "Fmax < Fmin", ZNR_MANAGER_LOCATION);
        return false;
    }
    if (m_ProbeArray.type == CInstrumentCatalog::eProbeArrayType::kNone || m_FrequencySteps.empty()) {
        error = sZNRDeviceError(2, "Could not get PA frequency limits", ZNR_MANAGER_LOCATION);
        return false;
    }
    const double step = probe >= 1 && probe <= m_FrequencySteps.size()
                            ? m_FrequencySteps[probe - 1]
                            : *std::max_element(m_FrequencySteps.begin(), m_FrequencySteps.end());
    const double span = step / 1e6 * 3;
    if (upper - lower < span) {
        double low = (lower + upper - span) / 2;
        double high = (lower + upper + span) / 2;
        if (low < m_ProbeArray.freqMin) {
            low = m_ProbeArray.freqMin;
            high = m_ProbeArray.freqMin + span;
        } else if (high > m_ProbeArray.freqMax) {
            high = m_ProbeArray.freqMax;
            low = m_ProbeArray.freqMax - span;
        }
        lower = std::max(m_ProbeArray.freqMin, low);
        upper = std::min(m_ProbeArray.freqMax, high);
    }
    return true;
}

bool CZNR6x81Device::l_ConfigureForOperation(const sInstrumentState& state, sZNRDeviceError& error) {
    l_Log("KSV::CZNR6x81Device::l_ConfigureForOperation", kDebugLevel, ZNR_MANAGER_LOCATION);
    if (SameConfiguration(state, m_LastState)) {
        l_Log("No reconfiguration needed", kDebugLevel, ZNR_MANAGER_LOCATION);
        m_LastState = state;
        return true;
    }
    l_Log("Reconfiguration needed", kDebugLevel, ZNR_MANAGER_LOCATION);
    // A reprogramming that fails halfway leaves the instrument in neither
    // state: whatever comes next is configured in full.
    m_LastState = sInstrumentState();
    try {
        if (!m_Instrument.ChannelsSetLimitedListState(state.operatingMode == 1)) {
            ZNR_DEVICE_FAIL(2, "Could not set limited list state");
        }
        double lower = state.freqMin;
        double upper = state.freqMax;
        sZNRDeviceError limits;
        if (state.probeSelection == 0) {
            if (!m_Instrument.ChannelsSelect(m_ProbeArrayChannel)) {
                ZNR_DEVICE_FAIL(2, "Could not select camera");
            }
            m_FetchCount = state.operatingMode == 1 ? m_SearchCount : m_MeasureCount;
            if (m_FetchCount == 0) {
                ZNR_DEVICE_FAIL(2, "Invalid number of results to fetch");
            }
        } else if (state.probeSelection == 1) {
            tInstrument::tChannel probe = m_ProbeArrayChannel.front();
            probe.push_back(state.selectedProbe);
            if (!m_Instrument.ChannelsSelect({probe})) {
                ZNR_DEVICE_FAIL(2, "Could not select camera");
            }
            m_FetchCount = 1;
        } else {
            ZNR_DEVICE_FAIL(1, "Unhandled selection mode");
        }
        const std::uint8_t probe = state.probeSelection == 0 ? 0 : state.selectedProbe;
        if (!l_CheckFrequencyLimits(lower, upper, probe, limits)) {
            l_Log(limits.message, kWarningLevel, limits.location);
            ZNR_DEVICE_FAIL(2, "Could not limit minimum search range with frequency step");
        }
        if (!m_Instrument.ParmSearchLimitsSet(lower, upper)) {
            ZNR_DEVICE_FAIL(2, "Could not set search limits");
        }
        tInstrument::sAveragingParms averaging{0, 1};
        if (state.nbAveragedMeasurements > 1) {
            averaging.mode = 3;
            averaging.count = std::min(state.nbAveragedMeasurements, kMaxAveraged);
        }
        if (!m_Instrument.ParmMeasurementAveragingSet(averaging)) {
            ZNR_DEVICE_FAIL(2, "Could not set measurement averaging");
        }
        m_LastState = state;
        return true;
    } catch (const sZNRDeviceError& failure) {
        error = failure;
        return false;
    }
}

void CZNR6x81Device::l_ReadOperationStatus(std::uint16_t& condition, std::uint16_t& event) {
    if (!m_Instrument.StatusGet(tInstrument::kOperation, tInstrument::kCondition, condition)) {
        ZNR_DEVICE_FAIL(2, "Could not read status operation condition register");
    }
    if (!m_Instrument.StatusGet(tInstrument::kOperation, tInstrument::kEvent, event)) {
        ZNR_DEVICE_FAIL(2, "Could not read status operation event register");
    }
}

void CZNR6x81Device::l_WaitForResult(const sInstrumentState& state, std::uint32_t pollMs, std::uint16_t& condition,
                                     std::uint16_t& event) {
    // The averaging of the request may take its time; a period or count the
    // instrument makes up cannot stretch the bound beyond an hour.
    const double averagingMs = static_cast<double>(std::min(state.nbAveragedMeasurements, kMaxAveraged)) *
                               std::max<double>(1, m_FetchCount) * m_AcquisitionPeriod * 1000.0 * 2;
    const std::uint64_t allowanceMs =
        std::isfinite(averagingMs) && averagingMs > 0
            ? std::min<std::uint64_t>(kMaxAveragingAllowanceMs, static_cast<std::uint64_t>(averagingMs))
            : 0;
    const tClock::time_point deadline = tClock::now() + std::chrono::milliseconds(m_ResultTimeoutMs + allowanceMs);
    l_ReadOperationStatus(condition, event);
    while (!m_Controller.IsStopRequested() && (condition & kOperRunning) != 0 && (event & kOperResultReady) == 0) {
        if (tClock::now() >= deadline) {
            ZNR_DEVICE_FAIL(2, "No result from instrument within the time-out");
        }
        if ((condition & kOperSearching) != 0) {
            std::uint8_t progress = 0;
            float value = 0;
            if (!m_Instrument.GetSearchProgress(progress, value)) {
                ZNR_DEVICE_FAIL(2, "Could not read search progress");
            }
            m_Controller.PublishSearchProgress(progress);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        l_ReadOperationStatus(condition, event);
    }
}

void CZNR6x81Device::l_RunAcquisition(const sInstrumentState& state, std::uint32_t pollMs,
                                      const std::function<void(bool resultReady)>& onEnd) {
    if (m_ProbeArrayChannel.empty()) {
        ZNR_DEVICE_FAIL(2, "No available PA");
    }
    sZNRDeviceError configuration;
    if (!l_ConfigureForOperation(state, configuration)) {
        throw configuration;
    }
    if (!m_Instrument.Initiate(state.repeatMode == 1)) {
        ZNR_DEVICE_FAIL(2, "Could not initiate measurements");
    }
    std::uint16_t condition = 0, event = 0;
    do {
        l_WaitForResult(state, pollMs, condition, event);
        if (m_Controller.IsStopRequested()) {
            break;
        }
        onEnd((event & kOperResultReady) != 0);
    } while (!m_Controller.IsStopRequested() && (condition & kOperRunning) != 0 && state.repeatMode == 1);
}

CZNRDevice::sZNRDeviceError CZNR6x81Device::Search(const sInstrumentState& state) {
    try {
        l_RunAcquisition(state, kSearchPollMs, [this](bool resultReady) {
            CInstrumentCatalog::sSearchResult found;
            if (resultReady) {
                std::vector<double> values;
                tInstrument::eUnit unit = tInstrument::T;
                if (!m_Instrument.MeasurementsGet(m_FetchCount, values, unit)) {
                    ZNR_DEVICE_FAIL(2, "Could not fetch search result");
                }
                if (values.empty() || unit != tInstrument::MAHZ) {
                    ZNR_DEVICE_FAIL(2, "Invalid search result");
                }
                double mean = 0, deviation = 0;
                l_ComputeSearchStatistics(values, mean, deviation);
                found.frequency = mean;
                found.stdDev = static_cast<float>(deviation);
            } else {
                l_Log("No measurement result returned by instrument", kWarningLevel, ZNR_MANAGER_LOCATION);
            }
            m_Controller.PublishSearchResult(found);
        });
        return sZNRDeviceError(4, "Search operation done.", ZNR_MANAGER_LOCATION);
    } catch (const sZNRDeviceError& error) {
        return error;
    }
}

void CZNR6x81Device::l_FetchMeasurement(const sInstrumentState& state,
                                        CInstrumentCatalog::sMeasurementResults& results) {
    if (m_FetchCount == 0) {
        ZNR_DEVICE_FAIL(2, "Could not fetch result");
    }
    tInstrument::sFetchSelection selection;
    selection.fetchFlux = selection.fetchSigma = selection.fetchUniformity = selection.fetchChannel = true;
    selection.fetchTime = selection.fetchStatus = selection.fetchVlm = true;
    tInstrument::sFetchedMeasurements fetched;
    tInstrument::eUnit unit = tInstrument::T;
    if (!m_Instrument.MeasurementsGet(m_FetchCount, selection, fetched, unit)) {
        ZNR_DEVICE_FAIL(2, "Could not fetch result");
    }
    if (fetched.entries.size() != m_FetchCount || unit != tInstrument::MAHZ) {
        ZNR_DEVICE_FAIL(2, "Invalid measurement result");
    }
    results.timestamp = fetched.entries.front().time;
    for (const auto& entry : fetched.entries) {
        // An entry beyond the reply's channel section was not measured.
        if (entry.channel.empty()) {
            continue;
        }
        // The probe number comes from the instrument: it must name a probe
        // of the array, or the result would be filed under a probe that
        // does not exist.
        if (entry.channel.back() == 0 || entry.channel.back() > m_ProbeArray.probes.size()) {
            ZNR_DEVICE_FAIL(2, "Invalid measurement result");
        }
        CInstrumentCatalog::sProbeMeasurement probe;
        probe.probeNumber = entry.channel.back();
        probe.frequency = entry.flux;
        probe.nbValid = entry.vlm;
        probe.stdDev = entry.sigma;
        results.results.push_back(probe);
    }
    if (results.results.empty() ||
        (state.probeSelection == 1 && results.results.front().probeNumber != state.selectedProbe)) {
        ZNR_DEVICE_FAIL(2, "Invalid measurement result");
    }
}

CZNRDevice::sZNRDeviceError CZNR6x81Device::Measure(const sInstrumentState& state) {
    try {
        l_RunAcquisition(state, kMeasurePollMs, [this, &state](bool resultReady) {
            CInstrumentCatalog::sMeasurementResults results;
            if (resultReady) {
                l_FetchMeasurement(state, results);
            } else {
                results.timestamp = NowMsSinceEpoch();
                if (state.probeSelection != 0) {
                    results.results.push_back(MissingEntry(state.selectedProbe));
                } else {
                    for (unsigned k = 1; k <= m_FetchCount; ++k) {
                        results.results.push_back(MissingEntry(static_cast<std::uint8_t>(k)));
                    }
                }
                l_Log("No measurement result returned by instrument", kWarningLevel, ZNR_MANAGER_LOCATION);
            }
            m_Controller.PublishMeasurementResults(results);
        });
        return sZNRDeviceError(4, "Measure operation done.", ZNR_MANAGER_LOCATION);
    } catch (const sZNRDeviceError& error) {
        return error;
    }
}

} // namespace KSV
