#pragma once

#include "simulator/RQ6713Teslameter.h"
#include "simulator/znr5170/ZNR5170Camera.h"
#include "simulator/znr5170/ZNR5170PtyLink.h"
#include "simulator/remotebox/SimulatedRemoteBox.h"

#include <memory>
#include <string>
#include <vector>

namespace KSV::Simulator {

struct sFaultSetting {
    eFault fault;
    int count;          // replies affected; negative: every reply
    std::string match;  // only replies to messages holding this text
};

struct sSimulatorConfig {
    // Where the sockets go; empty: a fresh directory under $XDG_RUNTIME_DIR
    // (else /tmp), removed again by Stop.
    std::string socketDirectory;
    // The resource table written for the VISA library; empty: the path the
    // library reads ($ZNR_VISA_RESOURCES or the user's configuration).
    std::string resourceTable;
    bool usb = true;
    bool tcpip = true;
    std::string host = "192.168.1.50";
    std::string alias;  // empty: "RQ6713-" and the serial number
    sTeslameterSettings teslameter = DefaultTeslameterSettings();
    std::vector<sFaultSetting> faults;  // switched on at start
    int pushedErrors = 0;               // reports in the error queue at start
    // The ZNR5170 camera on a pty, named ASRL<znr5170Asrl>::INSTR.
    bool znr5170 = true;
    unsigned znr5170Asrl = 101;
    sZNR5170CameraConfig camera;
    std::vector<sFaultSetting> cameraFaults;  // switched on at start
    // The USB remote box, served beside the teslameter when configured.
    bool remoteBox = false;
    std::string remoteBoxSerial = "1"; // digits only
};

// Reads a configuration file (see simulator/README.md). False with a text
// naming the line when the file cannot be read or a line is wrong.
bool ReadSimulatorConfig(const std::string& path, sSimulatorConfig& config, std::string& error);

struct sServedResource {
    std::string name;
    std::string socketPath;  // the emulation socket, or the serial device of an ASRL resource
    std::string alias;
};

// The simulated instruments behind the VISA library's emulation link: one
// RQ6713 teslameter reached over USB and Ethernet, and the USB remote box
// when configured. Start serves the sockets and writes the resource table;
// Stop (and the destructor) takes both back.
class CSimulator {
public:
    explicit CSimulator(sSimulatorConfig config = sSimulatorConfig());
    ~CSimulator();
    CSimulator(const CSimulator&) = delete;
    CSimulator& operator=(const CSimulator&) = delete;

    bool Start(std::string* error = nullptr);
    void Stop();

    const std::vector<sServedResource>& Resources() const { return m_resources; }
    const std::string& ResourceTablePath() const { return m_tablePath; }
    CRQ6713Teslameter& Teslameter() { return m_teslameter; }
    // The camera and its line; null unless the camera is served.
    CZNR5170Camera* Camera() { return m_camera.get(); }
    CZNR5170PtyLink* CameraLine() { return m_cameraLine.get(); }
    // Null unless the configuration asks for the box. Its panel and LED are
    // the test's to press and read.
    CSimulatedRemoteBox* RemoteBox() { return m_remoteBox.get(); }
    // Pulls the box's cable (it leaves the resource table, its sessions
    // drop) and plugs it back in; only while started.
    void UnplugRemoteBox();
    bool PlugRemoteBox(std::string* error = nullptr);

private:
    class CHandler;

    sSimulatorConfig m_config;
    CRQ6713Teslameter m_teslameter;
    std::unique_ptr<CHandler> m_handler;
    std::unique_ptr<CZNR5170Camera> m_camera;
    std::unique_ptr<CZNR5170PtyLink> m_cameraLine;
    std::unique_ptr<CSimulatedRemoteBox> m_remoteBox;
    std::string m_remoteBoxSocket;
    std::vector<sServedResource> m_resources;
    std::string m_tablePath;
    std::string m_createdDirectory;
    bool m_started = false;
};

} // namespace KSV::Simulator
