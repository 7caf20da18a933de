#pragma once

#include "instrument-io/VISAInstrument.h"

#include <cstdint>
#include <string>

namespace KSV {
namespace Instrument {

// The remote box on USB, a raw resource: it opens the box and swaps one
// 32-bit output word for one 32-bit input word. What the bits mean is its
// user's business. Every operation holds the instrument lock for its whole
// run and reports success as a bool; the status of a failing VISA call stays
// readable through LastStatus.
class CUSBRemoteBox : public CVISAInstrument {
public:
    CUSBRemoteBox(CVISAResourceManager* resourceManager, std::string resourceName);
    ~CUSBRemoteBox() override;

    // Opens the session exclusively and runs the box's two vendor control
    // transfers; on any failure the session is closed again.
    bool Connect();
    // Writes the output word (little-endian), then reads the input word.
    // Only a read of all 4 bytes counts: a short read fails and leaves the
    // input word as it was, so no stale bit is reported as fresh. The session
    // stays open on failure.
    bool Exchange(std::uint32_t output, std::uint32_t& input);
    bool Close();

private:
    // Serves both as the open time-out and as the I/O time-out.
    std::uint32_t timeoutMs = 2000;
};

} // namespace Instrument
} // namespace KSV
