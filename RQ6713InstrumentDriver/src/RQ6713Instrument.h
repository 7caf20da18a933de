#pragma once

#include "RQ6713InstrumentDriver/src/RQ6713Protocol.h"
#include "instrument-io/VISABuffer.h"
#include "instrument-io/VISAInstrument.h"
#include "instrument-io/VISAResourceManager.h"

#include <cstdint>
#include <deque>
#include <string>

namespace KSV::Instrument {

// Driver of the RQ6713 NMR teslameter: a SCPI dialogue over one VISA
// message-based session (USB or Ethernet). Every command is one locked
// transaction that appends the operation-complete query, so that each has
// an answer, and checks the status byte for queued errors afterwards.
// The driver owns no thread; each method holds the instrument lock for its
// whole run and reports failure as false.
class CRQ6713Instrument : public CVISAInstrument, public CRQ6713Protocol {
public:
    CRQ6713Instrument(CVISAResourceManager* resourceManager, std::string resourceName);
    ~CRQ6713Instrument() override;

    // Opens the session (closing one left open first), clears the
    // instrument, reads its identification and firmware version. A failure
    // leaves the session closed and both records empty.
    bool Connect(uint32_t timeoutMs);
    bool GetIdentification(std::string& identification);
    bool LockInterface();
    bool UnlockInterface();

    const sIdentification& IdentificationInfoGet() const { return m_identification; }
    const sArmFirmwareVersion& FirmwareVersionInfoGet() const { return m_firmwareVersion; }
    // The instrument's error reports collected after failed commands,
    // oldest first, at most kMaxErrorEntries.
    const std::deque<sErrorEntry>& ErrorQueueGet() const { return m_errorQueue; }

    static constexpr std::size_t kMaxErrorEntries = 20;
    static constexpr std::size_t kReplyBufferSize = 65535;

protected:
    // One transaction; the reply lands in reply. waitForMessage polls the
    // status byte for a message before reading (slow router commands).
    bool l_WriteAndRead(const std::string& command, CVISABuffer& reply, bool waitForMessage);
    // Empties the instrument's error queue into the driver's.
    bool l_GetErrorList(const std::string& context);

    CVISABuffer m_replyBuffer{kReplyBufferSize};

private:
    void l_WaitForMessage();
    void l_Recover(const std::string& command, bool communicationFailed);
    void l_Reset();

    uint32_t m_timeout = 5000;
    std::deque<sErrorEntry> m_errorQueue;
    sArmFirmwareVersion m_firmwareVersion;
    sIdentification m_identification;
};

} // namespace KSV::Instrument
