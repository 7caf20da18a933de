#pragma once

// A simulated remote box plugged into a resource table of the test's own (a
// sandbox folder holds the table and the socket).

#include "simulator/remotebox/SimulatedRemoteBox.h"
#include "visa/VisaTestSupport.h"

#include <gtest/gtest.h>

#include <string>

class CPluggedRemoteBox {
public:
    explicit CPluggedRemoteBox(const std::string& serial = "1")
        : box(serial),
          folder(sandbox.dir),
          tablePath(sandbox.TablePath()),
          socketPath(sandbox.Path("box.sock")) {
        Plug();
    }
    ~CPluggedRemoteBox() { box.Unplug(); }

    void Plug() {
        std::string error;
        EXPECT_TRUE(box.Plug(tablePath, socketPath, &error)) << error;
    }
    void Unplug() { box.Unplug(); }

    VisaTest::CSandbox sandbox;
    KSV::Simulator::CSimulatedRemoteBox box;
    std::string folder;
    std::string tablePath;
    std::string socketPath;
};
