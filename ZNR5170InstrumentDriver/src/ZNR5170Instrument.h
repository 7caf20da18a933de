#pragma once

// Driver of the ZNR5170 camera's main unit: a text line protocol on a VISA
// serial resource. Commands are three letters, optionally "," and one
// argument, ended by CR LF; answers are lines ended the same way; tables end
// with an ETB; with events switched on (SMA) the unit pushes two-letter event
// lines into the answer stream.

#include "instrument-io/Exception.h"
#include "instrument-io/VISAInstrument.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace KSV::Instrument {

class CZNR5170Instrument : public CVISAInstrument {
public:
    using tException = KSV::CException<CZNR5170Instrument>;
    // Status registers 1 to 6 at indexes 0 to 5.
    using tStatusRegisters = std::array<uint8_t, 6>;

    // Event bits, one per token the unit may push.
    static constexpr uint8_t kEventDataReady = 0x01;   // "DR"
    static constexpr uint8_t kEventCE = 0x02;          // "CE"
    static constexpr uint8_t kEventME = 0x04;          // "ME"
    static constexpr uint8_t kEventRS = 0x08;          // "RS"
    static constexpr uint8_t kEventEE = 0x10;          // "EE"
    static constexpr uint8_t kEventDN = 0x20;          // "DN"
    static constexpr uint8_t kEventUP = 0x40;          // "UP"
    static constexpr uint8_t kEventProbeArray = 0x80;  // "PA"

    CZNR5170Instrument(CVISAResourceManager* resourceManager, const std::string& resourceName);
    ~CZNR5170Instrument() override;

    // Connection.
    bool ConnectInstrument(const sSerialPortHostConfig& config, uint32_t timeoutMs);
    bool DisconnectInstrument();
    bool CheckInstrumentConnection(uint8_t tries);
    bool AbortSerialCommand();
    bool TimeoutGet(uint32_t& timeoutMs);
    bool TimeoutSet(uint32_t timeoutMs);
    bool ReadDelaySet(uint32_t delayMs);

    // Unit control.
    bool AdvancedCommandModeSet(uint8_t level);
    bool BreakMeasSet();
    bool SystemResetSet();
    bool MainUnitEepromWrite();

    // Identification.
    bool VersionGet(std::string& text, float& version, uint8_t index);
    bool SerialNumberGet(std::string& text, uint8_t index);
    bool CalibrationDateMUGet(std::string& text, int64_t& seconds);
    bool CalibrationDatePAGet(std::string& text, int64_t& seconds);

    // Status registers.
    bool StatusGet(uint8_t index, uint8_t& value);
    bool StatusGet(uint8_t selectionMask, tStatusRegisters& values);

    // Probe array and acquisition settings.
    bool NumberProbesGet(uint8_t& count);
    bool PaCentralFreqGet(uint32_t& value);
    bool PaHighestFreqGet(uint32_t& value);
    bool PaLowestFreqGet(uint32_t& value);
    bool ModulationPeriodGet(uint16_t& value);
    bool NumberMeasCycleGet(uint16_t& value);
    bool NumberPreCycleGet(uint16_t& value);
    bool NumberMeasCycleSet(uint16_t value);
    bool ModulationHighestFreqSet(uint32_t value);
    bool ModulationLowestFreqSet(uint32_t value);
    bool ModulationReferenceSet(uint8_t value);
    bool RemoteBusyLedSet(uint8_t mode);

    // Serial settings of the unit.
    bool SerialRSPGet(uint16_t& reg);
    bool SerialRSPSet(uint16_t reg);
    bool ParseParmForRSP(const sSerialPortHostConfig& config, uint16_t& reg);

    // Data blocks.
    bool DataBlockModeGet(uint8_t& mode);
    bool DataBlockModeDecimalSet();
    bool DataMagneticFieldGet(uint8_t probe, uint32_t& value);
    bool DataNumberValidCycleGet(uint8_t probe, uint32_t& value);
    bool DataStdDeviationGet(uint8_t probe, uint32_t& value);
    bool DataMagneticFieldGet(std::vector<uint32_t>& rows);
    bool DataNumberValidCycleGet(std::vector<uint32_t>& rows);
    bool DataStdDeviationGet(std::vector<uint32_t>& rows);

    // Acquisitions and events.
    bool MeasCycleStart(uint8_t probe);
    bool MeasCycleStart();
    bool SearchStart();
    bool SMAGet(uint8_t& value);
    bool MeasStartWithSMA(uint8_t probe);
    bool MeasStartWithSMA();
    bool SearchStartWithSMA();
    bool DisableSMA();
    bool WaitSmaMeasureDataReady(uint32_t timeoutMs, uint8_t& flags);

    // How long a measurement of the given cycles takes at most:
    // 4 x (pre-cycles + cycles) x modulation period, in ms. 64 bits, so no
    // pair of 16-bit counts and period can overflow it.
    static uint64_t MeasurementTimeoutMs(uint16_t preCycles, uint16_t cycles, uint16_t modulationPeriodMs);

private:
    template <typename Body>
    bool l_Guard(Body&& body);
    [[noreturn]] static void l_Throw(const std::string& message, const std::string& location);

    bool l_WriteCommand(const std::string& command, bool force);
    bool l_ReadAnswer(std::string& answer, uint8_t lines, bool extractEvents, bool delay);
    // Without failOnTimeout a time-out is success with count 0, so that a
    // failed look at the line (a line that hung up) stays a failure.
    bool l_WaitRxData(uint32_t timeoutMs, uint32_t& count, bool failOnTimeout);
    bool l_RxBytesAvailable(uint32_t& count);
    bool l_ReadChunk(std::string& chunk, bool& skipped);
    bool l_ReadMeasurementTableBlock(const std::string& command, std::vector<uint32_t>& rows, const char* name);
    bool l_ReadEndTransmissionBlockChar(const char* name);
    bool l_ExtractEventTokens(const std::string& text, uint8_t& flags, std::string& rest);
    bool l_ExtractDataReadyTokens(const std::string& text, uint8_t& flags, std::string& rest);
    bool l_SerialPortHostConfig(const sSerialPortHostConfig& config);
    bool l_ClearRxTxBuffers();
    bool l_ParseDate(const std::string& answer, int64_t& seconds);
    bool l_DataBlockModeSet(uint8_t mode);
    bool l_SMASet(uint8_t value);
    bool l_StartWithSMA(const std::function<bool()>& start, const char* startFailure, const char* name);
    bool l_DrainEvents(uint32_t waitMs, bool keepDataReady);

    // One command and its one-line answer; failures raise name's texts.
    void l_Ask(const std::string& command, std::string& answer, const char* name, uint8_t lines = 1);
    void l_Send(const std::string& command, const char* name, bool force = false);
    bool l_CalibrationDateGet(const char* command, std::string& text, int64_t& seconds, const char* levelText,
                              const char* parseText, const char* name);
    bool l_NumberGet(const char* command, uint32_t& value, const char* name, unsigned requiredLevel = 0,
                     const char* levelText = nullptr);
    bool l_ProbeValueGet(const char* command, uint8_t probe, uint32_t& value, const char* name);
    bool l_TableGet(const char* command, std::vector<uint32_t>& rows, const char* name);
    bool l_FreqSet(const char* command, uint32_t value, const char* rangeText, const char* name);

    uint32_t timeoutMs = 5000;
    uint32_t writeReadDelayMs = 10;
    bool abortRequested = false;
    CVISABuffer rxBuffer{2048};
    sSerialPortHostConfig hostConfig{9600, 8, 0, 10, 0, 2, 10};
    uint8_t advancedLevel = 0;
    uint8_t blockMode = 0;
    uint8_t probeCount = 0;
    bool smaEnabled = false;
    uint8_t eventFlags = 0;
    // Set after a table's ETB: a CR LF that some units send after it is
    // taken as part of the table, not as the next answer.
    bool etbLineEndPending = false;
};

} // namespace KSV::Instrument
