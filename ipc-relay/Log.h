#pragma once

#include <string>

namespace KSV {
namespace Ipc {

// Diagnostics go to standard output, one line at a time, flushed at once.
void LogLine(const std::string& line);

} // namespace Ipc
} // namespace KSV
