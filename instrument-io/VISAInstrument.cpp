/*
 * Wraps one VISA session, where handle 0 means closed. Open takes the manager's session and stores
 * the new handle, the I/O calls use it, and Close resets it so that Open can run again. Each
 * operation holds the recursive instrument lock, which lets derived classes lock around several
 * calls, and leaves its VISA status in lastStatus while returning a plain bool.
 */
#include "instrument-io/VISAInstrument.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace KSV {
namespace Instrument {

using Synchronization::CLockGuard;
using tGuard = CLockGuard<std::recursive_mutex>;

namespace {
// A read may also end well at the termination character or with the requested count filled; in the
// latter case more data may still be waiting.
bool ReadSucceeded(ViStatus s) {
    return s == VI_SUCCESS || s == VI_SUCCESS_TERM_CHAR || s == VI_SUCCESS_MAX_CNT;
}
// VISA reports a lock that is still nested with its own success codes, both when locking and when
// unlocking.
bool LockSucceeded(ViStatus s) {
    return s == VI_SUCCESS || s == VI_SUCCESS_NESTED_SHARED || s == VI_SUCCESS_NESTED_EXCLUSIVE;
}
} // namespace

CVISAInstrument::CVISAInstrument(CVISAResourceManager* resourceManager, std::string resourceName)
    : resourceManager(resourceManager), resourceName(std::move(resourceName)) {}

CVISAInstrument::~CVISAInstrument() {
    tGuard lock(instrumentLock);
    // Does nothing when a derived destructor has closed the session already.
    Close();
}

bool CVISAInstrument::Open(ViAccessMode accessMode, ViUInt32 openTimeoutMs) {
    tGuard lock(instrumentLock);
    // An open session is kept as it is: the access mode and time-out passed now are ignored and
    // lastStatus stays.
    if (session != 0) return true;
    ViSession manager = 0;
    {
        // Held only to copy the handle, so a slow viOpen does not block other users of the
        // manager.
        CLockGuard<std::mutex> managerLock(resourceManager->mutex);
        manager = resourceManager->session;
    }
    ViSession opened = 0;
    lastStatus = viOpen(manager, resourceName.c_str(), accessMode, openTimeoutMs, &opened);
    if (lastStatus == VI_SUCCESS) {
        session = opened;
        return true;
    }
    // A warning status still hands out a session; it must not leak.
    if (opened != 0) viClose(opened);
    return false;
}

void CVISAInstrument::Close() {
    tGuard lock(instrumentLock);
    if (session == 0) return;
    lastStatus = viClose(session);
    // Reset even when viClose fails, so the handle is never closed twice.
    session = 0;
}

bool CVISAInstrument::Clear() {
    tGuard lock(instrumentLock);
    lastStatus = viClear(session);
    return lastStatus == VI_SUCCESS;
}

bool CVISAInstrument::Lock(ViUInt32 timeoutMs) {
    tGuard lock(instrumentLock);
    lastStatus = viLock(session, VI_EXCLUSIVE_LOCK, timeoutMs, VI_NULL, VI_NULL);
    return LockSucceeded(lastStatus);
}

bool CVISAInstrument::Unlock() {
    tGuard lock(instrumentLock);
    lastStatus = viUnlock(session);
    // Unlocking a session that holds no lock counts as success, so cleanup code may call this
    // without knowing the lock state.
    return LockSucceeded(lastStatus) || lastStatus == VI_ERROR_SESN_NLOCKED;
}

bool CVISAInstrument::Read(CVISABuffer& buffer, bool append) {
    tGuard lock(instrumentLock);
    // Held across the whole read, because a growth by another thread could move the bytes viRead
    // is writing to. Resize below takes the same mutex again, which works because it is recursive.
    tGuard bufferLock(buffer.mutex);
    std::size_t used = append ? buffer.usedSize : 0;
    // Keeps the size_t subtraction below from wrapping around.
    if (used > buffer.bytes.size()) used = buffer.bytes.size();
    ViUInt32 returned = 0;
    lastStatus = viRead(session, reinterpret_cast<ViByte*>(buffer.bytes.data() + used),
                        static_cast<ViUInt32>(buffer.bytes.size() - used), &returned);
    // With room 1024 and 1000 bytes used, an append asks for 24 bytes at offset 1000; if 20
    // arrive, the used size becomes 1020. Bytes received before a failure are counted too. A full
    // buffer leaves room for 0 bytes, so the caller has to Reserve more before appending.
    buffer.Resize(used + returned);
    return ReadSucceeded(lastStatus);
}

bool CVISAInstrument::Read(ViByte* destination, ViUInt32 count, ViUInt32& returned) {
    tGuard lock(instrumentLock);
    returned = 0;
    lastStatus = viRead(session, destination, count, &returned);
    return ReadSucceeded(lastStatus);
}

bool CVISAInstrument::Write(const void* data, ViUInt32 count) {
    tGuard lock(instrumentLock);
    ViUInt32 returned = 0;
    lastStatus = viWrite(session, static_cast<const ViByte*>(data), count, &returned);
    // A partial write counts as failure even when VISA reports success.
    return lastStatus == VI_SUCCESS && returned == count;
}

bool CVISAInstrument::Write(const char* text) {
    // The terminating null is not sent; a line ending must be part of the text.
    return Write(text, static_cast<ViUInt32>(std::strlen(text)));
}

// Polls the status byte with a short time-out so that a silent device does not hold the caller for
// the session's normal one. Five tries of 10 ms, each followed by a 10 ms pause, take about 100 ms
// at worst.
bool CVISAInstrument::ReadSTB(ViUInt16& statusByte) {
    tGuard lock(instrumentLock);
    ViUInt32 saved = 0;
    lastStatus = viGetAttribute(session, VI_ATTR_TMO_VALUE, &saved);
    if (lastStatus != VI_SUCCESS) return false;
    lastStatus = viSetAttribute(session, VI_ATTR_TMO_VALUE, 10);
    if (lastStatus != VI_SUCCESS) return false;
    ViStatus tried = VI_SUCCESS;
    bool answered = false;
    for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
        tried = viReadSTB(session, &statusByte);
        answered = tried == VI_SUCCESS;
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Restored after failed tries as well, or later reads would run with 10 ms. If the restore
    // fails, the result is false even though a byte was read.
    lastStatus = viSetAttribute(session, VI_ATTR_TMO_VALUE, saved);
    if (lastStatus != VI_SUCCESS) return false;
    // The status of the failed tries stays readable, not that of the restore.
    lastStatus = tried;
    return answered;
}

// The value must point to storage of the attribute's own type, as VISA writes through it
// unchecked.
bool CVISAInstrument::GetAttribute(ViAttr attribute, void* value) {
    tGuard lock(instrumentLock);
    lastStatus = viGetAttribute(session, attribute, value);
    return lastStatus == VI_SUCCESS;
}

bool CVISAInstrument::SetTimeout(ViUInt32 timeoutMs) {
    tGuard lock(instrumentLock);
    lastStatus = viSetAttribute(session, VI_ATTR_TMO_VALUE, timeoutMs);
    return lastStatus == VI_SUCCESS;
}

bool CVISAInstrument::ConfigureSerialPort(const sSerialPortHostConfig& config) {
    tGuard lock(instrumentLock);
    const std::pair<ViAttr, ViUInt32> settings[] = {
        {VI_ATTR_ASRL_BAUD, config.baudRate},       {VI_ATTR_ASRL_DATA_BITS, config.dataBits},
        {VI_ATTR_ASRL_PARITY, config.parity},       {VI_ATTR_ASRL_STOP_BITS, config.stopBits},
        {VI_ATTR_ASRL_FLOW_CNTRL, config.flowControl}, {VI_ATTR_ASRL_END_IN, config.endIn},
    };
    // Stops at the first setting not fully accepted; those before it stay applied.
    for (const auto& s : settings) {
        lastStatus = viSetAttribute(session, s.first, s.second);
        if (lastStatus != VI_SUCCESS) return false;
    }
    if (config.endIn == VI_ASRL_END_TERMCHAR) {
        // Only the low byte is used: 0x10A gives 0x0A.
        lastStatus = viSetAttribute(session, VI_ATTR_TERMCHAR, config.termChar & 0xFF);
        if (lastStatus != VI_SUCCESS) return false;
        lastStatus = viSetAttribute(session, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    } else {
        // Switched off explicitly, since an earlier configuration may have enabled it.
        lastStatus = viSetAttribute(session, VI_ATTR_TERMCHAR_EN, VI_FALSE);
    }
    return lastStatus == VI_SUCCESS;
}

bool CVISAInstrument::UsbControlIn(ViInt16 requestType, ViInt16 request, ViUInt16 value,
                                   ViUInt16 index, ViUInt16 length, ViByte* buffer,
                                   ViUInt16& returned) {
    tGuard lock(instrumentLock);
    returned = 0;
    lastStatus = viUsbControlIn(session, requestType, request, value, index, length, buffer, &returned);
    // A transfer shorter than length can still succeed, so callers that need all bytes compare
    // returned.
    return lastStatus == VI_SUCCESS;
}

bool CVISAInstrument::UsbControlOut(ViInt16 requestType, ViInt16 request, ViUInt16 value,
                                    ViUInt16 index, ViUInt16 length, const ViByte* buffer) {
    tGuard lock(instrumentLock);
    lastStatus = viUsbControlOut(session, requestType, request, value, index, length, buffer);
    return lastStatus == VI_SUCCESS;
}

// Refers to the member itself, so later calls change what it shows; copy it to keep a status.
ViStatus& CVISAInstrument::LastStatus() { return lastStatus; }

} // namespace Instrument
} // namespace KSV
