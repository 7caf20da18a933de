/*
 * Keeps the room at least as large as the used size, growing but never shrinking it, with each
 * call under the recursive mutex.
 */
#include "instrument-io/VISABuffer.h"

#include "instrument-io/LockGuard.h"

namespace KSV {
namespace Instrument {

using Synchronization::CLockGuard;

CVISABuffer::CVISABuffer(std::size_t size) { Reserve(size); }

void CVISABuffer::Reserve(std::size_t n) {
    CLockGuard<std::recursive_mutex> lock(mutex);
    if (bytes.size() < n) bytes.resize(n, 0);
}

void CVISABuffer::Resize(std::size_t n) {
    CLockGuard<std::recursive_mutex> lock(mutex);
    if (bytes.size() < n) bytes.resize(n, 0);
    usedSize = n;
}

std::size_t CVISABuffer::UsedSize() {
    CLockGuard<std::recursive_mutex> lock(mutex);
    return usedSize;
}

// The lock covers only fetching the pointer; a later growth may move the bytes.
char* CVISABuffer::Data() {
    CLockGuard<std::recursive_mutex> lock(mutex);
    return bytes.data();
}

} // namespace Instrument
} // namespace KSV
