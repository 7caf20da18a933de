#pragma once

#include <string>
#include <sys/types.h>

namespace KSV {
namespace Ipc {

constexpr const char* kPipeName = "KestrovaExternalLibraryDemo";

// The socket path of the current user: $XDG_RUNTIME_DIR/KestrovaExternalLibraryDemo,
// or, without XDG_RUNTIME_DIR, the same name in /tmp/KestrovaExternalLibraryDemo-<uid>.
// That fallback folder has a predictable name in the shared temporary folder:
// another user can create it first, and the relay then refuses to start (it
// will not use a folder it does not own privately). Where other users log in,
// give the program an XDG_RUNTIME_DIR.
std::string DefaultPipePath();

// Makes sure `directory` is a private directory of `owner`: created with mode
// 0700 when missing, then it must be a real directory (no symbolic link), owned
// by `owner` and closed to group and others. Otherwise `problem` says why.
bool PreparePrivateDirectory(const std::string& directory, uid_t owner, std::string& problem);

} // namespace Ipc
} // namespace KSV
