#pragma once

// Lists and unlists resources in a VISA resource table file (the format of
// visa/README.md), the way a simulated instrument shows up and goes away.

#include <string>

namespace KSV::Simulator {

// Writes the file beside its target and renames it over it, so that a reader
// never sees half of it; missing parent folders are made (mode 0700).
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error);

// Adds "name path" to the table, replacing any line for the same name. The
// file is rewritten atomically (temporary file in the same folder, then
// rename), so a host scanning at the same moment reads the old or the new
// table, never half of one. False with a text in error when the file cannot
// be written.
bool ListResource(const std::string& tablePath, const std::string& name,
                  const std::string& path, std::string* error = nullptr);

// Removes every line for name; other lines stay as they are.
bool UnlistResource(const std::string& tablePath, const std::string& name,
                    std::string* error = nullptr);

} // namespace KSV::Simulator
