#include "instrument-io/USBRemoteBox.h"

namespace KSV {
namespace Instrument {

using tGuard = Synchronization::CLockGuard<std::recursive_mutex>;

namespace {

constexpr ViUInt32 kWordSize = 4;

// A failing step is raised as false and caught at the operation's boundary.
void Require(bool ok) {
    if (!ok) throw false;
}

} // namespace

CUSBRemoteBox::CUSBRemoteBox(CVISAResourceManager* resourceManager, std::string resourceName)
    : CVISAInstrument(resourceManager, std::move(resourceName)) {}

CUSBRemoteBox::~CUSBRemoteBox() {
    tGuard lock(instrumentLock);
    CVISAInstrument::Close();
}

bool CUSBRemoteBox::Connect() {
    tGuard lock(instrumentLock);
    try {
        Require(Open(VI_EXCLUSIVE_LOCK, timeoutMs));
        Require(SetTimeout(timeoutMs));
        // Only the success of the transfer counts; the byte is not used.
        ViByte answer[1] = {0};
        ViUInt16 returned = 0;
        Require(UsbControlIn(0xC0, 0xFF, 0x370B, 0, 1, answer, returned));
        Require(UsbControlOut(0x41, 0x02, 0x0002, 0, 0, nullptr));
        return true;
    } catch (bool) {
        // Closing stores its own status; the failing call's one is the news.
        const ViStatus failed = lastStatus;
        CVISAInstrument::Close();
        lastStatus = failed;
        return false;
    }
}

bool CUSBRemoteBox::Exchange(std::uint32_t output, std::uint32_t& input) {
    tGuard lock(instrumentLock);
    try {
        ViByte bytes[kWordSize];
        for (ViUInt32 i = 0; i < kWordSize; ++i) {
            bytes[i] = static_cast<ViByte>((output >> (8 * i)) & 0xFF);
        }
        Require(Write(bytes, kWordSize));

        ViByte received[kWordSize] = {0, 0, 0, 0};
        ViUInt32 count = 0;
        Require(Read(received, kWordSize, count) && count == kWordSize);
        std::uint32_t word = 0;
        for (ViUInt32 i = 0; i < kWordSize; ++i) {
            word |= static_cast<std::uint32_t>(received[i]) << (8 * i);
        }
        input = word;
        return true;
    } catch (bool) {
        return false;
    }
}

bool CUSBRemoteBox::Close() {
    tGuard lock(instrumentLock);
    CVISAInstrument::Close();
    return true;
}

} // namespace Instrument
} // namespace KSV
