// The C entry points of our VISA library: the object registry (resource
// managers, find lists, sessions), resource locks, and the dispatch of each
// call to its session's transport.

#include "visa/Session.h"
#include "visa/visa.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <new>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KSV {
namespace Visa {
namespace {

enum class eKind { ResourceManager, FindList, Session };

struct sObject {
    // Decides which of the fields below carry a meaning; Find compares it before handing an object
    // out.
    eKind kind;
    // Stays 0 for a resource manager. Add does not hand out 0, so no object can be mistaken for
    // its owner in viClose.
    ViSession manager = 0; // the resource manager a find list or session belongs to
    // Find list
    std::vector<std::string> matches;
    // Index of the match viFindNext returns next. viFindRsrc hands out match 0 itself and sets
    // this to 1.
    std::size_t next = 0;
    // Session
    std::shared_ptr<CSession> session;
    // Made by LockKey in viOpen. Sessions on one resource have equal keys and so compete for one
    // entry of lockOwners.
    std::string lockKey;
    // Nesting depth of the exclusive lock. It is above 0 exactly while lockOwners maps lockKey to
    // this session; code that changes one must change the other under the same hold of the mutex.
    ViUInt32 lockCount = 0;
    bool closed = false; // a thread waiting for a lock for it gives up
};

// Every object lives in one table under one mutex; the I/O itself runs
// outside it, under the session's own mutex.
struct sRegistry {
    // Guards the members below and the lock fields of the objects. The calls here do not hold it
    // together with a session's ioMutex, so a long read on one session does not stall the others.
    std::mutex mutex;
    // Signalled when a lock is freed or an object is closed. All waiters wake, whatever resource
    // they wait for, and check their own state again in TakeLock.
    std::condition_variable lockReleased;
    std::map<ViObject, std::shared_ptr<sObject>> objects;
    // Holds locked resources only; a missing key means that the resource is free.
    std::map<std::string, ViSession> lockOwners; // resource key -> session
    ViObject lastId = 0;

    // The caller holds the mutex. The kinds share one number range, so an id names one object and
    // viClose needs no kind.
    ViObject Add(std::shared_ptr<sObject> object) {
        do {
            ++lastId; // 0 is never handed out, nor an id still in use
        } while (lastId == 0 || objects.count(lastId));
        objects[lastId] = std::move(object);
        return lastId;
    }
    // An id of another kind counts as unknown, so a find list passed as a session yields
    // VI_ERROR_INV_OBJECT. The shared pointer keeps the object alive after the mutex is released,
    // even if it is closed meanwhile.
    std::shared_ptr<sObject> Find(ViObject id, eKind kind) {
        auto it = objects.find(id);
        return it != objects.end() && it->second->kind == kind ? it->second : nullptr;
    }
    void ReleaseLock(ViObject id, sObject& o) {
        // Makes a second release harmless: viClose may already have freed the lock of a session
        // that viOpen or viLock then cleans up. Without this test the erase below could remove an
        // entry that another session has taken since.
        if (o.lockCount == 0) return;
        // The lock goes whatever its nesting depth, unlike in viUnlock, which counts down.
        o.lockCount = 0;
        lockOwners.erase(o.lockKey);
        (void)id;
        lockReleased.notify_all();
    }
};

sRegistry& Registry() {
    // Built at the first call; the language guarantees a single construction even when threads
    // arrive together.
    static sRegistry registry;
    return registry;
}

std::string LockKey(const sResource& r) {
    // The map compares keys exactly, while names are matched without regard to case. Capitals
    // bring the two together: hosts written "Scope" and "SCOPE" share one lock.
    std::string key = r.name.expanded;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

void CopyOut(ViChar* out, const std::string& text) {
    if (!out) return;
    // Longer text is cut to VI_FIND_BUFLEN - 1 characters plus the terminator. The buffer's real
    // size is unknown here, so callers of the library must provide VI_FIND_BUFLEN bytes. A null
    // buffer means the text is not wanted.
    std::size_t n = std::min<std::size_t>(text.size(), VI_FIND_BUFLEN - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Waits until the resource is free of other sessions' locks, then takes an
// exclusive lock for the session. The registry's mutex is held by the caller.
ViStatus TakeLock(std::unique_lock<std::mutex>& held, ViObject id, sObject& o, ViUInt32 timeoutMs) {
    sRegistry& reg = Registry();
    // Fixed once before the loop, so wake-ups for other resources do not extend the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tested at each round, because viClose can mark the object while this thread waits.
        // Taking the lock then would leave an owner that no longer exists.
        if (o.closed) return VI_ERROR_INV_OBJECT;
        // Looked up anew after each wait: the mutex was released meanwhile, so an older iterator
        // may be invalid.
        auto it = reg.lockOwners.find(o.lockKey);
        if (it == reg.lockOwners.end()) {
            reg.lockOwners[o.lockKey] = id;
            o.lockCount = 1;
            return VI_SUCCESS;
        }
        // The owner asks again and only the depth grows, without waiting. It takes as many
        // viUnlock calls to free the resource.
        if (it->second == id) {
            ++o.lockCount;
            return VI_SUCCESS_NESTED_EXCLUSIVE;
        }
        // A time-out alone does not fail the call: if the key is free at that moment, the next
        // round takes the lock. With a time-out of 0 and a foreign owner the result is
        // VI_ERROR_TMO without a real wait.
        if (timeoutMs == VI_TMO_INFINITE)
            reg.lockReleased.wait(held);
        else if (reg.lockReleased.wait_until(held, deadline) == std::cv_status::timeout &&
                 reg.lockOwners.count(o.lockKey))
            return VI_ERROR_TMO;
    }
}

// Looks up a session for an I/O call: the session, or why not.
ViStatus SessionFor(ViSession vi, std::shared_ptr<CSession>& session) {
    sRegistry& reg = Registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto o = reg.Find(vi, eKind::Session);
    if (!o) return VI_ERROR_INV_OBJECT;
    // A foreign lock refuses the call at once instead of waiting for it. A session may thus be
    // open on a locked resource, but its calls fail until the owner unlocks.
    auto owner = reg.lockOwners.find(o->lockKey);
    if (owner != reg.lockOwners.end() && owner->second != vi) return VI_ERROR_RSRC_LOCKED;
    session = o->session;
    return VI_SUCCESS;
}

template <typename F>
ViStatus WithSession(ViSession vi, F&& call) {
    // This copy keeps the transport alive for the whole call, even when viClose removes the object
    // meanwhile. It is declared before the guard below, so the mutex inside the session is
    // unlocked before the session can be destroyed.
    std::shared_ptr<CSession> session;
    ViStatus s = SessionFor(vi, session);
    if (s != VI_SUCCESS) return s;
    // Calls on one session run one after another. The registry's mutex is already free at this
    // point, since SessionFor held it just for the lookup.
    std::lock_guard<std::mutex> io(session->ioMutex);
    return call(*session);
}

struct sStatusText {
    ViStatus status;
    const char* text;
};

// viStatusDesc searches this from the top. A status without a row is described as unknown, so a
// new code returned by the library needs a row here.
const sStatusText kStatusTexts[] = {
    {VI_SUCCESS, "VI_SUCCESS: Operation completed successfully."},
    {VI_SUCCESS_TERM_CHAR, "VI_SUCCESS_TERM_CHAR: The specified termination character was read."},
    {VI_SUCCESS_MAX_CNT, "VI_SUCCESS_MAX_CNT: The number of bytes read is equal to the input count."},
    {VI_WARN_UNKNOWN_STATUS, "VI_WARN_UNKNOWN_STATUS: The status code passed to the operation could not be interpreted."},
    {VI_SUCCESS_NESTED_SHARED, "VI_SUCCESS_NESTED_SHARED: The session holds a shared lock and has nested locks."},
    {VI_SUCCESS_NESTED_EXCLUSIVE, "VI_SUCCESS_NESTED_EXCLUSIVE: The session holds an exclusive lock and has nested locks."},
    {VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR: Unknown system error."},
    {VI_ERROR_INV_OBJECT, "VI_ERROR_INV_OBJECT: The given session or object reference is invalid."},
    {VI_ERROR_RSRC_LOCKED, "VI_ERROR_RSRC_LOCKED: Specified type of lock cannot be obtained, or specified operation cannot be performed, because the resource is locked."},
    {VI_ERROR_INV_EXPR, "VI_ERROR_INV_EXPR: Invalid expression specified for search."},
    {VI_ERROR_RSRC_NFOUND, "VI_ERROR_RSRC_NFOUND: Insufficient location information or the requested device or resource is not present in the system."},
    {VI_ERROR_INV_RSRC_NAME, "VI_ERROR_INV_RSRC_NAME: Invalid resource reference specified. Parsing error."},
    {VI_ERROR_INV_ACC_MODE, "VI_ERROR_INV_ACC_MODE: Invalid access mode."},
    {VI_ERROR_TMO, "VI_ERROR_TMO: Timeout expired before operation completed."},
    {VI_ERROR_NSUP_ATTR, "VI_ERROR_NSUP_ATTR: The specified attribute is not defined or supported by the referenced session."},
    {VI_ERROR_NSUP_ATTR_STATE, "VI_ERROR_NSUP_ATTR_STATE: The specified state of the attribute is not valid, or is not supported as defined by the session."},
    {VI_ERROR_ATTR_READONLY, "VI_ERROR_ATTR_READONLY: The specified attribute is read-only."},
    {VI_ERROR_INV_LOCK_TYPE, "VI_ERROR_INV_LOCK_TYPE: The specified type of lock is not supported by this resource."},
    {VI_ERROR_ALLOC, "VI_ERROR_ALLOC: Insufficient system resources to perform necessary memory allocation."},
    {VI_ERROR_IO, "VI_ERROR_IO: Could not perform operation because of I/O error."},
    {VI_ERROR_NSUP_OPER, "VI_ERROR_NSUP_OPER: The given session or object reference does not support this operation."},
    {VI_ERROR_USER_BUF, "VI_ERROR_USER_BUF: A specified user buffer is not valid or cannot be accessed for the required size."},
    {VI_ERROR_INV_PARAMETER, "VI_ERROR_INV_PARAMETER: The value of some parameter is invalid."},
    {VI_ERROR_SESN_NLOCKED, "VI_ERROR_SESN_NLOCKED: The current session did not have a lock on the resource."},
    {VI_ERROR_CONN_LOST, "VI_ERROR_CONN_LOST: The connection for the given session has been lost."},
};

// Builds the 8-byte setup of a control transfer; false when a request field
// does not fit a byte or its direction bit contradicts the call.
bool Setup(ViInt16 requestType, ViInt16 request, ViUInt16 value, ViUInt16 index,
           ViUInt16 length, bool in, std::uint8_t out[8]) {
    // The request fields arrive as signed 16-bit values although the setup has one byte for each;
    // without this test the casts below would cut them silently.
    if (requestType < 0 || requestType > 0xFF || request < 0 || request > 0xFF) return false;
    // Bit 7 of the request type set means device to host. 0xA1 therefore suits viUsbControlIn and
    // is refused for viUsbControlOut.
    if (((requestType & 0x80) != 0) != in) return false;
    out[0] = static_cast<std::uint8_t>(requestType);
    out[1] = static_cast<std::uint8_t>(request);
    // The 16-bit fields go low byte first, whatever the machine's byte order: a value of 0x1234 is
    // stored as 0x34, 0x12.
    out[2] = static_cast<std::uint8_t>(value);
    out[3] = static_cast<std::uint8_t>(value >> 8);
    out[4] = static_cast<std::uint8_t>(index);
    out[5] = static_cast<std::uint8_t>(index >> 8);
    out[6] = static_cast<std::uint8_t>(length);
    out[7] = static_cast<std::uint8_t>(length >> 8);
    return true;
}

} // namespace
} // namespace Visa
} // namespace KSV

using namespace KSV::Visa;

namespace {
// No exception may cross the C interface: memory exhaustion becomes
// VI_ERROR_ALLOC, anything else VI_ERROR_SYSTEM_ERROR.
template <typename F>
ViStatus Guarded(F&& call) noexcept {
    // The function is noexcept, so an exception that got past these handlers would end the
    // process.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return VI_ERROR_ALLOC;
    } catch (...) {
        return VI_ERROR_SYSTEM_ERROR;
    }
}
} // namespace


extern "C" {

ViStatus viOpenDefaultRM(ViPSession vi) {
    return Guarded([&]() -> ViStatus {
        if (!vi) return VI_ERROR_USER_BUF;
        auto o = std::make_shared<sObject>();
        o->kind = eKind::ResourceManager;
        sRegistry& reg = Registry();
        // Each call creates a manager of its own, and closing one leaves the objects of the others
        // open.
        std::lock_guard<std::mutex> lock(reg.mutex);
        *vi = reg.Add(std::move(o));
        return VI_SUCCESS;
    });
}

ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt,
                    ViChar desc[]) {
    return Guarded([&]() -> ViStatus {
        // The outputs are cleared before any test, so a caller that ignores the status does not
        // use an old handle or count.
        if (vi) *vi = VI_NULL;
        if (retCnt) *retCnt = 0;
        {
            std::lock_guard<std::mutex> lock(Registry().mutex);
            // The manager is checked here to fail early. The mutex is then released, because the
            // table and port scan below reads files and should not hold up other calls.
            if (!Registry().Find(sesn, eKind::ResourceManager)) return VI_ERROR_INV_OBJECT;
        }
        std::regex pattern;
        if (!expr || !CompileExpression(expr, pattern)) return VI_ERROR_INV_EXPR;
        auto o = std::make_shared<sObject>();
        o->kind = eKind::FindList;
        o->manager = sesn;
        // Kept in a variable for the whole loop: ExpressionMatches compares addresses within this
        // very list.
        const std::vector<sResource> all = AllResources();
        for (const sResource& r : all)
            if (ExpressionMatches(pattern, r, all)) o->matches.push_back(r.name.expanded);
        if (o->matches.empty()) return VI_ERROR_RSRC_NFOUND;
        // The find list stores copies of the names, so viFindNext keeps giving this search's
        // result even when the table or the ports change later.
        CopyOut(desc, o->matches[0]);
        o->next = 1;
        if (retCnt) *retCnt = static_cast<ViUInt32>(o->matches.size());
        sRegistry& reg = Registry();
        std::lock_guard<std::mutex> lock(reg.mutex);
        if (!reg.Find(sesn, eKind::ResourceManager)) return VI_ERROR_INV_OBJECT; // closed meanwhile
        ViFindList id = reg.Add(std::move(o));
        if (vi) *vi = id;
        else reg.objects.erase(id); // nobody could ever close it
        return VI_SUCCESS;
    });
}

ViStatus viFindNext(ViFindList vi, ViChar desc[]) {
    return Guarded([&]() -> ViStatus {
        sRegistry& reg = Registry();
        std::lock_guard<std::mutex> lock(reg.mutex);
        auto o = reg.Find(vi, eKind::FindList);
        if (!o) return VI_ERROR_INV_OBJECT;
        // Reaching the end is reported the same way as a search without a match, and the list
        // stays valid until it is closed.
        if (o->next >= o->matches.size()) return VI_ERROR_RSRC_NFOUND;
        // The index moves on even when desc is null, so such a call skips a match.
        CopyOut(desc, o->matches[o->next++]);
        return VI_SUCCESS;
    });
}

ViStatus viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                       ViPUInt16 intfNum, ViChar rsrcClass[], ViChar expandedUnaliasedName[],
                       ViChar aliasIfExists[]) {
    return Guarded([&]() -> ViStatus {
        {
            std::lock_guard<std::mutex> lock(Registry().mutex);
            if (!Registry().Find(rmSesn, eKind::ResourceManager)) return VI_ERROR_INV_OBJECT;
        }
        if (!rsrcName) return VI_ERROR_INV_RSRC_NAME;
        sResource found;
        sResourceName name;
        // A known resource reports its listed name, which for USB may show an interface number the
        // caller left out. A well-formed name that is not listed is still parsed and reported,
        // with an empty alias.
        if (ResolveResource(rsrcName, found)) {
            name = found.name;
        } else if (!ParseResourceName(rsrcName, name)) {
            // Neither a known alias nor a resource name.
            return std::strstr(rsrcName, "::") ? VI_ERROR_INV_RSRC_NAME : VI_ERROR_RSRC_NFOUND;
        }
        if (intfType) *intfType = name.interfaceType;
        if (intfNum) *intfNum = name.board;
        CopyOut(rsrcClass, name.resourceClass);
        CopyOut(expandedUnaliasedName, name.expanded);
        CopyOut(aliasIfExists, found.alias);
        return VI_SUCCESS;
    });
}

ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                ViPSession vi) {
    return Guarded([&]() -> ViStatus {
        if (vi) *vi = VI_NULL;
        {
            std::lock_guard<std::mutex> lock(Registry().mutex);
            if (!Registry().Find(sesn, eKind::ResourceManager)) return VI_ERROR_INV_OBJECT;
        }
        if (!vi) return VI_ERROR_USER_BUF;
        // Both flags pass this test, but VI_LOAD_CONFIG has no further effect in this function.
        if ((mode & ~static_cast<ViAccessMode>(VI_EXCLUSIVE_LOCK | VI_LOAD_CONFIG)) != 0)
            return VI_ERROR_INV_ACC_MODE;
        if (!name) return VI_ERROR_INV_RSRC_NAME;
        sResource resource;
        if (!ResolveResource(name, resource)) {
            sResourceName parsed;
            // Separates absent from malformed: "ASRL5" parses and an unknown alias has no "::", so
            // both are not found, while "USB0::x" has a separator but does not parse.
            return ParseResourceName(name, parsed) || !std::strstr(name, "::") ? VI_ERROR_RSRC_NFOUND
                                                                               : VI_ERROR_INV_RSRC_NAME;
        }

        auto o = std::make_shared<sObject>();
        o->kind = eKind::Session;
        o->manager = sesn;
        // Made from the resolved entry, not from the caller's text, so opening by alias and by
        // name leads to the same lock.
        o->lockKey = LockKey(resource);
        sRegistry& reg = Registry();
        ViSession id = 0;
        {
            // The id and, when asked, the lock are taken before the transport
            // opens, so that two sessions never talk to a locked instrument.
            std::unique_lock<std::mutex> lock(reg.mutex);
            id = reg.Add(o);
            if (mode & VI_EXCLUSIVE_LOCK) {
                // Waiting releases the mutex, and the manager may be closed in that time. TakeLock
                // then returns VI_ERROR_INV_OBJECT, which is passed on; a time-out is reported as
                // a locked resource.
                const ViStatus taken = TakeLock(lock, id, *o, timeout);
                if (taken != VI_SUCCESS) {
                    reg.objects.erase(id);
                    return taken == VI_ERROR_INV_OBJECT ? taken : VI_ERROR_RSRC_LOCKED;
                }
            }
        }
        // Opening may take long, so it runs without the registry's mutex. The timeout limits the
        // lock wait above and is handed to the emulated transport; the serial one does not take
        // it.
        ViStatus status = VI_SUCCESS;
        std::unique_ptr<CSession> session = resource.name.interfaceType == VI_INTF_ASRL
                                                ? OpenSerialSession(resource, status)
                                                : OpenEmulatedSession(resource, timeout, status);
        std::lock_guard<std::mutex> lock(reg.mutex);
        // The manager is looked up again because it may have been closed during the opening, and a
        // session added now would have no owner left to close it. ReleaseLock does nothing if
        // viClose has freed the lock already.
        if (!session || !reg.Find(sesn, eKind::ResourceManager)) {
            reg.ReleaseLock(id, *o);
            reg.objects.erase(id);
            return session ? VI_ERROR_INV_OBJECT : status;
        }
        // The object becomes usable and its id reaches the caller under the same hold of the
        // mutex.
        o->session = std::move(session);
        *vi = id;
        return VI_SUCCESS;
    });
}

ViStatus viClose(ViObject vi) {
    return Guarded([&]() -> ViStatus {
        sRegistry& reg = Registry();
        std::vector<std::shared_ptr<sObject>> closing;
        {
            std::lock_guard<std::mutex> lock(reg.mutex);
            auto it = reg.objects.find(vi);
            if (it == reg.objects.end()) return VI_ERROR_INV_OBJECT;
            // These references outlive the removal from the table, so the sessions can be
            // interrupted below and their transports are not destroyed under the registry's mutex.
            closing.push_back(it->second);
            // Closing a resource manager closes everything opened through it.
            if (it->second->kind == eKind::ResourceManager) {
                for (auto& entry : reg.objects)
                    if (entry.second->manager == vi) closing.push_back(entry.second);
            }
            // Drops the object and, for a manager, what belongs to it. The lock is released before
            // the entry is erased, since no later call could find the object to do it.
            for (auto c = reg.objects.begin(); c != reg.objects.end();) {
                bool drop = c->first == vi || c->second->manager == vi;
                if (drop) {
                    reg.ReleaseLock(c->first, *c->second);
                    c->second->closed = true;
                }
                c = drop ? reg.objects.erase(c) : std::next(c);
            }
            // A lock wait for a closed session ends now, not at its time-out.
            reg.lockReleased.notify_all();
        }
        // A thread that still waits inside one of these sessions is woken; the
        // transport closes when the last call using it returns.
        for (auto& c : closing)
            if (c->session) c->session->Interrupt();
        return VI_SUCCESS;
    });
}

ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue) {
    return Guarded([&]() -> ViStatus {
        // Tested before the id, so a null pointer is reported even for an invalid object.
        if (!attrValue) return VI_ERROR_USER_BUF;
        {
            std::lock_guard<std::mutex> lock(Registry().mutex);
            // Managers and find lists exist but have no attributes here; without this test
            // WithSession would call them invalid objects.
            if (Registry().Find(vi, eKind::ResourceManager) || Registry().Find(vi, eKind::FindList))
                return VI_ERROR_NSUP_ATTR;
        }
        return WithSession(vi, [&](CSession& s) { return s.GetAttribute(attrName, attrValue); });
    });
}

ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
    return Guarded([&]() -> ViStatus {
        {
            std::lock_guard<std::mutex> lock(Registry().mutex);
            if (Registry().Find(vi, eKind::ResourceManager) || Registry().Find(vi, eKind::FindList))
                return VI_ERROR_NSUP_ATTR;
        }
        return WithSession(vi, [&](CSession& s) { return s.SetAttribute(attrName, attrValue); });
    });
}

ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
    return Guarded([&]() -> ViStatus {
        (void)vi; // the texts do not depend on the session
        for (const sStatusText& t : kStatusTexts) {
            if (t.status == status) {
                CopyOut(desc, t.text);
                return VI_SUCCESS;
            }
        }
        // A negative status is shown as its bit pattern: -1 reads "Unknown status code
        // 0xFFFFFFFF."
        char text[VI_FIND_BUFLEN];
        std::snprintf(text, sizeof text, "Unknown status code 0x%08X.", static_cast<unsigned>(status));
        CopyOut(desc, text);
        return VI_WARN_UNKNOWN_STATUS;
    });
}

ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId requestedKey,
                ViChar accessKey[]) {
    return Guarded([&]() -> ViStatus {
        (void)requestedKey; // shared locks, the only ones with keys, are not supported
        sRegistry& reg = Registry();
        std::unique_lock<std::mutex> lock(reg.mutex);
        // The pointer keeps the object alive while TakeLock waits with the mutex released, even if
        // viClose takes it out of the table.
        auto o = reg.Find(vi, eKind::Session);
        if (!o) return VI_ERROR_INV_OBJECT;
        if (lockType != VI_EXCLUSIVE_LOCK) return VI_ERROR_INV_LOCK_TYPE;
        // The wait is on this session's lock key, and the session's ioMutex is not taken, so a
        // pending read on the same session does not delay the call.
        ViStatus s = TakeLock(lock, vi, *o, timeout);
        // The session may have been closed while this call waited.
        if (!reg.Find(vi, eKind::Session)) {
            reg.ReleaseLock(vi, *o);
            return VI_ERROR_INV_OBJECT;
        }
        if (accessKey) accessKey[0] = '\0';
        return s;
    });
}

ViStatus viUnlock(ViSession vi) {
    return Guarded([&]() -> ViStatus {
        sRegistry& reg = Registry();
        std::lock_guard<std::mutex> lock(reg.mutex);
        auto o = reg.Find(vi, eKind::Session);
        if (!o) return VI_ERROR_INV_OBJECT;
        if (o->lockCount == 0) return VI_ERROR_SESN_NLOCKED;
        // After two viLock calls the depth is 2: the first unlock leaves 1 and reports the nested
        // state, the second reaches 0 and frees the resource.
        if (--o->lockCount > 0) return VI_SUCCESS_NESTED_EXCLUSIVE;
        reg.lockOwners.erase(o->lockKey);
        // Wakes the waiters in TakeLock; the first to get the mutex takes the resource, with no
        // order of arrival.
        reg.lockReleased.notify_all();
        return VI_SUCCESS;
    });
}

ViStatus viClear(ViSession vi) {
    return Guarded([&]() -> ViStatus {
        return WithSession(vi, [](CSession& s) { return s.Clear(); });
    });
}

ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return Guarded([&]() -> ViStatus {
        if (retCnt) *retCnt = 0;
        // A null buffer is accepted for a count of 0, where nothing is stored.
        if (!buf && cnt) return VI_ERROR_USER_BUF;
        return WithSession(vi, [&](CSession& s) {
            ViUInt32 n = 0;
            ViStatus status = s.Read(buf, cnt, n);
            // Set on errors as well: a read that times out may still have delivered bytes.
            if (retCnt) *retCnt = n;
            return status;
        });
    });
}

ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return Guarded([&]() -> ViStatus {
        if (retCnt) *retCnt = 0;
        if (!buf && cnt) return VI_ERROR_USER_BUF;
        return WithSession(vi, [&](CSession& s) {
            ViUInt32 n = 0;
            ViStatus status = s.Write(buf, cnt, n);
            // After a failed write this tells how much was accepted, so a caller can go on from
            // there.
            if (retCnt) *retCnt = n;
            return status;
        });
    });
}

ViStatus viReadSTB(ViSession vi, ViPUInt16 status) {
    return Guarded([&]() -> ViStatus {
        if (!status) return VI_ERROR_USER_BUF;
        // The transport writes straight into the caller's variable, which keeps its old value when
        // the session is invalid or locked.
        return WithSession(vi, [&](CSession& s) { return s.ReadStb(*status); });
    });
}

ViStatus viUsbControlOut(ViSession vi, ViInt16 bmRequestType, ViInt16 bRequest, ViUInt16 wValue,
                         ViUInt16 wIndex, ViUInt16 wLength, ViConstBuf buf) {
    return Guarded([&]() -> ViStatus {
        std::uint8_t setup[8];
        // The fields are checked before the session is looked up, so a wrong direction bit is
        // reported even for a closed session.
        if (!Setup(bmRequestType, bRequest, wValue, wIndex, wLength, false, setup))
            return VI_ERROR_INV_PARAMETER;
        if (wLength && !buf) return VI_ERROR_USER_BUF;
        // No separate length is passed; the transport finds it in the last two setup bytes, low
        // byte first.
        return WithSession(vi, [&](CSession& s) { return s.ControlOut(setup, buf); });
    });
}

ViStatus viUsbControlIn(ViSession vi, ViInt16 bmRequestType, ViInt16 bRequest, ViUInt16 wValue,
                        ViUInt16 wIndex, ViUInt16 wLength, ViPBuf buf, ViPUInt16 retCnt) {
    return Guarded([&]() -> ViStatus {
        if (retCnt) *retCnt = 0;
        std::uint8_t setup[8];
        if (!Setup(bmRequestType, bRequest, wValue, wIndex, wLength, true, setup))
            return VI_ERROR_INV_PARAMETER;
        if (wLength && !buf) return VI_ERROR_USER_BUF;
        return WithSession(vi, [&](CSession& s) {
            // Starts at 0 and is copied out on failure too, so retCnt does not depend on the
            // transport setting it.
            ViUInt16 n = 0;
            ViStatus status = s.ControlIn(setup, buf, n);
            if (retCnt) *retCnt = n;
            return status;
        });
    });
}

} // extern "C"
