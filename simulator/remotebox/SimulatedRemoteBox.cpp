/*
 * Plays the device end of a raw USB link: control transfers are compared with two fixed setups, a
 * four-byte write replaces the output word, and a read request is answered from the input word
 * unless a fault changes that. Two mutexes split the state: m_PlugMutex guards the server and the
 * table path, m_Mutex the words, counters and fault that panel calls and session callbacks share.
 * Plug starts the server before the table names it, and Unplug takes the name away before it stops
 * the server.
 */
#include "simulator/remotebox/SimulatedRemoteBox.h"

#include "simulator/remotebox/ResourceTableFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace KSV::Simulator {

using VisaEmulation::CDeviceSession;
using VisaEmulation::eReply;
using VisaEmulation::sControlSetup;

namespace {

// The two vendor requests of the opening sequence.
constexpr sControlSetup kOpenIn{0xC0, 0xFF, 0x370B, 0, 1};
constexpr sControlSetup kOpenOut{0x41, 0x02, 0x0002, 0, 0};

// All five fields must agree, so a host that asks for the right request with another length is
// stalled too.
bool SameSetup(const sControlSetup& a, const sControlSetup& b) {
    return a.requestType == b.requestType && a.request == b.request && a.value == b.value &&
           a.index == b.index && a.length == b.length;
}

// Keeps a serial of 1 to 32 digits as it is, leading zeros included. An empty or longer one, or
// one with any other character, becomes "1", so "12A" gives "1".
std::string DigitsOr1(std::string serial) {
    const bool digits = !serial.empty() && serial.size() <= 32 &&
                        std::all_of(serial.begin(), serial.end(),
                                    [](unsigned char c) { return std::isdigit(c) != 0; });
    return digits ? serial : std::string("1");
}

// Shifts rather than copies memory, so the order does not depend on the machine: 0x0A becomes the
// bytes 0A 00 00 00.
std::string LittleEndian(std::uint32_t word) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((word >> (8 * i)) & 0xFF);
    return bytes;
}

} // namespace

CSimulatedRemoteBox::CSimulatedRemoteBox(std::string serialNumber, unsigned board)
    : m_Serial(DigitsOr1(std::move(serialNumber))), m_Board(std::min(board, 99u)) {}

CSimulatedRemoteBox::~CSimulatedRemoteBox() { Unplug(); }

std::string CSimulatedRemoteBox::ResourceName() const {
    char ids[32];
    std::snprintf(ids, sizeof ids, "::0x%04X::0x%04X::", kVendorId, kProductId);
    return "USB" + std::to_string(m_Board) + ids + m_Serial + "::RAW";
}

bool CSimulatedRemoteBox::Plug(const std::string& tablePath, const std::string& socketPath,
                               std::string* error) {
    std::lock_guard<std::mutex> lock(m_PlugMutex);
    if (m_Server) {
        if (error) *error = "the remote box is plugged in already";
        return false;
    }
    // The server stays local until the listing has worked, so a failed Plug leaves m_Server null
    // and may be tried again.
    auto server = std::make_unique<VisaEmulation::CDeviceServer>(socketPath, *this);
    if (!server->Start(error)) return false;
    if (!ListResource(tablePath, ResourceName(), socketPath, error)) return false;
    m_Server = std::move(server);
    m_TablePath = tablePath;
    return true;
}

void CSimulatedRemoteBox::Unplug() {
    std::unique_ptr<VisaEmulation::CDeviceServer> server;
    {
        std::lock_guard<std::mutex> lock(m_PlugMutex);
        // Makes a second Unplug, or the destructor after one, do nothing.
        if (!m_Server) return;
        UnlistResource(m_TablePath, ResourceName());
        // Moving the pointer out makes Plugged answer false at once, even while the sessions are
        // still being joined.
        server = std::move(m_Server);
    }
    // Joins the session threads, whose callbacks take m_Mutex: outside the
    // plug lock so that a callback never waits on it.
    server->Stop();
    // Cleared only after the join, so that a write still being handled cannot set the outputs
    // again afterwards.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Output = 0;
}

bool CSimulatedRemoteBox::Plugged() const {
    std::lock_guard<std::mutex> lock(m_PlugMutex);
    return m_Server != nullptr;
}

// Changes one bit and keeps the other. Nothing is pushed to the host, which sees the new state
// with its next read.
void CSimulatedRemoteBox::SetStartButton(bool pressed) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Input = pressed ? (m_Input | kStartButtonBit) : (m_Input & ~kStartButtonBit);
}

void CSimulatedRemoteBox::SetInput3(bool active) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Input = active ? (m_Input | kInput3Bit) : (m_Input & ~kInput3Bit);
}

// Goes through OutputWord, which takes m_Mutex; the mutex is not recursive, so do not call this
// with it held.
bool CSimulatedRemoteBox::BusyLed() const { return (OutputWord() & kBusyLedBit) != 0; }

bool CSimulatedRemoteBox::HostOpen() const { return (OutputWord() & kHostOpenBit) != 0; }

std::uint32_t CSimulatedRemoteBox::OutputWord() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Output;
}

void CSimulatedRemoteBox::SetFault(eRemoteBoxFault fault) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Fault = fault;
}

std::uint64_t CSimulatedRemoteBox::WriteCount() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Writes;
}

std::uint64_t CSimulatedRemoteBox::ReadCount() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Reads;
}

std::vector<std::string> CSimulatedRemoteBox::RecentWrites() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return {m_RecentWrites.begin(), m_RecentWrites.end()};
}

std::uint64_t CSimulatedRemoteBox::OpeningCount() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Openings;
}

int CSimulatedRemoteBox::ConnectedSessions() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Sessions;
}

std::uint64_t CSimulatedRemoteBox::SessionsSeen() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_SessionsSeen;
}

void CSimulatedRemoteBox::OnConnect(CDeviceSession&) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Sessions;
    ++m_SessionsSeen;
}

void CSimulatedRemoteBox::OnDisconnect(CDeviceSession&) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    --m_Sessions;
}

void CSimulatedRemoteBox::OnWrite(CDeviceSession&, const std::string& bytes, bool) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Counted and logged before the length check, so writes of a wrong size show up in WriteCount
    // and RecentWrites too.
    ++m_Writes;
    // The log is bounded both ways: 64 bytes of each write, and the oldest entry goes once there
    // are more than kRecentWrites.
    m_RecentWrites.push_back(bytes.substr(0, 64));
    if (m_RecentWrites.size() > kRecentWrites) m_RecentWrites.pop_front();
    // The box latches whole words only; anything else leaves the outputs.
    if (bytes.size() != 4) return;
    // The bytes 03 00 00 00 give 3: host open and LED lit. The cast to unsigned char matters where
    // char is signed, as a byte from 0x80 up would otherwise fill the higher bits with ones.
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    m_Output = word;
}

void CSimulatedRemoteBox::OnReadRequest(CDeviceSession& session, std::uint32_t maxCount) {
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Leaves before the count, so ReadCount covers answered requests only.
        if (m_Fault == eRemoteBoxFault::NoReadAnswer) return;
        ++m_Reads;
        answer = LittleEndian(m_Input);
        // The low two bytes remain, and both input bits lie in the first one.
        if (m_Fault == eRemoteBoxFault::ShortRead) answer.resize(2);
    }
    // A host that asks for fewer than 4 bytes gets only that many, still with the end flag. The
    // lock is released by now, so it is not held while the link sends.
    answer.resize(std::min<std::size_t>(answer.size(), maxCount));
    session.SendData(answer, true);
}

eReply CSimulatedRemoteBox::OnControlIn(CDeviceSession&, const sControlSetup& setup,
                                        std::string& data) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Fault == eRemoteBoxFault::RefuseControlIn || !SameSetup(setup, kOpenIn))
        return eReply::Stall;
    // One byte, as the length of 1 in kOpenIn asks for.
    data.assign(1, '\x01');
    return eReply::Answer;
}

eReply CSimulatedRemoteBox::OnControlOut(CDeviceSession&, const sControlSetup& setup,
                                         const std::string&) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Fault == eRemoteBoxFault::RefuseControlOut || !SameSetup(setup, kOpenOut))
        return eReply::Stall;
    // A refused transfer has returned already and leaves OpeningCount as it was.
    ++m_Openings;
    return eReply::Answer;
}

} // namespace KSV::Simulator
