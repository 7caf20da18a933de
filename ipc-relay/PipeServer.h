#pragma once

#include "ipc-relay/Transport.h"

#include <atomic>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace KSV {
namespace Ipc {

// Server end of the relay socket. Like a single-instance pipe, the listening
// socket exists only inside Accept: once a client is taken it is closed and
// its path removed, so a second client finds nothing to connect to until the
// first is gone.
class PipeServer : public IServerTransport {
public:
    // `name` is the socket path; only peers running as `allowedUid` are served.
    explicit PipeServer(std::string name, uid_t allowedUid = geteuid());
    ~PipeServer() override;

    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // Prepares the private socket directory and takes the server lock, so a
    // live server's socket is never taken over. False when either fails.
    bool Start() override;
    // Waits for one client of the allowed user, refusing any other; none on
    // failure, or when a refused peer knocks after Stop.
    IConnection* Accept() override;
    // Lets the next knock end a pending Accept even when it is refused. The
    // lock is kept until destruction: the server thread may still be inside
    // Accept until the stop has released it.
    void Stop() override;

    const std::string& Name() const { return name; }

private:
    int l_Listen();

    std::string name;
    uid_t allowedUid;
    int lockFd = -1;
    std::atomic<bool> stopping{false};
    // Something else sits at the socket path and was reported; Accept is
    // retried five times a second, so it is logged again only once it changed.
    bool notSocketReported = false;
};

// Whether the peer of a connected Unix socket runs as `allowedUid`.
bool PeerHasUid(int fd, uid_t allowedUid, uid_t& peerUid);

} // namespace Ipc
} // namespace KSV
