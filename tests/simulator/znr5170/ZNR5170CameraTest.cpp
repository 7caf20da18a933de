/*
 * Drives a simulated camera with command lines and compares the exact bytes it answers. The
 * fixture tests hand lines to Receive and collect answers from Transmit at a time point they
 * choose, so a ten-second acquisition costs no real waiting. Commands within one test build on
 * each other's settings, while each test starts with a fresh camera. The register conversion is
 * tested without a camera, and the last test carries a command over a pseudo-terminal in real
 * time.
 */
#include "simulator/znr5170/ZNR5170Camera.h"
#include "simulator/znr5170/ZNR5170PtyLink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace KSV::Simulator;
using namespace std::chrono_literals;

namespace {

class CameraTest : public ::testing::Test {
protected:
    // Collects at the same instant it sends, so an empty string means that nothing was due yet or
    // that the camera stayed silent. The default host leaves its framing unset, which the camera
    // accepts on any line setting.
    std::string Ask(const std::string& command, const sZNR5170HostLine& host = {}) {
        camera.Receive(command + "\r\n", host, now);
        return camera.Transmit(now);
    }
    CZNR5170Camera camera;
    CZNR5170Camera::tClock::time_point now = CZNR5170Camera::tClock::now();
};

} // namespace

// The high byte holds the baud code, the low byte the framing. For 1837 = 0x072D, 0x07 is 115200
// and 0x2D is 10 11 0 1 in binary: last field 2, parity 2 as code 3, fourth field 10 as 0, 8 data
// bits as 1.
TEST(ZNR5170Register, MatchesTheLineBothWays) {
    struct {
        sZNR5170Line line;
        bool valid;
        uint16_t reg;
    } cases[] = {
        {{9600, 8, 0, 10, 0}, true, 0x0201},
        {{115200, 8, 2, 10, 2}, true, 1837},
        {{115200, 8, 2, 20, 3}, true, 0x073F},
        {{2400, 7, 1, 10, 0}, true, 0x0004},
        {{14400, 8, 0, 10, 0}, false, 0},
        {{9600, 6, 0, 10, 0}, false, 0},
        {{9600, 8, 0, 15, 0}, false, 0},
    };
    for (const auto& c : cases) {
        uint16_t reg = 0;
        EXPECT_EQ(ZNR5170RegisterFromLine(c.line, reg), c.valid) << c.line.baudRate;
        if (!c.valid)
            continue;
        EXPECT_EQ(reg, c.reg);
        sZNR5170Line back;
        ASSERT_TRUE(ZNR5170LineFromRegister(reg, back));
        EXPECT_EQ(back, c.line);
    }
    sZNR5170Line line;
    EXPECT_FALSE(ZNR5170LineFromRegister(0x0800, line)) << "baud code 8";
    EXPECT_FALSE(ZNR5170LineFromRegister(0x0208, line)) << "parity code 2";
}

TEST_F(CameraTest, TablesEndWithABareEtb) {
    ASSERT_EQ(Ask("BLK,1"), "");
    camera.Receive("RUN\r\n", {}, now);
    // No SMA command came first, so the end of the run pushes no DR.
    EXPECT_EQ(camera.Transmit(now + 10s), "");
    const std::string table = Ask("BNC");
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.back(), '\x17');
    EXPECT_EQ(table.find("\x17\r\n"), std::string::npos);
    EXPECT_EQ(table.substr(0, 4), "12\r\n");
}

TEST_F(CameraTest, RefusesAHostOnOtherFraming) {
    EXPECT_EQ(Ask("NCY", {19200u, {}, {}, {}, {}}), "");
    // The baud rate agrees here; one differing field is enough for a refusal.
    EXPECT_EQ(Ask("NCY", {9600u, {}, {}, 20u, {}}), "");
    EXPECT_EQ(Ask("NCY", {9600u, 8u, 0u, 10u, 0u}), "12\r\n");
    // Lines refused for their framing are not logged as commands either.
    EXPECT_EQ(camera.Commands().size(), 1u);
}

TEST_F(CameraTest, ResetLoadsOnlySavedSettings) {
    Ask("ADV,2");
    Ask("RSP,1837");
    // The register comes back high byte first: 1837 is 0x07, then 0x2D.
    EXPECT_EQ(Ask("RSP"), "00000111\r\n00101101\r\n");
    Ask("RST");
    EXPECT_EQ(camera.Line().baudRate, 9600u) << "not saved, so not loaded";
    Ask("ADV,2");
    Ask("RSP,1837");
    // This save is the only step the first round lacked, so it alone makes the reset load 115200.
    Ask("SMU,>EEP");
    EXPECT_EQ(Ask("ST4"), "00100000\r\n");
    Ask("RST");
    const sZNR5170Line line = camera.Line();
    EXPECT_EQ(line.baudRate, 115200u);
    EXPECT_EQ(line.parity, 2u);
    EXPECT_EQ(Ask("NCY", {9600u, 8u, 0u, 10u, 0u}), "") << "the old framing is noise now";
    EXPECT_EQ(Ask("NCY", {115200u, 8u, 2u, 10u, 2u}), "12\r\n");
}

TEST_F(CameraTest, FaultsShapeTheAnswer) {
    const struct {
        eFault fault;
        std::string answer;
    } cases[] = {
        {eFault::NoAnswer, ""},
        {eFault::DropMidReply, "12"},
        {eFault::Garbled, "bc\r\n"},
        {eFault::Truncated, "12"},
    };
    // The count of 1 spends the fault on a single answer. Garbled leaves the line end intact, so a
    // reader gets a complete line with wrong characters, while DropMidReply and Truncated leave it
    // without an end.
    for (const auto& c : cases) {
        camera.SetFault(c.fault, 1);
        EXPECT_EQ(Ask("NCY"), c.answer) << static_cast<int>(c.fault);
        EXPECT_EQ(Ask("NCY"), "12\r\n") << "one answer only";
    }
    // A count of -1 keeps the fault until ClearFaults, hence two silent NPR in a row.
    camera.SetFault(eFault::NoAnswer, -1, "NPR");
    EXPECT_EQ(Ask("NCY"), "12\r\n") << "only commands holding the match";
    EXPECT_EQ(Ask("NPR"), "");
    EXPECT_EQ(Ask("NPR"), "");
    camera.ClearFaults();
    EXPECT_EQ(Ask("NPR"), "24\r\n");

    camera.SetFault(eFault::LateAnswer, 1);
    camera.Receive("NCY\r\nBLK\r\n", {}, now);
    EXPECT_EQ(camera.Transmit(now + 100ms), "") << "a late answer holds back the later ones";
    EXPECT_EQ(camera.Transmit(now + 2100ms), "12\r\n0\r\n");
}

TEST_F(CameraTest, AHungUnitNeitherAnswersNorEndsItsAcquisition) {
    Ask("SMA,129");
    camera.Receive("RUN\r\n", {}, now);
    camera.SetHung(true);
    EXPECT_EQ(camera.Transmit(now + 10s), "") << "no DR while hung";
    EXPECT_EQ(Ask("NCY"), "");
    camera.SetHung(false);
    EXPECT_EQ(camera.Transmit(now + 10s), "DR\r\n") << "the acquisition ends once the unit is back";
    EXPECT_EQ(Ask("NCY"), "12\r\n") << "commands sent while hung were never taken";
}

// Under SMA,129 the DR and PA events are pushed; the button's DN is not, yet it still shows in
// ST4.
TEST_F(CameraTest, PushesEnabledEventsOnly) {
    Ask("SMA,129");
    camera.Receive("RUN,3\r\n", {}, now);
    EXPECT_EQ(camera.Transmit(now), "");
    EXPECT_EQ(camera.Transmit(now + 10s), "DR\r\n");
    EXPECT_EQ(Ask("ST3"), "00000001\r\n");
    EXPECT_EQ(Ask("BNC,2"), "0\r\n") << "only probe 3 was measured";
    EXPECT_EQ(Ask("BNC,3"), "12\r\n");
    camera.SetButtonPressed(true);
    EXPECT_EQ(Ask("ST4"), "00010000\r\n") << "DN is not enabled";
    camera.SetProbeArrayPresent(false);
    // A fresh clock reading, since now was taken when the fixture was built and lies before this
    // change.
    EXPECT_EQ(camera.Transmit(CZNR5170Camera::tClock::now()), "PA\r\n");
    EXPECT_EQ(Ask("ST2"), "10000000\r\n");
}

TEST(ZNR5170PtyLink, CarriesTheDialogue) {
    CZNR5170Camera camera;
    CZNR5170PtyLink link(camera);
    const int fd = open(link.DevicePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "NPR\r\n", 5), 5);
    std::string got;
    // The answer may arrive in pieces, so they are gathered up to the line feed; 200 polls of 10
    // ms limit a silent link to about two seconds.
    for (int i = 0; i < 200 && got.find('\n') == std::string::npos; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            char b[64];
            const ssize_t n = read(fd, b, sizeof b);
            if (n > 0)
                got.append(b, static_cast<std::size_t>(n));
        }
    }
    EXPECT_EQ(got, "24\r\n");
    close(fd);
}
