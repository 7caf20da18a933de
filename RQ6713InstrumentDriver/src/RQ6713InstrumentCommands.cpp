// The teslameter's configuration, control and fetch commands.
#include "RQ6713InstrumentDriver/src/RQ6713Instrument.h"

#include "RQ6713InstrumentDriver/src/RQ6713Failure.h"
#include "instrument-io/Exception.h"
#include "instrument-io/LockGuard.h"

namespace KSV::Instrument {

namespace {

using Error = tRQ6713Error;
using Guard = KSV::Synchronization::CLockGuard<std::recursive_mutex>;


// The locale is named so that a command's numbers do not follow the host's regional settings: SCPI
// wants a point as decimal mark and reads a comma as the separator between parameters.
std::string Real(double value) { return CRQ6713Protocol::l_FormatDouble(value, 15, "en-US"); }

} // namespace

// A setter's text is empty for a value outside the listed ones: nothing is
// sent then, since a head without its value is a malformed command.
bool CRQ6713Instrument::l_SendSetting(const std::string& command) {
    // No decoder is passed, so a setter's result says only whether the transaction succeeded; the
    // text of the reply is not looked at.
    return !command.empty() && l_Exchange(command, false, "");
}

bool CRQ6713Instrument::Initiate(bool continuous) {
    // A single run first switches continuous mode off, then starts once. The colon in ";:INIT"
    // returns to the root of the command tree; without it the word would be looked up below the
    // INIT node left by the first command.
    return l_SendSetting(continuous ? ":INIT:CONT 1" : ":INIT:CONT 0;:INIT");
}

bool CRQ6713Instrument::Abort(bool stopContinuous) {
    // Continuous mode goes off before the abort, because under SCPI's trigger model an instrument
    // still in continuous mode starts again as soon as it is idle. A bare ":ABOR" leaves that mode
    // as it was.
    return l_SendSetting(stopContinuous ? ":INIT:CONT 0;:ABOR" : ":ABOR");
}

bool CRQ6713Instrument::FormatSet(int32_t format) {
    return l_SendSetting(format == 0 ? ":FORM:DATA ASC" : format == 1 ? ":FORM:DATA INT" : "");
}

bool CRQ6713Instrument::ParmUnitsSet(eUnit unit) {
    const std::string text = l_UnitToText(unit);
    // A unit without a text has to empty the whole command: ":UNIT " alone is not empty and would
    // pass the check in l_SendSetting.
    return l_SendSetting(text.empty() ? "" : ":UNIT " + text);
}

bool CRQ6713Instrument::ParmExtRefClockSet(bool external) {
    return l_SendSetting(std::string(":INP:CLOC ") + (external ? "EXT" : "INT"));
}

bool CRQ6713Instrument::RemoteBoxBusyLedModeSet(int32_t mode) {
    return l_SendSetting(":ROUT:PROB:REM:LEDM " + std::to_string(mode));
}

bool CRQ6713Instrument::ParmSearchLimitsSet(double low, double high) {
    // HIGH has no leading colon, so it stays below the LIM node that the first part opened.
    return l_SendSetting(":CONF:SEAR:LIM:LOW " + Real(low) + ";HIGH " + Real(high));
}

bool CRQ6713Instrument::ParmSearchSet(const sSearchParms& p, double legacyLevel) {
    // The lock covers both the firmware check and the sending. The mutex is recursive, so
    // ParmSearchModeSet and l_Exchange can take it again on this thread.
    Guard guard(instrumentLock);
    if (m_firmwareVersion.atMost_1_22) {
        sSearchModeParms older;
        // A disabled search becomes the older mode 2 whatever p.mode says; an enabled one becomes
        // 1 for mode 1 and 0 otherwise. So enable false with mode 1 gives 2, which sends the fixed
        // value and no frequency step.
        older.mode = !p.enable ? 2 : p.mode == 1 ? 1 : 0;
        older.level = legacyLevel;
        older.freqStep = p.freqStep;
        older.value = p.value;
        older.low = p.low;
        older.high = p.high;
        return ParmSearchModeSet(older);
    }
    // The keywords differ between the two forms: a search with its own frequency step is MAN here
    // but CUST in ParmSearchModeSet, where MAN means the fixed value. With enable true and mode 1
    // the text runs ENAB 1, MODE MAN, FSTE, LOW, HIGH.
    std::string text = std::string(":CONF:SEAR:ENAB ") + (p.enable ? "1" : "0");
    if (p.mode == 0)
        text += ";MODE AUTO";
    else if (p.mode == 1)
        text += ";MODE MAN;FSTE " + Real(p.freqStep) + "HZ";
    text += ";LOW " + Real(p.low) + ";HIGH " + Real(p.high);
    // The value goes out only with the search off; with it on, p.value is ignored.
    if (!p.enable)
        text += ";VAL " + Real(p.value);
    return l_SendSetting(text);
}

bool CRQ6713Instrument::ParmSearchModeSet(const sSearchModeParms& p) {
    std::string text;
    if (p.mode == 0)
        text = ":CONF:SEAR:MODE AUTO";
    else if (p.mode == 1)
        text = ":CONF:SEAR:MODE CUST;LEV " + Real(p.level) + "V;FSTE " + Real(p.freqStep) + "HZ";
    else if (p.mode == 2)
        text = ":CONF:SEAR:MODE MAN;LEV " + Real(p.level) + "V;VAL " + Real(p.value);
    // The limits are common to the three modes but are added only once a mode has matched.
    // Otherwise an unknown mode would give a text that is not empty, and l_SendSetting would send
    // it.
    if (!text.empty())
        text += ";LOW " + Real(p.low) + ";HIGH " + Real(p.high);
    return l_SendSetting(text);
}

bool CRQ6713Instrument::ParmMeasureSet(const sMeasureParms& p) {
    std::string text;
    // Automatic mode ignores the other fields. In manual mode ";:CONF:TRAC:HYST" goes back to the
    // root to leave the MEAS node, so the LOW and HIGH after it are tracking limits; moving them
    // in front of it would put them below MEAS.
    if (p.mode == 0)
        text = ":CONF:MEAS:MODE AUTO";
    else if (p.mode == 1)
        text = ":CONF:MEAS:MODE MAN;LEV " + Real(p.detectionLevel) + ";HYST " + std::to_string(p.allowedMissingMeas) +
               (p.spuriousRejection ? ";REJ ON" : ";REJ OFF") + ";BAND " + Real(p.bandwidth) + ";POIN " +
               std::to_string(p.nbFitPoints) + ";:CONF:TRAC:HYST " + std::to_string(p.trackingAllowedMissingMeas) +
               ";LOW " + Real(p.trackingMinIF) + ";HIGH " + Real(p.trackingMaxIF);
    return l_SendSetting(text);
}

bool CRQ6713Instrument::ParmSignalAveragingSet(const sAveragingParms& p) {
    const char* const modes[] = {"OFF", "ON;:AVERage1:TCON EXP", "ON;:AVERage1:TCON REP"};
    std::string text;
    // The range check guards the array index as well as the command. Mode 2 with count 16 gives
    // ":AVERage1:STAT ON;:AVERage1:TCON REP;:AVERage1:COUN 16"; mode 0 sends the OFF state without
    // a count.
    if (p.mode >= 0 && p.mode <= 2)
        text = std::string(":AVERage1:STAT ") + modes[p.mode] +
               (p.mode ? ";:AVERage1:COUN " + std::to_string(p.count) : std::string());
    return l_SendSetting(text);
}

// The mode numbers are not those of ParmSignalAveragingSet: 2 sends REP there but EXP here, where
// REP is 3.
bool CRQ6713Instrument::ParmMeasurementAveragingSet(const sAveragingParms& p) {
    // The moving average goes out as the exponential one.
    const char* const modes[] = {"OFF", "ON;:AVERage2:TCON EXP", "ON;:AVERage2:TCON EXP", "ON;:AVERage2:TCON REP"};
    std::string text;
    if (p.mode >= 0 && p.mode <= 3)
        text = std::string(":AVERage2:STAT ") + modes[p.mode] +
               (p.mode ? ";:AVERage2:COUN " + std::to_string(p.count) : std::string());
    return l_SendSetting(text);
}

bool CRQ6713Instrument::ParmRFPulseSet(const sRFPulseParms& p) {
    return l_SendSetting(p.mode == 0   ? std::string(":SOUR:PULS:MODE AUTO")
                : p.mode == 1 ? ":SOUR:PULS:MODE MAN;PER " + Real(p.period) + ";WIDT " + Real(p.width)
                              : std::string());
}

bool CRQ6713Instrument::ParmDigitizationSet(const sDigitizationParms& p) {
    // OFFS:TIME comes last because it moves the command path down into the OFFS node; a TIME or
    // FREQ placed after it would be looked up there instead of below SWE.
    return l_SendSetting(p.mode == 0 ? std::string(":SENS:SWE:MODE AUTO")
                : p.mode == 1
                    ? ":SENS:SWE:MODE MAN;TIME " + Real(p.sweepTime) + ";FREQ " + Real(p.rate) + ";OFFS:TIME " +
                          Real(p.deadTime)
                    : std::string());
}

bool CRQ6713Instrument::ParmMatchTuneSet(const sMatchTuneParms& p) {
    // The unit follows the tuning value only.
    return l_SendSetting(p.mode == 0   ? std::string(":CONF:PROB:MODE AUTO")
                : p.mode == 1 ? ":CONF:PROB:MODE MAN;MATC " + Real(p.matching) + ";TUN " + Real(p.tuning) + " V"
                              : std::string());
}

bool CRQ6713Instrument::ParmTriggerInputSet(const sTriggerParms& p) {
    const char* const sources[] = {"IMM", "TIM", "BUS", "EXT"};
    const char* const slopes[] = {";SLOP POS", ";SLOP NEG", ";SLOP EITH"};
    std::string text;
    // The slope is checked only for source 3, the one source that sends it, so its value does not
    // matter for the others. Source 3 with slope 1 and count 10 gives ":TRIG:SEQuence1:SOUR
    // EXT;COUN 10;SLOP NEG".
    if (p.source >= 0 && p.source <= 3 && (p.source != 3 || (p.slope >= 0 && p.slope <= 2))) {
        text = std::string(":TRIG:SEQuence1:SOUR ") + sources[p.source] + ";COUN " + std::to_string(p.count);
        if (p.source == 1)
            text += ";TIM " + Real(p.time);
        if (p.source == 3)
            text += slopes[p.slope];
    }
    return l_SendSetting(text);
}

// One command and its reply: the transaction, then decode on the reply's
// bytes, still under the instrument lock. A failed transaction fails with
// "Failed W&R in " and the method's name; a reply that does not decode fails
// the same way as the decoder says. Either answers false.
bool CRQ6713Instrument::l_Exchange(const std::string& command, bool waitForMessage, const char* method,
                                   const tDecode& decode) {
    // m_replyBuffer is shared by the methods that come through here, so the lock has to last until
    // decode returns; another thread's transaction would otherwise overwrite the bytes being read.
    Guard guard(instrumentLock);
    try {
        if (!l_WriteAndRead(command, m_replyBuffer, waitForMessage))
            throw Error("Failed W&R in " + kRQ6713Qualified + method, RQ6713_LOCATION);
        // Setters leave decode empty, and calling an empty std::function throws.
        if (decode) {
            const char* data = m_replyBuffer.Data();
            // The two pointers lead into the shared buffer, so a decoder has to copy what it wants
            // to keep.
            decode(data, data + m_replyBuffer.UsedSize());
        }
        return true;
    } catch (const Error&) {
        return false;
    }
}

bool CRQ6713Instrument::ChannelsSetLimitedListState(bool on) {
    return l_Exchange(std::string(":ROUT:CLOS:LLIS") + (on ? " 1" : " 0"), false, "ChannelsSetLimitedListState");
}

bool CRQ6713Instrument::ParmRFPulseGet(sRFPulseParms& parms) {
    // PER? and WIDT? continue below the PULS node. The three answers come back in one reply in the
    // order asked, so the order here and in the parser must change together.
    return l_Exchange(":SOUR:PULS:MODE?;PER?;WIDT?", false, "ParmRFPulseGet",
                      [&](const char* first, const char* last) { l_ParseRFPulseReply(first, last, parms); });
}

bool CRQ6713Instrument::StatusGet(eStatusRegister reg, eStatusRegisterPart part, uint16_t& value) {
    // Both tables are indexed by the enum values, so a new register needs its text at the matching
    // position and a new upper bound in the check below. In SCPI, reading the event part also
    // clears it; reading the condition or enable part does not.
    static const char* const heads[] = {":STAT:QUES", ":STAT:OPER", ":STAT:OPER:BIT11", ":STAT:OPER:BIT12",
                                        ":STAT:QUES:BIT12"};
    static const char* const parts[] = {":EVEN?", ":COND?", ":ENAB?"};
    Guard guard(instrumentLock);
    // A failure leaves 0, which a register can also hold, so only the returned bool tells the two
    // apart.
    value = 0;
    if (reg < kQuestionable || reg > kQuestionableBit12 || part < kEvent || part > kEnable)
        return false;
    if (l_Exchange(std::string(heads[reg]) + parts[part], false, "StatusGet",
                   [&](const char* first, const char* last) { value = l_ParseStatusReply(first, last); }))
        return true;
    value = 0;
    return false;
}

bool CRQ6713Instrument::GetSearchProgress(uint8_t& progress, float& value) {
    return l_Exchange(":FETC:SPR?", false, "GetSearchProgress", [&](const char* first, const char* last) {
        // The firmware flag tells the parser which form of reply to expect. It is read inside the
        // decoder, and so under the lock that l_Exchange holds.
        l_ParseSearchProgressReply(first, last, m_firmwareVersion.atMost_1_22, progress, value);
    });
}

bool CRQ6713Instrument::ChannelsGetList(std::vector<sChannelScanEntry>& entries) {
    return l_Exchange(":ROUT:ESCAN?", true, "ChannelsGetList",
                      [&](const char* first, const char* last) { l_ParseChannelScanReply(first, last, entries); });
}

bool CRQ6713Instrument::ChannelsGetInfo(const tChannelList& channels, std::vector<sChannelInformation>& information) {
    Guard guard(instrumentLock);
    information.clear();
    // A version that is not known counts as a new one: the firmware query is left out only when
    // the version is valid and at most 1.21.
    const bool withFirmware = !(m_firmwareVersion.valid && m_firmwareVersion.atMost_1_21);
    const std::string list = l_ChannelListToText(channels);
    std::string text = ":ROUT:PROB:MOD? " + list + ";SER? " + list + ";DES? " + list;
    if (withFirmware)
        text += ";FWV? " + list;
    return l_Exchange(text, false, "ChannelsGetInfo", [&](const char* first, const char* last) {
        // The parser gets the channel count and the firmware flag because the reply's shape
        // depends on both: two channels mean three queries over two channels each, or four with
        // the firmware version.
        l_ParseChannelInfoReply(first, last, channels.size(), withFirmware, information);
    });
}

bool CRQ6713Instrument::ChannelsSelect(const tChannelList& channels) {
    // Nothing is decoded, but the wait still matters: the answer to the appended
    // operation-complete query is the message polled for.
    return l_Exchange(":ROUT:CLOS " + l_ChannelListToText(channels), true, "ChannelsSelect");
}

bool CRQ6713Instrument::DeviceROMRead(const tChannel& channel, std::vector<uint8_t>& bytes) {
    // The caller's bytes stay as they were unless the whole image decodes.
    std::vector<uint8_t> image;
    if (!l_Exchange(":ROUT:MMEM:DATA? " + l_ChannelListToText({channel}), true, "DeviceROMRead",
                    [&](const char* first, const char* last) { l_ParseROMReply(first, last, image); }))
        return false;
    // The swap hands the image over without a copy and cannot fail halfway.
    bytes.swap(image);
    return true;
}

bool CRQ6713Instrument::ReadCalibrationDate(std::string& text, int64_t& seconds) {
    if (l_Exchange(":SYST:CDAT?", false, "ReadCalibrationDate", [&](const char* first, const char* last) {
            // The text is stored before it is parsed, so a date whose parsing throws has already
            // changed it; the lines after the exchange therefore reset both outputs.
            text.assign(first, last);
            seconds = l_ParseCalibrationDate(text);
        }))
        return true;
    text.clear();
    seconds = -1;
    return false;
}

bool CRQ6713Instrument::MeasurementsGet(uint32_t count, const sFetchSelection& selection,
                                        sFetchedMeasurements& result, eUnit& unit) {
    Guard guard(instrumentLock);
    // Emptying the result before the exchange keeps a failed fetch from showing an earlier run's
    // values. The unit is not reset here.
    l_ResetMeasurements(result);
    // The same count and selection build the command and drive the decoder, which has to expect
    // just the arrays that were asked for.
    return l_Exchange(l_FetchText(count, selection), false, "MeasurementsGet", [&](const char* first, const char* last) {
        l_DecodeMeasurements(first, last, count, selection, m_firmwareVersion.atMost_1_22, result, unit);
    });
}

bool CRQ6713Instrument::MeasurementsGet(uint32_t count, std::vector<double>& values, eUnit& unit) {
    // The unit is asked first, so it precedes the field values in the reply. No lock is needed out
    // here, since the firmware flag is read only in the decoder.
    return l_Exchange(":UNIT?;:FETC:ARR:FLUX? " + std::to_string(count), false, "MeasurementsGet",
                      [&](const char* first, const char* last) {
                          l_DecodeFieldValues(first, last, count, m_firmwareVersion.atMost_1_22, values, unit);
                      });
}

} // namespace KSV::Instrument
