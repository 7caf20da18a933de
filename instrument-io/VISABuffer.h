#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace KSV {
namespace Instrument {

// A lockable byte buffer that instrument reads land in. Its size (not its
// capacity) is the room a read may fill; the used size counts the valid
// bytes from the start.
class CVISABuffer {
public:
    explicit CVISABuffer(std::size_t size);
    virtual ~CVISABuffer() = default;

    // Grows the room to n (new bytes zero); never shrinks; the used size stays.
    void Reserve(std::size_t n);
    // Grows the room to n when smaller and sets the used size to n.
    void Resize(std::size_t n);
    std::size_t UsedSize();
    char* Data();

private:
    friend class CVISAInstrument; // reads fill the bytes under the buffer's mutex

    std::recursive_mutex mutex;
    std::vector<char> bytes;
    std::size_t usedSize = 0;
};

} // namespace Instrument
} // namespace KSV
