#pragma once

#include "instrument-io/LockGuard.h"
#include "instrument-io/VISABuffer.h"
#include "instrument-io/VISAResourceManager.h"
#include "visa/visa.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace KSV {
namespace Instrument {

// The serial-line settings of a session, in VISA codes.
struct sSerialPortHostConfig {
    std::uint32_t baudRate = 0;    // bits per second
    std::uint32_t dataBits = 0;
    std::uint32_t parity = 0;      // 0 none, 1 odd, 2 even
    std::uint32_t stopBits = 0;    // 10 one, 15 one and a half, 20 two
    std::uint32_t flowControl = 0;
    std::uint32_t endIn = 0;       // 2: reads end on the termination character
    std::uint32_t termChar = 0;    // low byte
};

// One session to one instrument resource; the base of every driver. Each
// operation wraps one VISA call (or a short fixed sequence), keeps its status
// as the last status and reports success as a bool; none throws.
class CVISAInstrument {
public:
    // The resource manager is not owned and must outlive the instrument.
    CVISAInstrument(CVISAResourceManager* resourceManager, std::string resourceName);
    virtual ~CVISAInstrument();
    CVISAInstrument(const CVISAInstrument&) = delete;
    CVISAInstrument& operator=(const CVISAInstrument&) = delete;

    bool Open(ViAccessMode accessMode, ViUInt32 openTimeoutMs);
    void Close();
    bool Clear();
    bool Lock(ViUInt32 timeoutMs);
    bool Unlock();
    // Reads into the buffer's room (after its used bytes when appending) and
    // sets its used size to what it then holds, also after a failed read.
    bool Read(CVISABuffer& buffer, bool append);
    bool Read(ViByte* destination, ViUInt32 count, ViUInt32& returned);
    bool Write(const void* data, ViUInt32 count);
    bool Write(const char* text);
    bool ReadSTB(ViUInt16& statusByte);
    bool GetAttribute(ViAttr attribute, void* value);
    bool SetTimeout(ViUInt32 timeoutMs);
    bool ConfigureSerialPort(const sSerialPortHostConfig& config);
    bool UsbControlIn(ViInt16 requestType, ViInt16 request, ViUInt16 value, ViUInt16 index,
                      ViUInt16 length, ViByte* buffer, ViUInt16& returned);
    bool UsbControlOut(ViInt16 requestType, ViInt16 request, ViUInt16 value, ViUInt16 index,
                       ViUInt16 length, const ViByte* buffer);
    ViStatus& LastStatus();

protected:
    // The instrument lock: drivers hold it across a whole exchange.
    std::recursive_mutex instrumentLock;
    CVISAResourceManager* resourceManager;
    std::string resourceName;
    ViSession session = 0;
    ViStatus lastStatus = VI_SUCCESS;
};

} // namespace Instrument
} // namespace KSV
