/*
 * Chooses the socket path and makes sure its directory belongs to one user alone. The directory is
 * created if needed and then inspected in either case, so one that already existed meets the same
 * conditions as a new one.
 */
#include "ipc-relay/PipePath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace KSV {
namespace Ipc {

std::string DefaultPipePath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty variable counts as unset.
    if (runtime && *runtime)
        return std::string(runtime) + "/" + kPipeName;
    return "/tmp/" + std::string(kPipeName) + "-" + std::to_string(geteuid()) + "/" + kPipeName;
}

bool PreparePrivateDirectory(const std::string& directory, uid_t owner, std::string& problem)
{
    if (directory.empty() || directory[0] != '/') {
        problem = "socket directory '" + directory + "' is not an absolute path";
        return false;
    }
    // An existing entry is no error here; the checks below decide on it. Missing parent
    // directories are not created.
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = "cannot create socket directory '" + directory + "': " + std::strerror(errno);
        return false;
    }
    struct stat info{};
    // lstat does not follow a symbolic link, so a link fails the directory test even when it
    // points to a directory.
    if (lstat(directory.c_str(), &info) != 0) {
        problem = "cannot inspect socket directory '" + directory + "': " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        problem = "socket directory '" + directory + "' is not a directory";
        return false;
    }
    if (info.st_uid != owner) {
        problem = "socket directory '" + directory + "' is owned by uid " + std::to_string(info.st_uid);
        return false;
    }
    // Any group or other bit refuses: 0750 leaves 050, while 0700 leaves 0.
    if ((info.st_mode & 077) != 0) {
        problem = "socket directory '" + directory + "' is open to other users";
        return false;
    }
    return true;
}

} // namespace Ipc
} // namespace KSV
