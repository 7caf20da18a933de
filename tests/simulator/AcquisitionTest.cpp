// The simulated teslameter's run: status registers through search and
// measurement, the two firmware generations' search forms, and the raw
// layout of fetched values.
#include "simulator/RQ6713Teslameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

using namespace KSV::Simulator;
using namespace std::chrono_literals;

namespace {

// One instrument and one open session, shared by the helpers below. Both stay unset until Make
// runs, so a test calls Make before anything else.
class Acquisition : public ::testing::Test {
protected:
    // Builds a new instrument, so a second call drops the old error queue, configuration and
    // session. Only the settings copied here before construction reach it. The ASSERT ends Make
    // alone, not the calling test.
    void Make(const std::string& firmware, double timeScale) {
        auto settings = DefaultTeslameterSettings();
        settings.routerDelayMs = 0;
        settings.firmware = firmware;
        settings.timeScale = timeScale;
        settings.searchMs = 300;
        settings.acquisitionMs = 50;
        meter = std::make_unique<CRQ6713Teslameter>(settings);
        session = meter->OpenSession();
        ASSERT_EQ("1\n", Ask(":ROUT:CLOS (@1);*OPC?"));
    }
    // MaxCount means a piece was full and more is waiting. Every other status ends the loop, so a
    // message without a reply gives an empty string.
    std::string Ask(const std::string& message) {
        meter->Write(session, message);
        std::string reply;
        for (;;) {
            const auto read = meter->Read(session, 1 << 16, 500ms);
            reply += read.bytes;
            if (read.status != CRQ6713Teslameter::eReadStatus::MaxCount)
                return reply;
        }
    }
    // An empty reply makes stoul throw, so a missing answer fails the test instead of passing as
    // 0.
    unsigned Register(const std::string& query) { return unsigned(std::stoul(Ask(query))); }
    // Looks at the newest queue entry without removing it; a test that needs a clean queue must
    // ask :SYST:ERR? itself.
    int LastError() {
        const auto queue = meter->ErrorQueue();
        return queue.empty() ? 0 : queue.back().code;
    }

    std::unique_ptr<CRQ6713Teslameter> meter;
    int session = 0;
};

} // namespace

TEST_F(Acquisition, StatusBitsFollowSearchMeasurementAndResult) {
    Make("RQ-2.4.0-arm1.30", 1.0);
    ASSERT_EQ("1\n", Ask(":AVER2:STAT ON;TCON REP;COUN 4;*OPC?"));  // 4 acquisitions of 50 ms
    ASSERT_EQ("1\n", Ask(":INIT;*OPC?"));
    // 0x408 is 0x400, which lasts until the result, plus 0x08, which lasts only as long as the
    // search.
    EXPECT_EQ(0x408u, Register(":STAT:OPER:COND?"));
    EXPECT_EQ(0x408u, Register(":STAT:OPER:EVEN?"));  // rising edges latched
    EXPECT_EQ(0u, Register(":STAT:OPER:EVEN?"));      // and cleared by reading
    EXPECT_EQ("", Ask(":INIT"));
    EXPECT_EQ(-213, LastError());  // a run is going on
    EXPECT_FALSE(meter->ErrorQueue().empty());
    // The comma operator runs both queries and compares the second: the first takes the -213 off
    // the queue, the second finds it empty.
    ASSERT_EQ("0,\"No error\"\n", (Ask(":SYST:ERR?"), Ask(":SYST:ERR?")));

    // The search takes 300 ms, the measurement 200 ms more.
    while (Register(":STAT:OPER:COND?") & 0x08)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(0x400u, Register(":STAT:OPER:COND?"));
    EXPECT_EQ("", Ask(":FETC:ARR:FLUX? 8"));
    EXPECT_EQ(-230, LastError());  // nothing to fetch before the result
    Ask(":SYST:ERR?");
    while (Register(":STAT:OPER:COND?") & 0x400)
        std::this_thread::sleep_for(10ms);
    // Exactly 0x200, because the edges of 0x400 and 0x08 were read away above and falling edges
    // are not latched.
    EXPECT_EQ(0x200u, Register(":STAT:OPER:EVEN?"));
    // The four averaged acquisitions count as one completed result.
    EXPECT_EQ(1u, meter->CompletedAcquisitions());
    EXPECT_NE("", Ask(":FETC:ARR:FLUX? 8"));
    EXPECT_FALSE(meter->Running());
}

TEST_F(Acquisition, SearchFormsOfTheTwoGenerations) {
    struct Case {
        const char* firmware;
        const char* message;
        int error;  // 0: accepted
        bool searchEnabled;
    };
    // On arm1.30 ENAB switches the search and MODE MAN leaves it on. On arm1.22 ENAB is an unknown
    // header and MODE MAN itself switches the search off. Refused messages leave the default,
    // which is on.
    const Case cases[] = {
        {"F-arm1.30", ":CONF:SEAR:ENAB 0;VAL 6.39e+01", 0, false},
        {"F-arm1.30", ":CONF:SEAR:MODE CUST", -224, true},
        {"F-arm1.30", ":CONF:SEAR:MODE MAN;FSTE 5.0e+03HZ", 0, true},
        {"F-arm1.30", ":CONF:SEAR:FSTE 5.0e+03 kHz", -224, true},
        {"F-arm1.22", ":CONF:SEAR:ENAB 1", -113, true},
        {"F-arm1.22", ":CONF:SEAR:MODE MAN;LEV 1.5e-01V;VAL 6.39e+01", 0, false},
        {"F-arm1.22", ":CONF:SEAR:MODE CUST;LEV 1.5e-01V;FSTE 5.0e+03HZ", 0, true},
        {"F-arm1.22", ":AVER1:TCON MOV", -224, true},
        {"F-arm1.22", ":AVER2:TCON MOV", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.firmware) + " " + c.message);
        Make(c.firmware, 0);
        Ask(std::string(c.message) + ";*OPC?");
        EXPECT_EQ(c.error, LastError());
        EXPECT_EQ(c.searchEnabled, meter->Configuration().searchEnabled);
    }
}

TEST_F(Acquisition, FetchedDoublesSwapTheirHalvesOnOlderFirmware) {
    for (const char* firmware : {"F-arm1.30", "F-arm1.22"}) {
        SCOPED_TRACE(firmware);
        Make(firmware, 0);
        ASSERT_EQ("1\n", Ask(":UNIT MAHZ;:INIT;*OPC?"));
        // At time scale 0 this status read is what completes the cycle, so it has to come before
        // the fetch.
        ASSERT_EQ(0x200u, Register(":STAT:OPER:EVEN?") & 0x200);
        const std::string text = Ask(":FETC:ARR:FLUX? 2");
        const double first = std::stod(text.substr(0, text.find(',')));
        // In MHz the default 1.5 T reads 1.5 * 42.577 = 63.87.
        EXPECT_NEAR(63.87, first, 0.01);

        ASSERT_EQ("1\n", Ask(":FORM:DATA INT;*OPC?"));
        const std::string block = Ask(":FETC:ARR:FLUX? 2;:FETC:SPR?;:FETC:ARR:CHAN? 2");
        // The 2 says that two digits of length follow, and 16 bytes hold two doubles.
        ASSERT_EQ("#216", block.substr(0, 4));
        std::string bytes = block.substr(4, 8);
        if (std::string(firmware) == "F-arm1.22")
            bytes = bytes.substr(4) + bytes.substr(0, 4);
        double value = 0;
        std::memcpy(&value, bytes.data(), 8);
        EXPECT_NEAR(first, value, 1e-8);
        // Search progress: the progress byte and a double (older) or a float.
        const bool older = std::string(firmware) == "F-arm1.22";
        // The second block starts at 21: 4 header characters, 16 data bytes and the semicolon.
        EXPECT_EQ(older ? std::string("#19\x64", 4) : std::string("#15\x64", 4), block.substr(21, 4));
        const std::size_t chan = 21 + 4 + (older ? 8 : 4) + 1;
        // The explicit length 10 keeps the embedded zero bytes, which would otherwise end the
        // literal early.
        EXPECT_EQ(std::string("#16\x01\x01\x00\x01\x02\x00\n", 10), block.substr(chan));
    }
}

TEST_F(Acquisition, ZeroTimeScaleRunsACyclePerStatusRead) {
    Make("F-arm1.30", 0);
    ASSERT_EQ("1\n", Ask(":INIT:CONT 1;*OPC?"));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(0x200u, Register(":STAT:OPER:EVEN?") & 0x200);
    // Each of the five reads found a newly latched 0x200, so one read stands for one finished
    // cycle.
    EXPECT_EQ(5u, meter->CompletedAcquisitions());
    ASSERT_EQ("1\n", Ask(":INIT:CONT 0;*OPC?"));  // the current acquisition ends the run
    EXPECT_EQ(0u, Register(":STAT:OPER:COND?"));
    EXPECT_FALSE(meter->Running());
}
