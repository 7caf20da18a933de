#include "ZNRManager/src/ZNR6x81Device.h"

#include "RQ6713InstrumentDriver/src/RQ6713PeripheralROM.h"
#include "ZNRManager/src/CameraDeviceSupport.h"
#include "ZNRManager/src/ZNR6x81ConfigurationScript.h"
#include "ZNRManager/src/ZNRController.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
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
using CameraDevice::MissingEntry;
using CameraDevice::NowMsSinceEpoch;

// Two suffixes keep the messages written through l_Log apart from the text that arrives through
// the debug hook.
const char* const kLogSuffix = ".ZNR6x81Device";
const char* const kHookSuffix = ".ZNR6x81";

constexpr std::uint32_t kConnectTimeoutMs = 5000;
constexpr std::uint16_t kModelZNR8081 = 8081;
constexpr std::uint16_t kModelZNR8181 = 8181;
constexpr double kDefaultSearchLevel = 0.15;
// Caps both the count sent to the instrument and the count used to compute the waiting time, so
// the two stay in step. A request for 2000 averages is run, and waited for, as 1500.
constexpr std::uint32_t kMaxAveraged = 1500;

// Operation status register bits.
constexpr std::uint16_t kOperSearching = 0x0008;
// Looked up in the event register, which latches it, while the searching and running bits are
// looked up in the condition register, which shows the present state.
constexpr std::uint16_t kOperResultReady = 0x0200;
constexpr std::uint16_t kOperRunning = 0x0400;
// Belongs to the separate OPER:BIT12 register pair, not to the operation register of the bits
// above.
constexpr std::uint16_t kBit12ButtonPressed = 0x0080;

// Sections of the probe-array ROM.
constexpr std::uint8_t kSectionNames = 0;
// These are keys, not positions: SectionOffsetGet turns a key into the offset at which the section
// is then read.
constexpr std::uint8_t kSectionProbes = 1;
constexpr std::uint8_t kSectionSearchList = 2;
constexpr std::uint8_t kSectionMeasureList = 3;
constexpr std::uint8_t kSectionValues = 4;
constexpr std::uint8_t kSectionPhysical = 5;

const char* const kRomParseFailed = "Could not parse PA ROM content";
const char* const kRomReadFailed = "Could not retrieve PA ROM content";
const char* const kScriptFailed = "Could not load custom instrument parameters";

// The firmware version is left out, so a difference in that field alone does not make ScanPA
// report a change.
bool SameAdapter(const CInstrumentCatalog::sTRVInformation& a, const CInstrumentCatalog::sTRVInformation& b) {
    return a.serialNumber == b.serialNumber && a.description == b.description;
}

// The text holds the pattern at the position: "d" a decimal digit, any other
// character itself.
bool Matches(const std::string& text, std::size_t position, const char* pattern) {
    const std::size_t length = std::strlen(pattern);
    // Guards the indexing below. With the ten characters of "2024-05-17", a nine-character pattern
    // at position 10 would need 19, so the answer is no.
    if (text.size() < position + length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[position + i];
        // The cast is needed because isdigit is undefined for negative values, which a plain char
        // above 127 can have.
        if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != pattern[i]) {
            return false;
        }
    }
    return true;
}

// No line break from the position on.
bool OneLine(const std::string& text, std::size_t position) {
    // A position at the very end of the text finds nothing, so a bare ten-character date also
    // counts as one line.
    return text.find_first_of("\r\n", position) == std::string::npos;
}

} // namespace

// Only stores what it is given and installs the debug hook; the instrument is not contacted until
// Connect.
CZNR6x81Device::CZNR6x81Device(CZNRController& controller, Instrument::CVISAResourceManager* resourceManager,
                               std::string resourceName, const std::string& customScriptDirectory)
    : m_Controller(controller),
      m_Instrument(resourceManager, std::move(resourceName)),
      m_CustomScriptDirectory(customScriptDirectory) {
    // The hook captures this pointer instead of the device, so the controller must stay alive as
    // long as the hook can be called.
    CZNRController* publisher = &m_Controller;
    m_DebugHook.Install([publisher](const std::string& text) {
        publisher->PublishLogMessage(text, kLogDebug, kHookSuffix, "");
    });
}

CZNR6x81Device::~CZNR6x81Device() = default;

void CZNR6x81Device::l_Log(const std::string& message, std::int32_t level, const std::string& location) {
    m_Controller.PublishLogMessage(message, level, kLogSuffix, location);
}


// ---- Small operations ----

bool CZNR6x81Device::Abort() {
    // This result alone is returned; a failure of the button read below does not turn a successful
    // abort into a failed one.
    const bool aborted = m_Instrument.Abort(true);
    // Reading the button's event register clears a press made meanwhile.
    bool pressed = false;
    GetRemoteBoxButtonStatus(pressed);
    return aborted;
}

// Judged by whether an identification request succeeds, with no flag kept here. ScanPA uses it to
// tell a passing failure from an instrument that has stopped answering.
bool CZNR6x81Device::IsConnected() {
    std::string identification;
    return m_Instrument.GetIdentification(identification);
}

CZNRDevice::sZNRDeviceError CZNR6x81Device::Connect(sInstrumentInformation& information) {
    try {
        // Forgets the last scan's list, so that a probe array already plugged in is read and
        // configured again after a reconnect instead of being taken as unchanged.
        m_ChannelList.clear();
        if (!m_Instrument.Connect(kConnectTimeoutMs)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Cannot connect to requested resource");
        }
        if (!m_Instrument.LockInterface()) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Cannot lock instrument interface");
        }
        // Comes after the lock and before the first reading, so that an acquisition left running
        // is stopped before the instrument is used.
        if (!m_Instrument.Abort(true)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Cannot abort instrument");
        }
        std::string text;
        std::int64_t seconds = 0;
        if (!m_Instrument.ReadCalibrationDate(text, seconds)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Cannot read information dates");
        }
        if (!l_TimeToString(seconds, information.calibrationDate)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Cannot parse date");
        }
        information.instrumentType = CInstrumentCatalog::eInstrumentType::kRQ6713;
        information.serialNumber = m_Instrument.IdentificationInfoGet().serialNumber;
        information.description = m_Instrument.IdentificationInfoGet().idnReply;
        return sZNRDeviceError(sZNRDeviceError::kSuccess, "Instrument Connection done.", ZNR_MANAGER_LOCATION);
    } catch (const sZNRDeviceError& error) {
        return error;
    }
}

// Decides by the shape of the text alone, trying the most specific form first, and gives every
// accepted form the same layout ending in Z.
bool CZNR6x81Device::l_ConvertNormalizationDate(const std::string& text, std::string& date) {
    // YYYY-MM-DDThh:mm:ss with an optional Z and nothing after; YYYY-MM-DD
    // and anything on the same line; DD-MM-YYYY and anything on the line.
    const bool isoDate = Matches(text, 0, "dddd-dd-dd");
    // A time followed by anything but a single Z falls through to the next branch and loses its
    // time: "2024-05-17T10:20:30+02" becomes "2024-05-17T00:00:00Z".
    if (isoDate && Matches(text, 10, "Tdd:dd:dd") &&
        (text.size() == 19 || (text.size() == 20 && text[19] == 'Z'))) {
        date = text.substr(0, 19) + "Z";
    } else if (isoDate && OneLine(text, 10)) {
        date = text.substr(0, 10) + "T00:00:00Z";
    } else if (Matches(text, 0, "dd-dd-dddd") && OneLine(text, 10)) {
        // The middle piece carries both dashes: "17-05-2024" is put together from "2024", "-05-"
        // and "17" to give "2024-05-17T00:00:00Z".
        date = text.substr(6, 4) + text.substr(2, 4) + text.substr(0, 2) + "T00:00:00Z";
    } else {
        // Leaves no earlier date behind. l_ReadProbeArray goes on with the empty date after a
        // warning, while GetNormalizationDate reports a failure.
        date.clear();
        return false;
    }
    return true;
}

// Reads the ROM again instead of returning the date kept by the last scan, so it needs a scan that
// found a probe array but not a parsable date in it.
CZNRDevice::sZNRDeviceError CZNR6x81Device::GetNormalizationDate(std::string& date) {
    try {
        std::vector<std::uint8_t> rom;
        // The empty test must stay first, since front() on an empty vector is undefined. The
        // channel is empty before the first successful scan, after a failed one and while no probe
        // array is present.
        if (m_ProbeArrayChannel.empty() || !m_Instrument.DeviceROMRead(m_ProbeArrayChannel.front(), rom)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kRomReadFailed);
        }
        CRQ6713PeripheralROM reader(rom.data(), rom.data() + rom.size());
        std::uint16_t offset = 0;
        CRQ6713PeripheralROM::sValuesRecord values;
        // The order matters: the image is parsed first, then the section is located, and only then
        // is its record read at the offset found.
        if (!reader.Parse() || !reader.SectionOffsetGet(kSectionValues, offset) ||
            !reader.ReadValuesRecord(offset, values)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kRomParseFailed);
        }
        if (!l_ConvertNormalizationDate(values.text, date)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Cannot parse normalization date");
        }
        return sZNRDeviceError(sZNRDeviceError::kSuccess, "Get normalization date done.", ZNR_MANAGER_LOCATION);
    } catch (const sZNRDeviceError& error) {
        return error;
    }
}

// Leaves pressed false unless both registers could be read. Abort also calls this, to use up a
// press made while it was working.
CZNRDevice::sZNRDeviceError CZNR6x81Device::GetRemoteBoxButtonStatus(bool& pressed) {
    pressed = false;
    std::uint16_t events = 0;
    if (!m_Instrument.StatusGet(tInstrument::kOperationBit12, tInstrument::kEvent, events)) {
        return sZNRDeviceError(sZNRDeviceError::kRecoverable, "Could not read OPER:BIT12 event register", ZNR_MANAGER_LOCATION);
    }
    // The event register latches a press made between two looks; the
    // condition tells a button still held from a new press.
    std::uint16_t level = 0;
    if (!m_Instrument.StatusGet(tInstrument::kOperationBit12, tInstrument::kCondition, level)) {
        return sZNRDeviceError(sZNRDeviceError::kRecoverable, "Could not read OPER:BIT12 condition register", ZNR_MANAGER_LOCATION);
    }
    // m_Button gets both views of the same bit: the latched press and the present level.
    pressed = m_Button.Look((events & kBit12ButtonPressed) != 0, (level & kBit12ButtonPressed) != 0);
    return sZNRDeviceError(sZNRDeviceError::kSuccess, "Check RemoteBox Status button done.", ZNR_MANAGER_LOCATION);
}

// The firmware is tested first, so an older main unit gives the recoverable error whatever mode is
// asked for.
CZNRDevice::sZNRDeviceError CZNR6x81Device::SetRemoteBoxBusyLedState(const eRemoteBoxBusyLedState& state) {
    if (m_Instrument.FirmwareVersionInfoGet().atMost_1_21) {
        return sZNRDeviceError(sZNRDeviceError::kRecoverable, "Could not set remote box busy led state. Update main unit FW version",
                               ZNR_MANAGER_LOCATION);
    }
    const std::int32_t mode = static_cast<std::int32_t>(state);
    // An enum variable can hold a number that has no enumerator, so the range is checked on the
    // converted value before it is sent. A value outside 0 to 5 is a caller's mistake and gives
    // kFatal, unlike a failed transfer.
    if (mode < 0 || mode > 5) {
        return sZNRDeviceError(sZNRDeviceError::kFatal, "Unhandled busy led mode", ZNR_MANAGER_LOCATION);
    }
    if (!m_Instrument.RemoteBoxBusyLedModeSet(mode)) {
        return sZNRDeviceError(sZNRDeviceError::kRecoverable, "Could not set remote box busy led state", ZNR_MANAGER_LOCATION);
    }
    return sZNRDeviceError(sZNRDeviceError::kSuccess, "Set remote box busy led state done.", ZNR_MANAGER_LOCATION);
}

// Answers without contacting the instrument; the same goes for ChangeSerialSettings below, which
// differs in giving a recoverable error.
CZNRDevice::sZNRDeviceError CZNR6x81Device::Normalize() {
    return sZNRDeviceError(sZNRDeviceError::kError, "Normalization request not supported.", ZNR_MANAGER_LOCATION);
}

CZNRDevice::sZNRDeviceError CZNR6x81Device::ChangeSerialSettings(const sZNR5170SerialPortSettings&) {
    return sZNRDeviceError(sZNRDeviceError::kRecoverable, "No serial COM port on ZNR6x81 device.", ZNR_MANAGER_LOCATION);
}

// ---- Probe-array scan ----

CZNRDevice::sZNRDeviceError CZNR6x81Device::ScanPA(sProbeArrayInformation& probeArray, double& acquisitionPeriod,
                                                   bool& changed) {
    // probeArray goes both ways: it comes in with what the caller knew and leaves with what is
    // known now. changed tells the caller whether that knowledge was replaced.
    changed = false;
    m_FailureDetail.clear();
    std::vector<tInstrument::sChannelScanEntry> list;
    CInstrumentCatalog::sTRVInformation adapter;
    try {
        if (!m_Instrument.ChannelsGetList(list)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Could not retrieve channel list");
        }
        // The usual outcome of repeated scans: with the same channels present, the ROM is not read
        // and no parameter is sent. The failure path below empties m_ChannelList so that this test
        // does not hide a scan that must be retried.
        if (list == m_ChannelList) {
            return sZNRDeviceError(sZNRDeviceError::kSuccess, "Scan PA done.", ZNR_MANAGER_LOCATION);
        }
        // The defaults sent for a new probe array overwrite the earlier configuration, so the next
        // acquisition must not be able to skip its own.
        m_LastState = sInstrumentState();
        m_ProbeArrayChannel.clear();
        // Stored before the probe array is read, because l_ExecuteConfigurationScript uses it to
        // recognise a retry of an earlier failure.
        m_ChannelList = list;
        m_ProbeArray = sProbeArrayInformation();

        const bool olderFirmware = m_Instrument.FirmwareVersionInfoGet().atMost_1_22;
        // Points into list, which must therefore stay unmodified until the adapter has been
        // queried.
        const tInstrument::tChannel* adapterChannel = nullptr;
        for (const auto& entry : list) {
            // With firmware up to 1.22 a multiplexer entry is accepted as the adapter too. If
            // several entries qualify, the last one before the camera is kept.
            if (entry.type == tInstrument::kPwTRV || (entry.type == tInstrument::kPwMultiplexer && olderFirmware)) {
                adapterChannel = &entry.channel;
            }
            // The first camera is the one used, and the loop ends there, so adapters listed after
            // it are not considered.
            if (entry.type == tInstrument::kPwCamera) {
                m_ProbeArrayChannel = {entry.channel};
                break;
            }
        }
        if (adapterChannel != nullptr) {
            std::vector<tInstrument::sChannelInformation> information;
            // An adapter that does not answer does not fail the scan: a warning is logged at most,
            // the serial number and description stay empty, and the probe array is still read.
            if (!m_Instrument.ChannelsGetInfo({*adapterChannel}, information) || information.empty()) {
                if (!m_ScanFailures.Retrying(m_ChannelList)) {
                    l_Log("Failed to get TRV8852 information from main unit.", kLogWarning, ZNR_MANAGER_LOCATION);
                }
            } else {
                adapter.serialNumber = std::to_string(information.front().serialNumber);
                adapter.description = information.front().description;
                adapter.firmwareVersion = information.front().firmwareVersion;
            }
        }
        if (!m_ProbeArrayChannel.empty()) {
            sProbeArrayInformation record;
            // Fills a local record, so a failure halfway never leaves a partly read probe array in
            // the caller's structure; the catch block then decides what the caller sees.
            l_ReadProbeArray(record, acquisitionPeriod);
            record.trvInformation = adapter;
            probeArray = record;
            m_ProbeArray = record;
            m_ScanFailures.Forget();
            changed = true;
            return sZNRDeviceError(sZNRDeviceError::kSuccess, "Scan PA done.", ZNR_MANAGER_LOCATION);
        }
        // No probe array: not an error.
        if (!SameAdapter(probeArray.trvInformation, adapter)) {
            changed = true;
        }
        // A non-empty probe list is the sign that the caller still knows a probe array, which has
        // now gone. Later scans find the list empty and do not report the removal again.
        if (!probeArray.probes.empty()) {
            probeArray = sProbeArrayInformation();
            m_SearchCount = m_MeasureCount = m_FetchCount = 0;
            changed = true;
        }
        // Must follow the reset above, which would wipe the adapter's data.
        probeArray.trvInformation = adapter;
        m_ProbeArray = probeArray;
        m_ScanFailures.Forget();
        return sZNRDeviceError(sZNRDeviceError::kSuccess, "Scan PA done.", ZNR_MANAGER_LOCATION);
    } catch (const sZNRDeviceError& failure) {
        // The next scan starts afresh; until then no probe array is known.
        m_ChannelList.clear();
        // With no channel, l_RunAcquisition and GetNormalizationDate refuse to work until a scan
        // succeeds.
        m_ProbeArrayChannel.clear();
        m_LastState = sInstrumentState();
        // Compared before the assignment below, which makes the two equal.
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
        // A recoverable failure is worth retrying only if the instrument still answers. If it does
        // not, the error is raised to kError but keeps the place where the first failure occurred.
        if (error.code == sZNRDeviceError::kRecoverable && !IsConnected()) {
            error = sZNRDeviceError(sZNRDeviceError::kError, "Instrument is not responding", failure.location);
        }
        // Forgetting the history means that the first recoverable failure after this one is
        // reported again.
        if (error.code != sZNRDeviceError::kRecoverable) {
            m_ScanFailures.Forget();
            return error;
        }
        // Retried at every scan, but a failure that repeats itself on the
        // same probe array was reported already: say it once.
        error.reported = m_ScanFailures.Repeats(list, error, m_FailureDetail);
        // Must come after Repeats, which would otherwise compare the failure with itself. The
        // local list is used because m_ChannelList has just been emptied.
        m_ScanFailures.Remember(list, error, m_FailureDetail);
        return error;
    }
}

// Reads and validates the whole ROM image first, then sends the defaults and the script. The
// record, the counts and the steps are written only after the last step that can throw a device
// error, so a failure leaves them as they were.
void CZNR6x81Device::l_ReadProbeArray(sProbeArrayInformation& record, double& acquisitionPeriod) {
    if (!m_Instrument.ChannelsSelect(m_ProbeArrayChannel)) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Could not select camera");
    }
    std::vector<std::uint8_t> rom;
    if (!m_Instrument.DeviceROMRead(m_ProbeArrayChannel.front(), rom)) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kRomReadFailed);
    }
    CRQ6713PeripheralROM reader(rom.data(), rom.data() + rom.size());
    CRQ6713PeripheralROM::sHeaderInfo header;
    CRQ6713PeripheralROM::sValuesRecord values;
    std::vector<std::uint8_t> searchList, measureList;
    CRQ6713PeripheralROM::sTripletTable triplets;
    CRQ6713PeripheralROM::sPwPhysicalInformationSet physical;
    std::string name, description;
    // Joins the two steps each section needs, finding its offset and reading it, and throws if
    // either fails. One missing section is thus enough to refuse the image.
    const auto read = [&reader](std::uint8_t key, const auto& readSection) {
        std::uint16_t offset = 0;
        if (!reader.SectionOffsetGet(key, offset) || !readSection(offset)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kRomParseFailed);
        }
    };
    if (!reader.Parse() || !reader.HeaderInfoGet(header)) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kRomParseFailed);
    }
    // The lambdas write into the local variables above, which stay untouched by the device until
    // all sections have been read and checked.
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
    // The limit itself is allowed: 255 probes are numbered 1 to 255. With 256 entries the casts
    // further down would store a count of 0.
    if (searchList.size() > kMaxCount || measureList.size() > kMaxCount || triplets.entries.size() > kMaxCount) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kRomParseFailed);
    }
    std::vector<CInstrumentCatalog::sProbeInformation> probes;
    std::vector<double> steps;
    for (const auto& triplet : triplets.entries) {
        // The third number of a triplet selects the probe's physical record, so several probes may
        // share one.
        const CRQ6713PeripheralROM::sPwPhysicalInformation* info = physical.At(triplet[2]);
        // The null test must come first. An empty list is refused because max_element would then
        // return the end iterator, which must not be dereferenced.
        if (info == nullptr || info->lists[4].empty()) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, kRomParseFailed);
        }
        CInstrumentCatalog::sProbeInformation probe;
        // Probes are numbered from 1 in table order, and steps grows in the same pass, so probe n
        // finds its step at index n - 1.
        probe.number = static_cast<std::uint8_t>(probes.size() + 1);
        // Dividing by 1e6 brings the ROM's numbers to the scale used for the instrument's limits:
        // 61500000 becomes 61.5.
        probe.freqMin = info->values[0] / 1e6;
        probe.freqMax = info->values[1] / 1e6;
        probes.push_back(probe);
        // Keeps the coarsest step of the probe. Unlike the frequencies it is stored undivided;
        // l_CheckFrequencyLimits does the division.
        steps.push_back(*std::max_element(info->lists[4].begin(), info->lists[4].end()));
    }

    // Starts with the full range of the probe array; l_ConfigureForOperation narrows it to the
    // requested range before an acquisition.
    tInstrument::sSearchParms search;
    search.enable = true;
    search.mode = 0;
    search.low = values.values[0] / 1e6;
    search.high = values.values[2] / 1e6;
    // Must precede the script: sent afterwards, the defaults would undo what the script had set.
    l_ApplyDefaults(search);

    sZNRDeviceError scriptError;
    if (!l_ExecuteConfigurationScript(header.modelCode, header.serialNumber, search, scriptError)) {
        throw scriptError;
    }
    // Read back after the defaults and the script, so that the period is the one in force. It also
    // sets how long l_WaitForResult is willing to wait.
    tInstrument::sRFPulseParms pulse;
    if (!m_Instrument.ParmRFPulseGet(pulse)) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kRecoverable, "Cannot retrieve RF pulse parms");
    }
    acquisitionPeriod = pulse.period;
    m_AcquisitionPeriod = pulse.period;

    // Another model is recorded as kNone and does not fail the scan, but l_CheckFrequencyLimits
    // later refuses to configure an acquisition for it.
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
    // An unreadable date is no reason to refuse the probe array: the record keeps an empty date
    // and the scan succeeds.
    if (!l_ConvertNormalizationDate(values.text, record.normalizationDate)) {
        l_Log("Failed to parse Porbe Array normalization date", kLogWarning, ZNR_MANAGER_LOCATION);
    }
}

// Sends each group in turn and stops at the first one refused; groups already sent stay in force.
void CZNR6x81Device::l_ApplyDefaults(tInstrument::sSearchParms& search) {
    // The setter runs while the arguments are evaluated, so the lambda sees only its outcome. The
    // location is passed in so that the error points to the failed setting and not to this lambda.
    const auto apply = [](bool done, const char* failure, const std::string& location) {
        if (!done) {
            throw sZNRDeviceError(sZNRDeviceError::kRecoverable, failure, location);
        }
    };
    apply(m_Instrument.FormatSet(1), "Could not configure communication format", ZNR_MANAGER_LOCATION);
    // Comes before the search limits, which are already scaled for this unit. Search and
    // l_FetchMeasurement refuse replies in any other unit.
    apply(m_Instrument.ParmUnitsSet(tInstrument::MAHZ), "Could not set units", ZNR_MANAGER_LOCATION);
    apply(m_Instrument.ParmSearchSet(search, kDefaultSearchLevel), "Could not set default search parms",
          ZNR_MANAGER_LOCATION);
    tInstrument::sMeasureParms measure;
    // Here and in the groups below, the fields not assigned keep the values the driver's record
    // starts with.
    measure.mode = 0;
    apply(m_Instrument.ParmMeasureSet(measure), "Could not set default meas parms", ZNR_MANAGER_LOCATION);
    // Mode 0 with a count of 1 turns averaging off. l_ConfigureForOperation starts from the same
    // pair and changes it only when more than one measurement is to be averaged.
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
    l_Log("KSV::CZNR6x81Device::l_ExecuteConfigurationScript", kLogDebug, ZNR_MANAGER_LOCATION);
    const std::string path =
        m_CustomScriptDirectory + "/" + CZNR6x81ConfigurationScript::FileName(modelCode, serialNumber);
    CZNR6x81ConfigurationScript script;
    // No file, or none that reads as XML: the defaults stand, and nothing
    // more is said about it.
    if (!script.Load(path)) {
        return true;
    }
    if (!m_ScanFailures.Retrying(m_ChannelList)) {
        l_Log("Custom command script file loaded: " + path, kLogInfo, ZNR_MANAGER_LOCATION);
    }
    std::string failure;
    if (script.Apply(m_Instrument, search, failure)) {
        return true;
    }
    error = sZNRDeviceError(sZNRDeviceError::kRecoverable, kScriptFailed, ZNR_MANAGER_LOCATION);
    m_FailureDetail = failure;
    // A retry of the same failure on the same probe array stays quiet.
    if (!m_ScanFailures.Repeats(m_ChannelList, error, failure)) {
        l_Log("Command script file error occured: " + failure, kLogWarning, ZNR_MANAGER_LOCATION);
        l_Log("Command script file could be (or not entirely) run. Some instrument parameters may not be set.",
              kLogWarning, ZNR_MANAGER_LOCATION);
    }
    return false;
}

// ---- Search and measurement ----

void CZNR6x81Device::l_ComputeSearchStatistics(const std::vector<double>& frequencies, double& mean,
                                               double& deviation) {
    CameraDevice::SearchStatistics(frequencies, mean, deviation);
}

// Makes sure the search range covers at least three frequency steps, widening lower and upper in
// place where it does not.
bool CZNR6x81Device::l_CheckFrequencyLimits(double& lower, double& upper, std::uint8_t probe,
                                            sZNRDeviceError& error) {
    // Equal limits pass this test; they are widened below like any other narrow range.
    if (lower > upper) {
        error = sZNRDeviceError(sZNRDeviceError::kError, "Fmax < Fmin", ZNR_MANAGER_LOCATION);
        return false;
    }
    // Holds before a probe array has been read and for a model recorded as kNone. Ruling out an
    // empty step list also keeps the max_element below valid.
    if (m_ProbeArray.type == CInstrumentCatalog::eProbeArrayType::kNone || m_FrequencySteps.empty()) {
        error = sZNRDeviceError(sZNRDeviceError::kError, "Could not get PA frequency limits", ZNR_MANAGER_LOCATION);
        return false;
    }
    // Probe 0 stands for all probes and gets the largest step, so that the range is wide enough
    // for each of them. With steps 50000 and 100000, probe 1 gives 50000 and probe 0 gives 100000.
    const double step = probe >= 1 && probe <= m_FrequencySteps.size()
                            ? m_FrequencySteps[probe - 1]
                            : *std::max_element(m_FrequencySteps.begin(), m_FrequencySteps.end());
    // A step of 100000 gives a span of 0.3. A request from 60.0 to 60.1 is then widened around its
    // centre, 60.05, to 59.9 to 60.2.
    const double span = step / 1e6 * 3;
    if (upper - lower < span) {
        double low = (lower + upper - span) / 2;
        double high = (lower + upper + span) / 2;
        // A range that sticks out at one end is shifted, not cut, to keep its width: with a lower
        // limit of 60.0, 59.9 to 60.2 becomes 60.0 to 60.3.
        if (low < m_ProbeArray.freqMin) {
            low = m_ProbeArray.freqMin;
            high = m_ProbeArray.freqMin + span;
        } else if (high > m_ProbeArray.freqMax) {
            high = m_ProbeArray.freqMax;
            low = m_ProbeArray.freqMax - span;
        }
        // Matters when the probe array's own range is narrower than the span: with limits 60.0 and
        // 60.2 the shifted 60.0 to 60.3 ends at 60.2.
        lower = std::max(m_ProbeArray.freqMin, low);
        upper = std::min(m_ProbeArray.freqMax, high);
    }
    return true;
}

// Programs the instrument for the requested state unless it is already set that way. The caller
// must have checked that a probe-array channel exists, because front() is used on it below.
bool CZNR6x81Device::l_ConfigureForOperation(const sInstrumentState& state, sZNRDeviceError& error) {
    l_Log("KSV::CZNR6x81Device::l_ConfigureForOperation", kLogDebug, ZNR_MANAGER_LOCATION);
    if (CameraDevice::SameConfiguration(state, m_LastState, true)) {
        l_Log("No reconfiguration needed", kLogDebug, ZNR_MANAGER_LOCATION);
        m_LastState = state;
        return true;
    }
    l_Log("Reconfiguration needed", kLogDebug, ZNR_MANAGER_LOCATION);
    // A reprogramming that fails halfway leaves the instrument in neither
    // state: whatever comes next is configured in full.
    m_LastState = sInstrumentState();
    try {
        // Goes together with the choice of count below: operating mode 1 uses the search list and
        // its size, any other mode the measurement list.
        if (!m_Instrument.ChannelsSetLimitedListState(state.operatingMode == 1)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not set limited list state");
        }
        // Copies, because l_CheckFrequencyLimits may widen them. m_LastState must keep the limits
        // as requested, or repeating the same request would look like a change.
        double lower = state.freqMin;
        double upper = state.freqMax;
        sZNRDeviceError limits;
        if (state.probeSelection == 0) {
            if (!m_Instrument.ChannelsSelect(m_ProbeArrayChannel)) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not select camera");
            }
            m_FetchCount = state.operatingMode == 1 ? m_SearchCount : m_MeasureCount;
            // The ROM's lists may be empty, and with nothing to fetch an acquisition could give no
            // result.
            if (m_FetchCount == 0) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Invalid number of results to fetch");
            }
        } else if (state.probeSelection == 1) {
            // A probe's channel is the probe array's channel with the probe number appended;
            // l_FetchMeasurement takes the number back from the last element.
            tInstrument::tChannel probe = m_ProbeArrayChannel.front();
            probe.push_back(state.selectedProbe);
            if (!m_Instrument.ChannelsSelect({probe})) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not select camera");
            }
            m_FetchCount = 1;
        } else {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kFatal, "Unhandled selection mode");
        }
        const std::uint8_t probe = state.probeSelection == 0 ? 0 : state.selectedProbe;
        if (!l_CheckFrequencyLimits(lower, upper, probe, limits)) {
            // The precise reason goes to the log only, since the error returned carries a general
            // text.
            l_Log(limits.message, kLogWarning, limits.location);
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not limit minimum search range with frequency step");
        }
        if (!m_Instrument.ParmSearchLimitsSet(lower, upper)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not set search limits");
        }
        tInstrument::sAveragingParms averaging{0, 1};
        // Counts of 0 and 1 both mean a single measurement and leave averaging off.
        if (state.nbAveragedMeasurements > 1) {
            averaging.mode = 3;
            averaging.count = std::min(state.nbAveragedMeasurements, kMaxAveraged);
        }
        if (!m_Instrument.ParmMeasurementAveragingSet(averaging)) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not set measurement averaging");
        }
        // Stored only once every setting was accepted, so a later request can be skipped only
        // against a complete configuration.
        m_LastState = state;
        return true;
    } catch (const sZNRDeviceError& failure) {
        error = failure;
        return false;
    }
}

void CZNR6x81Device::l_ReadOperationStatus(std::uint16_t& condition, std::uint16_t& event) {
    // The condition is read before the event on purpose. In the reverse order, a run that finished
    // between the two reads would look stopped without a result, and l_WaitForResult would end
    // empty-handed.
    if (!m_Instrument.StatusGet(tInstrument::kOperation, tInstrument::kCondition, condition)) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not read status operation condition register");
    }
    if (!m_Instrument.StatusGet(tInstrument::kOperation, tInstrument::kEvent, event)) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not read status operation event register");
    }
}

// Returns when a result is ready, when the instrument is no longer running or when a stop is
// requested; the caller tells these apart by the two status words. Running out of time throws
// instead.
void CZNR6x81Device::l_WaitForResult(const sInstrumentState& state, std::uint32_t pollMs, std::uint16_t& condition,
                                     std::uint16_t& event) {
    // The averaging of the request may take its time; a period or count the
    // instrument makes up cannot stretch the bound beyond an hour.
    const double averagingMs = static_cast<double>(std::min(state.nbAveragedMeasurements, kMaxAveraged)) *
                               std::max<double>(1, m_FetchCount) * m_AcquisitionPeriod * 1000.0 * 2;
    // With 100 averages, 4 results and a period of 0.05 the product is 100 * 4 * 0.05 * 1000 * 2 =
    // 40000 ms, added to the basic time-out. A value that is not finite or not positive adds
    // nothing.
    const std::uint64_t allowanceMs =
        std::isfinite(averagingMs) && averagingMs > 0
            ? std::min<std::uint64_t>(CameraDevice::kMaxResultWaitMs, static_cast<std::uint64_t>(averagingMs))
            : 0;
    // The steady clock keeps the deadline unaffected by changes of the system time. It is set anew
    // on each call, so in repeat mode every result has its own time limit.
    const tClock::time_point deadline = tClock::now() + std::chrono::milliseconds(m_ResultTimeoutMs + allowanceMs);
    // Overwrites what the caller read before starting, so the decisions below rest on the present
    // run.
    l_ReadOperationStatus(condition, event);
    while (!m_Controller.IsStopRequested() && (condition & kOperRunning) != 0 && (event & kOperResultReady) == 0) {
        // Tested only after the loop condition has found no result, so one that arrived during the
        // last sleep is still accepted.
        if (tClock::now() >= deadline) {
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "No result from instrument within the time-out");
        }
        // Progress is requested and published only while the search bit is set; the later part of
        // a run is waited out silently.
        if ((condition & kOperSearching) != 0) {
            std::uint8_t progress = 0;
            float value = 0;
            if (!m_Instrument.GetSearchProgress(progress, value)) {
                ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not read search progress");
            }
            m_Controller.PublishSearchProgress(progress);
        }
        // A stop request is noticed only after this sleep and the status read that follows it, so
        // the polling interval bounds most of the delay.
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        l_ReadOperationStatus(condition, event);
    }
}

// The shared frame of Search and Measure: configure, clear old events, start, then wait and call
// onEnd for each finished acquisition. Errors are thrown, including those raised inside onEnd.
void CZNR6x81Device::l_RunAcquisition(const sInstrumentState& state, std::uint32_t pollMs,
                                      const std::function<void(bool resultReady)>& onEnd) {
    // Must come before the configuration, which takes the first channel without testing for one.
    if (m_ProbeArrayChannel.empty()) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "No available PA");
    }
    sZNRDeviceError configuration;
    if (!l_ConfigureForOperation(state, configuration)) {
        throw configuration;
    }
    // The event register latches until read: an acquisition that ended after
    // the last run's final status read (that run then aborted) would pass
    // for this run's result before it exists. Reading clears it.
    std::uint16_t condition = 0, event = 0;
    l_ReadOperationStatus(condition, event);
    // One start serves the whole run: in repeat mode the loop below waits for one result after
    // another without starting again.
    if (!m_Instrument.Initiate(state.repeatMode == 1)) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not initiate measurements");
    }
    do {
        l_WaitForResult(state, pollMs, condition, event);
        // Tested before onEnd, so a stop seen here ends the run without publishing a result. It
        // sends nothing to the instrument; aborting is a separate operation.
        if (m_Controller.IsStopRequested()) {
            break;
        }
        // Also called when the run ended without a result, with false, so that the caller can
        // publish that outcome.
        onEnd((event & kOperResultReady) != 0);
    } while (!m_Controller.IsStopRequested() && (condition & kOperRunning) != 0 && state.repeatMode == 1);
}

CZNRDevice::sZNRDeviceError CZNR6x81Device::Search(const sInstrumentState& state) {
    try {
        // The callback runs inside l_RunAcquisition on the same thread, so a failure thrown in it
        // ends the run and reaches the catch below. A run ended by a stop request returns success.
        l_RunAcquisition(state, kSearchPollMs, [this](bool resultReady) {
            CInstrumentCatalog::sSearchResult found;
            if (resultReady) {
                std::vector<double> values;
                // Starts with a unit that is refused below, so a reply that sets no unit is not
                // mistaken for a valid one.
                tInstrument::eUnit unit = tInstrument::T;
                // The count was set by l_ConfigureForOperation, possibly in an earlier run if the
                // configuration has not changed since.
                if (!m_Instrument.MeasurementsGet(m_FetchCount, values, unit)) {
                    ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not fetch search result");
                }
                if (values.empty() || unit != tInstrument::MAHZ) {
                    ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Invalid search result");
                }
                double mean = 0, deviation = 0;
                // The values fetched are reduced to a single published frequency, with their
                // spread as its deviation.
                l_ComputeSearchStatistics(values, mean, deviation);
                found.frequency = mean;
                found.stdDev = static_cast<float>(deviation);
            } else {
                l_Log("No measurement result returned by instrument", kLogWarning, ZNR_MANAGER_LOCATION);
            }
            // Published with or without a result; in the second case the record keeps its initial
            // values.
            m_Controller.PublishSearchResult(found);
        });
        return sZNRDeviceError(sZNRDeviceError::kSuccess, "Search operation done.", ZNR_MANAGER_LOCATION);
    } catch (const sZNRDeviceError& error) {
        return error;
    }
}

// Converts the instrument's reply into one result per measured probe and refuses replies that do
// not match the request.
void CZNR6x81Device::l_FetchMeasurement(const sInstrumentState& state,
                                        CInstrumentCatalog::sMeasurementResults& results) {
    if (m_FetchCount == 0) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not fetch result");
    }
    tInstrument::sFetchSelection selection;
    selection.fetchFlux = selection.fetchSigma = selection.fetchUniformity = selection.fetchChannel = true;
    selection.fetchTime = selection.fetchStatus = selection.fetchVlm = true;
    tInstrument::sFetchedMeasurements fetched;
    tInstrument::eUnit unit = tInstrument::T;
    if (!m_Instrument.MeasurementsGet(m_FetchCount, selection, fetched, unit)) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Could not fetch result");
    }
    // A matching size, with the zero count ruled out above, also guarantees the first entry used
    // below.
    if (fetched.entries.size() != m_FetchCount || unit != tInstrument::MAHZ) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Invalid measurement result");
    }
    // The first entry's time stands for the whole set, even if that entry is then skipped as not
    // measured.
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
            ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Invalid measurement result");
        }
        CInstrumentCatalog::sProbeMeasurement probe;
        // The number is known to lie between 1 and the number of probes here, after the test
        // above: with 24 probes, 0 and 25 are both refused.
        probe.probeNumber = entry.channel.back();
        probe.frequency = entry.flux;
        probe.nbValid = entry.vlm;
        probe.stdDev = entry.sigma;
        results.results.push_back(probe);
    }
    // The list can be empty if every entry was skipped, so that is tested before front() is used.
    // For a single-probe request the answer must come from the probe that was asked for.
    if (results.results.empty() ||
        (state.probeSelection == 1 && results.results.front().probeNumber != state.selectedProbe)) {
        ZNR_DEVICE_FAIL(sZNRDeviceError::kError, "Invalid measurement result");
    }
}

CZNRDevice::sZNRDeviceError CZNR6x81Device::Measure(const sInstrumentState& state) {
    try {
        // Capturing state by reference is sound because the callback is used only during this
        // call.
        l_RunAcquisition(state, kMeasurePollMs, [this, &state](bool resultReady) {
            CInstrumentCatalog::sMeasurementResults results;
            if (resultReady) {
                l_FetchMeasurement(state, results);
            } else {
                // The instrument gave no time in this case, so the computer's clock supplies it.
                results.timestamp = NowMsSinceEpoch();
                // Receivers still get an entry for each expected result: the selected probe alone,
                // or numbers 1 to m_FetchCount when all are measured.
                if (state.probeSelection != 0) {
                    results.results.push_back(MissingEntry(state.selectedProbe));
                } else {
                    // The counter is wider than the 8-bit probe number on purpose: with a count of
                    // 255, an 8-bit counter would wrap to 0 and the loop would never end.
                    for (unsigned k = 1; k <= m_FetchCount; ++k) {
                        results.results.push_back(MissingEntry(static_cast<std::uint8_t>(k)));
                    }
                }
                l_Log("No measurement result returned by instrument", kLogWarning, ZNR_MANAGER_LOCATION);
            }
            m_Controller.PublishMeasurementResults(results);
        });
        return sZNRDeviceError(sZNRDeviceError::kSuccess, "Measure operation done.", ZNR_MANAGER_LOCATION);
    } catch (const sZNRDeviceError& error) {
        return error;
    }
}

} // namespace KSV
