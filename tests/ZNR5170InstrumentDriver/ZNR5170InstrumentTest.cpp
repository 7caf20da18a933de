/*
 * Drives the instrument driver over a VISA session against a simulated camera and checks both what
 * the driver returns and what the camera received. In the fixture tests the simulator starts
 * first, then the resource manager, then a driver that is not yet connected; Ready() connects it,
 * reads the probe count and empties the command log. A test then shapes the camera's next answers,
 * faults or status bits, makes a driver call, and often ends with one more plain query to prove
 * that question and answer are still in step. Two tests need no camera, since they check pure
 * calculations.
 */
#include "ZNR5170InstrumentDriver/src/ZNR5170Instrument.h"
#include "simulator/Simulator.h"
#include "simulator/SimulatorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <functional>
#include <thread>

using KSV::Instrument::CVISAResourceManager;
using KSV::Instrument::CZNR5170Instrument;
using KSV::Instrument::sSerialPortHostConfig;
using namespace KSV::Simulator;
using namespace std::chrono_literals;

namespace {

const char* const kResource = "ASRL101::INSTR";
constexpr uint32_t kTimeoutMs = 600;  // VISA time-out of a test session
const sSerialPortHostConfig kDefaultLine{9600, 8, 0, 10, 0, 2, 10};

// The late answer of 300 ms is half of the 600 ms session time-out, which is why the LateAnswer
// fault is expected to succeed while NoAnswer fails. Raising one value or lowering the other can
// turn that expectation round.
sZNR5170CameraConfig TestCamera() {
    sZNR5170CameraConfig config;
    config.lateAnswerMs = 300;  // within the driver's wait for an answer
    return config;
}

sZNR5170CameraConfig SlowCamera() {
    sZNR5170CameraConfig config = TestCamera();
    // Long enough that no acquisition ends, and pushes "DR", during a test.
    config.probeArray.modulationPeriodMs = 2000;
    return config;
}

// Derived fixtures only hand another camera configuration to the constructor; everything else,
// including the order of start and teardown, stays the same for them.
class ZNR5170Driver : public ::testing::Test {
protected:
    explicit ZNR5170Driver(const sZNR5170CameraConfig& camera = TestCamera())
        : simulator(SimulatorConfig(directory.path, camera)) {}

    // Static because it runs in the constructor's initialiser list, while the fixture's own
    // members are still being built.
    static sSimulatorConfig SimulatorConfig(const std::string& dir, const sZNR5170CameraConfig& camera) {
        sSimulatorConfig config;
        config.socketDirectory = dir;
        config.usb = config.tcpip = false;  // the camera alone
        config.camera = camera;
        return config;
    }

    // A failed ASSERT here keeps the test body from running, so a test can use the driver without
    // checking the pointer. With USB and TCP/IP switched off, the camera is the first resource,
    // and its name must be the one the driver is given.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(simulator.Start(&error)) << error;
        ASSERT_EQ(simulator.Resources().front().name, kResource);
        ASSERT_TRUE(manager.Initialize());
        driver = std::make_unique<CZNR5170Instrument>(&manager, kResource);
    }
    // The driver goes while the camera still runs, because its destructor may still talk to the
    // unit, for example to break off an acquisition. A test that has already reset the driver is
    // fine, as resetting an empty pointer does nothing.
    void TearDown() override { driver.reset(); }

    CZNR5170Camera& Camera() { return *simulator.Camera(); }

    // Returns the result instead of asserting it, since several tests expect the connection to
    // fail.
    bool Connect(const sSerialPortHostConfig& line = kDefaultLine) {
        return driver->ConnectInstrument(line, kTimeoutMs);
    }
    // Connected, probe count known, commands log cleared.
    void Ready() {
        ASSERT_TRUE(Connect());
        uint8_t probes = 0;
        // This read has a lasting effect: the driver keeps the count, and without it the calls
        // that read a whole table are refused before anything is sent.
        ASSERT_TRUE(driver->NumberProbesGet(probes));
        ASSERT_EQ(probes, 24);
        Camera().ClearCommands();
    }
    // Whether the unit received the command. Commands without an answer are
    // still on their way when the call returns: an answered command behind
    // them shows that everything before it has arrived.
    bool Sent(const std::string& command) {
        // The query also uses up a pending reply override or a one-time fault, so set those after
        // calling Sent(), not before. The match below is on the whole command: "BNC" is not found
        // in "BNC,5".
        uint16_t cycles = 0;
        EXPECT_TRUE(driver->NumberMeasCycleGet(cycles));
        const auto commands = Camera().Commands();
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }
    // The simulated unit answers 12 cycles. If the call before left a line unread, this query
    // would take that line as its own answer and every later answer would be one behind.
    void ExpectAnswersAgain() {
        uint16_t cycles = 0;
        EXPECT_TRUE(driver->NumberMeasCycleGet(cycles));
        EXPECT_EQ(cycles, 12) << "the next answer must not be shifted";
    }

    // Members are built in this order and destroyed in reverse. The simulator's configuration
    // reads directory.path, so the directory must come first; the driver holds a pointer to the
    // manager, so it must come after it.
    KSV::Simulator::Testing::CTestDirectory directory{"znr5170-driver"};
    CSimulator simulator;
    CVISAResourceManager manager;
    std::unique_ptr<CZNR5170Instrument> driver;
};

class ZNR5170DriverSlowCamera : public ZNR5170Driver {
protected:
    ZNR5170DriverSlowCamera() : ZNR5170Driver(SlowCamera()) {}
};

class ZNR5170DriverLargeArray : public ZNR5170Driver {
protected:
    static sZNR5170CameraConfig LargeArray() {
        sZNR5170CameraConfig config = TestCamera();
        // One above the limit of 96 for tables, yet still within the 8-bit probe count.
        config.probeArray.probeCount = 97;
        return config;
    }
    ZNR5170DriverLargeArray() : ZNR5170Driver(LargeArray()) {}
};

// Each row, the last one too, has its own CR LF before the ending: TableOf(2, "\x17") gives
// "1\r\n2\r\n" and then the ETB byte. With an empty ending the table is complete in rows but never
// closed.
std::string TableOf(unsigned rows, const std::string& ending) {
    std::string table;
    for (unsigned k = 1; k <= rows; ++k)
        table += std::to_string(k) + "\r\n";
    return table + ending;
}

} // namespace

// Checks the state the other tests build on: events off, command level 0 and block mode 1. Calls
// that need a higher level must raise it after every connection.
TEST_F(ZNR5170Driver, ConnectsAndLeavesTheUnitReady) {
    ASSERT_TRUE(Connect());
    const auto state = Camera().State();
    EXPECT_EQ(state.sma, 0);
    EXPECT_EQ(state.advancedLevel, 0);
    EXPECT_EQ(state.blockMode, 1);
    EXPECT_TRUE(Sent("VER"));
    EXPECT_TRUE(driver->DisconnectInstrument());
    EXPECT_TRUE(Connect()) << "a disconnected session can connect again";
}

TEST_F(ZNR5170Driver, AnswerFraming) {
    Ready();
    const struct {
        const char* raw;
        bool ok;
        uint16_t value;
    } cases[] = {
        {"12\r\n", true, 12},
        {"12\x17", true, 12},         // read times out, last byte ETB: the answer ends there
        {"12\n", false, 0},           // neither CR LF nor ETB
        {"\r\n", false, 0},           // a lost value, not 0
        {"  7\r\n", true, 7},
        {"abc\r\n", false, 0},
        {"4294967296\r\n", false, 0}, // beyond 32 bits
        {"65548\r\n", true, 12},      // low 16 bits kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.raw)));
        // The override serves one command only. ExpectAnswersAgain() at the end of the loop relies
        // on that to get the unit's normal answer.
        Camera().SetReplyOverride("", c.raw);
        uint16_t cycles = 999;
        EXPECT_EQ(driver->NumberMeasCycleGet(cycles), c.ok);
        // The value is compared on success only; the 0 in the failing rows is a filler and says
        // nothing about what the driver leaves in the variable. In the last row 65548 is 65536 +
        // 12, so 12 remains in 16 bits.
        if (c.ok) {
            EXPECT_EQ(cycles, c.value);
        }
        ExpectAnswersAgain();
    }
    // A probe's value the unit does not have comes as an empty line: 0.
    Camera().SetReplyOverride("", "\r\n");
    uint32_t field = 5;
    EXPECT_TRUE(driver->DataMagneticFieldGet(1, field));
    EXPECT_EQ(field, 0u);
}

TEST_F(ZNR5170Driver, FaultsFailTheCommandAndTheLineRecovers) {
    Ready();
    const struct {
        eFault fault;
        bool ok;
    } cases[] = {
        {eFault::NoAnswer, false},     {eFault::DropMidReply, false},
        {eFault::Garbled, false},      {eFault::Truncated, false},
        {eFault::LateAnswer, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        // The fault hits a single answer, so the query after it shows whether the driver cleared
        // up what the fault left on the line.
        Camera().SetFault(c.fault, 1);
        uint16_t cycles = 0;
        EXPECT_EQ(driver->NumberMeasCycleGet(cycles), c.ok);
        ExpectAnswersAgain();
    }
}

TEST_F(ZNR5170Driver, ConnectFailsWithoutZNRInTheVersionAndReleasesTheLine) {
    // With a count of -1 the fault outlasts all three attempts at "VER" and stays until
    // ClearFaults().
    Camera().SetFault(eFault::Garbled, -1);
    EXPECT_FALSE(Connect());
    const auto commands = Camera().Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "VER"), 3);
    EXPECT_EQ(commands.size(), 3u) << "nothing after the failed check";

    uint16_t cycles = 0;
    Camera().ClearFaults();
    EXPECT_FALSE(driver->NumberMeasCycleGet(cycles)) << "the session is closed";
    // The first driver object still exists here. A second one can connect to the same resource
    // only if the failed attempt gave back its session and its lock.
    CZNR5170Instrument other(&manager, kResource);
    EXPECT_TRUE(other.ConnectInstrument(kDefaultLine, kTimeoutMs)) << "and unlocked";
}

// Limits are tried on both sides: 2 and 1500 cycles pass, 1 and 1501 do not, and the frequencies
// run from 10000000 to 3080000000 inclusive. The upper frequencies exceed a signed 32-bit number,
// hence the unsigned literals.
TEST_F(ZNR5170Driver, RefusedArgumentsSendNothing) {
    Ready();
    driver->AdvancedCommandModeSet(1);
    const struct {
        const char* what;
        std::function<bool()> call;
        bool ok;
        const char* command;  // what reaches the unit when accepted
    } cases[] = {
        {"NCY 1", [&] { return driver->NumberMeasCycleSet(1); }, false, "NCY,1"},
        {"NCY 2", [&] { return driver->NumberMeasCycleSet(2); }, true, "NCY,2"},
        {"NCY 1500", [&] { return driver->NumberMeasCycleSet(1500); }, true, "NCY,1500"},
        {"NCY 1501", [&] { return driver->NumberMeasCycleSet(1501); }, false, "NCY,1501"},
        {"MHF low", [&] { return driver->ModulationHighestFreqSet(9999999); }, false, "MHF,9999999"},
        {"MHF 1 MHz", [&] { return driver->ModulationHighestFreqSet(10000000); }, true, "MHF,10000000"},
        {"MHF 308 MHz", [&] { return driver->ModulationHighestFreqSet(3080000000u); }, true, "MHF,3080000000"},
        {"MHF high", [&] { return driver->ModulationHighestFreqSet(3080000001u); }, false, "MHF,3080000001"},
        {"MLF low", [&] { return driver->ModulationLowestFreqSet(9999999); }, false, "MLF,9999999"},
        {"MLF high", [&] { return driver->ModulationLowestFreqSet(3080000001u); }, false, "MLF,3080000001"},
        {"RSP at level 1", [&] { return driver->SerialRSPSet(1855); }, false, "RSP,1855"},
        {"level 2", [&] { return driver->AdvancedCommandModeSet(2); }, true, "ADV,2"},
        {"RSP 1856", [&] { return driver->SerialRSPSet(1856); }, false, "RSP,1856"},
        {"RSP 1855", [&] { return driver->SerialRSPSet(1855); }, true, "RSP,1855"},
        {"probe 0", [&] { uint32_t v; return driver->DataMagneticFieldGet(0, v); }, false, "BFV,0"},
        {"probe 25", [&] { uint32_t v; return driver->DataMagneticFieldGet(25, v); }, false, "BFV,25"},
        {"probe 24", [&] { uint32_t v; return driver->DataMagneticFieldGet(24, v); }, true, "BFV,24"},
        {"start probe 0", [&] { return driver->MeasCycleStart(0); }, true, "RUN,0"},
        {"start probe 25", [&] { return driver->MeasCycleStart(25); }, false, "RUN,25"},
        {"break", [&] { return driver->BreakMeasSet(); }, true, "BRK"},
        {"status 7", [&] { uint8_t v; return driver->StatusGet(uint8_t(6), v); }, false, "ST7"},
        {"reset", [&] { return driver->SystemResetSet(); }, true, "RST"},
        {"CDU at level 0", [&] { std::string t; int64_t s; return driver->CalibrationDateMUGet(t, s); }, false, "CDU"},
        {"NPC at level 0", [&] { uint16_t v; return driver->NumberPreCycleGet(v); }, false, "NPC"},
        {"SMU at level 0", [&] { return driver->MainUnitEepromWrite(); }, false, "SMU,>EEP"},
        {"block mode 0", [&] { uint32_t v; return driver->DataMagneticFieldGet(1, v); }, false, "BFV,1"},
        {"table, block mode 0", [&] { std::vector<uint32_t> r; return driver->DataStdDeviationGet(r); }, false, "BSD"},
    };
    // The rows share one driver and must run in this order. RSP 1855 is refused at level 1 and
    // accepted once the "level 2" row has run. The "reset" row takes the driver back to level 0
    // and block mode 0, which the refusals after it depend on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Camera().ClearCommands();
        EXPECT_EQ(c.call(), c.ok);
        // A refusal must show on the line as well: the call returns false and its command is
        // missing from the log. The log is emptied for each row, so an earlier row's command
        // cannot count.
        EXPECT_EQ(Sent(c.command), c.ok);
    }
}

TEST_F(ZNR5170Driver, TablesNeedAKnownProbeCount) {
    ASSERT_TRUE(Connect());
    Camera().ClearCommands();
    // Filled beforehand to show that a refused call empties the caller's vector instead of leaving
    // old rows in it.
    std::vector<uint32_t> rows{1, 2, 3};
    EXPECT_FALSE(driver->DataMagneticFieldGet(rows)) << "NPR not read yet";
    EXPECT_TRUE(rows.empty());
    // Looks at the log directly, because Sent() would put a query of its own on the line.
    EXPECT_TRUE(Camera().Commands().empty());
}

TEST_F(ZNR5170DriverLargeArray, TablesBeyond96ProbesAreRefused) {
    ASSERT_TRUE(Connect());
    uint8_t probes = 0;
    ASSERT_TRUE(driver->NumberProbesGet(probes));
    ASSERT_EQ(probes, 97);
    Camera().ClearCommands();
    std::vector<uint32_t> rows;
    EXPECT_FALSE(driver->DataNumberValidCycleGet(rows));
    EXPECT_FALSE(Sent("BNC"));
    uint32_t value = 0;
    EXPECT_TRUE(driver->DataNumberValidCycleGet(97, value)) << "single probes are still read";
}

// The driver is never connected, as the conversion only computes. Each refused row changes exactly
// one field of the accepted 9600 row, so a wrong result points to the check of that field.
TEST(ZNR5170RSP, RegisterFromHostSettings) {
    CVISAResourceManager manager;
    CZNR5170Instrument driver(&manager, kResource);
    const struct {
        sSerialPortHostConfig line;
        bool ok;
        uint16_t reg;
    } cases[] = {
        {{115200, 8, 2, 10, 2, 2, 10}, true, 1837},
        {{9600, 8, 0, 10, 0, 2, 10}, true, 0x0201},
        {{2400, 7, 1, 20, 3, 2, 10}, true, 0x0036},
        {{14400, 8, 0, 10, 0, 2, 10}, false, 0},
        {{9600, 6, 0, 10, 0, 2, 10}, false, 0},
        {{9600, 8, 0, 15, 0, 2, 10}, false, 0},
        {{9600, 8, 3, 10, 0, 2, 10}, false, 0},
        {{9600, 8, 0, 10, 4, 2, 10}, false, 0},
    };
    for (const auto& c : cases) {
        uint16_t reg = 0xFFFF;
        EXPECT_EQ(driver.ParseParmForRSP(c.line, reg), c.ok) << c.line.baudRate;
        if (c.ok) {
            EXPECT_EQ(reg, c.reg);
        }
    }
}

TEST_F(ZNR5170Driver, ReadsTheRegisterFromTwoBinaryLines) {
    Ready();
    ASSERT_TRUE(driver->AdvancedCommandModeSet(1));
    // The first line is the high byte: 00000111 is 0x07 and 00101101 is 0x2D, together 0x072D or
    // 1837, the value the 115200 baud row above converts to.
    Camera().SetReplyOverride("", "00000111\r\n00101101\r\n");
    uint16_t reg = 0;
    ASSERT_TRUE(driver->SerialRSPGet(reg));
    EXPECT_EQ(reg, 0x072D);
    ASSERT_TRUE(driver->SerialRSPGet(reg));
    EXPECT_EQ(reg, 0x0201) << "the unit's own 9600 8N1";
}

TEST_F(ZNR5170Driver, CalibrationDates) {
    Ready();
    // At level 0 the driver refuses to read calibration dates and sends nothing, so no answer
    // would be converted.
    ASSERT_TRUE(driver->AdvancedCommandModeSet(1));
    const struct {
        const char* answer;
        bool ok;
        int64_t seconds;
    } cases[] = {
        {"07/03/23", true, 1678147200}, {"07/03/85", true, 479001600}, {"00/00/00", true, 0},
        {"29/02/24", true, 1709164800}, {"32/01/20", false, -1},       {"15/13/20", false, -1},
        {"31/02/23", false, -1},        {"7/3/23", false, -1},         {"date 07/03/23", false, -1},
    };
    // Dates are day/month/year and count as midnight UTC. The two-digit year falls in either
    // century: 85 gives 1985 and 23 gives 2023. All zeros are accepted as 0 seconds, while dates
    // that do not exist, such as 31/02/23, are refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Camera().SetReplyOverride("", std::string(c.answer) + "\r\n");
        // Start values that no case expects, so the checks prove that a failing call overwrites
        // both: the text becomes empty and the seconds become -1.
        std::string text = "x";
        int64_t seconds = 42;
        EXPECT_EQ(driver->CalibrationDateMUGet(text, seconds), c.ok);
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_EQ(text, c.ok ? c.answer : "");
    }
    std::string text;
    int64_t seconds = 0;
    EXPECT_TRUE(driver->CalibrationDatePAGet(text, seconds));
    EXPECT_EQ(text, "15/09/24");
}

TEST_F(ZNR5170Driver, Versions) {
    Ready();
    const struct {
        const char* answer;
        uint8_t index;
        bool ok;
        float version;
    } cases[] = {
        {"ZNR5170 Main Unit Firmware1.23", 0, true, 0.0f},   // 30 characters: no version
        {"ZNR5170 Main Unit, Firmware 1.23", 0, true, 1.23f},
        {"ZNR5170 Main Unit, Firmware x.yz", 0, false, 0.0f},
        {"2.05", 1, true, 2.05f},
        {"", 2, true, 0.0f},
        {"abc", 2, false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Camera().SetReplyOverride("", std::string(c.answer) + "\r\n");
        std::string text;
        // Every row expects 0 or more, so a version left unwritten would show. The text is handed
        // over even when its version does not convert.
        float version = -1;
        EXPECT_EQ(driver->VersionGet(text, version, c.index), c.ok);
        EXPECT_FLOAT_EQ(version, c.version);
        EXPECT_EQ(text, c.answer);
    }
}

// Bit k of the mask selects register k + 1: 0x05 has bits 0 and 2 set and reads ST1 and ST3. Bit 6
// (0x40) stands for all six. Indices start at 0 here too, so SetStatusBits(3, ...) sets what "ST4"
// answers.
TEST_F(ZNR5170Driver, StatusSelection) {
    Ready();
    Camera().SetStatusBits(3, 0x41);
    Camera().SetStatusBits(4, 0x10);
    const struct {
        uint8_t mask;
        std::vector<std::string> sent;
    } cases[] = {
        {0x05, {"ST1", "ST3"}},
        {0x40, {"ST1", "ST2", "ST3", "ST4", "ST5", "ST6"}},
        {0x18, {"ST4", "ST5"}},
    };
    for (const auto& c : cases) {
        Camera().ClearCommands();
        CZNR5170Instrument::tStatusRegisters values{9, 9, 9, 9, 9, 9};
        ASSERT_TRUE(driver->StatusGet(c.mask, values));
        EXPECT_EQ(Camera().Commands(), c.sent);
        if (c.mask == 0x18) {
            EXPECT_EQ(values[3], 0x41);
            EXPECT_EQ(values[4], 0x10);
            EXPECT_EQ(values[0], 9) << "registers not read keep their value";
        }
    }
    Camera().SetReplyOverride("", "x0000000\r\n");
    CZNR5170Instrument::tStatusRegisters values{};
    EXPECT_FALSE(driver->StatusGet(0x40, values)) << "a register that does not convert fails the read";
}

// A whole measurement: events on, wait for "DR", read the three tables.
// Units that end a table with ETB and those that add CR LF after it.
TEST_F(ZNR5170Driver, MeasuresWithEventsAndReadsTables) {
    Ready();
    for (const bool lineEnd : {false, true}) {
        SCOPED_TRACE(lineEnd ? "CR LF after ETB" : "bare ETB");
        // In the second round CR LF follows the ETB. The driver has to take these two bytes off
        // the line as part of the table, or the next query would read them as an empty answer.
        Camera().SetLineEndAfterEtb(lineEnd);
        ASSERT_TRUE(driver->MeasStartWithSMA());
        uint8_t flags = 0;
        // A wait that runs out returns true with no flag set, so it has to be repeated. Fifty
        // waits of 100 ms bound the loop to about five seconds.
        for (int i = 0; i < 50 && !(flags & CZNR5170Instrument::kEventDataReady); ++i)
            ASSERT_TRUE(driver->WaitSmaMeasureDataReady(100, flags));
        ASSERT_TRUE(flags & CZNR5170Instrument::kEventDataReady);
        EXPECT_EQ(Camera().State().sma, 0) << "data ready switches the events off";
        uint8_t status3 = 0;
        ASSERT_TRUE(driver->StatusGet(2, status3));
        EXPECT_EQ(status3, 0x01);

        std::vector<uint32_t> field, cycles, deviation;
        ASSERT_TRUE(driver->DataMagneticFieldGet(field));
        ASSERT_TRUE(driver->DataNumberValidCycleGet(cycles));
        ASSERT_TRUE(driver->DataStdDeviationGet(deviation));
        ASSERT_EQ(field.size(), 24u);
        for (std::size_t k = 0; k < field.size(); ++k) {
            EXPECT_GT(field[k], 630000000u);
            EXPECT_EQ(cycles[k], 12u);
            EXPECT_GT(deviation[k], 0u);
        }
        ExpectAnswersAgain();
        uint32_t one = 0;
        ASSERT_TRUE(driver->DataMagneticFieldGet(5, one));
        // Single probes are numbered from 1 and table rows from 0, so probe 5 is row 4.
        EXPECT_EQ(one, field[4]);
    }
}

TEST_F(ZNR5170Driver, FailedTablesDoNotShiftTheNextAnswer) {
    Ready();
    const struct {
        const char* what;
        std::string raw;
    } cases[] = {
        {"not a number", "1\r\nx\r\n" + TableOf(22, "\x17")},
        {"no ETB", TableOf(24, "")},
    };
    // In the first case the bad row is the second of 24; the 22 rows and the ETB behind it must
    // still leave the line. In the second all 24 rows are good, but a table without its ETB is not
    // accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Camera().SetReplyOverride("", c.raw);
        std::vector<uint32_t> rows;
        EXPECT_FALSE(driver->DataMagneticFieldGet(rows));
        ViUInt8 termChar = 0;
        // Asks the session itself, since the end character has to be back at line feed on the
        // failure path too. Otherwise later answers of one line would not end where they should.
        ASSERT_TRUE(driver->GetAttribute(VI_ATTR_TERMCHAR, &termChar));
        EXPECT_EQ(termChar, '\n') << "line feed ends reads again";
        ExpectAnswersAgain();
    }
    Camera().SetReplyOverride("", TableOf(24, "\x17"));
    std::vector<uint32_t> rows;
    ASSERT_TRUE(driver->DataMagneticFieldGet(rows));
    EXPECT_EQ(rows.front(), 1u);
    EXPECT_EQ(rows.back(), 24u);

    // An empty row reads 0 and keeps the others.
    Camera().SetReplyOverride("", "1\r\n\r\n" + TableOf(22, "\x17"));
    ASSERT_TRUE(driver->DataMagneticFieldGet(rows));
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[0], 1u);
    EXPECT_EQ(rows[1], 0u);
    EXPECT_EQ(rows[23], 22u);
    ExpectAnswersAgain();
}

TEST_F(ZNR5170DriverSlowCamera, EventLinesInTheAnswerStream) {
    Ready();
    ASSERT_TRUE(driver->MeasStartWithSMA(3));
    EXPECT_TRUE(Sent("RUN,3"));

    // The event arrives in front of the answer. The driver must neither return "DR" as the answer
    // nor lose it: it remembers the event, reads the next line for the 12, and reports the event
    // in the later wait.
    Camera().SetReplyOverride("", "DR\r\n12\r\n");
    uint16_t cycles = 0;
    ASSERT_TRUE(driver->NumberMeasCycleGet(cycles)) << "the event took a line; one more is read";
    EXPECT_EQ(cycles, 12);
    // Answers that only end in a token's letters keep them.
    for (const char* text : {"5170SETUP", "5170CE", "XPA"}) {
        Camera().SetReplyOverride("", std::string(text) + "\r\n");
        std::string answer;
        ASSERT_TRUE(driver->SerialNumberGet(answer, 0));
        EXPECT_EQ(answer, text);
    }
    uint8_t flags = 0;
    ASSERT_TRUE(driver->WaitSmaMeasureDataReady(50, flags));
    EXPECT_EQ(flags, CZNR5170Instrument::kEventDataReady) << "only the DR line counted";
    EXPECT_EQ(Camera().State().sma, 0);

    // Preset to all ones to show that the call clears the flags itself when events are off.
    flags = 0xFF;
    ASSERT_TRUE(driver->WaitSmaMeasureDataReady(50, flags)) << "events off: nothing to wait for";
    EXPECT_EQ(flags, 0);
}

TEST_F(ZNR5170DriverSlowCamera, WaitWithoutEventsTimesOutQuietly) {
    Ready();
    ASSERT_TRUE(driver->SearchStartWithSMA());
    EXPECT_TRUE(Sent("SRC"));
    uint8_t flags = 0xFF;
    EXPECT_TRUE(driver->WaitSmaMeasureDataReady(150, flags));
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(Camera().State().sma, 129) << "still waiting: events stay on";
    Camera().SetProbeArrayPresent(false);
    // The loop starts only because the timed-out wait above left the flags at 0. It gives the
    // missing probe array up to twenty waits of 100 ms to be reported.
    for (int i = 0; i < 20 && flags == 0; ++i)
        ASSERT_TRUE(driver->WaitSmaMeasureDataReady(100, flags));
    EXPECT_EQ(flags, CZNR5170Instrument::kEventProbeArray);
    EXPECT_TRUE(driver->DisableSMA());
}

// The serial settings are changed the way the device does it; the unit then
// answers only a host on the new settings.
TEST_F(ZNR5170Driver, SerialSettingsChangeThenReconnect) {
    Ready();
    const sSerialPortHostConfig newLine{19200, 8, 2, 10, 0, 2, 10};
    uint16_t reg = 0;
    ASSERT_TRUE(driver->ParseParmForRSP(newLine, reg));
    // Writing the register needs level 2. The steps then follow on each other: write, read back,
    // save, reset; after the reset the camera's line runs at 19200 baud.
    ASSERT_TRUE(driver->AdvancedCommandModeSet(2));
    ASSERT_TRUE(driver->SerialRSPSet(reg));
    uint16_t back = 0;
    ASSERT_TRUE(driver->SerialRSPGet(back));
    EXPECT_EQ(back, reg);
    ASSERT_TRUE(driver->MainUnitEepromWrite());
    uint8_t status4 = 0;
    ASSERT_TRUE(driver->StatusGet(3, status4));
    EXPECT_TRUE(status4 & 0x20) << "saved";
    ASSERT_TRUE(driver->SystemResetSet());
    EXPECT_TRUE(driver->DisconnectInstrument());
    EXPECT_EQ(Camera().State().resets, 1u) << "the reset reached the unit before the clear";
    EXPECT_EQ(Camera().Line().baudRate, 19200u);

    // The new driver is built before the assignment destroys the old one. That works because the
    // old one has already been disconnected.
    driver = std::make_unique<CZNR5170Instrument>(&manager, kResource);
    EXPECT_FALSE(Connect(kDefaultLine)) << "the unit no longer understands 9600 baud";
    driver = std::make_unique<CZNR5170Instrument>(&manager, kResource);
    ASSERT_TRUE(Connect(newLine));
    ASSERT_TRUE(driver->AdvancedCommandModeSet(1));
    ASSERT_TRUE(driver->SerialRSPGet(back));
    EXPECT_EQ(back, reg);
}

TEST_F(ZNR5170Driver, HostFramingHiddenByThePtyCanBeDeclared) {
    // A pseudo-terminal passes whole bytes and has no data bits on a wire, so the mismatch has to
    // be told to the simulated line. Taking the declaration back lets the same driver connect
    // after its failed attempt.
    simulator.CameraLine()->SetHostFraming(7, std::nullopt);
    EXPECT_FALSE(Connect()) << "7 data bits against the unit's 8";
    simulator.CameraLine()->SetHostFraming(std::nullopt, std::nullopt);
    EXPECT_TRUE(Connect());
}

// Two threads share one driver: the instrument lock keeps every command and
// its answer together.
TEST_F(ZNR5170Driver, ConcurrentCommandsKeepTheirAnswers) {
    Ready();
    // Atomic because both threads count in it. They ask for different values, 24 probes and 12
    // cycles, so an answer that reaches the wrong thread is noticed.
    std::atomic<int> wrong{0};
    auto ask = [&](bool probes) {
        for (int i = 0; i < 15; ++i) {
            if (probes) {
                uint8_t count = 0;
                if (!driver->NumberProbesGet(count) || count != 24)
                    ++wrong;
            } else {
                uint16_t cycles = 0;
                if (!driver->NumberMeasCycleGet(cycles) || cycles != 12)
                    ++wrong;
            }
        }
    };
    std::thread a(ask, true), b(ask, false);
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
}

// Both results equal 4 * (first + second) * third: 4 * (4 + 12) * 20 = 1280. With all three at
// 65535 this is about eight times what 32 bits hold, so the product must be formed in 64 bits.
TEST(ZNR5170Timeout, MeasurementTimeoutNeedsMoreThan32Bits) {
    EXPECT_EQ(CZNR5170Instrument::MeasurementTimeoutMs(4, 12, 20), 1280u);
    EXPECT_EQ(CZNR5170Instrument::MeasurementTimeoutMs(65535, 65535, 65535), 34358689800ull);
}

// The abort breaks a running acquisition off with "BRK" and holds the line
// for its pause: a command from another thread waits for its end and then
// gets its own answer.
// Whether the camera's state comes to pass within two seconds.
bool Eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    // Asks once more after the deadline, so a state reached during the last sleep still counts.
    return done();
}

TEST_F(ZNR5170DriverSlowCamera, AbortBreaksTheRunOffAndHoldsTheLineForItsPause) {
    Ready();
    ASSERT_TRUE(driver->MeasStartWithSMA());
    // The start command may still be on its way when the call returns, so the test waits for the
    // camera to measure before it breaks the run off.
    ASSERT_TRUE(Eventually([&] { return Camera().State().measuring; }));
    uint16_t cycles = 0;
    std::chrono::steady_clock::time_point answered;
    const auto start = std::chrono::steady_clock::now();
    // Asks once the "BRK" has arrived, that is within the abort's pause.
    std::thread other([&] {
        // Ready() emptied the log after connecting, so a "BRK" found here comes from the abort.
        // From then on the query has to wait for the lock the abort holds.
        EXPECT_TRUE(Eventually([&] {
            const auto commands = Camera().Commands();
            return std::find(commands.begin(), commands.end(), "BRK") != commands.end();
        }));
        EXPECT_TRUE(driver->NumberMeasCycleGet(cycles));
        answered = std::chrono::steady_clock::now();
    });
    const bool aborted = driver->AbortSerialCommand();
    const auto abortEnded = std::chrono::steady_clock::now();
    // The join must come before the checks: it makes the other thread's writes to cycles and
    // answered visible here.
    other.join();
    EXPECT_TRUE(aborted);
    EXPECT_GE(abortEnded - start, 200ms);
    EXPECT_GE(answered, abortEnded) << "the other thread's command waits for the abort";
    EXPECT_EQ(cycles, 12);
    EXPECT_FALSE(Camera().State().measuring);
    ExpectAnswersAgain();
}

TEST_F(ZNR5170DriverSlowCamera, DestroyingTheDriverBreaksARunningAcquisitionOff) {
    Ready();
    ASSERT_TRUE(driver->MeasStartWithSMA());
    ASSERT_TRUE(Eventually([&] { return Camera().State().measuring; }));
    driver.reset();
    // With the slow camera the acquisition would not end by itself in this time, so its end shows
    // that the destructor's "BRK" arrived. The camera can still be asked, as it belongs to the
    // fixture and not to the driver.
    EXPECT_TRUE(Eventually([&] { return !Camera().State().measuring; }));
    const auto commands = Camera().Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "BRK"), commands.end());
}
