/*
 * Drives a magnetic field measuring unit with an array of probes over a VISA serial line. A
 * command goes out through l_WriteCommand and its answer comes back line by line through
 * l_ReadAnswer; failures are thrown inside an l_Guard body and reach the caller as false. The
 * members advancedLevel, blockMode, probeCount and smaEnabled mirror the unit's state and decide
 * which commands are let through and how answers are read. ConnectInstrument has to come first,
 * and NumberProbesGet before single probe values or tables are read. While SMA is on, the unit
 * sends event lines on its own, which are filtered out of answers and collected in eventFlags.
 */
#include "ZNR5170InstrumentDriver/src/ZNR5170Instrument.h"

#include "instrument-io/LockGuard.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <functional>
#include <thread>

namespace KSV::Instrument {

namespace {

using tLock = KSV::Synchronization::CLockGuard<std::recursive_mutex>;
using tClock = std::chrono::steady_clock;

// ASCII end of transmission block: it closes a measurement table, where other answers end in CR
// LF.
constexpr char kEtb = 0x17;
constexpr uint8_t kMaxTableRows = 96;
// Pause between two looks at the receive buffer, and so the shortest wait for any answer.
constexpr uint32_t kPollMs = 10;
constexpr uint32_t kMaxReadDelayMs = 200;
constexpr uint32_t kResetDrainMs = 100;
constexpr uint32_t kFreqMin = 10000000u;     // 1 MHz in 0.1 Hz
constexpr uint32_t kFreqMax = 3080000000u;   // 308 MHz in 0.1 Hz
// The largest value ParseParmForRSP can build: baud code 7 * 256, flow control 3 * 16 and 15 for
// the four lowest bits.
constexpr uint16_t kMaxRegister = 1855;
// Event lines that may take the place of answer lines within one answer; a
// unit that chatters beyond this cannot hold a read forever.
constexpr unsigned kMaxEventLinesPerAnswer = 16;

// An event line's two letters and the bit they set in the event flags.
struct sToken {
    const char* text;
    uint8_t bit;
};
// In the order they are searched.
constexpr sToken kTokens[] = {{"DR", 0x01}, {"PA", 0x80}, {"CE", 0x02}, {"RS", 0x08},
                              {"ME", 0x04}, {"EE", 0x10}, {"DN", 0x20}, {"UP", 0x40}};

// Joins string literals at compile time, so the argument must itself be a literal.
#define ZNR_NAME(method) "KSV::Instrument::CZNR5170Instrument::" method

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Leading blanks skipped, then the leading digits of the base; false when no
// digit follows or the number needs more than 32 bits.
bool ToUInt32(const std::string& text, int base, uint32_t& value);

// A measured value: an empty line (the unit had none for the probe) reads 0,
// which the device takes for a missing value; anything else must be a number.
bool ToTableValue(const std::string& line, uint32_t& value) {
    if (line.empty()) {
        value = 0;
        return true;
    }
    return ToUInt32(line, 10, value);
}

// Reading stops at the first character that is no digit of the base, so "12 Hz" gives 12 and "102"
// in base 2 gives 2. A minus sign fails, and value is written only on success.
bool ToUInt32(const std::string& text, int base, uint32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    uint64_t v = 0;
    std::size_t digits = 0;
    for (; i < text.size(); ++i, ++digits) {
        const char c = text[i];
        const int d = (c >= '0' && c <= '9') ? c - '0' : -1;
        if (d < 0 || d >= base)
            break;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Tested at every digit, so v never exceeds 32 bits before a step and the 64-bit product
        // cannot overflow.
        if (v > UINT32_MAX)
            return false;
    }
    if (digits == 0)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// The leading floating-point number after blanks, in the C notation whatever
// the process locale.
bool ToFloat(const std::string& text, float& value) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    // std::from_chars does not accept a leading plus sign, so it is skipped by hand.
    if (begin < end && *begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr != begin;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the year before, which puts the leap day at the end
    // of the counting year. For 1970-01-01 this gives year 1969, era 4, year of era 369, day of
    // year 306 and day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years too.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days before the month, counted from March as month 0, plus the day of the month starting at
    // 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// month must be 1 to 12, as it indexes the table; l_ParseDate tests it first. 2000 is a leap year,
// 1900 is not.
unsigned DaysInMonth(int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

} // namespace

// Runs the body and turns a tException into false; exceptions of unrelated types pass through. A
// return inside the body leaves only the body and counts as success.
template <typename Body>
bool CZNR5170Instrument::l_Guard(Body&& body) {
    try {
        body();
        return true;
    } catch (const tException&) {
        return false;
    }
}

void CZNR5170Instrument::l_Throw(const std::string& message, const std::string& location) {
    throw tException(message, location);
}

// A macro, so that KSV_LOCATION is expanded where the failure is raised and not inside l_Throw.
#define ZNR_FAIL(message) l_Throw((message), KSV_LOCATION)
// Held to the end of the enclosing scope. The mutex is recursive because locked methods call one
// another, as DisableSMA calls SMAGet.
#define ZNR_LOCK() tLock lock(instrumentLock)

CZNR5170Instrument::CZNR5170Instrument(CVISAResourceManager* resourceManager, const std::string& resourceName)
    : CVISAInstrument(resourceManager, resourceName) {}

CZNR5170Instrument::~CZNR5170Instrument() {
    ZNR_LOCK();
    if (session == 0)
        return;  // never connected, or disconnected already
    // Leave the unit idle: a measurement it still runs would keep pushing
    // events at whoever opens the line next.
    abortRequested = true;
    // Forced, because the abort flag just set would otherwise stop this command as well. Its
    // result is ignored: the session is closed either way.
    l_WriteCommand("BRK", true);
    // Gives the break time to leave before Clear empties the buffers.
    Sleep(200);
    abortRequested = false;
    Clear();
    Unlock();
    Close();
}

// ---------------------------------------------------------------- framing

bool CZNR5170Instrument::l_WriteCommand(const std::string& command, bool force) {
    // With force the command passes even while an abort is pending, which is how the break itself
    // gets out.
    ZNR_LOCK();
    return l_Guard([&] {
        if (abortRequested && !force)
            ZNR_FAIL("Abort serial command received.");
        const std::string framed = command + "\r\n";
        Sleep(10);
        if (!Write(framed.data(), static_cast<uint32_t>(framed.size())))
            ZNR_FAIL("Could not write command " + framed);
    });
}

// Reports how many bytes wait in the serial receive buffer; count is 0 when the attribute can't be
// read.
bool CZNR5170Instrument::l_RxBytesAvailable(uint32_t& count) {
    ZNR_LOCK();
    ViUInt32 value = 0;
    if (!GetAttribute(VI_ATTR_ASRL_AVAIL_NUM, &value)) {
        count = 0;
        return false;
    }
    count = value;
    return true;
}

// Polls until bytes arrive or waitMs has passed. With waitMs 0 the buffer is not looked at: count
// stays 0, and the result depends on failOnTimeout alone. Without failOnTimeout silence is a
// success with count 0, which l_DrainEvents relies on.
bool CZNR5170Instrument::l_WaitRxData(uint32_t waitMs, uint32_t& count, bool failOnTimeout) {
    ZNR_LOCK();
    return l_Guard([&] {
        count = 0;
        const auto start = tClock::now();
        for (;;) {
            // Tested before the clock, so bytes found by the last poll count even if the time has
            // run out meanwhile.
            if (count != 0)
                return;
            if (tClock::now() - start < std::chrono::milliseconds(waitMs)) {
                if (abortRequested)
                    ZNR_FAIL("Abort serial command received.");
                Sleep(kPollMs);
                if (!l_RxBytesAvailable(count))
                    ZNR_FAIL("Failed to get available RX data length");
            } else {
                if (failOnTimeout)
                    ZNR_FAIL("Timeout reached on wait data RX buffer.");
                return;
            }
        }
    });
}

// One whole-buffer read. skipped: the chunk was the CR LF that followed a
// table's ETB and belongs to no answer.
bool CZNR5170Instrument::l_ReadChunk(std::string& chunk, bool& skipped) {
    ZNR_LOCK();
    rxBuffer.Resize(0);
    const bool ok = Read(rxBuffer, false);
    // Filled even when the read failed, because callers look for an ETB at the end of a timed-out
    // chunk.
    chunk.assign(rxBuffer.Data(), rxBuffer.UsedSize());
    skipped = ok && etbLineEndPending && chunk == "\r\n";
    // Holds for one read only: a CR LF that comes later is an empty answer line and must be kept.
    etbLineEndPending = false;
    return ok;
}

bool CZNR5170Instrument::l_ReadAnswer(std::string& answer, uint8_t lines, bool extractEvents, bool delay) {
    ZNR_LOCK();
    return l_Guard([&] {
        answer.clear();
        if (delay && writeReadDelayMs != 0)
            Sleep(writeReadDelayMs);
        unsigned extra = 0;
        for (unsigned done = 0; done < lines + extra; ++done) {
            uint32_t count = 0;
            // The timeout applies to each line anew, not to the answer as a whole.
            if (!l_WaitRxData(timeoutMs, count, true))
                ZNR_FAIL("Failed to read data length in RX buffer or buffer is empty. In " ZNR_NAME("l_ReadAnswer"));
            std::string chunk;
            bool skipped = false;
            if (!l_ReadChunk(chunk, skipped)) {
                // With the line feed as termination character a block's closing ETB does not end
                // the read, so the read times out with the ETB as its last byte. That is a
                // complete answer, whatever number of lines was asked for.
                if (LastStatus() == VI_ERROR_TMO && !chunk.empty() && chunk.back() == kEtb) {
                    chunk.pop_back();
                    answer += chunk;
                    return;
                }
                ZNR_FAIL("Could not read");
            }
            if (skipped) {
                // The dropped CR LF used up a pass, so one more is needed to reach the wanted
                // line.
                ++extra;
                continue;
            }
            // Filtering is off by default so that answers are taken as they come. extractEvents is
            // for callers that don't know yet whether the unit is sending events, as when the
            // connection is checked.
            if (smaEnabled || extractEvents) {
                uint8_t flags = 0;
                std::string rest;
                if (!l_ExtractEventTokens(chunk, flags, rest))
                    ZNR_FAIL("Could not read");
                // Collected rather than dropped: a data-ready event that arrives amid an answer is
                // reported later by WaitSmaMeasureDataReady.
                eventFlags |= flags;
                if (flags != 0) {
                    if (++extra > kMaxEventLinesPerAnswer)
                        ZNR_FAIL("Could not read");
                }
                chunk = rest;
            }
            // The chunk held event lines only. An empty answer line is still "\r\n" here and goes
            // on to the terminator test.
            if (chunk.empty())
                continue;
            // A lone CR LF passes and adds nothing to the answer; a table row then reads as 0.
            if (chunk.size() >= 2 && chunk.compare(chunk.size() - 2, 2, "\r\n") == 0)
                chunk.resize(chunk.size() - 2);
            else if (chunk.back() == kEtb)
                chunk.pop_back();
            else
                ZNR_FAIL("Read doesn't contain termination Chars");
            answer += chunk;
        }
    });
}

// Tokens count only as whole lines: an answer that merely ends in "UP" or
// "CE" keeps its letters.
static bool ExtractTokens(const std::string& text, uint8_t& flags, std::string& rest, std::size_t tokenCount) {
    // Empty text fails and leaves rest untouched; text without a token succeeds with flags 0 and
    // rest equal to the text.
    flags = 0;
    if (text.empty())
        return false;
    rest = text;
    for (std::size_t t = 0; t < tokenCount; ++t) {
        const std::string line = std::string(kTokens[t].text) + "\r\n";
        // Goes on after a match in mid-line: in "5UP\r\nUP\r\n" the hit at 1 follows a "5" and is
        // passed over, the one at 5 starts a line and is removed, leaving "5UP\r\n".
        for (std::size_t at = rest.find(line); at != std::string::npos; at = rest.find(line, at + 1)) {
            if (at == 0 || rest[at - 1] == '\n') {
                rest.erase(at, line.size());
                flags |= kTokens[t].bit;
                // A token is removed once per call; a repeated line of the same token stays in
                // rest.
                break;
            }
        }
    }
    return true;
}

bool CZNR5170Instrument::l_ExtractEventTokens(const std::string& text, uint8_t& flags, std::string& rest) {
    return l_Guard([&] {
        if (!ExtractTokens(text, flags, rest, std::size(kTokens)))
            ZNR_FAIL("Empty RX buffer.");
    });
}

bool CZNR5170Instrument::l_ExtractDataReadyTokens(const std::string& text, uint8_t& flags, std::string& rest) {
    return l_Guard([&] {
        if (!ExtractTokens(text, flags, rest, 2))  // "DR" and "PA" lead the list
            ZNR_FAIL("Empty RX buffer.");
    });
}

// Applies the settings to the port without storing them in hostConfig, so a temporary change can
// be undone from there.
bool CZNR5170Instrument::l_SerialPortHostConfig(const sSerialPortHostConfig& config) {
    ZNR_LOCK();
    return ConfigureSerialPort(config);
}

bool CZNR5170Instrument::l_ClearRxTxBuffers() {
    ZNR_LOCK();
    // The CR LF that may still be due goes with the buffers; a flag left set could swallow a real
    // empty line.
    etbLineEndPending = false;
    return Clear();
}

// Makes ETB the termination character, reads up to it and returns to hostConfig. One such read
// also takes in any table lines still waiting before the ETB, which is what lets an abandoned
// table be skipped.
bool CZNR5170Instrument::l_ReadEndTransmissionBlockChar(const char* name) {
    ZNR_LOCK();
    const bool ok = l_Guard([&] {
        sSerialPortHostConfig etb = hostConfig;
        etb.termChar = static_cast<uint8_t>(kEtb);
        if (!l_SerialPortHostConfig(etb))
            ZNR_FAIL(std::string("Failed: to modify VISA serial term char in ") + name);
        std::string line;
        if (!l_ReadAnswer(line, 1, false, true))
            ZNR_FAIL(std::string("Failed: Didn't get end of transmission block char in ") + name);
        if (!l_SerialPortHostConfig(hostConfig))
            ZNR_FAIL(std::string("Failed: to modify VISA serial term char in ") + name);
        // Set last, since l_ReadChunk clears it during the read above. The CR LF after the ETB is
        // then dropped by the next read.
        etbLineEndPending = true;
    });
    if (!ok)
        l_SerialPortHostConfig(hostConfig);  // never leave the session on ETB
    return ok;
}

// The size of rows sets how many lines are read, so the caller sizes it beforehand, to at least
// probeCount. After a failure the rows may be filled in part.
bool CZNR5170Instrument::l_ReadMeasurementTableBlock(const std::string& command, std::vector<uint32_t>& rows,
                                                     const char* name) {
    ZNR_LOCK();
    bool written = false;
    const bool ok = l_Guard([&] {
        const std::size_t count = rows.size();
        if (count < 1 || count < probeCount || count > kMaxTableRows)
            ZNR_FAIL("Failed. Vector size out of range to store received data.");
        if (blockMode != 1)
            ZNR_FAIL(std::string("Failed. Wrong Block mode. Block mode must be 1 in ") + name);
        if (!l_WriteCommand(command, false))
            ZNR_FAIL(std::string("Write failed in ") + name);
        // From here on the unit is sending a table, and leaving early means the rest must be
        // skipped. Failures before this point have nothing to skip.
        written = true;
        for (std::size_t i = 0; i < count; ++i) {
            std::string line;
            // Only the first line waits for the write-to-read delay; the others follow without a
            // new command.
            if (!l_ReadAnswer(line, 1, false, i == 0))
                ZNR_FAIL(std::string("Read failed in ") + name);
            if (!ToTableValue(line, rows[i]))
                ZNR_FAIL(std::string("Invalid table value in ") + name);
        }
        // All rows are in and the ETB is read next. Clearing the flag first keeps a failure there
        // from starting a second wait for the same character.
        written = false;
        if (!l_ReadEndTransmissionBlockChar(name))
            ZNR_FAIL(std::string("Read failed ETB in ") + name);
    });
    // A table abandoned halfway would feed its remaining lines to the next
    // command as answers: skip on to its ETB.
    if (!ok && written)
        l_ReadEndTransmissionBlockChar(name);
    return ok;
}

// ---------------------------------------------------------------- helpers

void CZNR5170Instrument::l_Send(const std::string& command, const char* name, bool force) {
    // Throws instead of returning false, so calls belong inside an l_Guard body.
    if (!l_WriteCommand(command, force))
        ZNR_FAIL(std::string("Write failed in ") + name);
}

// Sends a command and reads its answer, throwing like l_Send. With more than one line the texts
// arrive joined.
void CZNR5170Instrument::l_Ask(const std::string& command, std::string& answer, const char* name, uint8_t lines) {
    l_Send(command, name);
    if (!l_ReadAnswer(answer, lines, false, true))
        ZNR_FAIL(std::string("Read failed in ") + name);
}

// The access level is tested before anything is sent. value keeps its old content on failure, and
// text after the number is ignored.
bool CZNR5170Instrument::l_NumberGet(const char* command, uint32_t& value, const char* name, unsigned requiredLevel,
                                     const char* levelText) {
    ZNR_LOCK();
    return l_Guard([&] {
        if (advancedLevel < requiredLevel)
            ZNR_FAIL(std::string(levelText) + name);
        std::string answer;
        l_Ask(command, answer, name);
        if (!ToUInt32(answer, 10, value))
            ZNR_FAIL(std::string("Invalid answer in ") + name);
    });
}

// ---------------------------------------------------------------- connection

bool CZNR5170Instrument::ConnectInstrument(const sSerialPortHostConfig& config, uint32_t timeout) {
    ZNR_LOCK();
    const bool ok = l_Guard([&] {
        // Opening, the VISA timeout, the lock, clearing and the port settings come first, since
        // the unit can be addressed only after them.
        if (!Open(1, timeout))
            ZNR_FAIL("Failed to open VISA serial port");
        if (!SetTimeout(timeout))
            ZNR_FAIL("Failed to set VISA timeout");
        if (!Lock(timeout))
            ZNR_FAIL("Failed acquiring VISA lock");
        if (!l_ClearRxTxBuffers())
            ZNR_FAIL("Failed to clear serial RX TX buffers");
        // Kept as the settings to return to after an ETB read. The caller's endIn and termChar are
        // replaced, because answers are read up to the line feed, character 10.
        hostConfig = config;
        hostConfig.endIn = 2;
        hostConfig.termChar = 10;
        if (!l_SerialPortHostConfig(hostConfig))
            ZNR_FAIL("Failed configure serial port, in " ZNR_NAME("ConnectInstrument"));
        // The connection check runs with two seconds per answer; the caller's timeout takes over
        // once the unit has replied.
        timeoutMs = 2000;
        if (!CheckInstrumentConnection(3))
            ZNR_FAIL("No ZNR5170 connected on serial port, in " ZNR_NAME("ConnectInstrument"));
        timeoutMs = timeout;
        uint8_t status3 = 0;
        if (!StatusGet(2, status3))
            ZNR_FAIL("Failed to read Status 3, in" ZNR_NAME("ConnectInstrument"));
        // Index 2 is the register "ST3". Any bit set above its lowest leads to a break before the
        // settings are changed.
        if (status3 > 1 && !BreakMeasSet())
            ZNR_FAIL("Failed to send Break command, in " ZNR_NAME("ConnectInstrument"));
        // This and the next two steps bring the unit and the mirrored members to a known start:
        // SMA off, level 0, decimal blocks. The number of probes is not read here, so data reads
        // need a NumberProbesGet afterwards.
        if (!DisableSMA())
            ZNR_FAIL("Failed to disable ZNR5170 SMA, in " ZNR_NAME("ConnectInstrument"));
        if (!AdvancedCommandModeSet(0))
            ZNR_FAIL("Failed to set ZNR5170 Advanced Mode to 0, in " ZNR_NAME("ConnectInstrument"));
        if (!DataBlockModeDecimalSet())
            ZNR_FAIL("Failed to set ZNR5170 Decimal Data Block Mode, in " ZNR_NAME("ConnectInstrument"));
    });
    // Whichever step failed, no half-open session is left behind.
    if (!ok) {
        Unlock();
        Close();
    }
    return ok;
}

bool CZNR5170Instrument::DisconnectInstrument() {
    ZNR_LOCK();
    // Returns the result of the unlock alone; the session is closed whatever it says.
    l_ClearRxTxBuffers();
    const bool unlocked = Unlock();
    Close();
    return unlocked;
}

bool CZNR5170Instrument::CheckInstrumentConnection(uint8_t tries) {
    ZNR_LOCK();
    return l_Guard([&] {
        for (uint8_t i = 0; i < tries; ++i) {
            // A failed write throws and ends the check at once, while a missing or foreign answer
            // only uses up one try. With tries 0 nothing is sent and the check fails.
            l_Send("VER", ZNR_NAME("CheckInstrumentConnection"));
            std::string answer;
            if (l_ReadAnswer(answer, 1, true, true) && answer.find("ZNR") != std::string::npos)
                return;
        }
        ZNR_FAIL("No ZNR5170 Connected on Serial Port");
    });
}

bool CZNR5170Instrument::AbortSerialCommand() {
    ZNR_LOCK();
    abortRequested = true;
    // BreakMeasSet forces its command past the abort flag set above. The flag is held during the
    // wait and then cleared, or every later command without force would be refused.
    const bool sent = BreakMeasSet();
    Sleep(200);
    abortRequested = false;
    return sent;
}

bool CZNR5170Instrument::TimeoutGet(uint32_t& value) {
    ZNR_LOCK();
    value = timeoutMs;
    return true;
}

// Changes the wait for an answer line only; the VISA timeout stays as ConnectInstrument set it.
bool CZNR5170Instrument::TimeoutSet(uint32_t value) {
    ZNR_LOCK();
    timeoutMs = value;
    return true;
}

// Larger values are cut to 200 ms without an error.
bool CZNR5170Instrument::ReadDelaySet(uint32_t value) {
    ZNR_LOCK();
    writeReadDelayMs = value > kMaxReadDelayMs ? kMaxReadDelayMs : value;
    return true;
}

// ---------------------------------------------------------------- unit control

bool CZNR5170Instrument::AdvancedCommandModeSet(uint8_t level) {
    ZNR_LOCK();
    const bool ok = l_Guard([&] { l_Send("ADV," + std::to_string(level), ZNR_NAME("AdvancedCommandModeSet")); });
    // After a failed write the unit's level is unknown, so the lowest is assumed and the commands
    // that need more are refused.
    advancedLevel = ok ? level : 0;
    return ok;
}

bool CZNR5170Instrument::BreakMeasSet() {
    ZNR_LOCK();
    return l_Guard([&] { l_Send("BRK", ZNR_NAME("BreakMeasSet"), true); });
}

bool CZNR5170Instrument::SystemResetSet() {
    ZNR_LOCK();
    const bool ok = l_Guard([&] { l_Send("RST", ZNR_NAME("SystemResetSet")); });
    if (ok) {
        // The mirrors return to 0 with the unit. blockMode must be 1 for data reads, so
        // DataBlockModeDecimalSet has to be called again after a reset.
        advancedLevel = 0;
        blockMode = 0;
        // The clear also empties the transmit side: give the command time to
        // leave, or the reset may never reach the unit.
        Sleep(kResetDrainMs);
        l_ClearRxTxBuffers();
    }
    return ok;
}

bool CZNR5170Instrument::MainUnitEepromWrite() {
    ZNR_LOCK();
    return l_Guard([&] {
        if (advancedLevel < 1)
            ZNR_FAIL("SMU Set not allowed. Advance mode < 1 in ZNR5170. " ZNR_NAME("MainUnitEepromWrite"));
        l_Send("SMU,>EEP", ZNR_NAME("MainUnitEepromWrite"));
    });
}

// ---------------------------------------------------------------- identification

bool CZNR5170Instrument::VersionGet(std::string& text, float& version, uint8_t index) {
    ZNR_LOCK();
    return l_Guard([&] {
        version = 0;
        l_Ask("VER," + std::to_string(index), text, ZNR_NAME("VersionGet"));
        bool ok = true;
        // For index 0 the version is the last four characters of a text longer than 30, so an
        // ending of "2.10" gives 2.1. For a shorter text, or an index above 2, version stays 0 and
        // the call still succeeds.
        if (index == 0 && text.size() > 30)
            ok = ToFloat(text.substr(text.size() - 4), version);
        else if ((index == 1 || index == 2) && !text.empty())
            ok = ToFloat(text, version);
        if (!ok)
            ZNR_FAIL("Invalid version in " ZNR_NAME("VersionGet"));
    });
}

bool CZNR5170Instrument::SerialNumberGet(std::string& text, uint8_t index) {
    ZNR_LOCK();
    return l_Guard([&] { l_Ask("S/N," + std::to_string(index), text, ZNR_NAME("SerialNumberGet")); });
}

// "15/03/24" is day 19797 and gives 1710460800, midnight UTC. An unset date gives 0 and a
// malformed one -1, so the two can be told apart.
bool CZNR5170Instrument::l_ParseDate(const std::string& answer, int64_t& seconds) {
    const bool ok = l_Guard([&] {
        // "dd/mm/yy" at the start of the answer; anything may follow.
        auto digit = [&](std::size_t i) { return i < answer.size() && answer[i] >= '0' && answer[i] <= '9'; };
        auto twoDigits = [&](std::size_t i) { return static_cast<unsigned>((answer[i] - '0') * 10 + (answer[i + 1] - '0')); };
        // Also proves that the answer has at least eight characters, so the reads at 2 and 5 and
        // those in twoDigits stay inside it.
        for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
            if (!digit(i))
                ZNR_FAIL("Invalid date answer format");
        if (answer[2] != '/' || answer[5] != '/')
            ZNR_FAIL("Invalid date answer format");
        const unsigned day = twoDigits(0);
        const unsigned month = twoDigits(3);
        const unsigned year2 = twoDigits(6);
        // One zero field is enough, and it is tested before the ranges, so the other fields may
        // then hold anything.
        if (day == 0 || month == 0 || year2 == 0) {
            seconds = 0;  // the unit's unset date
            return;
        }
        if (day > 31)
            ZNR_FAIL("Invalid Day format");
        // Must come before DaysInMonth, which uses the month as an index.
        if (month > 12)
            ZNR_FAIL("Invalid Month format");
        // Years 01 to 79 become 2001 to 2079, and 80 to 99 become 1980 to 1999.
        const int64_t year = (year2 < 80 ? 2000 : 1900) + year2;
        // 31/02 would otherwise roll over into March.
        if (day > DaysInMonth(year, month))
            ZNR_FAIL("Invalid Day format");
        seconds = DaysFromCivil(year, month, day) * 86400;
    });
    if (!ok)
        seconds = -1;
    return ok;
}

bool CZNR5170Instrument::l_CalibrationDateGet(const char* command, std::string& text, int64_t& seconds,
                                              const char* levelText, const char* parseText, const char* name) {
    ZNR_LOCK();
    const bool ok = l_Guard([&] {
        if (advancedLevel < 1)
            ZNR_FAIL(std::string(levelText) + name);
        l_Ask(command, text, name);
        if (!l_ParseDate(text, seconds))
            ZNR_FAIL(parseText);
    });
    // On failure the text is cleared too, even if the unit answered and only the date could not be
    // parsed.
    if (!ok) {
        text.clear();
        seconds = -1;
    }
    return ok;
}

bool CZNR5170Instrument::CalibrationDateMUGet(std::string& text, int64_t& seconds) {
    return l_CalibrationDateGet("CDU", text, seconds, "CDU Get not allowed. Advance mode < 1 in ZNR5170. ",
                                "Failed to convert date string in UTC format", ZNR_NAME("CalibrationDateMUGet"));
}

bool CZNR5170Instrument::CalibrationDatePAGet(std::string& text, int64_t& seconds) {
    return l_CalibrationDateGet("CDP", text, seconds, "CDP Get not allowed. Advance mode < 1 in ZNR5170. ",
                                "Failed to convert UTC string date in time_t format", ZNR_NAME("CalibrationDatePAGet"));
}

// ---------------------------------------------------------------- status

bool CZNR5170Instrument::StatusGet(uint8_t index, uint8_t& value) {
    ZNR_LOCK();
    const bool ok = l_Guard([&] {
        // Only six registers exist; "ST7" and beyond would be unknown commands.
        if (index > 5)
            ZNR_FAIL("Status register index out of range in " ZNR_NAME("StatusGet"));
        std::string answer;
        // Registers are numbered from 0 here and from 1 in the command: index 2 asks for "ST3".
        l_Ask("ST" + std::to_string(index + 1), answer, ZNR_NAME("StatusGet"));
        uint32_t v = 0;
        // The answer is written in binary digits: "101" gives 5.
        if (!ToUInt32(answer, 2, v))
            ZNR_FAIL("Invalid answer in " ZNR_NAME("StatusGet"));
        value = static_cast<uint8_t>(v & 0xFF);
    });
    if (!ok)
        value = 0;
    return ok;
}

// Bit n - 1 of mask selects register n, so mask 5 reads "ST1" and "ST3"; a mask of 64 or more
// reads all six. Entries not selected keep their content.
bool CZNR5170Instrument::StatusGet(uint8_t mask, tStatusRegisters& values) {
    ZNR_LOCK();
    return l_Guard([&] {
        for (uint8_t n = 1; n <= 6; ++n) {
            if ((mask & (1u << (n - 1))) == 0 && mask < 64)
                continue;
            if (!StatusGet(static_cast<uint8_t>(n - 1), values[n - 1]))
                ZNR_FAIL("Unable to read Status register " + std::to_string(n));
        }
    });
}

// ---------------------------------------------------------------- probe array and settings

bool CZNR5170Instrument::NumberProbesGet(uint8_t& count) {
    ZNR_LOCK();
    uint32_t v = 0;
    const bool ok = l_NumberGet("NPR", v, ZNR_NAME("NumberProbesGet"));
    if (ok)
        count = static_cast<uint8_t>(v & 0xFF);
    // This count bounds the probe numbers and sizes the tables. A failed read sets it to 0, so
    // data reads are refused until a read succeeds.
    probeCount = ok ? count : 0;
    return ok;
}

bool CZNR5170Instrument::PaCentralFreqGet(uint32_t& value) { return l_NumberGet("PCF", value, ZNR_NAME("PaCentralFreqGet")); }
bool CZNR5170Instrument::PaHighestFreqGet(uint32_t& value) { return l_NumberGet("PHF", value, ZNR_NAME("PaHighestFreqGet")); }
bool CZNR5170Instrument::PaLowestFreqGet(uint32_t& value) { return l_NumberGet("PLF", value, ZNR_NAME("PaLowestFreqGet")); }

bool CZNR5170Instrument::ModulationPeriodGet(uint16_t& value) {
    uint32_t v = 0;
    const bool ok = l_NumberGet("MDP", v, ZNR_NAME("ModulationPeriodGet"));
    // The low 16 bits are kept; on failure the caller's value stays as it was.
    if (ok)
        value = static_cast<uint16_t>(v & 0xFFFF);
    return ok;
}

bool CZNR5170Instrument::NumberMeasCycleGet(uint16_t& value) {
    uint32_t v = 0;
    const bool ok = l_NumberGet("NCY", v, ZNR_NAME("NumberMeasCycleGet"));
    if (ok)
        value = static_cast<uint16_t>(v & 0xFFFF);
    return ok;
}

bool CZNR5170Instrument::NumberPreCycleGet(uint16_t& value) {
    uint32_t v = 0;
    const bool ok = l_NumberGet("NPC", v, ZNR_NAME("NumberPreCycleGet"), 1,
                                "NPC Get not allowed. Advance mode < 1 in ZNR5170. ");
    if (ok)
        value = static_cast<uint16_t>(v & 0xFFFF);
    return ok;
}

bool CZNR5170Instrument::NumberMeasCycleSet(uint16_t value) {
    ZNR_LOCK();
    return l_Guard([&] {
        if (value < 2 || value > 1500)
            ZNR_FAIL("Failed, NCY out of Range in " ZNR_NAME("NumberMeasCycleSet"));
        l_Send("NCY," + std::to_string(value), ZNR_NAME("NumberMeasCycleSet"));
    });
}

// Frequencies are in steps of 0.1 Hz: 42.5 MHz is 425000000 and goes out as "MHF,425000000". Both
// limits are allowed.
bool CZNR5170Instrument::l_FreqSet(const char* command, uint32_t value, const char* rangeText, const char* name) {
    ZNR_LOCK();
    return l_Guard([&] {
        if (value < kFreqMin || value > kFreqMax)
            ZNR_FAIL(std::string(rangeText) + name);
        l_Send(std::string(command) + "," + std::to_string(value), name);
    });
}

bool CZNR5170Instrument::ModulationHighestFreqSet(uint32_t value) {
    return l_FreqSet("MHF", value, "Failed, MHF out of Range in ", ZNR_NAME("ModulationHighestFreqSet"));
}

bool CZNR5170Instrument::ModulationLowestFreqSet(uint32_t value) {
    return l_FreqSet("MLF", value, "Failed, MLF out of Range in ", ZNR_NAME("ModulationLowestFreqSet"));
}

bool CZNR5170Instrument::ModulationReferenceSet(uint8_t value) {
    ZNR_LOCK();
    return l_Guard([&] { l_Send("MRE," + std::to_string(value), ZNR_NAME("ModulationReferenceSet")); });
}

bool CZNR5170Instrument::RemoteBusyLedSet(uint8_t mode) {
    ZNR_LOCK();
    return l_Guard([&] { l_Send("LED," + std::to_string(mode), ZNR_NAME("RemoteBusyLedSet")); });
}

// ---------------------------------------------------------------- serial settings of the unit

bool CZNR5170Instrument::SerialRSPGet(uint16_t& reg) {
    ZNR_LOCK();
    return l_Guard([&] {
        if (advancedLevel < 1)
            ZNR_FAIL("RSP Get not allowed. Advanced mode < 1 in ZNR5170. " ZNR_NAME("SerialRSPGet"));
        std::string answer;
        // The two lines are joined before conversion, so the second must bring all its eight
        // digits: "00000111" and "00000001" give 1793, which is 115200 baud with 8 data bits in
        // the layout of ParseParmForRSP.
        l_Ask("RSP", answer, ZNR_NAME("SerialRSPGet"), 2);  // high byte's digits first
        uint32_t v = 0;
        if (!ToUInt32(answer, 2, v))
            ZNR_FAIL("Invalid answer in " ZNR_NAME("SerialRSPGet"));
        reg = static_cast<uint16_t>(v & 0xFFFF);
    });
}

bool CZNR5170Instrument::SerialRSPSet(uint16_t reg) {
    ZNR_LOCK();
    return l_Guard([&] {
        // Needs exactly level 2, while reading the register needs only level 1.
        if (advancedLevel != 2)
            ZNR_FAIL("RSP Set not allowed. Advanced mode < 2 in ZNR5170. " ZNR_NAME("SerialRSPSet"));
        if (reg > kMaxRegister)
            ZNR_FAIL("RSP Set not allowed. Value out of range. " ZNR_NAME("SerialRSPSet"));
        // Sent as a decimal number, although the unit reports the register in binary digits.
        l_Send("RSP," + std::to_string(reg), ZNR_NAME("SerialRSPSet"));
    });
}

// Only computes the register value; SerialRSPSet sends it. Bit 0 holds the data bits, bit 1 the
// stop bits, bits 2 and 3 the parity, bits 4 and 5 the flow control, and the baud code starts at
// bit 8. With 19200 baud, 8 data bits, stopBits 20, parity 2 and flow control 1 the result is 768
// + 1 + 2 + 12 + 16 = 799.
bool CZNR5170Instrument::ParseParmForRSP(const sSerialPortHostConfig& config, uint16_t& reg) {
    ZNR_LOCK();
    return l_Guard([&] {
        uint16_t r = 0;
        if (config.dataBits == 8)
            r |= 0x01;
        else if (config.dataBits != 7)
            ZNR_FAIL("Failed to parse Data bit value in " ZNR_NAME("ParseParmForRSP"));
        if (config.stopBits == 20)
            r |= 0x02;
        else if (config.stopBits != 10)
            ZNR_FAIL("Failed to parse Stop_bit value in " ZNR_NAME("ParseParmForRSP"));
        if (config.parity == 1)
            r |= 0x04;
        else if (config.parity == 2)
            r |= 0x0C;
        else if (config.parity != 0)
            ZNR_FAIL("Failed to parse Parity value in " ZNR_NAME("ParseParmForRSP"));
        // Values above 3 would spill out of bits 4 and 5.
        if (config.flowControl > 3)
            ZNR_FAIL("Failed to parse Handshake value in " ZNR_NAME("ParseParmForRSP"));
        r |= static_cast<uint16_t>(config.flowControl << 4);
        // A rate's position is its code in the register, so the order is fixed: 9600 is code 2.
        static constexpr uint32_t kBaudRates[] = {2400, 4800, 9600, 19200, 28800, 38400, 57600, 115200};
        uint16_t code = 0;
        while (code < std::size(kBaudRates) && kBaudRates[code] != config.baudRate)
            ++code;
        if (code == std::size(kBaudRates))
            ZNR_FAIL("Failed to parse Baud Rate value in " ZNR_NAME("ParseParmForRSP"));
        reg = static_cast<uint16_t>(r | (code << 8));
    });
}

// ---------------------------------------------------------------- data blocks

bool CZNR5170Instrument::DataBlockModeGet(uint8_t& mode) {
    ZNR_LOCK();
    const bool ok = l_Guard([&] {
        uint32_t v = 0;
        if (!l_NumberGet("BLK", v, ZNR_NAME("DataBlockModeGet")))
            ZNR_FAIL("Read failed in " ZNR_NAME("DataBlockModeGet"));
        if (v > 2)
            ZNR_FAIL("Failed: Get wrong value for BLK in " ZNR_NAME("DataBlockModeGet"));
        mode = static_cast<uint8_t>(v);
    });
    // After a failure the mode is unknown; 0 blocks the data reads, which require 1.
    blockMode = ok ? mode : 0;
    return ok;
}

bool CZNR5170Instrument::l_DataBlockModeSet(uint8_t mode) {
    ZNR_LOCK();
    const bool ok = l_Guard([&] { l_Send("BLK," + std::to_string(mode), ZNR_NAME("l_DataBlockModeSet")); });
    blockMode = ok ? mode : 0;
    return ok;
}

bool CZNR5170Instrument::DataBlockModeDecimalSet() {
    ZNR_LOCK();
    return l_Guard([&] {
        // The set command brings no answer, so the mode is read back to make sure that the unit
        // took it.
        if (!l_DataBlockModeSet(1))
            ZNR_FAIL("Write failed in " ZNR_NAME("DataBlockModeDecimalSet"));
        uint8_t mode = 0;
        if (!DataBlockModeGet(mode))
            ZNR_FAIL("Read failed in " ZNR_NAME("DataBlockModeDecimalSet"));
        if (mode != 1)
            ZNR_FAIL("Failed: read back data block mode is not decimal in " ZNR_NAME("DataBlockModeDecimalSet"));
    });
}

// Probes count from 1. While probeCount is 0, as after a failed NumberProbesGet, every number is
// refused.
bool CZNR5170Instrument::l_ProbeValueGet(const char* command, uint8_t probe, uint32_t& value, const char* name) {
    ZNR_LOCK();
    return l_Guard([&] {
        if (probe < 1 || probe > probeCount)
            ZNR_FAIL(std::string("Probe selection out of range in ") + name);
        if (blockMode != 1)
            ZNR_FAIL(std::string("Failed. Wrong Block mode. Block mode must be 1 in ") + name);
        std::string answer;
        l_Ask(std::string(command) + "," + std::to_string(probe), answer, name);
        if (!ToTableValue(answer, value))
            ZNR_FAIL(std::string("Invalid answer in ") + name);
    });
}

bool CZNR5170Instrument::DataMagneticFieldGet(uint8_t probe, uint32_t& value) {
    return l_ProbeValueGet("BFV", probe, value, ZNR_NAME("DataMagneticFieldGet"));
}
bool CZNR5170Instrument::DataNumberValidCycleGet(uint8_t probe, uint32_t& value) {
    return l_ProbeValueGet("BNC", probe, value, ZNR_NAME("DataNumberValidCycleGet"));
}
bool CZNR5170Instrument::DataStdDeviationGet(uint8_t probe, uint32_t& value) {
    return l_ProbeValueGet("BSD", probe, value, ZNR_NAME("DataStdDeviationGet"));
}

// The same commands as for a single probe, but sent without a probe number, which makes the unit
// return one line per probe and an ETB.
bool CZNR5170Instrument::l_TableGet(const char* command, std::vector<uint32_t>& rows, const char* name) {
    ZNR_LOCK();
    return l_Guard([&] {
        rows.clear();
        if (blockMode != 1)
            ZNR_FAIL(std::string("Failed. Wrong Block mode. Block mode must be 1 in ") + name);
        if (probeCount < 1 || probeCount > kMaxTableRows)
            ZNR_FAIL(std::string("Failed. Unvalid probes number in PA. ") + name);
        // Sized before the read, because the block reader takes the number of lines from the
        // vector.
        rows.resize(probeCount);
        if (!l_ReadMeasurementTableBlock(command, rows, name))
            ZNR_FAIL(std::string("Read failed in ") + name);
    });
}

bool CZNR5170Instrument::DataMagneticFieldGet(std::vector<uint32_t>& rows) {
    return l_TableGet("BFV", rows, ZNR_NAME("DataMagneticFieldGet"));
}
bool CZNR5170Instrument::DataNumberValidCycleGet(std::vector<uint32_t>& rows) {
    return l_TableGet("BNC", rows, ZNR_NAME("DataNumberValidCycleGet"));
}
bool CZNR5170Instrument::DataStdDeviationGet(std::vector<uint32_t>& rows) {
    return l_TableGet("BSD", rows, ZNR_NAME("DataStdDeviationGet"));
}

// ---------------------------------------------------------------- acquisitions and events

bool CZNR5170Instrument::MeasCycleStart(uint8_t probe) {
    ZNR_LOCK();
    return l_Guard([&] {
        // Only the upper end is tested: probe 0 passes and goes out as "RUN,0", which is not the
        // plain "RUN" of the other overload.
        if (probe > probeCount)
            ZNR_FAIL("Probe selection out of range in " ZNR_NAME("MeasCycleStart"));
        l_Send("RUN," + std::to_string(probe), ZNR_NAME("MeasCycleStart"));
    });
}

bool CZNR5170Instrument::MeasCycleStart() {
    ZNR_LOCK();
    return l_Guard([&] { l_Send("RUN", ZNR_NAME("MeasCycleStart")); });
}

bool CZNR5170Instrument::SearchStart() {
    ZNR_LOCK();
    return l_Guard([&] { l_Send("SRC", ZNR_NAME("SearchStart")); });
}

bool CZNR5170Instrument::SMAGet(uint8_t& value) {
    ZNR_LOCK();
    return l_Guard([&] {
        std::string answer;
        l_Ask("SMA", answer, ZNR_NAME("SMAGet"));
        uint32_t v = 0;
        if (!ToUInt32(answer, 2, v))
            ZNR_FAIL("Invalid answer in " ZNR_NAME("SMAGet"));
        value = static_cast<uint8_t>(v & 0xFF);
        // Follows the unit's own answer, so from here on l_ReadAnswer filters event lines exactly
        // when the unit may send them.
        smaEnabled = value != 0;
    });
}

bool CZNR5170Instrument::l_SMASet(uint8_t value) {
    ZNR_LOCK();
    return l_Guard([&] {
        l_Send("SMA," + std::to_string(value), ZNR_NAME("l_SMASet"));
        // Reached only if the command was written; otherwise the earlier state stays in force.
        smaEnabled = value != 0;
    });
}

// Events are switched on and confirmed before the start, or a quick measurement could finish
// without being announced. Clearing the flags first keeps an older event from being taken for this
// one.
bool CZNR5170Instrument::l_StartWithSMA(const std::function<bool()>& start, const char* startFailure,
                                        const char* name) {
    ZNR_LOCK();
    return l_Guard([&] {
        eventFlags = 0;
        if (!l_SMASet(kEventDataReady | kEventProbeArray))
            ZNR_FAIL(std::string("Failed to set SMA register in ") + name);
        uint8_t sma = 0;
        if (!SMAGet(sma))
            ZNR_FAIL(std::string("Failed to read back SMA register in ") + name);
        // The register must hold exactly these two bits; an additional one also counts as failure.
        if (sma != (kEventDataReady | kEventProbeArray))
            ZNR_FAIL("Error. SMA is not enable");
        if (!start())
            ZNR_FAIL(std::string(startFailure) + name);
    });
}

bool CZNR5170Instrument::MeasStartWithSMA(uint8_t probe) {
    // The lambda selects the overload that takes a probe and carries the number along, so all
    // starts share one sequence.
    return l_StartWithSMA([&] { return MeasCycleStart(probe); }, "Failed to start measurement in ",
                          ZNR_NAME("MeasStartWithSMA"));
}

bool CZNR5170Instrument::MeasStartWithSMA() {
    return l_StartWithSMA([&] { return MeasCycleStart(); }, "Failed to start measurement in ",
                          ZNR_NAME("MeasStartWithSMA"));
}

bool CZNR5170Instrument::SearchStartWithSMA() {
    return l_StartWithSMA([&] { return SearchStart(); }, "Failed to start Search in ", ZNR_NAME("SearchStartWithSMA"));
}

// Reads count / 4 chunks of what waits (a token line is four bytes). With
// keepDataReady the "DR" and "PA" bits are ORed into the event flags.
bool CZNR5170Instrument::l_DrainEvents(uint32_t waitMs, bool keepDataReady) {
    ZNR_LOCK();
    return l_Guard([&] {
        uint32_t count = 0;
        // Silence is no error here: count stays 0 and the loop does not run.
        if (!l_WaitRxData(waitMs, count, false))
            ZNR_FAIL("Could not read");
        // Rounds down, so 9 waiting bytes lead to two reads and never to one for a token that has
        // only partly arrived.
        for (uint32_t i = 0; i < count / 4; ++i) {
            std::string chunk;
            bool skipped = false;
            if (!l_ReadChunk(chunk, skipped)) {
                // The rest of a table that ended in ETB; it carries no event and is passed over.
                if (LastStatus() == VI_ERROR_TMO && !chunk.empty() && chunk.back() == kEtb)
                    continue;
                ZNR_FAIL("Could not read");
            }
            uint8_t flags = 0;
            std::string rest;
            if (keepDataReady && !skipped && l_ExtractDataReadyTokens(chunk, flags, rest))
                eventFlags |= flags;
        }
    });
}

// Returns true with flags 0 when nothing has arrived, so callers can repeat it; false means that
// the line failed. Once data are ready it also turns SMA off, and the next acquisition has to
// enable it again.
bool CZNR5170Instrument::WaitSmaMeasureDataReady(uint32_t waitMs, uint8_t& flags) {
    ZNR_LOCK();
    return l_Guard([&] {
        flags = 0;
        if (!smaEnabled)
            return;
        Sleep(writeReadDelayMs);
        if (!l_DrainEvents(waitMs, true))
            ZNR_FAIL("Could not read");
        // Read after draining, so it also holds events that l_ReadAnswer picked up earlier. It
        // must be copied before DisableSMA, which clears the member.
        flags = eventFlags;
        if ((flags & (kEventDataReady | kEventProbeArray)) != 0 && !DisableSMA())
            ZNR_FAIL("Failed to disable SMA in " ZNR_NAME("WaitSmaMeasureDataReady"));
        eventFlags = 0;
    });
}

bool CZNR5170Instrument::DisableSMA() {
    ZNR_LOCK();
    return l_Guard([&] {
        // The member may be out of step with the unit, for instance on a new connection to a unit
        // that was left sending events, so the unit is asked before the work is skipped.
        if (!smaEnabled) {
            uint8_t sma = 0;
            if (!SMAGet(sma))
                ZNR_FAIL("Failed to read back SMA register in " ZNR_NAME("DisableSMA"));
            if (sma == 0) {
                eventFlags = 0;
                return;
            }
        }
        if (!l_SMASet(0))
            ZNR_FAIL("Failed to disable SMA in " ZNR_NAME("DisableSMA"));
        // Event lines already on their way are thrown away first. Filtering ended with l_SMASet,
        // so the read-back below would otherwise take one of them for its answer.
        if (!l_DrainEvents(100, false))
            ZNR_FAIL("Could not read");
        uint8_t sma = 0;
        if (!SMAGet(sma))
            ZNR_FAIL("Failed to read back SMA register in " ZNR_NAME("DisableSMA"));
        if (sma != 0)
            ZNR_FAIL("Fail, SMA is not disabled");
        smaEnabled = false;
        eventFlags = 0;
    });
}

// Four times the nominal duration: 10 pre-cycles and 100 cycles of 50 ms give 22000 ms. Computed
// in 64 bits, since the largest arguments exceed 32.
uint64_t CZNR5170Instrument::MeasurementTimeoutMs(uint16_t preCycles, uint16_t cycles, uint16_t modulationPeriodMs) {
    return 4ull * (static_cast<uint64_t>(preCycles) + cycles) * modulationPeriodMs;
}

} // namespace KSV::Instrument
