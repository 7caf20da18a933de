#pragma once

// Instrument sessions of our VISA library (internal to it): the state every
// session shares, and the two transports behind it.

#include "visa/Resources.h"
#include "visa/visa.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace KSV {
namespace Visa {

class CSession {
public:
    explicit CSession(const sResource& resource) : resource(resource) {}
    virtual ~CSession() = default;

    // Each call runs under ioMutex (taken by the caller).
    virtual ViStatus Read(ViByte* buf, ViUInt32 count, ViUInt32& returned) = 0;
    virtual ViStatus Write(const ViByte* buf, ViUInt32 count, ViUInt32& returned) = 0;
    virtual ViStatus ReadStb(ViUInt16& stb) = 0;
    virtual ViStatus Clear() = 0;
    virtual ViStatus ControlIn(const std::uint8_t setup[8], ViByte* buf, ViUInt16& returned);
    virtual ViStatus ControlOut(const std::uint8_t setup[8], const ViByte* buf);
    virtual ViStatus GetAttribute(ViAttr attribute, void* value);
    virtual ViStatus SetAttribute(ViAttr attribute, ViAttrState value);
    // Ends a wait of another thread inside this session (viClose).
    virtual void Interrupt() {}

    const sResource resource;
    std::mutex ioMutex;

protected:
    ViUInt32 timeoutMs = 2000;
    ViUInt8 termChar = '\n';
    bool termCharEnabled = false;
};

// Opens the device or connects the socket behind a resource; the status
// tells why not.
std::unique_ptr<CSession> OpenSerialSession(const sResource& resource, ViStatus& status);
std::unique_ptr<CSession> OpenEmulatedSession(const sResource& resource, ViUInt32 timeoutMs,
                                              ViStatus& status);

} // namespace Visa
} // namespace KSV
