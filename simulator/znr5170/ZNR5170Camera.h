#pragma once

// The simulated ZNR5170 camera: its main unit's line protocol as pure logic
// (bytes in, bytes out, driven by the caller's clock), its probe array, status
// registers, events, the remote-box button wired to the main unit, and fault
// switches. CZNR5170PtyLink puts it on a serial line.

#include "simulator/Fault.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KSV::Simulator {

// Serial framing in the VISA codes: parity 0 none, 1 odd, 2 even; stop bits
// 10 one, 20 two; flow control 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both.
struct sZNR5170Line {
    uint32_t baudRate = 9600;
    uint32_t dataBits = 8;
    uint32_t parity = 0;
    uint32_t stopBits = 10;
    uint32_t flowControl = 0;
    bool operator==(const sZNR5170Line& other) const;
};

// What the unit can tell about the host's framing. A pty shows the baud rate,
// the stop bits and the flow control but hides data bits and parity; an
// unknown field counts as matching.
struct sZNR5170HostLine {
    std::optional<uint32_t> baudRate;
    std::optional<uint32_t> dataBits;
    std::optional<uint32_t> parity;
    std::optional<uint32_t> stopBits;
    std::optional<uint32_t> flowControl;
};

// The unit's 16-bit serial-settings register (answer and argument of "RSP"):
// bit 0 data bits, bit 1 stop bits, bits 2-3 parity, bits 4-5 handshake,
// bits 8-15 baud code. False for framing the unit cannot use.
bool ZNR5170RegisterFromLine(const sZNR5170Line& line, uint16_t& reg);
bool ZNR5170LineFromRegister(uint16_t reg, sZNR5170Line& line);

struct sZNR5170ProbeArray {
    std::string serialNumber = "51780042";
    uint8_t probeCount = 24;
    // Frequencies in units of 0.1 Hz.
    uint32_t centralFreq = 638700000;
    uint32_t lowestFreq = 600000000;
    uint32_t highestFreq = 680000000;
    uint16_t modulationPeriodMs = 5;
    std::string calibrationDate = "15/09/24";
};

struct sZNR5170CameraConfig {
    std::string firmwareText = "ZNR5170 Main Unit, Firmware Version 1.23";
    std::string eepromVersion = "2.05";
    std::string secondVersion = "1.10";
    std::string serialNumber = "51700017";
    std::string calibrationDate = "07/03/23";
    sZNR5170Line line;  // framing held in the unit's EEPROM at power-up
    bool probeArrayPresent = true;
    sZNR5170ProbeArray probeArray;
    uint32_t fieldFreq = 638720000;  // resonance at the array's centre, 0.1 Hz
    int32_t probeSpread = 2000;      // between neighbouring probes, 0.1 Hz
    uint16_t cycles = 12;
    uint16_t preCycles = 4;
    bool lineEndAfterEtb = false;    // older firmware sends CR LF after the ETB
    unsigned lateAnswerMs = 2000;    // delay of the late-answer fault
};

// A copy of the unit's settable state, for tests and the log.
struct sZNR5170CameraState {
    uint8_t advancedLevel = 0;
    uint8_t blockMode = 0;
    uint8_t sma = 0;
    uint8_t led = 0;
    uint8_t modulationReference = 0;
    uint16_t cycles = 0;
    uint32_t lowestFreq = 0;
    uint32_t highestFreq = 0;
    uint16_t pendingRegister = 0;
    uint16_t eepromRegister = 0;
    bool measuring = false;
    bool searching = false;
    unsigned resets = 0;
};

class CZNR5170Camera {
public:
    using tClock = std::chrono::steady_clock;

    explicit CZNR5170Camera(const sZNR5170CameraConfig& config = {});

    // Bytes the host sent, seen on a line with the host's framing. A framing
    // the unit does not use turns them into noise: nothing is understood.
    void Receive(std::string_view bytes, const sZNR5170HostLine& host, tClock::time_point now);
    // The bytes due to the host by now; finishes acquisitions that are due.
    std::string Transmit(tClock::time_point now);

    // Applies a fault to the next count answers (negative: every answer) of
    // commands holding match (empty: any command).
    void SetFault(eFault fault, int count, const std::string& match = std::string());
    void ClearFaults();
    // The next count answers (negative: every answer) to commands holding
    // match (empty: any command) leave as these bytes, whatever the faults.
    void SetReplyOverride(const std::string& match, const std::string& bytes, int count = 1);
    // Bits ORed into status register index (0 to 5) until cleared with 0.
    void SetStatusBits(unsigned index, uint8_t bits);
    void SetButtonPressed(bool pressed);
    void SetProbeArrayPresent(bool present);
    void SetLineEndAfterEtb(bool on);
    // A hung unit takes no command, sends nothing and ends no acquisition
    // until it is released; what was due then leaves.
    void SetHung(bool hung);

    sZNR5170Line Line() const;  // the framing the unit uses now
    sZNR5170CameraState State() const;
    // Every command line understood so far, without its line end.
    std::vector<std::string> Commands() const;
    void ClearCommands();

private:
    enum class eAcquisition { Idle, Measuring, Searching };
    struct sPending {
        tClock::time_point due;
        std::string bytes;
    };

    bool l_Matches(const sZNR5170HostLine& host) const;
    void l_Execute(const std::string& line, tClock::time_point now);
    bool l_Dispatch(const std::string& mnemonic, const std::optional<std::string>& arg, tClock::time_point now);
    void l_Answer(std::string bytes, tClock::time_point now);
    void l_Event(uint8_t bit, const char* token, tClock::time_point now);
    void l_Queue(std::string bytes, tClock::time_point due);
    void l_CommandError(tClock::time_point now);
    void l_Start(eAcquisition kind, uint8_t probe, tClock::time_point now);
    void l_Finish(tClock::time_point now);
    std::string l_Table(const std::array<uint32_t, 256>& values) const;
    uint8_t l_Status(unsigned index) const;
    uint8_t l_ProbeCount() const;

    mutable std::mutex mutex;
    sZNR5170CameraConfig config;
    sZNR5170Line line;
    sZNR5170CameraState state;
    struct sFaultSwitch {
        eFault fault;
        int count;
        std::string match;
    };
    struct sOverride {
        std::string match;
        std::string bytes;
        int count;
    };
    std::vector<sFaultSwitch> faults;
    bool hung = false;
    std::vector<sOverride> overrides;
    std::string currentCommand;  // the command being answered
    std::array<uint8_t, 6> injected{};
    bool commandErrorLatched = false;
    bool buttonPressed = false;
    bool settingsSaved = false;
    bool resultReady = false;
    eAcquisition acquisition = eAcquisition::Idle;
    uint8_t acquisitionProbe = 0;
    tClock::time_point acquisitionEnd;
    uint32_t acquisitionCount = 0;
    std::array<uint32_t, 256> field{};
    std::array<uint32_t, 256> validCycles{};
    std::array<uint32_t, 256> stdDeviation{};
    std::string input;
    std::deque<sPending> output;
    std::vector<std::string> commands;
};

} // namespace KSV::Simulator
