#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace RelayTest {

// A private directory of its own per test, so tests run in parallel.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/znr-ipc-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string Socket() const { return path + "/KestrovaExternalLibraryDemo"; }

    std::string path;
};

} // namespace RelayTest
