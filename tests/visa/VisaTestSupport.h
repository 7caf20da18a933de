#pragma once

// Test fixtures over real transports: a temporary directory with its own
// resource table (set for this test process only), a pty pair standing for a
// serial line, and a scriptable instrument on the emulation socket.

#include "visa/EmulatedDevice.h"
#include "visa/visa.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace VisaTest {

using namespace KSV::VisaEmulation;

// A fresh directory under /tmp, removed with its content; its resource
// table is the one our VISA library reads in this process.
class CSandbox {
public:
    CSandbox() {
        char pattern[] = "/tmp/znr-visa-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
        dir = pattern;
        ::setenv("ZNR_VISA_RESOURCES", TablePath().c_str(), 1);
    }
    ~CSandbox() {
        ::nftw(dir.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); },
               8, FTW_DEPTH | FTW_PHYS);
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    std::string TablePath() const { return Path("resources"); }
    void WriteTable(const std::vector<std::string>& lines) const {
        std::ofstream out(TablePath(), std::ios::trunc);
        for (const auto& l : lines) out << l << "\n";
    }

    std::string dir;
};

// A pty pair: the slave is the serial device a session opens; the test
// plays the instrument on the master.
class CPty {
public:
    CPty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            throw std::runtime_error("pty");
        slavePath = ::ptsname(master);
        // Keep one slave descriptor open so that the master never reads EIO
        // between sessions.
        keeper = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~CPty() {
        CloseMaster();
        if (keeper >= 0) ::close(keeper);
    }
    void CloseMaster() {
        if (master >= 0) ::close(master);
        master = -1;
    }
    void Send(const std::string& bytes) const {
        if (::write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("pty write");
    }
    // What the session wrote, gathered until n bytes or 2 s have passed.
    std::string Receive(std::size_t n) const {
        std::string got;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (got.size() < n && std::chrono::steady_clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            ssize_t r = ::read(master, buf, sizeof buf);
            if (r > 0) got.append(buf, static_cast<std::size_t>(r));
        }
        return got;
    }

    int master = -1;
    int keeper = -1;
    std::string slavePath;
};

enum class eFault { None, NoAnswer, LateAnswer, DropMidReply, Garbled, Oversized, Truncated };

// A message-based instrument that answers every query ("...?") with
// "<query>=<n>\n", n counting the answers; also a USB control endpoint that
// echoes control-out data back on control-in. Faults apply to reads.
class CTestInstrument : public IDeviceHandler {
public:
    void OnMessage(CDeviceSession& s, const std::string& m) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(m);
        }
        if (!m.empty() && m.back() == '?') s.QueueMessage(m + "=" + std::to_string(++answers) + "\n");
        else if (!reply.empty()) s.QueueMessage(reply);
    }
    void OnWrite(CDeviceSession& s, const std::string& bytes, bool end) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            writeEnds.push_back(end);
        }
        if (rawEcho && !end) s.QueueMessage(bytes); // a RAW box: no messages to collect
        else IDeviceHandler::OnWrite(s, bytes, end);
    }
    void OnReadRequest(CDeviceSession& s, std::uint32_t maxCount) override {
        switch (fault.load()) {
        case eFault::None: IDeviceHandler::OnReadRequest(s, maxCount); return;
        case eFault::NoAnswer: return;
        case eFault::LateAnswer:
            std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
            IDeviceHandler::OnReadRequest(s, maxCount);
            return;
        case eFault::DropMidReply:
            s.SendData("partial", false);
            s.Disconnect();
            return;
        case eFault::Garbled: s.SendRawPacket("\x81\x01garbage-not-a-frame"); return;
        case eFault::Oversized: s.SendOversizedFrame(); return;
        case eFault::Truncated: s.SendData("trunc", true); return;
        }
    }
    eReply OnReadStb(CDeviceSession&, std::uint8_t& value) override {
        ++stbRequests;
        value = stb.load();
        return stbSilent ? eReply::NoAnswer : eReply::Answer;
    }
    eReply OnDeviceClear(CDeviceSession& s) override {
        ++clears;
        return IDeviceHandler::OnDeviceClear(s);
    }
    eReply OnControlIn(CDeviceSession&, const sControlSetup& setup, std::string& data) override {
        if (refuseControl) return eReply::Stall;
        std::lock_guard<std::mutex> lock(mutex);
        lastSetup = setup;
        data = controlData.substr(0, setup.length);
        return eReply::Answer;
    }
    eReply OnControlOut(CDeviceSession&, const sControlSetup& setup, const std::string& data) override {
        if (refuseControl) return eReply::Stall;
        std::lock_guard<std::mutex> lock(mutex);
        lastSetup = setup;
        controlData = data;
        return eReply::Answer;
    }

    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    std::vector<bool> WriteEnds() {
        std::lock_guard<std::mutex> lock(mutex);
        return writeEnds;
    }

    std::atomic<eFault> fault{eFault::None};
    std::atomic<int> lateMs{300};
    std::atomic<std::uint8_t> stb{0};
    std::atomic<bool> stbSilent{false};
    std::atomic<bool> refuseControl{false};
    std::atomic<bool> rawEcho{false};
    std::atomic<int> stbRequests{0};
    std::atomic<int> clears{0};
    std::atomic<int> answers{0};
    std::string reply; // queued after every message that is no query; set before use
    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<bool> writeEnds;
    sControlSetup lastSetup;
    std::string controlData = "box";
};

// Milliseconds a call took.
template <typename F>
long ElapsedMs(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
}

} // namespace VisaTest
