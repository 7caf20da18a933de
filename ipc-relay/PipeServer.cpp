/*
 * Serves one client at a time on a Unix socket and admits only peers of the allowed user. Start
 * must succeed first: it prepares the directory and takes a lock file that marks this process as
 * the path's only server. Each Accept then publishes a new listening socket, waits for a permitted
 * client, removes the socket again and returns the connection, which the caller owns.
 */
#include "ipc-relay/PipeServer.h"

#include "ipc-relay/Log.h"
#include "ipc-relay/PipeConnection.h"
#include "ipc-relay/PipePath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace KSV {
namespace Ipc {

namespace {
constexpr const char* kBindingSuffix = ".binding";
}

bool PeerHasUid(int fd, uid_t allowedUid, uid_t& peerUid)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // The kernel recorded these credentials when the peer connected, so the peer cannot choose
    // them. On failure peerUid keeps the caller's value.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    peerUid = credentials.uid;
    return credentials.uid == allowedUid;
}

PipeServer::PipeServer(std::string name, uid_t allowedUid) : name(std::move(name)), allowedUid(allowedUid) {}

PipeServer::~PipeServer()
{
    // Closing the descriptor releases the lock; the lock file itself stays on disk.
    if (lockFd >= 0)
        ::close(lockFd);
}

bool PipeServer::Start()
{
    if (lockFd >= 0)
        return true;
    // The side name used for binding is the longer one, so it sets the limit: with Linux's
    // 108-byte sun_path and the 8-character suffix, a name may have 99 bytes.
    if (name.size() + std::strlen(kBindingSuffix) >= sizeof(sockaddr_un{}.sun_path)) {
        LogLine("IPC: socket path too long: " + name);
        return false;
    }
    const size_t slash = name.rfind('/');
    // A slash at position 0 would make the root directory the socket's directory.
    if (slash == std::string::npos || slash == 0) {
        LogLine("IPC: socket path must lie in a directory of its own: " + name);
        return false;
    }
    std::string problem;
    if (!PreparePrivateDirectory(name.substr(0, slash), geteuid(), problem)) {
        LogLine("IPC: " + problem);
        return false;
    }
    const std::string lockPath = name + ".lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        LogLine("IPC: cannot open lock file " + lockPath + ": " + std::strerror(errno));
        return false;
    }
    // The lock belongs to the open descriptor, so the kernel drops it even when the process
    // crashes, and a leftover lock file does not block the next start.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        LogLine("IPC: another server already serves " + name);
        ::close(fd);
        return false;
    }
    lockFd = fd;
    return true;
}

void PipeServer::Stop()
{
    // Only sets a flag. A waiting accept4 does not see it, so a connection has to arrive before
    // Accept can return.
    stopping.store(true);
}

int PipeServer::l_Listen()
{
    // This server holds the lock, so a socket left there is a crashed
    // server's, and the rename below replaces it; anything else is kept.
    struct stat info{};
    if (lstat(name.c_str(), &info) == 0 && !S_ISSOCK(info.st_mode)) {
        // Logged once until the path is free or a socket again, so repeated Accept calls do not
        // fill the log.
        if (!notSocketReported)
            LogLine("IPC: " + name + " exists and is not a socket");
        notSocketReported = true;
        return -1;
    }
    notSocketReported = false;
    // Bound under a side name and renamed once private and listening, so the
    // socket path never shows a socket with the umask's mode or one that refuses.
    const std::string binding = name + kBindingSuffix;
    ::unlink(binding.c_str());
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, binding.c_str(), binding.size() + 1);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // The order matters: the mode is narrowed and the socket listens before rename makes it
    // visible under the real name.
    if (chmod(binding.c_str(), 0600) != 0 || listen(fd, 1) != 0 || rename(binding.c_str(), name.c_str()) != 0) {
        ::close(fd);
        ::unlink(binding.c_str());
        return -1;
    }
    return fd;
}

IConnection* PipeServer::Accept()
{
    if (lockFd < 0)
        return nullptr;
    // The listener lives for this one call. Once a client is taken its path is gone, so PipeClient
    // finds no server and keeps retrying until the next Accept or its time-out.
    const int listenFd = l_Listen();
    if (listenFd < 0)
        return nullptr;
    int fd = -1;
    for (;;) {
        fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted wait or a client that gave up early says nothing about the listener,
            // so the wait goes on.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        uid_t peerUid = 0;
        if (PeerHasUid(fd, allowedUid, peerUid))
            break;
        LogLine("IPC: refused a client of uid " + std::to_string(peerUid));
        ::close(fd);
        fd = -1;
        // Keep listening, so a stranger costs the rightful client nothing;
        // once stopping, any knock ends the wait.
        if (stopping.load())
            break;
    }
    ::close(listenFd);
    ::unlink(name.c_str());
    return fd < 0 ? nullptr : new PipeConnection(fd);
}

} // namespace Ipc
} // namespace KSV
