#pragma once

// The USB remote box as the simulator presents it: a raw USB resource
// (USB<board>::0x2C5E::0x4A37::<serial>::RAW) with a start button, a second
// input and a busy LED.
//
// The host opens it with two vendor control transfers, then swaps 4-byte
// words: each write is the host's output word (bit 0: the host holds the box
// open, bit 1: busy LED), each read answers the box's input word (bit 1:
// start button, bit 3: second input), little-endian. The front panel (button,
// input, LED) is set and read from any thread; the emulation link calls the
// handler on its own session threads.
//
// Plug lists the box in a resource table and serves it on a socket; Unplug
// takes it off the table and drops the host's sessions, as pulling the cable
// would.

#include "visa/EmulatedDevice.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KSV::Simulator {

enum class eRemoteBoxFault {
    None,
    RefuseControlIn,  // the opening's first control transfer stalls
    RefuseControlOut, // the opening's second control transfer stalls
    NoReadAnswer,     // reads are never answered: the host times out
    ShortRead,        // reads answer 2 of the 4 bytes, the end flagged
};

class CSimulatedRemoteBox : public VisaEmulation::IDeviceHandler {
public:
    static constexpr std::uint16_t kVendorId = 0x2C5E;
    static constexpr std::uint16_t kProductId = 0x4A37;
    static constexpr std::uint32_t kStartButtonBit = 0x02;
    static constexpr std::uint32_t kInput3Bit = 0x08;
    static constexpr std::uint32_t kHostOpenBit = 0x01;
    static constexpr std::uint32_t kBusyLedBit = 0x02;

    // The serial is digits only: the host looks for the box by a numeric
    // serial. Anything else is replaced by "1".
    explicit CSimulatedRemoteBox(std::string serialNumber = "1", unsigned board = 0);
    ~CSimulatedRemoteBox() override;
    CSimulatedRemoteBox(const CSimulatedRemoteBox&) = delete;
    CSimulatedRemoteBox& operator=(const CSimulatedRemoteBox&) = delete;

    std::string ResourceName() const;

    // Serves the box on socketPath and lists it in the table at tablePath.
    // False with a text in error when either fails (nothing is left behind).
    bool Plug(const std::string& tablePath, const std::string& socketPath,
              std::string* error = nullptr);
    // Takes the box off the table and drops every host session. Without
    // power its outputs go dark (output word 0); the panel's switches stay
    // where they are.
    void Unplug();
    bool Plugged() const;

    // Front panel.
    void SetStartButton(bool pressed);
    void SetInput3(bool active);
    bool BusyLed() const;
    bool HostOpen() const;
    std::uint32_t OutputWord() const;

    void SetFault(eRemoteBoxFault fault);

    // What the host did, for tests: words written and reads answered since
    // construction, the latest written byte strings (oldest first), opening
    // sequences completed, host sessions connected now and ever.
    std::uint64_t WriteCount() const;
    std::uint64_t ReadCount() const;
    std::vector<std::string> RecentWrites() const;
    std::uint64_t OpeningCount() const;
    int ConnectedSessions() const;
    std::uint64_t SessionsSeen() const;

    // IDeviceHandler, called on the link's session threads.
    void OnConnect(VisaEmulation::CDeviceSession& session) override;
    void OnDisconnect(VisaEmulation::CDeviceSession& session) override;
    void OnWrite(VisaEmulation::CDeviceSession& session, const std::string& bytes,
                 bool end) override;
    void OnReadRequest(VisaEmulation::CDeviceSession& session, std::uint32_t maxCount) override;
    VisaEmulation::eReply OnControlIn(VisaEmulation::CDeviceSession& session,
                                      const VisaEmulation::sControlSetup& setup,
                                      std::string& data) override;
    VisaEmulation::eReply OnControlOut(VisaEmulation::CDeviceSession& session,
                                       const VisaEmulation::sControlSetup& setup,
                                       const std::string& data) override;

private:
    static constexpr std::size_t kRecentWrites = 256;

    const std::string m_Serial;
    const unsigned m_Board;

    mutable std::mutex m_PlugMutex; // Plug and Unplug
    std::unique_ptr<VisaEmulation::CDeviceServer> m_Server;
    std::string m_TablePath;

    mutable std::mutex m_Mutex; // everything below
    std::uint32_t m_Input = 0;
    std::uint32_t m_Output = 0;
    eRemoteBoxFault m_Fault = eRemoteBoxFault::None;
    std::uint64_t m_Writes = 0;
    std::uint64_t m_Reads = 0;
    std::uint64_t m_Openings = 0;
    int m_Sessions = 0;
    std::uint64_t m_SessionsSeen = 0;
    std::deque<std::string> m_RecentWrites;
};

} // namespace KSV::Simulator
