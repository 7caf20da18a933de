#include "instrument-io/VISAResourceManager.h"

#include "instrument-io/LockGuard.h"

namespace KSV {
namespace Instrument {

using Synchronization::CLockGuard;

CVISAResourceManager::~CVISAResourceManager() {
    CLockGuard<std::mutex> lock(mutex);
    if (session != 0) viClose(session);
    session = 0;
}

bool CVISAResourceManager::Initialize() {
    CLockGuard<std::mutex> lock(mutex);
    // With a session already open this returns false and leaves the session and the last status
    // untouched.
    if (session != 0) return false;
    lastStatus = viOpenDefaultRM(&session);
    if (lastStatus == VI_SUCCESS) return true;
    session = 0;
    return false;
}

// The scan both finds run: collect(name) is called for each match and
// returns the status of its own VISA call (VI_SUCCESS when it has none).
template <typename Collect>
bool CVISAResourceManager::l_Find(const std::string& expression, Collect collect) {
    ViFindList list = 0;
    ViUInt32 count = 0;
    ViChar name[VI_FIND_BUFLEN] = {};
    lastStatus = viFindRsrc(session, expression.c_str(), &list, &count, name);
    // No match counts as a successful, empty scan; the last status still says that nothing was
    // found.
    if (lastStatus == VI_ERROR_RSRC_NFOUND) return true;
    if (lastStatus < VI_SUCCESS) return false;
    bool result = true;
    for (ViUInt32 i = 0; i < count && lastStatus == VI_SUCCESS; ++i) {
        name[VI_FIND_BUFLEN - 1] = '\0';
        lastStatus = collect(name);
        // viFindRsrc has already delivered the first name, so a count of 3 needs two viFindNext
        // calls, after the first and the second name.
        if (lastStatus == VI_SUCCESS && i + 1 < count) lastStatus = viFindNext(list, name);
        if (lastStatus == VI_ERROR_RSRC_NFOUND) break;
        if (lastStatus < VI_SUCCESS) result = false;
    }
    // The scan's status stays the last status; the close only frees the list.
    viClose(list);
    return result;
}

bool CVISAResourceManager::FindResources(std::string expression, CParsedResourceList& list) {
    CLockGuard<std::mutex> lock(mutex);
    list.resources.clear();
    return l_Find(expression, [&](const char* name) {
        ViUInt16 type = 0, number = 0;
        ViChar rsrcClass[VI_FIND_BUFLEN] = {}, expanded[VI_FIND_BUFLEN] = {}, alias[VI_FIND_BUFLEN] = {};
        ViStatus s = viParseRsrcEx(session, name, &type, &number, rsrcClass, expanded, alias);
        // A name that does not parse is not added and ends the scan; entries gathered before it
        // stay in the list.
        if (s == VI_SUCCESS) {
            rsrcClass[VI_FIND_BUFLEN - 1] = expanded[VI_FIND_BUFLEN - 1] = alias[VI_FIND_BUFLEN - 1] = '\0';
            list.resources.push_back({name, type, number, rsrcClass, expanded, alias});
        }
        return s;
    });
}

bool CVISAResourceManager::FindResourceNames(std::string expression, std::vector<std::string>& names) {
    CLockGuard<std::mutex> lock(mutex);
    names.clear();
    return l_Find(expression, [&](const char* name) {
        names.push_back(name);
        return VI_SUCCESS;
    });
}

ViSession& CVISAResourceManager::Session() { return session; }

// Under the mutex: the remote-box controller's scans write it on their own
// thread while the operation controller reads the status of a failed scan.
ViStatus CVISAResourceManager::LastStatus() {
    CLockGuard<std::mutex> lock(mutex);
    return lastStatus;
}

std::string CVISAResourceManager::StatusDescription(ViSession session, ViStatus status) {
    static ViChar text[VI_FIND_BUFLEN];
    text[0] = '\0';
    viStatusDesc(session, status, text);
    text[VI_FIND_BUFLEN - 1] = '\0';
    return text;
}

} // namespace Instrument
} // namespace KSV
