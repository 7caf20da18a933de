// Query round trip through our VISA library, compared with the cheapest
// exchange the same socket type allows. Run: build/bench/visa_roundtrip
#include "visa/EmulatedDevice.h"
#include "visa/visa.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace KSV::VisaEmulation;

namespace {

// Arrays rather than pointers, so that sizeof minus the closing zero gives the length at compile
// time: 5 bytes for the query, 13 for the reply with its newline.
const char kQuery[] = "MEAS?";
const char kReply[] = "1.234567e+00\n";

std::string TempDir() {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/znr-bench-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    return pattern;
}

class CMeter : public IDeviceHandler {
    void OnMessage(CDeviceSession& s, const std::string&) override { s.QueueMessage(kReply); }
};

void Query(benchmark::State& state, ViSession vi) {
    ViByte reply[64];
    for (auto _ : state) {
        ViUInt32 n = 0;
        // The write has to return plain VI_SUCCESS, but a read may also end with a positive
        // completion code, such as the one for a termination character. Errors are negative, hence
        // the different comparison.
        if (viWrite(vi, reinterpret_cast<const ViByte*>(kQuery), sizeof kQuery - 1, &n) != VI_SUCCESS ||
            viRead(vi, reply, sizeof reply, &n) < VI_SUCCESS) {
            state.SkipWithError("query failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
}

} // namespace

static void BM_RawUnixSocketPingPong(benchmark::State& state) {
    int fds[2];
    // SOCK_SEQPACKET keeps message boundaries, so one recv returns one whole query or reply and
    // neither side has to reassemble anything.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    std::thread echo([fd = fds[1]] {
        char buf[64];
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0 || ::send(fd, kReply, sizeof kReply - 1, MSG_NOSIGNAL) < 0) return;
        }
    });
    char buf[64];
    for (auto _ : state) {
        if (::send(fds[0], kQuery, sizeof kQuery - 1, MSG_NOSIGNAL) < 0 || ::recv(fds[0], buf, sizeof buf, 0) <= 0) {
            state.SkipWithError("ping-pong failed");
            break;
        }
        benchmark::DoNotOptimize(buf);
    }
    ::shutdown(fds[0], SHUT_RDWR);
    // The shutdown above makes the echo thread's recv return 0, which ends its loop. The
    // descriptors are closed only after the join, so the thread never uses a closed one.
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
}
// Half of the work happens in another thread, so the figures are based on wall-clock time rather
// than the calling thread's processor time.
BENCHMARK(BM_RawUnixSocketPingPong)->UseRealTime();

static void BM_EmulatedQuery(benchmark::State& state) {
    std::string dir = TempDir();
    // The temporary stream is closed at the end of the statement, so the table is complete before
    // the library is opened.
    std::ofstream(dir + "/resources") << "USB0::0x2C5E::0x6B2C::1::INSTR " << dir << "/meter.sock\n";
    ::setenv("ZNR_VISA_RESOURCES", (dir + "/resources").c_str(), 1);
    // Declared before the server, which refers to it, and therefore destroyed after it.
    CMeter meter;
    CDeviceServer server(dir + "/meter.sock", meter);
    ViSession rm = 0, vi = 0;
    // The order matters: the server must be listening before viOpen tries to connect, and a failed
    // step skips the ones after it.
    if (!server.Start() || viOpenDefaultRM(&rm) != VI_SUCCESS ||
        viOpen(rm, "USB0::0x2C5E::0x6B2C::1::INSTR", VI_EXCLUSIVE_LOCK, 1000, &vi) != VI_SUCCESS) {
        state.SkipWithError("no emulated instrument");
    } else {
        Query(state, vi);
    }
    // Closing the resource manager session also closes the sessions opened through it, so vi needs
    // no call of its own.
    viClose(rm);
    server.Stop();
    ::unlink((dir + "/resources").c_str());
    ::rmdir(dir.c_str());
}
BENCHMARK(BM_EmulatedQuery)->UseRealTime();

static void BM_PtyQuery(benchmark::State& state) {
    // The master side plays the instrument, and the slave side is the serial port the library
    // opens. O_NOCTTY keeps the terminal from becoming the controlling one of this process.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The slave side can be opened only after both grantpt and unlockpt.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        state.SkipWithError("pty");
        return;
    }
    std::string dir = TempDir();
    std::ofstream(dir + "/resources") << "ASRL250::INSTR " << ::ptsname(master) << "\n";
    ::setenv("ZNR_VISA_RESOURCES", (dir + "/resources").c_str(), 1);
    std::atomic<bool> stop{false};
    // The instrument answers each query once its last byte has arrived.
    std::thread instrument([&] {
        char buf[256];
        std::size_t seen = 0;
        while (!stop) {
            // The 50 ms timeout lets the thread notice the stop flag when no query comes.
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) return;
            seen += static_cast<std::size_t>(n);
            // A serial line has no message boundaries, so bytes are counted. Reads of 3 and 2
            // bytes make one query and one reply; a read of 7 gives one reply and leaves 2 counted
            // towards the next.
            while (seen >= sizeof kQuery - 1) {
                seen -= sizeof kQuery - 1;
                if (::write(master, kReply, sizeof kReply - 1) < 0) return;
            }
        }
    });
    ViSession rm = 0, vi = 0;
    // The termination character lets a read end at the reply's newline, instead of waiting for the
    // 64 bytes Query asks for.
    if (viOpenDefaultRM(&rm) != VI_SUCCESS || viOpen(rm, "ASRL250::INSTR", VI_EXCLUSIVE_LOCK, 1000, &vi) != VI_SUCCESS ||
        viSetAttribute(vi, VI_ATTR_ASRL_BAUD, 115200) != VI_SUCCESS ||
        viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE) != VI_SUCCESS) {
        state.SkipWithError("no pty session");
    } else {
        Query(state, vi);
    }
    viClose(rm);
    // Set after the session is closed and before the join; the master stays open until the thread
    // has stopped reading it.
    stop = true;
    instrument.join();
    ::close(master);
    ::unlink((dir + "/resources").c_str());
    ::rmdir(dir.c_str());
}
BENCHMARK(BM_PtyQuery)->UseRealTime();

BENCHMARK_MAIN();
