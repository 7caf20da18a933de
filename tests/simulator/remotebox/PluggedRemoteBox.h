#pragma once

// A simulated remote box plugged into a resource table of the test's own:
// a fresh temporary folder holds the table and the socket, and
// ZNR_VISA_RESOURCES points this test process at it.

#include "simulator/remotebox/SimulatedRemoteBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class CPluggedRemoteBox {
public:
    explicit CPluggedRemoteBox(const std::string& serial = "1") : box(serial) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "znr-rbox-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no temporary folder";
            return;
        }
        folder = pattern;
        tablePath = folder + "/visa-resources";
        socketPath = folder + "/box.sock";
        ::setenv("ZNR_VISA_RESOURCES", tablePath.c_str(), 1);
        Plug();
    }
    ~CPluggedRemoteBox() {
        box.Unplug();
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }

    void Plug() {
        std::string error;
        EXPECT_TRUE(box.Plug(tablePath, socketPath, &error)) << error;
    }
    void Unplug() { box.Unplug(); }

    KSV::Simulator::CSimulatedRemoteBox box;
    std::string folder;
    std::string tablePath;
    std::string socketPath;
};
