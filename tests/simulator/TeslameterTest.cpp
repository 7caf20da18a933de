/*
 * Checks the instrument model in process, without sockets or VISA, from the command parser up to
 * the simulated field. The parser tests cover message splitting, header patterns and channel
 * lists. The instrument tests open sessions on a teslameter, write messages and compare replies,
 * status byte and error queue, which together show how a failed command is reported. Later tests
 * cover the lock, delayed and partial reads, and injected faults. The last one compares the field
 * model with figures worked out by hand.
 */
#include "simulator/RQ6713Teslameter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KSV::Simulator;
using namespace std::chrono_literals;

namespace {

// One message and its whole reply as a transport would see them.
std::string Ask(CRQ6713Teslameter& t, int session, const std::string& message,
                std::chrono::milliseconds timeout = 500ms) {
    // Collects pieces for as long as a read reports MaxCount. A refused message has no reply and
    // gives an empty string, so tests that expect one pass a short time-out.
    t.Write(session, message);
    std::string reply;
    for (;;) {
        auto read = t.Read(session, 1 << 16, timeout);
        reply += read.bytes;
        if (read.status != CRQ6713Teslameter::eReadStatus::MaxCount)
            return reply;
    }
}

} // namespace

TEST(Scpi, MessagesSplitWithTheTreePath) {
    std::vector<Scpi::sCommand> commands;
    // A header without a leading colon continues at the level of the one before it, so HIGH lands
    // beside LOW under CONF:SEAR:LIM. *OPC? stands outside the tree, and the colon of :ROUT starts
    // again at the root.
    ASSERT_TRUE(Scpi::SplitMessage(":CONF:SEAR:LIM:LOW 1;HIGH 2;*OPC?;:ROUT:PROB:MOD? (@1,2);SER? (@1)", commands));
    ASSERT_EQ(5u, commands.size());
    EXPECT_EQ((std::vector<std::string>{"CONF", "SEAR", "LIM", "LOW"}), commands[0].nodes);
    EXPECT_EQ("1", commands[0].parameters);
    EXPECT_EQ((std::vector<std::string>{"CONF", "SEAR", "LIM", "HIGH"}), commands[1].nodes);
    EXPECT_TRUE(commands[2].common);
    EXPECT_TRUE(commands[2].query);
    EXPECT_EQ((std::vector<std::string>{"ROUT", "PROB", "SER"}), commands[4].nodes);
    EXPECT_EQ("(@1)", commands[4].parameters);
    // An empty node between two colons and an empty command between two semicolons are both
    // refused.
    EXPECT_FALSE(Scpi::SplitMessage(":SYST::ERR?", commands));
    EXPECT_FALSE(Scpi::SplitMessage("*CLS;;*OPC?", commands));
}

TEST(Scpi, PatternsMatchShortAndLongFormsAndSuffixes) {
    struct Case {
        const char* pattern;
        const char* header;
        bool match;
        unsigned suffix;
    };
    // Capitals in a pattern mark the short form. A header may use that or the whole word in either
    // case, but nothing in between, so SYSTE fails. A # takes a number, which counts as 1 when
    // left out.
    const Case cases[] = {
        {":SYSTem:ERRor?", ":SYST:ERR?", true, 0},       {":SYSTem:ERRor?", ":system:error?", true, 0},
        {":SYSTem:ERRor?", ":SYSTE:ERR?", false, 0},     {":SYSTem:ERRor?", ":SYST:ERR", false, 0},
        {":AVERage#:COUNt", ":AVERage1:COUN 5", true, 1}, {":AVERage#:COUNt", ":AVER2:COUN 5", true, 2},
        {":AVERage#:COUNt", ":AVER:COUN 5", true, 1},     {":ROUTe:PROBe:DEScription?", ":ROUT:PROB:DES? (@1)", true, 0},
        {"*IDN?", "*idn?", true, 0},                      {"*IDN?", "*IDN", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.header);
        std::vector<Scpi::sCommand> commands;
        ASSERT_TRUE(Scpi::SplitMessage(c.header, commands));
        std::vector<unsigned> suffixes;
        EXPECT_EQ(c.match, Scpi::CPattern(c.pattern).Match(commands[0], suffixes));
        // Rows with suffix 0 leave the suffix list unchecked.
        if (c.match && c.suffix) {
            EXPECT_EQ(std::vector<unsigned>{c.suffix}, suffixes);
        }
    }
}

TEST(Scpi, ChannelListTexts) {
    Scpi::tChannelList list;
    ASSERT_TRUE(Scpi::ParseChannelList("(@1!2,3)", list));
    EXPECT_EQ((Scpi::tChannelList{{1, 2}, {3}}), list);
    EXPECT_EQ("(@1!2,3)", Scpi::FormatChannelList(list));
    // An empty list is valid and must clear what the previous call had left in list.
    ASSERT_TRUE(Scpi::ParseChannelList("(@)", list));
    EXPECT_TRUE(list.empty());
    // Channel numbers 0 and 256 are both out of range; the other texts break the form of the list.
    for (const char* bad : {"", "(@1", "1!2", "(@1!!2)", "(@256)", "(@0)", "(@1,)", "(@a)"})
        EXPECT_FALSE(Scpi::ParseChannelList(bad, list)) << bad;
}

TEST(Teslameter, AnswersTheDialogue) {
    auto settings = DefaultTeslameterSettings();
    settings.routerDelayMs = 0;
    CRQ6713Teslameter t(settings);
    const int s = t.OpenSession();
    struct Case {
        const char* message;
        const char* reply;
    };
    // The rows share one session and build on each other: :ROUT:CLOS? reports the channel closed
    // just before, and the lock requested early is released near the end. A row that is moved may
    // get another answer.
    const Case cases[] = {
        {"*IDN?", "Kestrova,RQ6713,1234567,RQ-2.4.0-arm1.30\n"},
        {"*CLS;*OPC?", "1\n"},
        {":SYST:LOCK:REQ?;*OPC?", "1;1\n"},
        {":SYST:CDAT?;*OPC?", "230115;1\n"},
        {":ROUT:ESCAN?;*OPC?", "(1,kPwCamera,8081,4242,0,1);1\n"},
        {":ROUT:PROB:MOD? (@1);SER? (@1);DES? (@1);FWV? (@1);*OPC?", "8081;4242;ZNR8081 probe array;102;1\n"},
        {":ROUT:CLOS (@1);*OPC?", "1\n"},
        {":ROUT:CLOS?", "(@1)\n"},
        {":INIT:CONT 0;:ABOR;*OPC?", "1\n"},
        {":SYST:LOCK:REL;*OPC?", "1\n"},
        {":SYST:ERR?", "0,\"No error\"\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reply, Ask(t, s, c.message)) << c.message;
        // Zero after each exchange means that no part of the reply is left unread and no error is
        // queued.
        EXPECT_EQ(0, t.StatusByte(s)) << c.message;
    }
    // Builds the expected image from the same probe array description and checks it twice, once
    // framed as a block in the reply and once as raw bytes.
    const auto rom = BuildPeripheralROM(settings.peripherals[0].probeArray).bytes;
    EXPECT_EQ(Scpi::Block(std::string(rom.begin(), rom.end())) + ";1\n", Ask(t, s, ":ROUT:MMEM:DATA? (@1);*OPC?"));
    EXPECT_EQ(rom, t.RomImage({1}));
}

TEST(Teslameter, CommandErrorsFillTheQueueAndSetTheStatusBit) {
    CRQ6713Teslameter t;
    const int s = t.OpenSession();
    struct Case {
        const char* message;
        const char* reply;
        int code;
    };
    // None of the rows has a reply: the failing command ends its message, so the *OPC? behind it
    // is never answered.
    const Case cases[] = {
        {":FOO:BAR;*OPC?", "", -113},               // the error ends the message
        {":ROUT:PROB:MOD? (@7);*OPC?", "", -222},   // nothing on channel 7
        {":ROUT:MMEM:DATA? (@1!x)", "", -224},
        {":ROUT:CLOS;*OPC?", "", -109},
        {":INIT:CONT 7", "", -224},
        {"*CLS;;*OPC?", "", -100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.reply, Ask(t, s, c.message, 50ms));
        EXPECT_EQ(0x04, t.StatusByte(s));
        const auto queue = t.ErrorQueue();
        // Exactly one entry, because each pass empties the queue again with :SYST:ERR? before the
        // next begins.
        ASSERT_EQ(1u, queue.size());
        EXPECT_EQ(c.code, queue[0].code);
        EXPECT_NE(std::string::npos, Ask(t, s, ":SYST:ERR?").find(std::to_string(c.code) + ",\""));
        EXPECT_EQ(0, t.StatusByte(s));
    }
    for (int i = 0; i < 40; ++i)
        t.PushError(-200 - i, "pushed");
    const auto queue = t.ErrorQueue();
    // The 40 codes run from -200 to -239, but the queue holds 32. The oldest is still in front,
    // and the last place reports the overflow as -350.
    ASSERT_EQ(32u, queue.size());
    EXPECT_EQ(-200, queue.front().code);
    EXPECT_EQ(-350, queue.back().code);
    Ask(t, s, "*CLS;*OPC?");
    EXPECT_TRUE(t.ErrorQueue().empty());
}

TEST(Teslameter, FirmwareDecidesNamesAndQueries) {
    auto settings = DefaultTeslameterSettings();
    settings.routerDelayMs = 0;
    sPeripheral adapter;
    adapter.channel = {2};
    adapter.type = kPeripheralTRV;
    adapter.model = 8852;
    settings.peripherals.push_back(adapter);
    CRQ6713Teslameter t(settings);
    const int s = t.OpenSession();
    // The adapter is listed with zeros after its type; the model number set above does not appear.
    EXPECT_EQ("(1,kPwCamera,8081,4242,0,1),(2,kPwTRV,0,0,0,1)\n", Ask(t, s, ":ROUT:ESCAN?"));
    // The firmware is changed on the live instrument, and the same peripherals at once appear
    // under the older names.
    t.SetFirmware("X-arm1.22");
    EXPECT_EQ("(1,CameraPulsed,8081,4242,0,1),(2,Multiplexer,0,0,0,1)\n", Ask(t, s, ":ROUT:ESCAN?"));
    EXPECT_EQ("102,102\n", Ask(t, s, ":ROUT:PROB:FWV? (@1,2)"));
    // arm1.21 does not know the firmware query that arm1.22 still answered, so it ends in an error
    // without a reply.
    t.SetFirmware("X-arm1.21");
    EXPECT_EQ("", Ask(t, s, ":ROUT:PROB:FWV? (@1)", 50ms));
    EXPECT_EQ(0x04, t.StatusByte(s));
    EXPECT_EQ("Kestrova,RQ6713,1234567,X-arm1.21\n", Ask(t, s, "*CLS;*IDN?"));
}

TEST(Teslameter, LockBelongsToOneSession) {
    CRQ6713Teslameter t;
    const int a = t.OpenSession(), b = t.OpenSession();
    EXPECT_EQ("1\n", Ask(t, a, ":SYST:LOCK:REQ?"));
    EXPECT_EQ("0\n", Ask(t, b, ":SYST:LOCK:REQ?"));
    // A release from a session that does not hold the lock has no effect, as the next request
    // shows.
    Ask(t, b, ":SYST:LOCK:REL;*OPC?");
    EXPECT_EQ("0\n", Ask(t, b, ":SYST:LOCK:REQ?"));
    // Closing the holder's session frees the lock, so a client that goes away cannot block the
    // others.
    t.CloseSession(a);
    EXPECT_EQ("1\n", Ask(t, b, ":SYST:LOCK:REQ?"));
}

TEST(Teslameter, ReplyWaitsForTheRouterAndIsReadInPieces) {
    auto settings = DefaultTeslameterSettings();
    settings.routerDelayMs = 100;
    CRQ6713Teslameter t(settings);
    const int s = t.OpenSession();
    t.Write(s, ":ROUT:ESCAN?;*OPC?");
    // Bit 0x10 says that a reply is ready. It has to be checked within the 100 ms router delay,
    // before the scan is done.
    EXPECT_EQ(0, t.StatusByte(s) & 0x10);  // the scan is still running
    auto first = t.Read(s, 5, 1000ms);
    EXPECT_EQ(CRQ6713Teslameter::eReadStatus::MaxCount, first.status);
    EXPECT_EQ("(1,kP", first.bytes);
    // The bit stays set after a partial read, since the rest of the reply is still waiting.
    EXPECT_EQ(0x10, t.StatusByte(s) & 0x10);
    auto rest = t.Read(s, 1000, 1000ms);
    EXPECT_EQ(CRQ6713Teslameter::eReadStatus::End, rest.status);
    EXPECT_EQ("wCamera,8081,4242,0,1);1\n", rest.bytes);

    // A new message before the reply was read drops it and reports it.
    t.Write(s, "*IDN?");
    t.Write(s, "*OPC?");
    EXPECT_EQ("1\n", t.Read(s, 100, 100ms).bytes);
    ASSERT_EQ(1u, t.ErrorQueue().size());
    EXPECT_EQ(-410, t.ErrorQueue()[0].code);
}

TEST(Teslameter, FaultSwitchesChangeTheNextReplies) {
    auto settings = DefaultTeslameterSettings();
    // Longer than the 50 ms of the first read and shorter than the 500 ms of the second, so the
    // late answer misses one and meets the other.
    settings.lateAnswerMs = 150;
    using R = CRQ6713Teslameter::eReadStatus;
    struct Case {
        eFault fault;
        R status;
        std::string bytes;  // of the first read with a 50 ms time-out
    };
    const std::string idn = "Kestrova,RQ6713,1234567,RQ-2.4.0-arm1.30\n";
    // Half of the 41 characters is 20. DropMidReply and Truncated deliver the same bytes and
    // differ only in the status, Cut against a seemingly normal End.
    const Case cases[] = {
        {eFault::NoAnswer, R::Nothing, ""},
        {eFault::LateAnswer, R::Nothing, ""},
        {eFault::DropMidReply, R::Cut, idn.substr(0, idn.size() / 2)},
        {eFault::Truncated, R::End, idn.substr(0, idn.size() / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.fault));
        CRQ6713Teslameter t(settings);
        const int s = t.OpenSession();
        // Count 1 and the match text limit the fault to a single *IDN?, so the *OPC? before it is
        // answered normally.
        t.SetFault(c.fault, 1, "*IDN?");
        EXPECT_EQ("1\n", Ask(t, s, "*OPC?"));  // other messages are not touched
        t.Write(s, "*IDN?");
        const auto read = t.Read(s, 1000, 50ms);
        EXPECT_EQ(c.status, read.status);
        EXPECT_EQ(c.bytes, read.bytes);
        if (c.fault == eFault::LateAnswer) {
            EXPECT_EQ(idn, t.Read(s, 1000, 500ms).bytes);
        }
        // Clears what the fault may have left behind, so that the next query gets one complete
        // reply and nothing from before.
        t.DeviceClear(s);
        EXPECT_EQ(idn, Ask(t, s, "*IDN?"));  // one reply only
    }
    CRQ6713Teslameter t(settings);
    const int s = t.OpenSession();
    // Count -1 without a match text garbles one reply after another until ClearFaults. The line
    // end is kept, so the reply still looks complete.
    t.SetFault(eFault::Garbled, -1);
    for (int i = 0; i < 2; ++i) {
        const std::string reply = Ask(t, s, "*OPC?");
        ASSERT_EQ(2u, reply.size());
        EXPECT_NE('1', reply[0]);
        EXPECT_EQ('\n', reply[1]);
    }
    t.ClearFaults();
    EXPECT_EQ("1\n", Ask(t, s, "*OPC?"));
}

TEST(FieldModel, GradientsDriftAndNoise) {
    sMagnet magnet;
    magnet.centralFieldT = 1.0;
    magnet.gradientTPerM = {0.0, 0.0, 0.01};
    magnet.driftPpmPerHour = 10.0;
    magnet.noisePpm = 1.0;
    CFieldModel field(magnet, 7);
    EXPECT_DOUBLE_EQ(1.0, field.MeanFieldT({0, 0, 0}, 0));
    // 0.1 m along the third axis at 0.01 T/m adds 0.001 T.
    EXPECT_DOUBLE_EQ(1.001, field.MeanFieldT({0, 0, 0.1}, 0));
    // 3600 s is one hour, so the drift has reached its full 10 ppm.
    EXPECT_NEAR(1.0 + 10e-6, field.MeanFieldT({0, 0, 0}, 3600), 1e-12);

    double sum = 0, squares = 0;
    const int n = 4000;
    for (int i = 0; i < n; ++i) {
        const double ppm = (field.FieldT({0, 0, 0}, 0) - 1.0) * 1e6;
        sum += ppm;
        squares += ppm * ppm;
    }
    const double mean = sum / n;
    // The mean of 4000 samples with a spread of 1 ppm strays by about 1 / sqrt(4000) = 0.016 ppm,
    // so a tolerance of 0.1 leaves ample room.
    EXPECT_NEAR(0.0, mean, 0.1);
    // The mean of the squares less the square of the mean is the variance, and its root must give
    // back the 1 ppm set above.
    EXPECT_NEAR(1.0, std::sqrt(squares / n - mean * mean), 0.1);

    CRQ6713Teslameter t;
    const auto frequencies = t.ProbeFrequenciesHz();
    ASSERT_EQ(8u, frequencies.size());
    // Each of the eight probes must lie within 1 ppm of the frequency for 1.5 T, which is about 64
    // Hz in 63.87 MHz.
    for (double f : frequencies)
        EXPECT_NEAR(1.5 * 42.577478518e6, f, 1.5 * 42.577478518e6 * 1e-6);
}
