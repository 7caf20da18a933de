/*
 * Edits the resource table, a text file with one resource per line and its name as the first
 * field. ListResource and UnlistResource read all lines, drop those for the name and write the
 * rest back through WriteFileAtomically. Both hold tableMutex from the read to the write, as two
 * overlapping edits could otherwise lose a line.
 */
#include "simulator/remotebox/ResourceTableFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KSV::Simulator {

namespace {

// Simulated instruments of one process share the table: one edit at a time.
std::mutex tableMutex;

std::string FirstField(const std::string& line) {
    std::istringstream in(line);
    std::string field;
    in >> field;
    return field;
}

// Ignores case, so usb0::x matches USB0::X. An empty name matches nothing, which keeps the table's
// blank lines when it is rewritten.
bool SameName(const std::string& a, const std::string& b) {
    return !a.empty() && a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// The table's lines without those for name; a missing file has none.
std::vector<std::string> LinesWithout(const std::string& tablePath, const std::string& name,
                                      bool* removed = nullptr) {
    std::vector<std::string> lines;
    std::ifstream in(tablePath);
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        if (SameName(FirstField(line), name)) {
            found = true;
        } else {
            lines.push_back(line);
        }
    }
    if (removed) *removed = found;
    return lines;
}

// For "/a/b/table" this makes "/a" and "/a/b"; the search starts at index 1 to skip the root
// slash, and the last component is left to the caller. Directories that already exist are fine.
bool MakeParents(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string dir = path.substr(0, slash);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool WriteLines(const std::string& tablePath, const std::vector<std::string>& lines,
                std::string* error) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    std::string why;
    if (WriteFileAtomically(tablePath, text, why)) return true;
    SetError(error, why);
    return false;
}

} // namespace

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
    if (!MakeParents(path)) {
        error = "cannot create the directory of " + path + ": " + std::strerror(errno);
        return false;
    }
    // The temporary file lies beside the target so that rename stays within one file system and
    // swaps it in one step: a reader sees the old table or the new one, never half of it. The
    // process id keeps two processes off the same temporary file.
    const std::string temporary = path + ".tmp." + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        // Flushing brings write errors out before the check below, so a short file does not
        // replace the good one. The enclosing block closes the stream before the rename.
        out.flush();
        if (!out) {
            error = "cannot write " + temporary;
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool ListResource(const std::string& tablePath, const std::string& name, const std::string& path,
                  std::string* error) {
    // The table separates fields by blanks: a name or path holding one would
    // read back as another resource.
    for (const std::string* field : {&name, &path}) {
        if (field->empty() || field->find_first_of(" \t\r\n") != std::string::npos) {
            SetError(error, "a resource name or path must be one word: '" + *field + "'");
            return false;
        }
    }
    std::lock_guard<std::mutex> lock(tableMutex);
    // Dropping the old lines first makes a repeated listing replace the entry instead of doubling
    // it; the new line goes to the end and carries no alias.
    std::vector<std::string> lines = LinesWithout(tablePath, name);
    lines.push_back(name + " " + path);
    return WriteLines(tablePath, lines, error);
}

bool UnlistResource(const std::string& tablePath, const std::string& name, std::string* error) {
    std::lock_guard<std::mutex> lock(tableMutex);
    bool removed = false;
    std::vector<std::string> lines = LinesWithout(tablePath, name, &removed);
    // A name that is not listed counts as success and leaves the file untouched, so a missing
    // table is not created here.
    return !removed || WriteLines(tablePath, lines, error);
}

} // namespace KSV::Simulator
