/*
 * Simulates the unit at the far end of a serial line: Receive gathers bytes into lines and runs
 * them as commands, replies and events wait in one queue with due times, and Transmit hands out
 * what is due. No thread or timer runs here, so a measurement or search ends only when Transmit is
 * called after its end time. Apart from the constructor, the camera's public methods take the
 * mutex, and the l_ methods expect it to be held. Replies pass through overrides and faults;
 * events go straight to the queue.
 */
#include "simulator/znr5170/ZNR5170Camera.h"

#include <algorithm>
#include <bitset>
#include <cctype>

namespace KSV::Simulator {

namespace {

constexpr char kEtb = 0x17;
constexpr std::size_t kMaxCommandLength = 64;
// The position is the baud code in the register's upper byte, so the order must stay: 9600 is code
// 2.
constexpr std::array<uint32_t, 8> kBaudRates{2400, 4800, 9600, 19200, 28800, 38400, 57600, 115200};

// Event bits of the SMA register, as the unit pushes them.
constexpr uint8_t kEventDataReady = 0x01;
constexpr uint8_t kEventCommandError = 0x02;
constexpr uint8_t kEventEeprom = 0x10;
constexpr uint8_t kEventButtonDown = 0x20;
constexpr uint8_t kEventButtonUp = 0x40;
constexpr uint8_t kEventProbeArray = 0x80;

std::string Binary8(uint8_t value) { return std::bitset<8>(value).to_string(); }

// A decimal argument without sign or blanks that fits 32 bits.
bool ParseArgument(const std::string& text, uint32_t& value) {
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum. Longer text is
    // refused even if it only has leading zeros.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > UINT32_MAX)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

std::string Garble(std::string bytes) {
    for (char& c : bytes) {
        if (c >= '0' && c <= '9')
            c = static_cast<char>('a' + (c - '0'));
        else if (std::isalpha(static_cast<unsigned char>(c)))
            c = '?';
    }
    return bytes;
}

// Takes off the last line end and then an ETB, in that order because a table may have CR LF behind
// its ETB. The data arrives whole, but its terminator is missing.
std::string Truncate(std::string bytes) {
    if (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0)
        bytes.resize(bytes.size() - 2);
    if (!bytes.empty() && bytes.back() == kEtb)
        bytes.pop_back();
    return bytes;
}

} // namespace

bool sZNR5170Line::operator==(const sZNR5170Line& other) const {
    return baudRate == other.baudRate && dataBits == other.dataBits && parity == other.parity &&
           stopBits == other.stopBits && flowControl == other.flowControl;
}

// Packs the framing into 16 bits: bit 0 for 8 data bits, bit 1 for two stop bits, bits 2 and 3 for
// parity, bits 4 and 5 for flow control, and the baud code in the upper byte. 9600 baud, 8 data
// bits, one stop bit, no parity and no flow control give 0x0201. reg is written only on success.
bool ZNR5170RegisterFromLine(const sZNR5170Line& line, uint16_t& reg) {
    uint16_t r = 0;
    if (line.dataBits == 8)
        r |= 0x01;
    else if (line.dataBits != 7)
        return false;
    if (line.stopBits == 20)
        r |= 0x02;
    else if (line.stopBits != 10)
        return false;
    // Parity 1 and 2 become the codes 1 and 3. Code 2 is not produced here, and
    // ZNR5170LineFromRegister refuses it.
    if (line.parity == 1)
        r |= 0x04;
    else if (line.parity == 2)
        r |= 0x0C;
    else if (line.parity != 0)
        return false;
    if (line.flowControl > 3)
        return false;
    r |= static_cast<uint16_t>(line.flowControl << 4);
    auto baud = std::find(kBaudRates.begin(), kBaudRates.end(), line.baudRate);
    if (baud == kBaudRates.end())
        return false;
    r |= static_cast<uint16_t>((baud - kBaudRates.begin()) << 8);
    reg = r;
    return true;
}

bool ZNR5170LineFromRegister(uint16_t reg, sZNR5170Line& line) {
    const unsigned baudCode = reg >> 8;
    const unsigned parity = (reg >> 2) & 0x03;
    // Checks everything before the first assignment, so a refused register leaves line untouched;
    // RST relies on the result to keep its framing.
    if (baudCode >= kBaudRates.size() || parity == 2 || (reg & 0xC0) != 0)
        return false;
    line.dataBits = (reg & 0x01) ? 8 : 7;
    line.stopBits = (reg & 0x02) ? 20 : 10;
    line.parity = parity == 3 ? 2 : parity;
    line.flowControl = (reg >> 4) & 0x03;
    line.baudRate = kBaudRates[baudCode];
    return true;
}

// A framing that the register cannot express is replaced by the defaults of sZNR5170Line. The
// pending and the EEPROM register then both start from the framing in use.
CZNR5170Camera::CZNR5170Camera(const sZNR5170CameraConfig& cfg) : config(cfg), line(cfg.line) {
    uint16_t reg = 0;
    if (!ZNR5170RegisterFromLine(line, reg)) {
        line = sZNR5170Line{};
        ZNR5170RegisterFromLine(line, reg);
    }
    state.pendingRegister = reg;
    state.eepromRegister = reg;
    state.cycles = cfg.cycles;
    state.lowestFreq = cfg.probeArray.lowestFreq;
    state.highestFreq = cfg.probeArray.highestFreq;
}

void CZNR5170Camera::Receive(std::string_view bytes, const sZNR5170HostLine& host, tClock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex);
    // A hung unit loses these bytes; they are not kept for later.
    if (hung)
        return;
    if (!l_Matches(host)) {
        // Wrong speed or framing: the unit only sees noise and loses its
        // place in the line.
        input.clear();
        return;
    }
    for (char c : bytes) {
        if (c == '\n') {
            // The CR is optional: a bare LF ends a command as well.
            if (!input.empty() && input.back() == '\r')
                input.pop_back();
            std::string command;
            command.swap(input);
            l_Execute(command, now);
        } else if (input.size() < kMaxCommandLength) {
            input.push_back(c);
        } else {
            // The 65th character without a line end discards the text so far and itself; what
            // follows starts a new line.
            input.clear();
            l_CommandError(now);
        }
    }
}

std::string CZNR5170Camera::Transmit(tClock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex);
    if (hung)
        return {};
    // Comes before the queue is read, so the DR event of a run that has just ended can leave in
    // this same call.
    if (acquisition != eAcquisition::Idle && now >= acquisitionEnd)
        l_Finish(now);
    std::string out;
    // Stopping at the first entry that is not due is enough, because l_Queue never lets due times
    // decrease.
    while (!output.empty() && output.front().due <= now) {
        out += output.front().bytes;
        output.pop_front();
    }
    return out;
}

// The fault hits count replies whose command contains match; an empty match fits any command. A
// negative count never runs out, and zero adds nothing. With several matching entries the one
// added first applies.
void CZNR5170Camera::SetFault(eFault fault, int count, const std::string& match) {
    std::lock_guard<std::mutex> lock(mutex);
    if (count != 0)
        faults.push_back({fault, count, match});
}

void CZNR5170Camera::ClearFaults() {
    std::lock_guard<std::mutex> lock(mutex);
    faults.clear();
}

// Counts and matches like SetFault, but l_Answer looks here first, so an override hides a fault
// for the same command.
void CZNR5170Camera::SetReplyOverride(const std::string& match, const std::string& bytes, int count) {
    std::lock_guard<std::mutex> lock(mutex);
    if (count != 0)
        overrides.push_back({match, bytes, count});
}

// The index starts at 0 for ST1. l_Status combines these bits with its own, so they can set a
// status bit but not clear one.
void CZNR5170Camera::SetStatusBits(unsigned index, uint8_t bits) {
    std::lock_guard<std::mutex> lock(mutex);
    if (index < injected.size())
        injected[index] = bits;
}

void CZNR5170Camera::SetButtonPressed(bool pressed) {
    std::lock_guard<std::mutex> lock(mutex);
    // Only a change raises an event, so repeating the same state is silent.
    if (pressed != buttonPressed)
        l_Event(pressed ? kEventButtonDown : kEventButtonUp, pressed ? "DN" : "UP", tClock::now());
    buttonPressed = pressed;
}

void CZNR5170Camera::SetProbeArrayPresent(bool present) {
    std::lock_guard<std::mutex> lock(mutex);
    if (present != config.probeArrayPresent)
        l_Event(kEventProbeArray, "PA", tClock::now());
    config.probeArrayPresent = present;
    // Ends a run without a result. The old values stay in their arrays but cannot be read, since
    // l_ProbeCount is now 0.
    if (!present) {
        acquisition = eAcquisition::Idle;
        resultReady = false;
    }
}

void CZNR5170Camera::SetLineEndAfterEtb(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    config.lineEndAfterEtb = on;
}

// Replies already queued are kept while the unit hangs and come out, if due, once it is switched
// off again.
void CZNR5170Camera::SetHung(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    hung = on;
}

sZNR5170Line CZNR5170Camera::Line() const {
    std::lock_guard<std::mutex> lock(mutex);
    return line;
}

sZNR5170CameraState CZNR5170Camera::State() const {
    std::lock_guard<std::mutex> lock(mutex);
    sZNR5170CameraState s = state;
    // Filled in on the copy only; acquisition is what the other methods go by.
    s.measuring = acquisition == eAcquisition::Measuring;
    s.searching = acquisition == eAcquisition::Searching;
    return s;
}

std::vector<std::string> CZNR5170Camera::Commands() const {
    std::lock_guard<std::mutex> lock(mutex);
    return commands;
}

void CZNR5170Camera::ClearCommands() {
    std::lock_guard<std::mutex> lock(mutex);
    commands.clear();
}

bool CZNR5170Camera::l_Matches(const sZNR5170HostLine& host) const {
    // A setting the host side could not determine is empty and counts as equal, since a pty does
    // not show all of the framing.
    auto same = [](const std::optional<uint32_t>& seen, uint32_t own) { return !seen || *seen == own; };
    return same(host.baudRate, line.baudRate) && same(host.dataBits, line.dataBits) &&
           same(host.parity, line.parity) && same(host.stopBits, line.stopBits) &&
           same(host.flowControl, line.flowControl);
}

void CZNR5170Camera::l_Execute(const std::string& text, tClock::time_point now) {
    if (text.empty())
        return;
    // Recorded before any check, so rejected commands appear in Commands too; empty lines do not.
    commands.push_back(text);
    // Must be set before the dispatch, as l_Answer matches overrides and faults against it.
    currentCommand = text;
    const auto comma = text.find(',');
    // "NCY,20" splits into NCY and 20. Without a comma the whole text is the mnemonic and arg
    // stays empty, whereas "NCY," has an empty argument, which is refused.
    const std::string mnemonic = text.substr(0, comma);
    std::optional<std::string> arg;
    if (comma != std::string::npos)
        arg = text.substr(comma + 1);
    if (!l_Dispatch(mnemonic, arg, now))
        l_CommandError(now);
}

// One command; false for a command the unit rejects (unknown, malformed,
// out of range or not allowed at the current level).
bool CZNR5170Camera::l_Dispatch(const std::string& m, const std::optional<std::string>& arg,
                                tClock::time_point now) {
    uint32_t value = 0;
    const bool hasValue = arg && ParseArgument(*arg, value);
    // The argument of SMU is the only one that need not be a number. Past this point the other
    // branches can use value directly, and it is 0 when no argument came.
    if (arg && !hasValue && !(m == "SMU" && *arg == ">EEP"))
        return false;
    const bool pa = config.probeArrayPresent;
    // answer adds the line end; table does not, because l_Table writes its own terminator.
    auto answer = [&](const std::string& text) { l_Answer(text + "\r\n", now); return true; };
    auto table = [&](const std::string& text) { l_Answer(text, now); return true; };
    auto number = [&](uint64_t v) { return answer(std::to_string(v)); };
    // For commands without a query form: false when the argument is missing.
    auto setOnly = [&]() { return hasValue; };

    if (m == "VER") {
        if (!arg || value == 0)
            return answer(config.firmwareText);
        if (value == 1)
            return answer(config.eepromVersion);
        if (value == 2)
            return answer(config.secondVersion);
        return false;
    }
    if (m == "S/N") {
        if (!arg || value == 0 || value == 1)
            return answer(config.serialNumber);
        if (value == 2)
            return answer(pa ? config.probeArray.serialNumber : "00000000");
        return false;
    }
    if (m == "ADV") {
        if (!setOnly() || value > 2)
            return false;
        state.advancedLevel = static_cast<uint8_t>(value);
        return true;
    }
    if (m == "BRK") {
        if (arg)
            return false;
        // The run ends without a DR event, and the tables keep the values of the last finished
        // run.
        acquisition = eAcquisition::Idle;
        return true;
    }
    if (m == "RST") {
        if (arg)
            return false;
        // The reset loads the framing saved in the EEPROM.
        sZNR5170Line saved;
        // A new framing takes three steps: RSP sets the pending register, SMU stores it, and RST
        // makes it the live line. The host has to follow after the reset, or l_Matches fails and
        // its bytes are dropped.
        if (ZNR5170LineFromRegister(state.eepromRegister, saved))
            line = saved;
        // A framing set by RSP but not stored by SMU is lost here.
        state.pendingRegister = state.eepromRegister;
        state.advancedLevel = 0;
        state.blockMode = 0;
        state.sma = 0;
        state.resets++;
        settingsSaved = false;
        acquisition = eAcquisition::Idle;
        resultReady = false;
        // Replies not yet handed out, late ones included, are gone after a reset.
        output.clear();
        return true;
    }
    if (m == "SMU") {
        if (!arg || *arg != ">EEP" || state.advancedLevel < 1)
            return false;
        state.eepromRegister = state.pendingRegister;
        settingsSaved = true;
        l_Event(kEventEeprom, "EE", now);
        return true;
    }
    if (m == "CDU" || m == "CDP" || m == "NPC") {
        if (arg || state.advancedLevel < 1)
            return false;
        if (m == "NPC")
            return number(config.preCycles);
        return answer(m == "CDU" ? config.calibrationDate : (pa ? config.probeArray.calibrationDate : "00/00/00"));
    }
    if (m.size() == 3 && m[0] == 'S' && m[1] == 'T' && m[2] >= '1' && m[2] <= '6') {
        if (arg)
            return false;
        const unsigned index = static_cast<unsigned>(m[2] - '1');
        // Built before the latch is cleared below, so this reply still shows the error and the
        // next one does not.
        answer(Binary8(l_Status(index)));
        if (index == 0)
            commandErrorLatched = false;  // reading Status 1 acknowledges it
        return true;
    }
    if (m == "NPR" || m == "PCF" || m == "PHF" || m == "PLF" || m == "MDP") {
        if (arg)
            return false;
        const sZNR5170ProbeArray& p = config.probeArray;
        // Without a probe array these queries answer 0 instead of being rejected.
        if (m == "NPR")
            return number(l_ProbeCount());
        if (m == "MDP")
            return number(pa ? p.modulationPeriodMs : 0);
        return number(!pa ? 0 : m == "PCF" ? p.centralFreq : m == "PHF" ? p.highestFreq : p.lowestFreq);
    }
    if (m == "NCY") {
        if (!arg)
            return number(state.cycles);
        if (value < 2 || value > 1500)
            return false;
        state.cycles = static_cast<uint16_t>(value);
        return true;
    }
    if (m == "MHF" || m == "MLF") {
        // l_Finish reads the window when the run ends, so a limit changed during a run still
        // applies to it.
        if (!setOnly() || value < 10000000u || value > 3080000000u)
            return false;
        (m == "MHF" ? state.highestFreq : state.lowestFreq) = value;
        return true;
    }
    if (m == "MRE") {
        if (!setOnly() || value > 255)
            return false;
        state.modulationReference = static_cast<uint8_t>(value);
        return true;
    }
    if (m == "LED") {
        if (!setOnly() || value > 5)
            return false;
        state.led = static_cast<uint8_t>(value);
        return true;
    }
    if (m == "RSP") {
        if (!arg) {
            if (state.advancedLevel < 1)
                return false;
            // Upper byte first, each as eight binary digits on its own line: 0x0201 answers
            // 00000010, then 00000001.
            const uint16_t r = state.pendingRegister;
            return answer(Binary8(static_cast<uint8_t>(r >> 8)) + "\r\n" + Binary8(static_cast<uint8_t>(r & 0xFF)));
        }
        // Decoded only to see whether the value is valid; the live framing does not change yet.
        sZNR5170Line check;
        if (state.advancedLevel != 2 || value > 0xFFFF || !ZNR5170LineFromRegister(static_cast<uint16_t>(value), check))
            return false;
        state.pendingRegister = static_cast<uint16_t>(value);
        return true;
    }
    if (m == "BLK") {
        if (!arg)
            return number(state.blockMode);
        if (value > 2)
            return false;
        state.blockMode = static_cast<uint8_t>(value);
        return true;
    }
    if (m == "BFV" || m == "BNC" || m == "BSD") {
        const auto& values = m == "BFV" ? field : m == "BNC" ? validCycles : stdDeviation;
        if (!arg)
            return table(l_Table(values));
        // Probes are numbered from 1, so argument 1 reads element 0. Zero is refused, which also
        // keeps the index below from wrapping.
        if (value < 1 || value > l_ProbeCount())
            return false;
        return number(values[value - 1]);
    }
    if (m == "RUN" || m == "SRC") {
        // A missing argument leaves value at 0, which l_Finish takes as all probes, while RUN,3
        // measures probe 3 alone. The limit also makes value fit the 8-bit probe number. An
        // accepted start sends no reply; the host learns of the end from the DR event or ST3.
        if (!pa || (m == "SRC" && arg) || (arg && value > l_ProbeCount()))
            return false;
        l_Start(m == "RUN" ? eAcquisition::Measuring : eAcquisition::Searching, static_cast<uint8_t>(value), now);
        return true;
    }
    if (m == "SMA") {
        if (!arg)
            return answer(Binary8(state.sma));
        if (value > 255)
            return false;
        // The mask that l_Event tests; with 0 no event is sent.
        state.sma = static_cast<uint8_t>(value);
        return true;
    }
    return false;
}

void CZNR5170Camera::l_Answer(std::string bytes, tClock::time_point now) {
    auto matches = [&](const auto& entry) {
        return entry.match.empty() || currentCommand.find(entry.match) != std::string::npos;
    };
    // An override wins over faults and leaves their counts alone. Its bytes go out exactly as
    // given, so they must hold their own line end.
    if (auto o = std::find_if(overrides.begin(), overrides.end(), matches); o != overrides.end()) {
        l_Queue(o->bytes, now);
        if (o->count > 0 && --o->count == 0)
            overrides.erase(o);
        return;
    }
    const auto applies = std::find_if(faults.begin(), faults.end(), matches);
    if (applies != faults.end()) {
        // Copied first, because the erase below invalidates the iterator.
        const eFault fault = applies->fault;
        if (applies->count > 0 && --applies->count == 0)
            faults.erase(applies);
        switch (fault) {
        case eFault::NoAnswer:
            return;
        case eFault::LateAnswer:
            // Moves the due time of this reply only; l_Queue then holds later ones behind it.
            now += std::chrono::milliseconds(config.lateAnswerMs);
            break;
        case eFault::DropMidReply:
            // Half the bytes, but at least one: the five bytes of "123" with CR LF shrink to "12".
            bytes.resize(std::max<std::size_t>(1, bytes.size() / 2));
            break;
        case eFault::Garbled:
            bytes = Garble(std::move(bytes));
            break;
        case eFault::Truncated:
            bytes = Truncate(std::move(bytes));
            break;
        }
    }
    l_Queue(std::move(bytes), now);
}

void CZNR5170Camera::l_Event(uint8_t bit, const char* token, tClock::time_point now) {
    if (state.sma & bit)
        l_Queue(std::string(token) + "\r\n", now);
}

void CZNR5170Camera::l_Queue(std::string bytes, tClock::time_point due) {
    // A late answer holds back everything behind it: the line keeps its order.
    if (!output.empty())
        due = std::max(due, output.back().due);
    output.push_back({due, std::move(bytes)});
}

void CZNR5170Camera::l_CommandError(tClock::time_point now) {
    // Latched whether or not the event is enabled, so ST1 reports the error even when no CE was
    // sent.
    commandErrorLatched = true;
    l_Event(kEventCommandError, "CE", now);
}

void CZNR5170Camera::l_Start(eAcquisition kind, uint8_t probe, tClock::time_point now) {
    acquisition = kind;
    acquisitionProbe = probe;
    resultReady = false;
    // A search lasts a fixed 12 cycles whatever NCY says; l_Finish uses the same number.
    const uint32_t cycles = kind == eAcquisition::Searching ? 12u : state.cycles;
    // With 3 pre-cycles, 20 cycles and a period of 50 ms the run takes 23 * 50 = 1150 ms.
    acquisitionEnd = now + std::chrono::milliseconds(static_cast<uint64_t>(config.preCycles + cycles) *
                                                     config.probeArray.modulationPeriodMs);
}

void CZNR5170Camera::l_Finish(tClock::time_point now) {
    const unsigned count = l_ProbeCount();
    const uint32_t cycles = acquisition == eAcquisition::Searching ? 12u : state.cycles;
    acquisitionCount++;
    // Cleared first, so a probe that is skipped or outside the window reads 0 in all three tables.
    field.fill(0);
    validCycles.fill(0);
    stdDeviation.fill(0);
    for (unsigned k = 1; k <= count; ++k) {
        if (acquisitionProbe != 0 && k != acquisitionProbe)
            continue;
        // A small, repeatable scatter so that successive runs differ.
        const int64_t noise = static_cast<int64_t>((k * 7919u + acquisitionCount * 104729u) % 41u) - 20;
        // The middle probe lies at fieldFreq and its neighbours one probeSpread apart: of 5
        // probes, number 3 has offset 0 and number 1 has -2 spreads. The scatter runs from -20 to
        // 20. Signed 64-bit terms let the offset go negative.
        const int64_t f = static_cast<int64_t>(config.fieldFreq) +
                          (static_cast<int64_t>(k) - static_cast<int64_t>(count + 1) / 2) * config.probeSpread + noise;
        if (f < state.lowestFreq || f > state.highestFreq)
            continue;  // no resonance inside the window: nothing valid
        field[k - 1] = static_cast<uint32_t>(f);
        validCycles[k - 1] = cycles;
        // Gives 20 to 32, repeating every five probes; probe 1 gets 23.
        stdDeviation[k - 1] = 20 + (k % 5) * 3;
    }
    // Without this the next Transmit would finish the same run again.
    acquisition = eAcquisition::Idle;
    resultReady = true;
    l_Event(kEventDataReady, "DR", now);
}

// Values 5 and 7 give "5", CR LF, "7", CR LF, ETB. With no probe array only the terminator is
// sent.
std::string CZNR5170Camera::l_Table(const std::array<uint32_t, 256>& values) const {
    std::string out;
    for (unsigned k = 0; k < l_ProbeCount(); ++k)
        out += std::to_string(values[k]) + "\r\n";
    // The table ends with a bare ETB; older firmware followed it with CR LF.
    out += kEtb;
    if (config.lineEndAfterEtb)
        out += "\r\n";
    return out;
}

uint8_t CZNR5170Camera::l_Status(unsigned index) const {
    switch (index) {
    case 0: {
        uint8_t v = injected[0];
        if (commandErrorLatched)
            v |= 0x02;
        // The recursion ends there, as index 1 calls nothing further. A missing probe array sets
        // bit 7 of Status 2, so with nothing else to report Status 1 reads 00000100.
        if (l_Status(1) != 0)
            v |= 0x04;  // Status 2 has something to tell
        return v;
    }
    case 1:
        return static_cast<uint8_t>(injected[1] | (config.probeArrayPresent ? 0 : 0x80));
    case 2: {
        uint8_t v = injected[2];
        if (resultReady)
            v |= 0x01;
        if (acquisition == eAcquisition::Measuring)
            v |= 0x02;
        if (acquisition == eAcquisition::Searching)
            v |= 0x04;
        return v;
    }
    case 3:
        // Bit 4 follows the button; bit 5 stays set from SMU until the next RST.
        return static_cast<uint8_t>(injected[3] | (buttonPressed ? 0x10 : 0) | (settingsSaved ? 0x20 : 0));
    default:
        return injected[index];
    }
}

uint8_t CZNR5170Camera::l_ProbeCount() const {
    // At most 255 as an 8-bit value, so loops up to this count stay inside the 256-entry tables.
    return config.probeArrayPresent ? config.probeArray.probeCount : 0;
}

} // namespace KSV::Simulator
