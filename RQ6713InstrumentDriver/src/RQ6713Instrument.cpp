#include "RQ6713InstrumentDriver/src/RQ6713Instrument.h"

#include "RQ6713InstrumentDriver/src/RQ6713Failure.h"
#include "instrument-io/Exception.h"
#include "instrument-io/LockGuard.h"

#include <chrono>
#include <thread>

namespace KSV::Instrument {

namespace {

using Error = tRQ6713Error;
using Guard = KSV::Synchronization::CLockGuard<std::recursive_mutex>;
using Clock = std::chrono::steady_clock;


constexpr ViUInt16 kErrorAvailable = 0x04;
constexpr ViUInt16 kMessageAvailable = 0x10;
constexpr auto kMessagePoll = std::chrono::milliseconds(50);
// Bounds of the recovery loops: an instrument that keeps the message or the
// error bit set cannot hold the driver for ever.
constexpr int kMaxDrainReads = 64;
constexpr int kMaxErrorReads = 256;
constexpr int kMaxErrorEntryReads = 16;

const char* const kErrorQuery = ":SYST:ERR?";

} // namespace

CRQ6713Instrument::CRQ6713Instrument(CVISAResourceManager* resourceManager, std::string resourceName)
    : CVISAInstrument(resourceManager, std::move(resourceName)) {}

CRQ6713Instrument::~CRQ6713Instrument() {
    Guard guard(instrumentLock);
    if (session != 0) {
        l_WriteAndRead(":INIT:CONT 0;:ABOR", m_replyBuffer, false);
        UnlockInterface();
    }
    l_Reset();
    Close();
}

void CRQ6713Instrument::l_Reset() {
    m_identification = sIdentification();
    m_firmwareVersion = sArmFirmwareVersion();
}

bool CRQ6713Instrument::Connect(uint32_t timeoutMs) {
    Guard guard(instrumentLock);
    m_timeout = timeoutMs;
    try {
        // A session left open (perhaps broken by a lost link) is not reused.
        // It gives the instrument's interface lock back first, or the new
        // session's lock request would race the instrument noticing the
        // closed one (a broken link just fails this).
        if (session != 0)
            UnlockInterface();
        Close();
        if (!Open(VI_EXCLUSIVE_LOCK, timeoutMs))
            throw Error("Could not open", RQ6713_LOCATION);
        if (!SetTimeout(timeoutMs))
            throw Error("Could not set timeout", RQ6713_LOCATION);
        if (!Clear())
            throw Error("Could not clear", RQ6713_LOCATION);
        if (!l_WriteAndRead("*CLS", m_replyBuffer, false) || !l_WriteAndRead("*IDN?", m_replyBuffer, false))
            throw Error("Failed W&R in " + kRQ6713Qualified + "Connect", RQ6713_LOCATION);

        sIdentification identification;
        identification.idnReply.assign(m_replyBuffer.Data(), m_replyBuffer.UsedSize());
        if (!l_ParseIdentification(identification.idnReply, identification))
            throw Error("Could not parse RQ6713 IDN", RQ6713_LOCATION);
        if (identification.model == "RQ6713B" || identification.model == "RQ6713+")
            throw Error("RQ6713+ not supported yet!", RQ6713_LOCATION);
        sArmFirmwareVersion version;
        if (!l_ParseArmFirmwareVersion(identification.firmwareVersion, version.major, version.minor))
            throw Error("Could not parse ARM FW versions in " + kRQ6713Qualified + "Connect", RQ6713_LOCATION);
        version.atMost_1_22 = l_FirmwareVersionAtMost(version.major, version.minor, 1, 22);
        version.atMost_1_21 = l_FirmwareVersionAtMost(version.major, version.minor, 1, 21);
        version.valid = true;
        m_identification = identification;
        m_firmwareVersion = version;
        return true;
    } catch (const Error&) {
        l_Reset();
        Close();
        return false;
    }
}

bool CRQ6713Instrument::GetIdentification(std::string& identification) {
    if (l_Exchange("*IDN?", false, "GetIdentification", [&](const char* first, const char* last) {
            identification.assign(first, last);
            if (!identification.empty() && identification.back() == '\n')
                identification.pop_back();
        }))
        return true;
    identification.clear();
    return false;
}

bool CRQ6713Instrument::LockInterface() {
    return l_Exchange(":SYST:LOCK:REQ?", false, "LockInterface", [](const char* first, const char* last) {
        if (first == last || *first != '1')
            throw Error("Failed Locking interface", RQ6713_LOCATION);
    });
}

bool CRQ6713Instrument::UnlockInterface() { return l_Exchange(":SYST:LOCK:REL", false, "UnlockInterface"); }

bool CRQ6713Instrument::l_WriteAndRead(const std::string& command, CVISABuffer& reply, bool waitForMessage) {
    Guard guard(instrumentLock);
    reply.Resize(0);
    bool communicationFailed = false;
    try {
        if (!Lock(m_timeout))
            throw Error("Failed acquiring lock", RQ6713_LOCATION);
        const bool completion = l_NeedsCompletionQuery(command);
        const std::string text = completion ? command + ";*OPC?" : command;
        if (!Write(text.data(), ViUInt32(text.size())))
            throw Error("Could not write", RQ6713_LOCATION);
        if (waitForMessage) {
            communicationFailed = true;
            l_WaitForMessage();
        }
        communicationFailed = true;
        if (!Read(reply, true))
            throw Error("Could not read", RQ6713_LOCATION);
        // A reply that filled the buffer has more to come: reading on would
        // need a larger buffer, and leaving the rest would prefix the next
        // reply, so the command fails and the recovery drains the rest.
        if (LastStatus() == VI_SUCCESS_MAX_CNT)
            throw Error("Reply longer than the buffer", RQ6713_LOCATION);
        if (completion) {
            const std::size_t used = reply.UsedSize();
            std::size_t length = 0;
            if (!l_CompletionLength(reply.Data(), used, l_IsQuery(command), length))
                throw Error("No completion answer", RQ6713_LOCATION);
            reply.Resize(used - length);
        }
        communicationFailed = false;
        ViUInt16 status = 0;
        if (!ReadSTB(status))
            throw Error("Failed reading STB", RQ6713_LOCATION);
        if (status & kErrorAvailable)
            throw Error("Error available", RQ6713_LOCATION);
        if (!Unlock())
            throw Error("Could not unlock", RQ6713_LOCATION);
        return true;
    } catch (const Error&) {
        l_Recover(command, communicationFailed);
        return false;
    }
}

// Polls the message-available bit every 50 ms, for at most the time-out.
void CRQ6713Instrument::l_WaitForMessage() {
    ViUInt16 status = 0;
    if (!ReadSTB(status))
        throw Error("Failed reading STB", RQ6713_LOCATION);
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeout);
    while (!(status & kMessageAvailable)) {
        if (Clock::now() >= deadline)
            throw Error("No message within the timeout", RQ6713_LOCATION);
        std::this_thread::sleep_for(kMessagePoll);
        if (!ReadSTB(status))
            throw Error("Failed reading STB", RQ6713_LOCATION);
    }
}

void CRQ6713Instrument::l_Recover(const std::string& command, bool communicationFailed) {
    // Drain what the instrument still has to send, so that it does not
    // prefix the next answer; bounded in reads and time.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeout);
    ViUInt16 status = 0;
    for (int reads = 0; reads < kMaxDrainReads && Clock::now() < deadline; ++reads) {
        if (!ReadSTB(status) || !(status & kMessageAvailable))
            break;
        Read(m_replyBuffer, false);
    }
    // After a read that timed out or was cut, the instrument may still be
    // preparing the answer: a device clear drops it before it can arrive
    // as the answer to the next command.
    if (communicationFailed)
        Clear();
    l_GetErrorList(command);
    Unlock();
}

bool CRQ6713Instrument::l_GetErrorList(const std::string& context) {
    Guard guard(instrumentLock);
    try {
        ViUInt16 status = 0;
        if (!ReadSTB(status))
            throw Error("Failed reading STB", RQ6713_LOCATION);
        CVISABuffer answer(4096);
        std::string text;
        auto ask = [&] {
            if (!Write(kErrorQuery) || !Read(answer, false))
                return false;
            text.assign(answer.Data(), answer.UsedSize());
            // An entry longer than the buffer: its rest is read and dropped.
            for (int more = 0; LastStatus() == VI_SUCCESS_MAX_CNT && more < kMaxErrorEntryReads; ++more)
                if (!Read(answer, false))
                    return false;
            return true;
        };
        for (int reads = 0; status & kErrorAvailable; ++reads) {
            if (reads >= kMaxErrorReads)
                throw Error("Error queue does not empty", RQ6713_LOCATION);
            if (!ask()) {
                if (!Clear())
                    throw Error("Could not clear device", RQ6713_LOCATION);
                if (!ask())
                    throw Error("Failed getting error list", RQ6713_LOCATION);
            }
            sErrorEntry entry;
            if (!l_ParseErrorEntry(text, context, entry))
                throw Error("Invalid error entry", RQ6713_LOCATION);
            m_errorQueue.push_back(entry);
            while (m_errorQueue.size() > kMaxErrorEntries)
                m_errorQueue.pop_front();
            if (!ReadSTB(status))
                throw Error("Failed reading STB", RQ6713_LOCATION);
        }
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace KSV::Instrument
