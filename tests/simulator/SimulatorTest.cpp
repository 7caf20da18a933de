/*
 * Runs the whole simulator and reaches it as a client would, by VISA calls that find its sockets
 * through the resource table. The fixture gives each test its own directory, and the table path
 * goes to the VISA library through an environment variable that a child process inherits. A
 * simulator has to be started before its resources can be opened, and stopping it must remove both
 * table and sockets. Other tests read configuration texts, unplug and replug the remote box, and
 * drive the real program with signals.
 */
#include "simulator/Simulator.h"
#include "simulator/SimulatorTestSupport.h"
#include "visa/visa.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KSV::Simulator;

namespace {

// A fresh directory per test, with the VISA resource table pointed into it.
class SimulatorTest : public ::testing::Test {
protected:

    // Sockets go into the test's own directory, and without a router delay the channel scans
    // answer at once.
    sSimulatorConfig Config() {
        sSimulatorConfig config;
        config.socketDirectory = dir;
        config.teslameter.routerDelayMs = 0;
        return config;
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next call reads it. An existing file is replaced.
    void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    // A missing file reads as an empty string, so a test that cares about the difference also asks
    // Exists.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Works for sockets as well as for plain files, since stat does not open what it looks at.
    static bool Exists(const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }

    // Must stay the first member: dir and table are initialised from it in declaration order.
    Testing::CTestDirectory directory;
    const std::string dir = directory.path;
    const std::string table = directory.table;
};

// Sends one message and reads one reply. Failures come back as text, so the comparison in the test
// prints them. Anything but plain VI_SUCCESS counts as a failure, including VISA's success code
// for a buffer filled before the reply ended, so replies have to be shorter than 4096 bytes.
std::string Query(ViSession vi, const std::string& message) {
    ViUInt32 count = 0;
    if (viWrite(vi, reinterpret_cast<ViConstBuf>(message.data()), ViUInt32(message.size()), &count) != VI_SUCCESS)
        return "write failed";
    char buffer[4096];
    if (viRead(vi, reinterpret_cast<ViPBuf>(buffer), sizeof buffer, &count) != VI_SUCCESS)
        return "read failed";
    return std::string(buffer, count);
}

} // namespace

TEST_F(SimulatorTest, ServesTheTeslameterOnUsbAndEthernet) {
    CSimulator simulator(Config());
    std::string error;
    ASSERT_TRUE(simulator.Start(&error)) << error;
    // The teslameter is listed twice, for USB and for Ethernet, and the camera follows; the checks
    // below rely on this order.
    ASSERT_EQ(3u, simulator.Resources().size());
    EXPECT_EQ("USB0::0x2C5E::0x6B2C::1234567::INSTR", simulator.Resources()[0].name);
    EXPECT_EQ("ASRL101::INSTR", simulator.Resources()[2].name) << "the ZNR5170 camera on its pty";
    EXPECT_EQ("TCPIP0::192.168.1.50::inst0::INSTR", simulator.Resources()[1].name);
    EXPECT_EQ("RQ6713-1234567", simulator.Resources()[1].alias);
    EXPECT_EQ(table, simulator.ResourceTablePath());

    ViSession rm = 0, usb = 0, eth = 0;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, "USB0::0x2C5E::0x6B2C::1234567::INSTR", VI_NO_LOCK, 1000, &usb));
    // Opened by its alias, which the library has to look up in the table.
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, "RQ6713-1234567", VI_NO_LOCK, 1000, &eth));
    EXPECT_EQ("Kestrova,RQ6713,1234567,RQ-2.4.0-arm1.30\n", Query(usb, "*IDN?"));
    // One instrument behind both: the lock taken over USB is refused over Ethernet.
    EXPECT_EQ("1\n", Query(usb, ":SYST:LOCK:REQ?"));
    EXPECT_EQ("0\n", Query(eth, ":SYST:LOCK:REQ?"));
    // The scan is answered over Ethernet although the USB session holds the lock.
    EXPECT_EQ("(1,kPwCamera,8081,4242,0,1);1\n", Query(eth, ":ROUT:ESCAN?;*OPC?"));

    // Put straight into the instrument's queue, the error shows in the status byte of one session
    // and is read out by the other, so the queue is shared as well.
    simulator.Teslameter().PushError(-300, "pushed");
    ViUInt16 stb = 0;
    ASSERT_EQ(VI_SUCCESS, viReadSTB(eth, &stb));
    EXPECT_EQ(0x04, stb);
    EXPECT_EQ("-300,\"pushed\"\n", Query(usb, ":SYST:ERR?"));
    ViSession camera = 0;
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, "ASRL101::INSTR", VI_NO_LOCK, 1000, &camera));
    EXPECT_EQ("24\r\n", Query(camera, "NPR\r\n"));
    // Closing the resource manager also closes the sessions opened through it.
    viClose(rm);

    simulator.Stop();
    EXPECT_FALSE(Exists(table));
    EXPECT_FALSE(Exists(dir + "/rq6713-1234567.sock"));
}

TEST_F(SimulatorTest, ResourceTableIsWrittenAndAForeignOneKept) {
    {
        // The inner scope ends both simulators before the foreign table is written, so nothing
        // they do at shutdown can touch it.
        CSimulator simulator(Config());
        ASSERT_TRUE(simulator.Start());
        const std::string text = ReadFile(table);
        // The USB line ends right after the socket path because it has no alias; the Ethernet line
        // names the same socket and adds one.
        EXPECT_NE(std::string::npos,
                  text.find("USB0::0x2C5E::0x6B2C::1234567::INSTR " + dir + "/rq6713-1234567.sock\n"));
        EXPECT_NE(std::string::npos, text.find("TCPIP0::192.168.1.50::inst0::INSTR " + dir +
                                               "/rq6713-1234567.sock RQ6713-1234567\n"));
        // A second simulator may take over a table the simulator wrote.
        auto other = Config();
        // The socket is named after the serial number, so a second simulator in the same directory
        // needs another one.
        other.teslameter.serialNumber = "99";
        CSimulator second(other);
        ASSERT_TRUE(second.Start());
        EXPECT_NE(std::string::npos, ReadFile(table).find("::99::INSTR"));
    }
    const std::string foreign = "ASRL1::INSTR /dev/ttyS0\n";
    WriteFile(table, foreign);
    CSimulator simulator(Config());
    std::string error;
    EXPECT_FALSE(simulator.Start(&error));
    EXPECT_NE(std::string::npos, error.find("was not written by the simulator"));
    EXPECT_EQ(foreign, ReadFile(table));
    // The refused start leaves no socket behind either, only the foreign table as it was.
    EXPECT_FALSE(Exists(dir + "/rq6713-1234567.sock"));
}

TEST_F(SimulatorTest, ConfigurationFile) {
    const std::string path = dir + "/sim.conf";
    // One key or more from each section, with values that differ from the defaults wherever the
    // check could otherwise pass without the file being read.
    WriteFile(path, "# bench set-up\n"
                    "[rq6713]\nserial = 555\nfirmware = F1-arm1.22\ntcpip = no\nlate_answer_ms = 700\ntime_scale = 0\nsearch_ms = 900\n"
                    "[magnet]\nfield = 3.0\ngradient = 0 0 0.002\nnoise_ppm = 0\ndrift_ppm_per_hour = 1.5\n"
                    "[adapter]\nchannel = 1\nserial = 77\nfirmware = 1A2\n"
                    "[probe_array]\nchannel = 1!2\nmodel_code = 8181\nserial = 31\nnormalization_date = 15-06-2021\n"
                    "probe = 40e6 90e6 250 0 0 0.01\nprobe = 41e6 89e6 500 0 0 -0.01\n"
                    "[faults]\nlate_answer = 1 *IDN?\nerrors = 2\n"
                    "[znr5170]\nasrl = 7\nbaud = 19200\nparity = 2\nprobes = 8\nprobe_array = no\n"
                    "line_end_after_etb = yes\n"
                    "[znr5170_faults]\ngarbled = -1 VER\n"
                    "[remote_box]\nserial = 42\n");
    sSimulatorConfig config;
    std::string error;
    ASSERT_TRUE(ReadSimulatorConfig(path, config, error)) << error;
    EXPECT_EQ("555", config.teslameter.serialNumber);
    EXPECT_FALSE(config.tcpip);
    EXPECT_EQ(700u, config.teslameter.lateAnswerMs);
    EXPECT_EQ(0.0, config.teslameter.timeScale);
    EXPECT_EQ(900u, config.teslameter.searchMs);
    EXPECT_DOUBLE_EQ(3.0, config.teslameter.magnet.centralFieldT);
    EXPECT_DOUBLE_EQ(0.002, config.teslameter.magnet.gradientTPerM[2]);
    // The adapter and the array from the file are the only entries; the default probe array does
    // not stay in front of them.
    ASSERT_EQ(2u, config.teslameter.peripherals.size());
    const auto& adapter = config.teslameter.peripherals[0];
    EXPECT_EQ(kPeripheralTRV, adapter.type);
    // The adapter's firmware is read as hexadecimal, so the text 1A2 becomes 0x1A2, or 418.
    EXPECT_EQ(0x1A2, adapter.firmwareVersion);
    const auto& array = config.teslameter.peripherals[1];
    // The text 1!2 becomes the path {1, 2}: position 2 behind the adapter on channel 1.
    EXPECT_EQ((Scpi::tChannel{1, 2}), array.channel);
    EXPECT_EQ(8181, array.probeArray.modelCode);
    ASSERT_EQ(2u, array.probeArray.probes.size());
    EXPECT_EQ(500, array.probeArray.probes[1].freqStepHz);
    // Only late_answer lands in this list, split into its count and the message it applies to. The
    // errors key goes to pushedErrors.
    ASSERT_EQ(1u, config.faults.size());
    EXPECT_EQ("*IDN?", config.faults[0].match);
    EXPECT_EQ(2, config.pushedErrors);
    EXPECT_TRUE(config.znr5170);
    EXPECT_EQ(7u, config.znr5170Asrl);
    EXPECT_EQ(19200u, config.camera.line.baudRate);
    EXPECT_EQ(2u, config.camera.line.parity);
    EXPECT_EQ(8, config.camera.probeArray.probeCount);
    EXPECT_FALSE(config.camera.probeArrayPresent);
    EXPECT_TRUE(config.camera.lineEndAfterEtb);
    ASSERT_EQ(1u, config.cameraFaults.size());
    EXPECT_EQ(-1, config.cameraFaults[0].count);
    EXPECT_EQ("VER", config.cameraFaults[0].match);
    // Naming the section is enough to switch the box on; the file has no enabled key.
    EXPECT_TRUE(config.remoteBox);
    EXPECT_EQ("42", config.remoteBoxSerial);

    struct Bad {
        const char* text;
        const char* where;
    };
    const Bad bad[] = {
        {"[rq6713]\nserial 5\n", ":2:"},
        {"[nowhere]\n", ":1:"},
        {"serial = 5\n", ":1:"},
        {"[magnet]\nfield = strong\n", ":2:"},
        {"[magnet]\ngradient = 1 2\n", ":2:"},
        {"[probe_array]\nserial = 16777216\n", ":2:"},
        {"[probe_array]\nchannel = 1!0\n", ":2:"},
        {"[probe_array]\nprobes = 256\n", ":2:"},
        {"[faults]\ngarbled = often\n", ":2:"},
        {"[rq6713]\nusb = maybe\n", ":2:"},
        {"[znr5170]\nbaud = 14400\n", ":2:"},
        {"[znr5170]\nstop_bits = 15\n", ":2:"},
        {"[znr5170]\nasrl = 0\n", ":2:"},
        {"[znr5170_faults]\nerrors = 1\n", ":2:"},
        {"[remote_box]\nserial = 4a\n", ":2:"},
        {"[remote_box]\nserial = 1 2\n", ":2:"},
        {"[remote_box]\nenabled = sometimes\n", ":2:"},
        {"[rq6713]\ntime_scale = -1\n", ":2:"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        WriteFile(path, b.text);
        // Starts with the default values, so the serial check below shows that a failed read has
        // not changed it.
        sSimulatorConfig untouched;
        EXPECT_FALSE(ReadSimulatorConfig(path, untouched, error));
        EXPECT_NE(std::string::npos, error.find(path + b.where)) << error;
        EXPECT_EQ("1234567", untouched.teslameter.serialNumber);
    }
    EXPECT_FALSE(ReadSimulatorConfig(dir + "/missing.conf", config, error));
}

TEST_F(SimulatorTest, ServesTheRemoteBoxWhenConfiguredAndPullsItsCable) {
    auto config = Config();
    config.remoteBox = true;
    config.remoteBoxSerial = "42";
    CSimulator simulator(config);
    std::string error;
    ASSERT_TRUE(simulator.Start(&error)) << error;
    const std::string name = "USB0::0x2C5E::0x4A37::42::RAW";
    ASSERT_EQ(4u, simulator.Resources().size()) << "the teslameter twice, the camera, the box";
    // The box comes last, after the three resources that are served without it.
    EXPECT_EQ(name, simulator.Resources()[3].name);
    ASSERT_NE(nullptr, simulator.RemoteBox());
    const std::string line = name + " " + dir + "/remotebox-42.sock\n";
    EXPECT_NE(std::string::npos, ReadFile(table).find(line));

    ViSession rm = 0, box = 0;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, name.c_str(), VI_NO_LOCK, 1000, &box));
    // Pressed before the exchange, because the reply to the write below has to show the button.
    simulator.RemoteBox()->SetStartButton(true);
    const ViByte ledOn[4] = {0x03, 0, 0, 0};
    ViByte in[4] = {};
    ViUInt32 count = 0;
    ASSERT_EQ(VI_SUCCESS, viWrite(box, ledOn, 4, &count));
    ASSERT_EQ(VI_SUCCESS, viRead(box, in, 4, &count));
    EXPECT_EQ(0x02, in[0]);
    EXPECT_TRUE(simulator.RemoteBox()->BusyLed());

    // Unplugged, it leaves the table (the teslameter's lines stay) and its
    // session breaks; plugged back, it is reached again.
    const std::string before = ReadFile(table);
    simulator.UnplugRemoteBox();
    const std::string after = ReadFile(table);
    EXPECT_EQ(std::string::npos, after.find(name));
    // The box's line is the last one, so cutting the old text where it begins gives exactly what
    // must remain.
    EXPECT_EQ(before.substr(0, before.find(line)), after);
    // The old session is not revived by plugging in again; it is closed, and a new one is opened
    // below.
    EXPECT_NE(VI_SUCCESS, viWrite(box, ledOn, 4, &count));
    viClose(box);
    ASSERT_TRUE(simulator.PlugRemoteBox(&error)) << error;
    // Byte for byte the same table, so the box returns under the same name and the same socket.
    EXPECT_EQ(before, ReadFile(table));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, name.c_str(), VI_NO_LOCK, 1000, &box));
    EXPECT_EQ(VI_SUCCESS, viWrite(box, ledOn, 4, &count));
    viClose(rm);

    simulator.Stop();
    EXPECT_FALSE(Exists(table));
    EXPECT_FALSE(Exists(dir + "/remotebox-42.sock"));
    // After Stop there is no running simulator to plug the box into, so the call reports failure.
    EXPECT_FALSE(simulator.PlugRemoteBox());
}

TEST_F(SimulatorTest, ProgramServesUntilStopped) {
    const std::string path = dir + "/sim.conf";
    WriteFile(path, "[rq6713]\nserial = 808\nsocket_directory = " + dir + "\n");
    int out[2];
    ASSERT_EQ(0, ::pipe(out));
    // The child inherits the environment, and with it the table path set by the fixture, so both
    // processes use the same table.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child only redirects its output and starts the program. If that fails it leaves through
    // _exit, which skips the exit handlers and stream buffers copied from the test process.
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl(ZNR_SIMULATOR_PROGRAM, ZNR_SIMULATOR_PROGRAM, "--config", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its own write end, so fgets sees the end of the file if the program
    // dies, instead of waiting forever.
    FILE* lines = ::fdopen(out[0], "r");
    std::string printed;
    char line[512];
    // The table line is printed after the resource lines, so once it is here all of them have been
    // collected and the table can be used.
    while (printed.find("resource table:") == std::string::npos && std::fgets(line, sizeof line, lines))
        printed += line;
    EXPECT_NE(std::string::npos, printed.find("USB0::0x2C5E::0x6B2C::808::INSTR\n"));
    EXPECT_NE(std::string::npos, printed.find("TCPIP0::192.168.1.50::inst0::INSTR alias RQ6713-808\n"));
    EXPECT_NE(std::string::npos, printed.find("ASRL101::INSTR\n"));
    EXPECT_TRUE(Exists(table));

    ViSession rm = 0, vi = 0;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, "RQ6713-808", VI_NO_LOCK, 1000, &vi));
    EXPECT_EQ("Kestrova,RQ6713,808,RQ-2.4.0-arm1.30\n", Query(vi, "*IDN?"));
    ViSession camera = 0;
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, "ASRL101::INSTR", VI_NO_LOCK, 1000, &camera));
    EXPECT_EQ("ZNR5170 Main Unit, Firmware Version 1.23\r\n", Query(camera, "VER\r\n"));
    EXPECT_EQ("00000000\r\n", Query(camera, "ST4\r\n"));
    ::kill(child, SIGUSR2);  // the button of the box wired to the camera
    std::string status4;
    // The signal arrives at some later moment, so the status is asked up to 100 times until it
    // changes.
    for (int i = 0; i < 100 && status4 != "00010000\r\n"; ++i)
        status4 = Query(camera, "ST4\r\n");
    EXPECT_EQ("00010000\r\n", status4);
    viClose(rm);

    ::kill(child, SIGTERM);
    int status = 0;
    // Waits for the program to be gone before looking for its files, since it removes them while
    // shutting down.
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    // The read end stays open until the program has ended; printing into a pipe without a reader
    // would raise SIGPIPE in it.
    std::fclose(lines);
    EXPECT_FALSE(Exists(table));
    EXPECT_FALSE(Exists(dir + "/rq6713-808.sock"));
}
