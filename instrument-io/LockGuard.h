#pragma once

namespace KSV {
namespace Synchronization {

// Scoped lock over a std::mutex or std::recursive_mutex: locks on
// construction, unlocks on destruction.
template <typename M>
class CLockGuard {
public:
    explicit CLockGuard(M& mutex) : mutex(mutex) { mutex.lock(); }
    virtual ~CLockGuard() { mutex.unlock(); }
    CLockGuard(const CLockGuard&) = delete;
    CLockGuard& operator=(const CLockGuard&) = delete;

private:
    M& mutex;
};

} // namespace Synchronization
} // namespace KSV
