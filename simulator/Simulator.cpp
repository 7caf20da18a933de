/*
 * Runs the simulated instruments and publishes them in a resource table. Requests arrive at
 * CHandler, which maps each link session to a teslameter session number and passes the call on.
 * Start brings up the teslameter's socket, then the camera's line, then writes the table, and
 * plugs the remote box in last, so that a listed name already has something behind it. Any failure
 * on the way goes through Stop, which therefore has to cope with a half-started simulator. The
 * paths kept in m_tablePath and m_createdDirectory tell Stop what it may delete.
 */
#include "simulator/Simulator.h"
#include "simulator/remotebox/ResourceTableFile.h"

#include "visa/EmulatedDevice.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace KSV::Simulator {

using namespace KSV::VisaEmulation;

// Hands the link's requests of every session to the teslameter.
class CSimulator::CHandler : public IDeviceHandler {
public:
    explicit CHandler(CRQ6713Teslameter& meter) : m_meter(meter) {}

    void OnConnect(CDeviceSession& session) override {
        const int id = m_meter.OpenSession();
        // The mutex guards only m_ids and is not held during calls into the meter, so a read
        // waiting for its reply does not block other sessions here.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ids[&session] = id;
    }
    void OnDisconnect(CDeviceSession& session) override {
        int id = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            id = m_ids[&session];
            m_ids.erase(&session);
        }
        m_meter.CloseSession(id);
    }
    void OnMessage(CDeviceSession& session, const std::string& message) override {
        m_meter.Write(Id(session), message);
    }
    void OnReadRequest(CDeviceSession& session, std::uint32_t maxCount) override {
        // A reply still being prepared is waited for here, on the session's
        // own thread; the host drops an answer that comes after its time-out.
        const auto wait = m_meter.LongestReplyDelay() + std::chrono::seconds(1);
        const auto read = m_meter.Read(Id(session), maxCount, wait);
        using R = CRQ6713Teslameter::eReadStatus;
        // End marks the last bytes of a reply, while MaxCount means the host's limit was reached
        // first and more can follow. Cut sends what there is without an end mark and then drops
        // the connection. Nothing sends no answer at all.
        switch (read.status) {
        case R::Nothing: return;
        case R::End: session.SendData(read.bytes, true); return;
        case R::MaxCount: session.SendData(read.bytes, false); return;
        case R::Cut:
            session.SendData(read.bytes, false);
            session.Disconnect();
            return;
        }
    }
    eReply OnReadStb(CDeviceSession& session, std::uint8_t& stb) override {
        stb = m_meter.StatusByte(Id(session));
        return eReply::Answer;
    }
    eReply OnDeviceClear(CDeviceSession& session) override {
        // Clears the meter's side of this session first; the reply to the link comes from the base
        // class.
        m_meter.DeviceClear(Id(session));
        return IDeviceHandler::OnDeviceClear(session);
    }

    std::vector<std::unique_ptr<CDeviceServer>> servers;

private:
    // Gives 0 for a session that is not in the map, without adding it as operator[] would.
    int Id(CDeviceSession& session) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_ids.find(&session);
        return found == m_ids.end() ? 0 : found->second;
    }

    CRQ6713Teslameter& m_meter;
    std::mutex m_mutex;
    std::map<CDeviceSession*, int> m_ids;
};

namespace {

// Start compares the first line of an existing table with this exact text to recognise one it may
// replace, for instance after a run that ended without Stop. With other wording, such leftovers
// would be refused.
constexpr const char* kTableMarker = "# Written by znr-simulator; removed when it stops.";

// The first variable that is set and not empty wins: ZNR_VISA_RESOURCES as the whole path, then
// XDG_CONFIG_HOME, then HOME as base directories.
std::string TablePathFromEnvironment() {
    if (const char* path = std::getenv("ZNR_VISA_RESOURCES"); path && *path)
        return path;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/znrtool/visa-resources";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/znrtool/visa-resources";
}

// Checked words go into the table, where blanks separate the fields. Control characters and "#"
// are refused as well.
bool ValidToken(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c <= ' ' || c == '#' || c == 0x7F)
            return false;
    return true;
}

} // namespace

// The teslameter is built from m_config, not from the parameter, which has been moved from by
// then. This relies on m_config being declared before m_teslameter in the class.
CSimulator::CSimulator(sSimulatorConfig config)
    : m_config(std::move(config)), m_teslameter(m_config.teslameter),
      m_handler(std::make_unique<CHandler>(m_teslameter)) {
    if (m_config.remoteBox)
        m_remoteBox = std::make_unique<CSimulatedRemoteBox>(m_config.remoteBoxSerial);
}

CSimulator::~CSimulator() { Stop(); }

bool CSimulator::Start(std::string* error) {
    std::string text;
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        Stop();
        return false;
    };
    if (m_started)
        return fail("already started");
    m_started = true;

    const auto& t = m_config.teslameter;
    if (!ValidToken(t.serialNumber) || !ValidToken(m_config.host))
        return fail("the serial number and the host must be words without blanks");
    std::string directory = m_config.socketDirectory;
    if (directory.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string base = runtime && *runtime ? runtime : "/tmp";
        std::string pattern = base + "/znr-simulator-XXXXXX";
        // mkdtemp replaces the X's in pattern in place, so pattern then holds the real directory
        // name. Only a directory made here goes into m_createdDirectory; a configured one is left
        // in place by Stop.
        if (!::mkdtemp(pattern.data()))
            return fail("cannot create a socket directory under " + base + ": " + std::strerror(errno));
        directory = m_createdDirectory = pattern;
    }
    const std::string socketPath = directory + "/rq6713-" + t.serialNumber + ".sock";
    auto server = std::make_unique<CDeviceServer>(socketPath, *m_handler);
    std::string why;
    if (!server->Start(&why))
        return fail("cannot serve " + socketPath + ": " + why);
    m_handler->servers.push_back(std::move(server));
    for (const auto& f : m_config.faults)
        m_teslameter.SetFault(f.fault, f.count, f.match);
    for (int i = 0; i < m_config.pushedErrors; ++i)
        m_teslameter.PushError(-300, "Device-specific error");

    // The USB and TCPIP names share one socket path, so both lead to the same teslameter and the
    // same error queue.
    if (m_config.usb)
        m_resources.push_back({"USB0::0x2C5E::0x6B2C::" + t.serialNumber + "::INSTR", socketPath, ""});
    if (m_config.tcpip) {
        const std::string alias = m_config.alias.empty() ? "RQ6713-" + t.serialNumber : m_config.alias;
        m_resources.push_back({"TCPIP0::" + m_config.host + "::inst0::INSTR", socketPath, alias});
    }

    if (m_config.znr5170) {
        m_camera = std::make_unique<CZNR5170Camera>(m_config.camera);
        try {
            m_cameraLine = std::make_unique<CZNR5170PtyLink>(*m_camera);
        } catch (const std::exception& e) {
            return fail(std::string("cannot serve the ZNR5170 camera: ") + e.what());
        }
        for (const auto& f : m_config.cameraFaults)
            m_camera->SetFault(f.fault, f.count, f.match);
        m_resources.push_back(
            {"ASRL" + std::to_string(m_config.znr5170Asrl) + "::INSTR", m_cameraLine->DevicePath(), ""});
    }

    m_tablePath = m_config.resourceTable.empty() ? TablePathFromEnvironment() : m_config.resourceTable;
    if (std::ifstream existing(m_tablePath); existing) {
        // Never overwrite a table someone else wrote: its lines would be lost.
        std::string first;
        std::getline(existing, first);
        if (first != kTableMarker) {
            const std::string path = m_tablePath;
            // Forgetting the path before fail keeps Stop from deleting the foreign table. An
            // existing but empty file is refused too, as its first line is not the marker.
            m_tablePath.clear();
            return fail("the resource table " + path + " exists and was not written by the simulator");
        }
    }
    std::string table = std::string(kTableMarker) + "\n";
    for (const auto& r : m_resources)
        table += r.name + " " + r.socketPath + (r.alias.empty() ? "" : " " + r.alias) + "\n";
    if (!WriteFileAtomically(m_tablePath, table, why)) {
        m_tablePath.clear();
        return fail(why);
    }
    // Comes after the table is written: PlugRemoteBox refuses to run without m_tablePath, and
    // writing the table later would drop the box's entry.
    if (m_remoteBox) {
        m_remoteBoxSocket = directory + "/remotebox-" + m_config.remoteBoxSerial + ".sock";
        if (!PlugRemoteBox(&why))
            return fail("cannot plug the remote box in: " + why);
        m_resources.push_back({m_remoteBox->ResourceName(), m_remoteBoxSocket, ""});
    }
    return true;
}

// The box object and its entry in m_resources stay, so it can be plugged in again under the same
// name and socket.
void CSimulator::UnplugRemoteBox() {
    if (m_remoteBox)
        m_remoteBox->Unplug();
}

bool CSimulator::PlugRemoteBox(std::string* error) {
    // A non-empty m_tablePath serves as the sign that the table is in place; m_started is already
    // true early in Start.
    if (!m_remoteBox || m_tablePath.empty()) {
        if (error)
            *error = m_remoteBox ? "the simulator is not started" : "no remote box is configured";
        return false;
    }
    return m_remoteBox->Plug(m_tablePath, m_remoteBoxSocket, error);
}

// May be called repeatedly or after a partial start, since each step skips what is not there. The
// box is unplugged first, while its table still exists.
void CSimulator::Stop() {
    UnplugRemoteBox();
    for (auto& server : m_handler->servers)
        server->Stop();
    m_handler->servers.clear();
    // The line was built on a reference to the camera, so it has to go first.
    m_cameraLine.reset();
    m_camera.reset();
    if (!m_tablePath.empty())
        std::remove(m_tablePath.c_str());
    m_tablePath.clear();
    // rmdir removes only an empty directory, so this has to follow the steps that shut down the
    // sockets.
    if (!m_createdDirectory.empty())
        ::rmdir(m_createdDirectory.c_str());
    m_createdDirectory.clear();
    m_resources.clear();
    m_started = false;
}

} // namespace KSV::Simulator
