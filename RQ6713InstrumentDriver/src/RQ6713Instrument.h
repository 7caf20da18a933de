#pragma once

#include "RQ6713InstrumentDriver/src/RQ6713Commands.h"
#include "RQ6713InstrumentDriver/src/RQ6713Protocol.h"
#include "instrument-io/VISABuffer.h"
#include "instrument-io/VISAInstrument.h"
#include "instrument-io/VISAResourceManager.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace KSV::Instrument {

// Driver of the RQ6713 NMR teslameter: a SCPI dialogue over one VISA
// message-based session (USB or Ethernet). Every command is one locked
// transaction that appends the operation-complete query, so that each has
// an answer, and checks the status byte for queued errors afterwards.
// The driver owns no thread; each method holds the instrument lock for its
// whole run and reports failure as false.
class CRQ6713Instrument : public CVISAInstrument, public CRQ6713Commands {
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

    // Run control and configuration. Each setter sends one command text and
    // returns the transaction's result; a mode, source or format outside
    // the listed values sends nothing and fails.
    bool Initiate(bool continuous);
    bool Abort(bool stopContinuous);
    bool FormatSet(int32_t format);  // 0 text, 1 binary
    bool ParmUnitsSet(eUnit unit);
    bool ParmExtRefClockSet(bool external);
    bool RemoteBoxBusyLedModeSet(int32_t mode);
    bool ParmSearchLimitsSet(double low, double high);
    // Firmware 1.22 and older takes the older search form, with legacyLevel.
    bool ParmSearchSet(const sSearchParms& parms, double legacyLevel);
    bool ParmSearchModeSet(const sSearchModeParms& parms);
    bool ParmMeasureSet(const sMeasureParms& parms);
    bool ParmSignalAveragingSet(const sAveragingParms& parms);
    bool ParmMeasurementAveragingSet(const sAveragingParms& parms);
    bool ParmRFPulseSet(const sRFPulseParms& parms);
    bool ParmRFPulseGet(sRFPulseParms& parms);
    bool ParmDigitizationSet(const sDigitizationParms& parms);
    bool ParmMatchTuneSet(const sMatchTuneParms& parms);
    bool ParmTriggerInputSet(const sTriggerParms& parms);

    // Status, channel router, ROM and calibration date.
    bool StatusGet(eStatusRegister reg, eStatusRegisterPart part, uint16_t& value);
    bool GetSearchProgress(uint8_t& progress, float& value);
    bool ChannelsGetList(std::vector<sChannelScanEntry>& entries);
    bool ChannelsGetInfo(const tChannelList& channels, std::vector<sChannelInformation>& information);
    bool ChannelsSelect(const tChannelList& channels);
    bool ChannelsSetLimitedListState(bool on);
    bool DeviceROMRead(const tChannel& channel, std::vector<uint8_t>& bytes);
    bool ReadCalibrationDate(std::string& text, int64_t& seconds);

    // The results of a finished run in one transaction; the short form
    // fetches the field values alone and appends them to values.
    bool MeasurementsGet(uint32_t count, const sFetchSelection& selection, sFetchedMeasurements& result, eUnit& unit);
    bool MeasurementsGet(uint32_t count, std::vector<double>& values, eUnit& unit);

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
    using tDecode = std::function<void(const char* first, const char* last)>;
    bool l_Exchange(const std::string& command, bool waitForMessage, const char* method,
                    const tDecode& decode = tDecode());
    bool l_SendSetting(const std::string& command);
    void l_WaitForMessage();
    void l_Recover(const std::string& command, bool communicationFailed);
    void l_Reset();

    uint32_t m_timeout = 5000;
    std::deque<sErrorEntry> m_errorQueue;
    sArmFirmwareVersion m_firmwareVersion;
    sIdentification m_identification;
};

} // namespace KSV::Instrument
