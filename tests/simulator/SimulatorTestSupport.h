#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace KSV::Simulator::Testing {

// A fresh directory for one test's sockets and files, with the VISA
// library's resource table pointed into it; removed again at the end.
class CTestDirectory {
public:
    explicit CTestDirectory(const std::string& prefix = "znr-sim-test") {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a test directory");
        path = pattern;
        table = path + "/visa-resources";
        ::setenv("ZNR_VISA_RESOURCES", table.c_str(), 1);
    }
    ~CTestDirectory() { std::system(("rm -rf '" + path + "'").c_str()); }
    CTestDirectory(const CTestDirectory&) = delete;
    CTestDirectory& operator=(const CTestDirectory&) = delete;

    std::string path;
    std::string table;
};

} // namespace KSV::Simulator::Testing
