#pragma once

#include <string>
#include <sys/types.h>

namespace KSV {
namespace Ipc {

constexpr const char* kPipeName = "KestrovaExternalLibraryDemo";

// The socket path of the current user: $XDG_RUNTIME_DIR/KestrovaExternalLibraryDemo,
// or, without XDG_RUNTIME_DIR, the same name in /tmp/KestrovaExternalLibraryDemo-<uid>.
std::string DefaultPipePath();

// Makes sure `directory` is a private directory of `owner`: created with mode
// 0700 when missing, then it must be a real directory (no symbolic link), owned
// by `owner` and closed to group and others. Otherwise `problem` says why.
bool PreparePrivateDirectory(const std::string& directory, uid_t owner, std::string& problem);

} // namespace Ipc
} // namespace KSV
