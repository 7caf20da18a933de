#pragma once

#include "simulator/Fault.h"
#include "simulator/FieldModel.h"
#include "simulator/PeripheralROMBuilder.h"
#include "simulator/RQ6713Acquisition.h"
#include "simulator/Scpi.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace KSV::Simulator {

// Peripheral types as the channel scan names them.
enum ePeripheralType : int {
    kPeripheralProbe = 0,
    kPeripheralCamera = 1,
    kPeripheralCameraHead = 2,
    kPeripheralMultiplexer = 3,
    kPeripheralTRV = 4,
};

// One peripheral on the teslameter's channel router.
struct sPeripheral {
    Scpi::tChannel channel;
    int type = kPeripheralCamera;
    uint32_t model = 8081;
    uint32_t serialNumber = 1;
    std::string description;
    uint16_t firmwareVersion = 0x102;  // answered in hexadecimal
    // The four further scan fields, kept as configured.
    uint32_t scanValue1 = 0;
    uint32_t scanValue2 = 0;
    uint8_t scanByte = 0;
    bool scanFlag = true;
    // A probe array (type camera) carries a ROM built from this description.
    bool hasProbeArray = false;
    sProbeArrayDescription probeArray;
};

struct sTeslameterSettings {
    std::string manufacturer = "Kestrova";
    std::string model = "RQ6713";
    std::string serialNumber = "1234567";
    std::string firmware = "RQ-2.4.0-arm1.30";  // the fourth "*IDN?" field
    std::string calibrationDate = "230115";     // YYMMDD, as ":SYST:CDAT?" answers
    std::vector<sPeripheral> peripherals;
    sMagnet magnet;
    uint32_t fieldSeed = 1;
    unsigned routerDelayMs = 20;    // scan, selection and ROM read take this long
    unsigned lateAnswerMs = 2000;   // delay of a late answer
    unsigned closeNoticeMs = 0;     // how late a closed session's lock is given back
    std::size_t errorQueueDepth = 32;
    // Acquisition timing: a field search, and one acquisition of a
    // measurement (repeat averaging multiplies it by the count). The scale
    // multiplies both; 0 runs a whole cycle by the next status read.
    unsigned searchMs = 1500;
    unsigned acquisitionMs = 40;
    double timeScale = 1.0;
};

// A teslameter with an eight-probe ZNR8081 array on channel 1.
sTeslameterSettings DefaultTeslameterSettings();

// A probe array of a model (8081 the ZNR8081, 8181 the ZNR8181, anything
// else an array of no known type) with its ROM, on a channel.
sPeripheral MakeProbeArrayPeripheral(const Scpi::tChannel& channel, uint16_t modelCode, uint32_t serialNumber,
                                     std::size_t probeCount);
// A TRV8852 adapter unit on a channel; probe arrays behind it sit on
// channels that begin with this one.
sPeripheral MakeAdapterPeripheral(const Scpi::tChannel& channel, uint32_t serialNumber);

struct sErrorReport {
    int code = 0;
    std::string text;
};

// The teslameter's SCPI interpreter and state, shared by every session
// (USB and Ethernet reach the same instrument). Thread-safe: each session's
// transport may call from its own thread.
class CRQ6713Teslameter {
public:
    explicit CRQ6713Teslameter(sTeslameterSettings settings = DefaultTeslameterSettings());

    int OpenSession();
    void CloseSession(int session);

    // One program message (the transport's unit of a write).
    void Write(int session, const std::string& message);

    enum class eReadStatus {
        End,       // the reply's last bytes
        MaxCount,  // more of the reply follows
        Nothing,   // no reply (none pending, or not ready within the wait)
        Cut,       // the last bytes of a reply dropped mid-way: the rest never comes
    };
    struct sRead {
        eReadStatus status = eReadStatus::Nothing;
        std::string bytes;
    };
    // Takes at most max bytes of the session's reply. A reply still being
    // prepared (router delay, late answer) is waited for up to wait; with no
    // reply pending it returns at once.
    sRead Read(int session, std::size_t max, std::chrono::milliseconds wait);
    // Bit 2: error queue not empty; bit 4: a reply is ready for the session.
    uint8_t StatusByte(int session);
    // Device clear: forgets the session's pending reply and input.
    void DeviceClear(int session);

    // Run-time switches.
    void SetFirmware(const std::string& firmware);
    // Applies a fault to the next count replies (negative: every reply) of
    // messages that contain match (empty: any message).
    void SetFault(eFault fault, int count, const std::string& match = std::string());
    void ClearFaults();
    // The next count replies to messages that contain match are these bytes,
    // sent as they stand (for replies the instrument would never give).
    void SetReplyOverride(const std::string& match, const std::string& bytes, int count = 1);
    void PushError(int code, const std::string& text);

    std::vector<sErrorReport> ErrorQueue() const;
    std::vector<std::string> ReceivedMessages() const;  // the latest ones, oldest first
    sTeslameterSettings Settings() const;
    // The longest a reply can take to be ready (router delay and late answer).
    std::chrono::milliseconds LongestReplyDelay() const;
    std::vector<uint8_t> RomImage(const Scpi::tChannel& channel) const;
    // The probe array's current NMR frequencies (Hz), one per probe.
    std::vector<double> ProbeFrequenciesHz();
    double ElapsedSeconds() const;
    // What the configuration commands have set so far.
    sAcquisitionConfig Configuration() const;
    Scpi::tChannelList SelectedChannels() const;
    bool Running();
    // Acquisitions completed as of the last status or fetch query.
    uint64_t CompletedAcquisitions();
    // The button of a remote box wired to the instrument: its level is bit 7
    // of the OPER:BIT12 condition, a press (released to pressed) latches the
    // same bit of its event register. PressRemoteButton presses and releases.
    void PressRemoteButton();
    void SetRemoteButton(bool pressed);
    // Plugs and unplugs peripherals: the channel router holds these from now on.
    void SetPeripherals(std::vector<sPeripheral> peripherals);
    void SetTimeScale(double scale);
    // Runs the instrument's clock (its timestamps and the field's drift)
    // this many times as fast as real time from now on; acquisitions keep
    // their own length. The clock never goes back.
    void SetClockRate(double rate);

    // The commands of the instrument, for those added later.
    struct sContext {
        int session;
        const Scpi::sCommand& command;
        const std::vector<unsigned>& suffixes;
        std::string reply;  // a query's answer
        unsigned delayMs = 0;
    };
    using tHandler = std::function<void(CRQ6713Teslameter&, sContext&)>;

private:
    struct sPending {
        std::string bytes;
        bool end = true;  // false: the rest never comes
        std::chrono::steady_clock::time_point readyAt;
    };
    struct sSession {
        bool pending = false;
        sPending reply;
    };
    struct sFaultSwitch {
        eFault fault;
        int count;
        std::string match;
    };
    struct sCommandEntry {
        Scpi::CPattern pattern;
        tHandler handler;
    };

    void l_RegisterCommands();
    void l_BuildRoms();
    void l_Add(const std::string& pattern, tHandler handler);
    void l_PushError(int code, const std::string& text);
    bool l_FirmwareAtMost(unsigned major, unsigned minor) const;
    const sPeripheral* l_Find(const Scpi::tChannel& channel) const;
    // A command error ends the message; false then.
    bool l_Execute(int session, const Scpi::sCommand& command, std::string& reply, unsigned& delayMs);
    // probes: a probe of a probe array (its channel and the probe's number)
    // counts as well, as the selection takes it.
    bool l_ChannelListParameter(sContext& context, Scpi::tChannelList& list, bool probes = false);
    bool l_IsProbe(const Scpi::tChannel& channel) const;

    // Handlers.
    void l_Identify(sContext& c);
    void l_ErrorNext(sContext& c);
    void l_LockRequest(sContext& c);
    void l_LockRelease(sContext& c);
    void l_Scan(sContext& c);
    void l_Close(sContext& c);
    void l_ProbeInformation(sContext& c, int field);
    void l_RomData(sContext& c);
    // Configuration, run control, status registers and fetch.
    void l_RegisterAcquisitionCommands();
    void l_AdvanceRun();
    void l_StartRun();
    void l_FinishAcquisition();
    std::chrono::steady_clock::duration l_Scaled(double ms) const;
    double l_MeasurementMs() const;
    double l_ReferenceHz() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    sTeslameterSettings m_settings;
    std::map<uint32_t, std::vector<uint8_t>> m_roms;  // by peripheral index
    CFieldModel m_field;
    // The instrument's clock: seconds since start at m_clockBase, running
    // at m_clockRate from there.
    mutable std::mutex m_clockMutex;
    std::chrono::steady_clock::time_point m_clockBase;
    double m_clockBaseSeconds = 0.0;
    double m_clockRate = 1.0;
    const uint64_t m_startSystemMs;
    std::vector<sCommandEntry> m_commands;
    std::map<int, sSession> m_sessions;
    int m_nextSession = 1;
    int m_lockOwner = 0;
    std::deque<sErrorReport> m_errors;
    uint64_t m_errorsPushed = 0;  // tells a handler's failure from its success
    std::vector<sFaultSwitch> m_faults;
    struct sOverride {
        std::string match, bytes;
        int count;
    };
    std::vector<sOverride> m_overrides;
    std::deque<std::string> m_received;
    Scpi::tChannelList m_selected;
    sAcquisitionConfig m_acquisition;
    sAcquisitionRun m_run;
    sStatusRegister m_questionable, m_operation, m_operationBit11, m_operationBit12, m_questionableBit12;
};

} // namespace KSV::Simulator
