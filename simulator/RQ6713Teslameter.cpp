/*
 * Interprets SCPI program messages for a simulated teslameter and keeps one reply buffer per
 * session. Write splits a message, runs its commands through the table of patterns and handlers,
 * joins the query answers, applies overrides and faults, and stores the result with the time from
 * which it can be read; Read waits for that time and takes the bytes in pieces. Sessions share the
 * settings, error queue, interface lock and channel selection under m_mutex, while the clock has a
 * mutex of its own. The l_ functions here take no lock themselves, so apart from the constructor
 * their callers must already hold m_mutex.
 */
#include "simulator/RQ6713Teslameter.h"

#include <cstdio>
#include <thread>
#include <charconv>

namespace KSV::Simulator {

using Clock = std::chrono::steady_clock;

namespace {

// Bounds the log of received messages; Write drops the oldest one beyond this.
constexpr std::size_t kReceivedKept = 1000;

// Standard SCPI error numbers the interpreter reports.
constexpr int kUndefinedHeader = -113;
constexpr int kCommandError = -100;
constexpr int kMissingParameter = -109;
constexpr int kIllegalParameter = -224;
constexpr int kDataOutOfRange = -222;
constexpr int kQueueOverflow = -350;
constexpr int kQueryInterrupted = -410;

// Both name tables are indexed by the peripheral type, so they need five entries in the order of
// ePeripheralType.
const char* kCurrentTypeNames[] = {"kPwProbe", "kPwCamera", "kPwCameraHead", "kPwMultiplexer", "kPwTRV"};
// Older firmware has no adapter type of its own: it reports it as a multiplexer.
const char* kOlderTypeNames[] = {"SinglePulsed", "CameraPulsed", "SwitchedPulsed", "Multiplexer", "Multiplexer"};

// Keeps the length and a final newline, so the reader still gets a terminated reply, but moves the
// other bytes out of ASCII: '1' (0x31) becomes 0x64 by the XOR and 0xE4 with the top bit set.
std::string Mangle(const std::string& reply) {
    std::string out = reply;
    const std::size_t n = !out.empty() && out.back() == '\n' ? out.size() - 1 : out.size();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>((static_cast<unsigned char>(out[i]) ^ 0x55) | 0x80);
    return out;
}

} // namespace

sTeslameterSettings DefaultTeslameterSettings() {
    sTeslameterSettings settings;
    settings.peripherals.push_back(MakeProbeArrayPeripheral({1}, 8081, 4242, 8));
    return settings;
}

sPeripheral MakeProbeArrayPeripheral(const Scpi::tChannel& channel, uint16_t modelCode, uint32_t serialNumber,
                                     std::size_t probeCount) {
    sPeripheral array;
    array.channel = channel;
    array.type = kPeripheralCamera;
    array.model = modelCode;
    array.serialNumber = serialNumber;
    array.scanValue1 = modelCode;
    array.scanValue2 = serialNumber;
    array.hasProbeArray = true;
    // The description must be complete before the peripheral reaches the teslameter, because
    // l_BuildRoms makes the ROM from it. The model code is filled in afterwards, as MakeProbeArray
    // gets only the count and the serial number.
    array.probeArray = MakeProbeArray(probeCount, serialNumber);
    array.probeArray.modelCode = modelCode;
    array.probeArray.description = "ZNR" + std::to_string(modelCode) + " probe array";
    array.description = array.probeArray.description;
    return array;
}

// hasProbeArray stays false, so l_BuildRoms makes no ROM for an adapter and a ROM query on its
// channel ends in "Data out of range".
sPeripheral MakeAdapterPeripheral(const Scpi::tChannel& channel, uint32_t serialNumber) {
    sPeripheral adapter;
    adapter.channel = channel;
    adapter.type = kPeripheralTRV;
    adapter.model = 8852;
    adapter.serialNumber = serialNumber;
    adapter.description = "TRV8852 adapter";
    adapter.firmwareVersion = 0x0103;
    adapter.scanValue1 = 8852;
    adapter.scanValue2 = serialNumber;
    return adapter;
}

// The field is built from m_settings, not from the parameter, which has been moved from by then.
// This relies on m_settings being declared before m_field in the class.
CRQ6713Teslameter::CRQ6713Teslameter(sTeslameterSettings settings)
    : m_settings(std::move(settings)), m_field(m_settings.magnet, m_settings.fieldSeed), m_clockBase(Clock::now()),
      m_startSystemMs(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count())) {
    l_BuildRoms();
    l_RegisterCommands();
}

// ROMs are keyed by the index in the peripheral list, so they must be rebuilt whenever that list
// changes. Peripherals without a probe array leave a gap: an array at 0 and an adapter at 1 give
// key 0 only.
void CRQ6713Teslameter::l_BuildRoms() {
    m_roms.clear();
    for (std::size_t i = 0; i < m_settings.peripherals.size(); ++i)
        if (m_settings.peripherals[i].hasProbeArray)
            m_roms[uint32_t(i)] = BuildPeripheralROM(m_settings.peripherals[i].probeArray).bytes;
}

void CRQ6713Teslameter::SetPeripherals(std::vector<sPeripheral> peripherals) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.peripherals = std::move(peripherals);
    l_BuildRoms();
    // A selection of channels that are gone selects nothing.
    m_selected.clear();
}

// Order matters: l_Execute takes the first pattern that matches, so an earlier entry wins over a
// later one that fits the same command.
void CRQ6713Teslameter::l_Add(const std::string& pattern, tHandler handler) {
    m_commands.push_back({Scpi::CPattern(pattern), std::move(handler)});
}

void CRQ6713Teslameter::l_RegisterCommands() {
    using T = CRQ6713Teslameter;
    l_Add("*IDN?", &T::l_Identify);
    l_Add("*OPC?", [](T&, sContext& c) { c.reply = "1"; });
    // Empties the queue but leaves m_errorsPushed alone; l_Execute compares that counter before
    // and after a handler, so it must only grow.
    l_Add("*CLS", [](T& t, sContext&) { t.m_errors.clear(); });
    l_Add(":SYSTem:ERRor?", &T::l_ErrorNext);
    l_Add(":SYSTem:ERRor:NEXT?", &T::l_ErrorNext);
    l_Add(":SYSTem:LOCK:REQuest?", &T::l_LockRequest);
    l_Add(":SYSTem:LOCK:RELease", &T::l_LockRelease);
    l_Add(":SYSTem:CDATe?", [](T& t, sContext& c) { c.reply = t.m_settings.calibrationDate; });
    l_Add(":ROUTe:ESCan?", &T::l_Scan);
    l_Add(":ROUTe:CLOSe", &T::l_Close);
    l_Add(":ROUTe:CLOSe?", [](T& t, sContext& c) { c.reply = Scpi::FormatChannelList(t.m_selected); });
    // The number picks the field in l_ProbeInformation: 0 model, 1 serial number, 2 description, 3
    // firmware version.
    l_Add(":ROUTe:PROBe:MODel?", [](T& t, sContext& c) { t.l_ProbeInformation(c, 0); });
    l_Add(":ROUTe:PROBe:SERial?", [](T& t, sContext& c) { t.l_ProbeInformation(c, 1); });
    l_Add(":ROUTe:PROBe:DEScription?", [](T& t, sContext& c) { t.l_ProbeInformation(c, 2); });
    l_Add(":ROUTe:PROBe:FWVersion?", [](T& t, sContext& c) { t.l_ProbeInformation(c, 3); });
    l_Add(":ROUTe:MMEMory:DATA?", &T::l_RomData);
    l_RegisterAcquisitionCommands();
}

// Numbers start at 1 because 0 in m_lockOwner means that nobody holds the interface lock.
int CRQ6713Teslameter::OpenSession() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int id = m_nextSession++;
    m_sessions[id];
    return id;
}

void CRQ6713Teslameter::CloseSession(int session) {
    unsigned noticeMs = 0;
    {
        // The notice time is copied under the lock, but the sleep runs without it, so other
        // sessions keep working meanwhile.
        std::lock_guard<std::mutex> lock(m_mutex);
        noticeMs = m_settings.closeNoticeMs;
    }
    // The instrument notices a closed link late: until then the session
    // keeps the interface lock.
    if (noticeMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(noticeMs));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions.erase(session);
    if (m_lockOwner == session)
        m_lockOwner = 0;
    // Wakes a Read still waiting on this session; it then finds the session gone and returns
    // Nothing.
    m_changed.notify_all();
}

// Counts the error even when the queue has no room for it, so that l_Execute still sees the
// handler as failed.
void CRQ6713Teslameter::l_PushError(int code, const std::string& text) {
    ++m_errorsPushed;
    // The last place is reserved for the overflow report: with a depth of 32, 31 errors are
    // stored, the next one becomes "Queue overflow" and further ones are dropped until reports are
    // read.
    if (m_errors.size() + 1 >= m_settings.errorQueueDepth) {
        // A full queue keeps its oldest reports and ends with an overflow.
        if (m_errors.empty() || m_errors.back().code != kQueueOverflow)
            m_errors.push_back({kQueueOverflow, "Queue overflow"});
        return;
    }
    m_errors.push_back({code, text});
}

void CRQ6713Teslameter::PushError(int code, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    l_PushError(code, text);
}

// A message from an unknown session is ignored and not logged. For a known one the whole message
// is processed under the lock, so commands of different sessions never interleave within a
// message.
void CRQ6713Teslameter::Write(int session, const std::string& message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_sessions.find(session);
    if (found == m_sessions.end())
        return;
    sSession& s = found->second;
    m_received.push_back(message);
    if (m_received.size() > kReceivedKept)
        m_received.pop_front();
    // A reply that was read only in part is still pending and counts as unread too. The new
    // message is carried out all the same.
    if (s.pending) {
        // A new message before the last reply was read (IEEE 488.2).
        s.pending = false;
        l_PushError(kQueryInterrupted, "Query INTERRUPTED");
    }

    std::vector<Scpi::sCommand> commands;
    std::string reply;
    bool anyQuery = false;
    unsigned delayMs = 0;
    if (!Scpi::SplitMessage(message, commands)) {
        l_PushError(kCommandError, "Command error");
    } else {
        // The first failing command ends the message, and its own answer is discarded. Answers
        // collected before it are still sent, and earlier commands keep their effect.
        for (const auto& command : commands) {
            std::string answer;
            if (!l_Execute(session, command, answer, delayMs))
                break;
            if (command.query) {
                reply += (anyQuery ? ";" : "") + answer;
                anyQuery = true;
            }
        }
    }
    if (anyQuery)
        reply += "\n";
    // Only the first matching override applies. It replaces the handlers' answer, or supplies one
    // where there was none, and gets no newline added. Erasing invalidates the iterator, which is
    // why the loop ends right after it.
    for (auto it = m_overrides.begin(); it != m_overrides.end(); ++it) {
        if (message.find(it->match) == std::string::npos)
            continue;
        reply = it->bytes;
        anyQuery = true;
        if (it->count > 0 && --it->count == 0)
            m_overrides.erase(it);
        break;
    }
    // Without a reply no fault is looked at, so fault counts are used up only by messages that
    // would be answered.
    if (!anyQuery)
        return;

    sPending pending{reply, true, Clock::now() + std::chrono::milliseconds(delayMs)};
    bool send = true;
    // Unlike overrides, every matching fault applies, in the order they were set, so a reply can
    // be both late and garbled. A count of 2 covers two replies and the entry then goes; a
    // negative count never runs down.
    for (auto it = m_faults.begin(); it != m_faults.end();) {
        if (!it->match.empty() && message.find(it->match) == std::string::npos) {
            ++it;
            continue;
        }
        switch (it->fault) {
        case eFault::NoAnswer: send = false; break;
        case eFault::LateAnswer: pending.readyAt += std::chrono::milliseconds(m_settings.lateAnswerMs); break;
        // Halves the reply like Truncated does, but clears end, so Read reports Cut after the last
        // bytes where a truncated reply reports End.
        case eFault::DropMidReply:
            pending.bytes.resize(pending.bytes.size() / 2);
            pending.end = false;
            break;
        case eFault::Garbled: pending.bytes = Mangle(pending.bytes); break;
        case eFault::Truncated: pending.bytes.resize(pending.bytes.size() / 2); break;
        }
        if (it->count > 0 && --it->count == 0)
            it = m_faults.erase(it);
        else
            ++it;
    }
    // With NoAnswer nothing becomes pending, so Read returns Nothing at once instead of waiting.
    if (send) {
        s.pending = true;
        s.reply = std::move(pending);
    }
    m_changed.notify_all();
}

bool CRQ6713Teslameter::l_Execute(int session, const Scpi::sCommand& command, std::string& reply, unsigned& delayMs) {
    std::vector<unsigned> suffixes;
    for (const auto& entry : m_commands) {
        if (!entry.pattern.Match(command, suffixes))
            continue;
        // Success is judged by this counter and not by the queue's size, which stops growing once
        // the queue is full.
        const uint64_t errorsBefore = m_errorsPushed;
        // The context refers to the command and the suffixes without copying them, so a handler
        // must not keep it after returning.
        sContext context{session, command, suffixes, {}, 0};
        entry.handler(*this, context);
        reply = context.reply;
        // The slowest command sets the delay of the whole reply; delays are not added up.
        delayMs = std::max(delayMs, context.delayMs);
        return m_errorsPushed == errorsBefore;
    }
    l_PushError(kUndefinedHeader, "Undefined header");
    return false;
}

// A reply that is not ready by the deadline stays pending, and a later Read can fetch it.
CRQ6713Teslameter::sRead CRQ6713Teslameter::Read(int session, std::size_t max, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto deadline = Clock::now() + wait;
    sRead result;
    for (;;) {
        // Looked up again after each wait, because the lock is released while waiting and the
        // session may have been closed, cleared or given another reply.
        auto found = m_sessions.find(session);
        if (found == m_sessions.end() || !found->second.pending)
            return result;
        sSession& s = found->second;
        const auto now = Clock::now();
        // Readiness is tested before the deadline, so a wait of zero still delivers a reply that
        // is ready.
        if (s.reply.readyAt <= now) {
            // With max 4, a reply of 10 bytes comes as 4 and 4 with MaxCount, then 2 with End. A
            // reply halved to nothing gives its final status with no bytes.
            const std::size_t count = std::min(max, s.reply.bytes.size());
            result.bytes = s.reply.bytes.substr(0, count);
            s.reply.bytes.erase(0, count);
            if (!s.reply.bytes.empty()) {
                result.status = eReadStatus::MaxCount;
                return result;
            }
            result.status = s.reply.end ? eReadStatus::End : eReadStatus::Cut;
            s.pending = false;
            return result;
        }
        if (now >= deadline)
            return result;
        // Sleeps until the reply is due or the wait is over, whichever comes first; an early
        // wake-up only runs the loop again.
        m_changed.wait_until(lock, std::min(s.reply.readyAt, deadline));
    }
}

// Looks without taking: the reply and the error queue stay as they are. A reply still being
// delayed does not set bit 4 yet.
uint8_t CRQ6713Teslameter::StatusByte(int session) {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint8_t status = m_errors.empty() ? 0 : 0x04;
    auto found = m_sessions.find(session);
    if (found != m_sessions.end() && found->second.pending && found->second.reply.readyAt <= Clock::now())
        status |= 0x10;
    return status;
}

// Resets only the session's reply. The interface lock, the error queue and the channel selection
// are kept, and a Read waiting on the session is woken to return Nothing.
void CRQ6713Teslameter::DeviceClear(int session) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_sessions.find(session);
    if (found != m_sessions.end())
        found->second = sSession();
    m_changed.notify_all();
}

void CRQ6713Teslameter::SetFirmware(const std::string& firmware) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.firmware = firmware;
}

void CRQ6713Teslameter::SetFault(eFault fault, int count, const std::string& match) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A count of 0 must not be stored: Write removes an entry only when a positive count reaches
    // 0, so it would apply forever.
    if (count != 0)
        m_faults.push_back({fault, count, match});
}

void CRQ6713Teslameter::ClearFaults() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
    m_overrides.clear();
}

void CRQ6713Teslameter::SetReplyOverride(const std::string& match, const std::string& bytes, int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A count of 0 is left out for the same reason as in SetFault. Of several overrides that match
    // a message, the one set first is used up before the next.
    if (count != 0)
        m_overrides.push_back({match, bytes, count});
}

std::vector<sErrorReport> CRQ6713Teslameter::ErrorQueue() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_errors.begin(), m_errors.end()};
}

std::vector<std::string> CRQ6713Teslameter::ReceivedMessages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_received.begin(), m_received.end()};
}

sTeslameterSettings CRQ6713Teslameter::Settings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings;
}

// A late answer is added on top of the router delay in Write, hence the sum: 2000 + 20 = 2020 ms
// with the default settings.
std::chrono::milliseconds CRQ6713Teslameter::LongestReplyDelay() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::chrono::milliseconds(m_settings.lateAnswerMs + m_settings.routerDelayMs);
}

// Gives a copy, which is empty when the channel is unknown or its peripheral has no ROM.
std::vector<uint8_t> CRQ6713Teslameter::RomImage(const Scpi::tChannel& channel) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::size_t i = 0; i < m_settings.peripherals.size(); ++i)
        if (m_settings.peripherals[i].channel == channel && m_roms.count(uint32_t(i)))
            return m_roms.at(uint32_t(i));
    return {};
}

// Adds the real time since the base, scaled by the rate, to the seconds stored at the base: 5 s at
// the base and 3 real seconds at rate 10 give 35 s.
double CRQ6713Teslameter::ElapsedSeconds() const {
    std::lock_guard<std::mutex> lock(m_clockMutex);
    return m_clockBaseSeconds + m_clockRate * std::chrono::duration<double>(Clock::now() - m_clockBase).count();
}

void CRQ6713Teslameter::SetClockRate(double rate) {
    std::lock_guard<std::mutex> lock(m_clockMutex);
    const auto now = Clock::now();
    // The time so far is booked at the old rate before the rate changes; otherwise the new rate
    // would also apply to the past and the clock would jump. After 10 s at rate 1, switching to 5
    // gives 20 s two real seconds later.
    m_clockBaseSeconds += m_clockRate * std::chrono::duration<double>(now - m_clockBase).count();
    m_clockBase = now;
    // A negative rate becomes 0, which stops the clock rather than letting it run back.
    m_clockRate = std::max(0.0, rate);
}

// Uses the first peripheral with a probe array and returns an empty list if there is none. The
// description is copied so that m_mutex is free again before the clock is read.
std::vector<double> CRQ6713Teslameter::ProbeFrequenciesHz() {
    std::vector<sProbeDescription> probes;
    double gyro = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& p : m_settings.peripherals)
            if (p.hasProbeArray) {
                probes = p.probeArray.probes;
                gyro = p.probeArray.gyroRatio;
                break;
            }
    }
    std::vector<double> frequencies;
    // Read once, so that all the frequencies belong to the same moment.
    const double t = ElapsedSeconds();
    for (const auto& probe : probes)
        frequencies.push_back(m_field.FrequencyHz(probe.position, gyro, t));
    return frequencies;
}

// Compares major and minor as whole numbers, so 1.9 is older than 1.22, and "-arm1.30" is not at
// most 1.22. A firmware text without a readable version gives false and is thus handled as newer
// firmware.
bool CRQ6713Teslameter::l_FirmwareAtMost(unsigned major, unsigned minor) const {
    // "-arm<major>.<minor>", the first such text of the firmware field.
    const std::string& fw = m_settings.firmware;
    // A "-arm" not followed by number, dot and number is skipped and the search goes on behind it.
    for (auto at = fw.find("-arm"); at != std::string::npos; at = fw.find("-arm", at + 1)) {
        const char* end = fw.data() + fw.size();
        unsigned long M = 0, m = 0;
        const auto first = std::from_chars(fw.data() + at + 4, end, M);
        if (first.ec != std::errc() || first.ptr == end || *first.ptr != '.')
            continue;
        if (std::from_chars(first.ptr + 1, end, m).ec != std::errc())
            continue;
        return M < major || (M == major && m <= minor);
    }
    return false;
}

// The pointer leads into the settings and is valid only until SetPeripherals replaces the list, so
// it must not outlive the hold on m_mutex.
const sPeripheral* CRQ6713Teslameter::l_Find(const Scpi::tChannel& channel) const {
    for (const auto& p : m_settings.peripherals)
        if (p.channel == channel)
            return &p;
    return nullptr;
}

// On failure one error has been queued and the handler only has to return.
bool CRQ6713Teslameter::l_ChannelListParameter(sContext& c, Scpi::tChannelList& list, bool probes) {
    if (c.command.parameters.empty()) {
        l_PushError(kMissingParameter, "Missing parameter");
        return false;
    }
    if (!Scpi::ParseChannelList(c.command.parameters, list)) {
        l_PushError(kIllegalParameter, "Illegal parameter value");
        return false;
    }
    // One unknown channel rejects the whole list.
    for (const auto& channel : list)
        if (!l_Find(channel) && !(probes && l_IsProbe(channel))) {
            l_PushError(kDataOutOfRange, "Data out of range");
            return false;
        }
    return true;
}

void CRQ6713Teslameter::l_Identify(sContext& c) {
    c.reply = m_settings.manufacturer + "," + m_settings.model + "," + m_settings.serialNumber + "," +
              m_settings.firmware;
}

// Takes the oldest report off the queue, so asking repeatedly drains it until 0,"No error" comes.
void CRQ6713Teslameter::l_ErrorNext(sContext& c) {
    sErrorReport report{0, "No error"};
    if (!m_errors.empty()) {
        report = m_errors.front();
        m_errors.pop_front();
    }
    c.reply = std::to_string(report.code) + ",\"" + report.text + "\"";
}

// The owner may ask again and still gets "1". Requests are not counted, so a single release frees
// the lock.
void CRQ6713Teslameter::l_LockRequest(sContext& c) {
    if (m_lockOwner == 0 || m_lockOwner == c.session)
        m_lockOwner = c.session;
    c.reply = m_lockOwner == c.session ? "1" : "0";
}

// A release by a session that does not hold the lock changes nothing and queues no error.
void CRQ6713Teslameter::l_LockRelease(sContext& c) {
    if (m_lockOwner == c.session)
        m_lockOwner = 0;
}

void CRQ6713Teslameter::l_Scan(sContext& c) {
    // Version 1.22 itself still counts as older and gets the older type names.
    const bool older = l_FirmwareAtMost(1, 22);
    std::string reply;
    for (const auto& p : m_settings.peripherals) {
        // A type outside 0 to 4 is reported as type 0, which keeps the index within the name
        // tables.
        const int type = p.type >= 0 && p.type <= 4 ? p.type : 0;
        if (!reply.empty())
            reply += ",";
        // The default array gives, after its channel, "kPwCamera,8081,4242,0,1", or "CameraPulsed"
        // in place of the type on older firmware.
        reply += "(" + Scpi::FormatChannel(p.channel) + "," + (older ? kOlderTypeNames : kCurrentTypeNames)[type] +
                 "," + std::to_string(p.scanValue1) + "," + std::to_string(p.scanValue2) + "," +
                 std::to_string(p.scanByte) + "," + (p.scanFlag ? "1" : "0") + ")";
    }
    c.reply = reply;
    c.delayMs = m_settings.routerDelayMs;
}

// Replaces the former selection instead of adding to it. A faulty list leaves the former selection
// in place.
void CRQ6713Teslameter::l_Close(sContext& c) {
    Scpi::tChannelList list;
    if (!l_ChannelListParameter(c, list, true))
        return;
    m_selected = list;
    c.delayMs = m_settings.routerDelayMs;
}

void CRQ6713Teslameter::l_ProbeInformation(sContext& c, int field) {
    // Firmware up to 1.21 does not know this query, so it fails as an unknown command would,
    // before its parameters are looked at.
    if (field == 3 && l_FirmwareAtMost(1, 21)) {
        l_PushError(kUndefinedHeader, "Undefined header");
        return;
    }
    Scpi::tChannelList list;
    if (!l_ChannelListParameter(c, list))
        return;
    std::string reply;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Never null here: the list was checked without allowing single probes, so each channel
        // belongs to a peripheral.
        const sPeripheral& p = *l_Find(list[i]);
        if (i)
            reply += ",";
        switch (field) {
        case 0: reply += std::to_string(p.model); break;
        case 1: reply += std::to_string(p.serialNumber); break;
        case 2: reply += p.description; break;
        default: {
            // Large enough for a 16-bit version, at most four digits and the terminator; 0x102 is
            // answered as "102".
            char hex[8];
            std::snprintf(hex, sizeof hex, "%X", unsigned(p.firmwareVersion));
            reply += hex;
        }
        }
    }
    c.reply = reply;
}

void CRQ6713Teslameter::l_RomData(sContext& c) {
    Scpi::tChannelList list;
    if (!l_ChannelListParameter(c, list))
        return;
    // The reply is a single block, so exactly one channel must be named.
    if (list.size() != 1) {
        l_PushError(kIllegalParameter, "Illegal parameter value");
        return;
    }
    // Goes by index instead of using l_Find, because the ROMs are stored under the peripheral's
    // index.
    for (std::size_t i = 0; i < m_settings.peripherals.size(); ++i) {
        if (m_settings.peripherals[i].channel != list[0])
            continue;
        const auto rom = m_roms.find(uint32_t(i));
        if (rom == m_roms.end())
            break;
        c.reply = Scpi::Block(std::string(rom->second.begin(), rom->second.end()));
        c.delayMs = m_settings.routerDelayMs;
        return;
    }
    // Reached when the channel exists but its peripheral has no ROM.
    l_PushError(kDataOutOfRange, "Data out of range");
}

} // namespace KSV::Simulator
