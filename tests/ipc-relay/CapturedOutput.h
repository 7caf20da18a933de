#pragma once

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace RelayTest {

// Collects what the relay writes to standard output while it lives.
class CapturedOutput {
public:
    explicit CapturedOutput(const std::string& path) : path(path)
    {
        std::fflush(stdout);
        saved = dup(1);
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 1);
        ::close(file);
    }
    ~CapturedOutput() { Restore(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // What was written so far; capturing goes on.
    std::string SoFar() const
    {
        std::fflush(stdout);
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Ends the capture and returns everything written.
    std::string Text()
    {
        Restore();
        return SoFar();
    }

private:
    void Restore()
    {
        if (saved < 0)
            return;
        std::fflush(stdout);
        dup2(saved, 1);
        ::close(saved);
        saved = -1;
    }

    std::string path;
    int saved = -1;
};

inline size_t Count(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

} // namespace RelayTest
