/*
 * Edits a text table that holds one resource per line. Both public calls go through Rewrite, which
 * reads the whole table, drops the lines for the given name, appends a new one if a path is given,
 * and renames a temporary file over the table.
 */
#include "simulator/znr5170/ResourceTable.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

namespace KSV::Simulator {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool Rewrite(const std::string& tablePath, const std::string& resourceName, const std::string* path,
             std::string* error) {
    // Fields end at a blank, so a name holding one would not match its own line when read back.
    if (resourceName.find_first_of(" \t\r\n") != std::string::npos ||
        (path && (path->empty() || path->find_first_of(" \t\r\n") != std::string::npos))) {
        if (error)
            *error = "Resource names and paths cannot hold blanks";
        return false;
    }
    std::vector<std::string> lines;
    {
        // A table that does not exist reads as empty, so the first entry creates it.
        std::ifstream in(tablePath);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string name;
            fields >> name;
            // Case does not count: asrl101::instr replaces ASRL101::INSTR. Other lines keep their
            // text and order.
            if (Lower(name) != Lower(resourceName))
                lines.push_back(line);
        }
    }
    if (path)
        lines.push_back(resourceName + " " + *path);
    // The process id keeps the temporary files of two processes apart, and the same folder keeps
    // the rename within one file system.
    const std::string temporary = tablePath + ".tmp." + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const std::string& line : lines)
            out << line << '\n';
        // Brings a write error, such as a full disk, to light before the old table is replaced.
        out.flush();
        if (!out) {
            if (error)
                *error = "Cannot write " + temporary;
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), tablePath.c_str()) != 0) {
        // Uses errno before std::remove can change it.
        if (error)
            *error = "Cannot replace " + tablePath + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

bool SetResourceTableEntry(const std::string& tablePath, const std::string& resourceName, const std::string& path,
                           std::string* error) {
    return Rewrite(tablePath, resourceName, &path, error);
}

bool RemoveResourceTableEntry(const std::string& tablePath, const std::string& resourceName, std::string* error) {
    return Rewrite(tablePath, resourceName, nullptr, error);
}

} // namespace KSV::Simulator
