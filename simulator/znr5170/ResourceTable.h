#pragma once

// Entries of the VISA resource table (see visa/README.md) for the simulated
// instruments: one line per resource, "<resource name> <path>".

#include <string>

namespace KSV::Simulator {

// Names path as the resource (such as ASRL101::INSTR) in the table file,
// replacing an earlier line for the same name; the file is rewritten
// atomically. False, with the reason in error, when it cannot be written.
bool SetResourceTableEntry(const std::string& tablePath, const std::string& resourceName, const std::string& path,
                           std::string* error = nullptr);
// Removes the resource's line, if any.
bool RemoveResourceTableEntry(const std::string& tablePath, const std::string& resourceName,
                              std::string* error = nullptr);

} // namespace KSV::Simulator
