#pragma once

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace RelayTest {

// Collects what the library writes to standard output while it lives.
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
    std::string Text()
    {
        std::fflush(stdout);
        dup2(saved, 1);
        ::close(saved);
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    std::string path;
    int saved;
};

} // namespace RelayTest
