#pragma once

#include "RQ6713InstrumentDriver/src/RQ6713Protocol.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace KSV::Instrument {

// The teslameter's parameter and result records, and the parsers of the
// replies to its configuration, control and fetch commands, without any
// I/O. Every parser stays inside the bytes it is given and reports a
// malformed reply by throwing KSV::CException<CRQ6713Instrument> with the
// driver's message; the driver's methods catch it and return false.
class CRQ6713Commands : public CRQ6713Protocol {
public:
    // Mode words are signed 32-bit, whole numbers unsigned 32-bit, reals double.
    struct sSearchParms {
        bool enable = false;  // false: the command also carries value
        double value = 0;
        int32_t mode = 0;     // 0 automatic, 1 manual with a frequency step
        double freqStep = 0;  // Hz
        double low = 0, high = 0;
    };

    // The older search form (firmware 1.22 and older).
    struct sSearchModeParms {
        int32_t mode = 0;  // 0 AUTO, 1 CUST, 2 MAN
        double level = 0;  // V
        double freqStep = 0;
        double value = 0;
        double low = 0, high = 0;
    };

    struct sMeasureParms {
        int32_t mode = 0;  // 0 automatic, 1 manual
        bool spuriousRejection = false;
        double detectionLevel = 0;
        double bandwidth = 0;
        uint32_t nbFitPoints = 0;
        uint32_t allowedMissingMeas = 0;
        double trackingMinIF = 0, trackingMaxIF = 0;
        uint32_t trackingAllowedMissingMeas = 0;
    };

    // Signal averaging: 0 off, 1 exponential, 2 repeat. Measurement
    // averaging: 0 off, 1 exponential, 2 moving, 3 repeat.
    struct sAveragingParms {
        int32_t mode = 0;
        uint32_t count = 0;
    };

    struct sRFPulseParms {
        int32_t mode = 0;  // 0 automatic, 1 manual
        double period = 0, width = 0;
    };

    struct sDigitizationParms {
        int32_t mode = 0;
        double deadTime = 0, sweepTime = 0, rate = 0;
    };

    struct sMatchTuneParms {
        int32_t mode = 0;
        double matching = 0, tuning = 0;
    };

    struct sTriggerParms {
        int32_t source = 0;  // 0 immediate, 1 timer, 2 bus, 3 external
        double time = 0;     // timer period, source 1
        int32_t slope = 0;   // 0 positive, 1 negative, 2 either; source 3
        int32_t count = 0;
    };

    enum ePwPeripheralType : int {
        kPwProbe = 0,
        kPwCamera = 1,
        kPwCameraHead = 2,
        kPwMultiplexer = 3,
        kPwTRV = 4,
    };

    // One peripheral found by the channel scan; the four scan fields are kept
    // as read so that whole entries can be compared.
    struct sChannelScanEntry {
        tChannel channel;
        ePwPeripheralType type = kPwProbe;
        uint32_t scanValue1 = 0;
        uint32_t scanValue2 = 0;
        uint8_t scanByte = 0;
        bool scanFlag = false;
        bool operator==(const sChannelScanEntry& o) const {
            return channel == o.channel && type == o.type && scanValue1 == o.scanValue1 &&
                   scanValue2 == o.scanValue2 && scanByte == o.scanByte && scanFlag == o.scanFlag;
        }
        bool operator!=(const sChannelScanEntry& o) const { return !(*this == o); }
    };

    struct sChannelInformation {
        uint32_t model = 0;
        uint32_t serialNumber = 0;
        std::string description;
        uint16_t firmwareVersion = 0;  // 0 when not asked for
    };

    enum eStatusRegister : int {
        kQuestionable = 0,
        kOperation = 1,
        kOperationBit11 = 2,
        kOperationBit12 = 3,
        kQuestionableBit12 = 4,
    };
    enum eStatusRegisterPart : int { kEvent = 0, kCondition = 1, kEnable = 2 };

    // What a measurement fetch asks for: per-measurement arrays with the
    // requested count, scalars, and sample arrays with their own counts
    // (0 leaves one out).
    struct sFetchSelection {
        bool fetchFlux = false, fetchSigma = false, fetchUniformity = false, fetchChannel = false;
        bool fetchTime = false, fetchStatus = false, fetchVlm = false;
        bool fetchIfr = false, fetchRel = false, fetchRffr = false;
        uint32_t nmrsCount = 0, fftbCount = 0, specCount = 0, fitCount = 0;
    };

    // One measurement of one probe; values not fetched stay 0.
    struct sMeasurementEntry {
        // In the unit the reply names. A section shorter than the count
        // leaves the field of the last entries missing (NaN), not a
        // measured 0; the other values stay 0 and the channel empty.
        double flux = std::numeric_limits<double>::quiet_NaN();
        float sigma = 0;
        float uniformity = 0;
        tChannel channel;
        uint64_t time = 0;
        uint8_t status = 0;
        uint32_t vlm = 0;
    };

    // Scalars and leading values are NaN when not fetched.
    struct sFetchedMeasurements {
        static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
        static constexpr float kNoSample = std::numeric_limits<float>::quiet_NaN();
        std::vector<sMeasurementEntry> entries;
        double ifr = kNoValue;
        float rel = kNoSample;
        double rffr = kNoValue;
        float nmrsHead = kNoSample;
        std::vector<float> nmrs;
        float fftbHead = kNoSample;
        std::vector<float> fftb;
        float specHead1 = kNoSample, specHead2 = kNoSample;
        std::vector<float> spec;
        float fitHead = kNoSample;
        std::vector<float> fit;
    };

    // "AUTO" or "MANual", then period and width, separated by ";". The mode
    // is stored before the numbers are read.
    static void l_ParseRFPulseReply(const char* first, const char* last, sRFPulseParms& parms);
    // A signed decimal; its low 16 bits.
    static uint16_t l_ParseStatusReply(const char* first, const char* last);
    // A block (progress byte, then a double with swapped halves when
    // swapHalves, else a float) or the text "progress,value".
    static void l_ParseSearchProgressReply(const char* first, const char* last, bool swapHalves, uint8_t& progress,
                                           float& value);
    // Appends one entry per parenthesised scan entry of two characters or
    // more; the entries before a malformed one stay appended.
    static void l_ParseChannelScanReply(const char* first, const char* last, std::vector<sChannelScanEntry>& entries);
    // Three sections (four with the firmware versions) of one value per channel.
    static void l_ParseChannelInfoReply(const char* first, const char* last, std::size_t channelCount,
                                        bool withFirmware, std::vector<sChannelInformation>& information);
    // A definite-length block at the start; its data replaces bytes.
    static void l_ParseROMReply(const char* first, const char* last, std::vector<uint8_t>& bytes);
    // YYMMDD of the century 2000: seconds since 1970-01-01 00:00:00 UTC of
    // that day. A date that is not a day of the calendar fails.
    static int64_t l_ParseCalibrationDate(const std::string& text);

    // The fetch query: ":UNIT?" and one query per selected section.
    static std::string l_FetchText(uint32_t count, const sFetchSelection& selection);
    // Decodes a fetch reply into a record already reset by the caller. Each
    // selected per-measurement section must hold at least count values;
    // further values are ignored.
    static void l_DecodeMeasurements(const char* first, const char* last, uint32_t count,
                                     const sFetchSelection& selection, bool swapHalves, sFetchedMeasurements& result,
                                     eUnit& unit);
    // The short form: the unit, then the field values appended to values.
    static void l_DecodeFieldValues(const char* first, const char* last, uint32_t count, bool swapHalves,
                                    std::vector<double>& values, eUnit& unit);
    static void l_ResetMeasurements(sFetchedMeasurements& result);
};

} // namespace KSV::Instrument
