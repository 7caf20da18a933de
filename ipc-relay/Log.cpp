#include "ipc-relay/Log.h"

#include <cstdio>

namespace KSV {
namespace Ipc {

void LogLine(const std::string& line)
{
    // One locked stdio call per line, so lines of different threads never mix.
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace Ipc
} // namespace KSV
