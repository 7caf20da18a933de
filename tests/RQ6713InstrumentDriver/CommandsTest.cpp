// The driver's configuration, control and fetch commands against the
// simulated teslameter, for both firmware generations.
#include "RQ6713InstrumentDriver/src/RQ6713Instrument.h"
#include "simulator/Simulator.h"
#include "simulator/SimulatorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

using KSV::Instrument::CRQ6713Instrument;
using KSV::Instrument::CVISAResourceManager;
using namespace KSV::Simulator;
using D = CRQ6713Instrument;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kUsb = "USB0::0x2C5E::0x6B2C::1234567::INSTR";
// The newer firmware takes the search form with ENAB, the older one a form without it, and the
// oldest also lacks one query of the channel information.
const char* const kNewer = "RQ-2.4.0-arm1.30";
const char* const kOlder = "RQ-1.9.0-arm1.22";
const char* const kOldest = "RQ-1.8.0-arm1.21";
constexpr uint32_t kTimeoutMs = 500;  // a refused command costs the time-out: the instrument drops the completion query

// Gives each test a simulator and a driver on one VISA resource manager. A test calls Start with a
// firmware, acts through the driver and then looks at the simulated meter for what arrived and
// what it set.
class RQ6713Commands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rm.Initialize()); }

    // A simulator of the given firmware and a driver connected to it.
    void Start(const std::string& firmware, double timeScale = 0) {
        // Start may run several times in a test. The old driver goes first, so it never outlives
        // the simulator it is connected to, and the old simulator goes before a new one uses the
        // same socket directory.
        driver.reset();
        simulator.reset();
        sSimulatorConfig config;
        config.socketDirectory = directory.path;
        config.teslameter.routerDelayMs = 0;
        config.teslameter.firmware = firmware;
        config.teslameter.timeScale = timeScale;
        config.teslameter.searchMs = 400;
        config.teslameter.acquisitionMs = 20;
        simulator = std::make_unique<CSimulator>(config);
        std::string error;
        ASSERT_TRUE(simulator->Start(&error)) << error;
        driver = std::make_unique<D>(&rm, kUsb);
        ASSERT_TRUE(driver->Connect(kTimeoutMs));
    }
    CRQ6713Teslameter& Meter() { return simulator->Teslameter(); }
    std::string LastMessage() {
        // The record includes the completion query the driver appends. Read it right after the
        // call under test, since a later status query becomes the last message.
        const auto messages = Meter().ReceivedMessages();
        return messages.empty() ? "" : messages.back();
    }
    // Waits for the end of the run and the result-ready event.
    bool WaitForResult(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        // Polls the operation event register for bit 9 (0x200). Reading an event register clears
        // it, so a true result uses up the event and the next call waits for another one. A failed
        // status query ends the wait at once.
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            uint16_t event = 0;
            if (!driver->StatusGet(D::kOperation, D::kEvent, event))
                return false;
            if (event & 0x200)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Configures, selects the probe array and runs one acquisition.
    void Acquire(uint32_t format, D::eUnit unit = D::MAHZ) {
        // The unit goes out before the search limits because those are sent as bare numbers: with
        // the default unit, 40 to 90 is in MHz and encloses the resonance near 63.9 MHz.
        ASSERT_TRUE(driver->FormatSet(format));
        ASSERT_TRUE(driver->ParmUnitsSet(unit));
        D::sSearchParms search;
        search.enable = true;
        search.low = 40, search.high = 90;
        ASSERT_TRUE(driver->ParmSearchSet(search, 0.15));
        // Mode 3 is sent as REP, with a count of 4; the fetch test expects that 4 back in vlm.
        ASSERT_TRUE(driver->ParmMeasurementAveragingSet({3, 4}));
        ASSERT_TRUE(driver->ChannelsSelect({{1}}));
        ASSERT_TRUE(driver->Initiate(false));
        ASSERT_TRUE(WaitForResult());
    }

    // Members are destroyed in reverse order: the driver, then the resource manager, then the
    // simulator, and last the directory given to it for its sockets. Keep this order when adding
    // members.
    KSV::Simulator::Testing::CTestDirectory directory{"znr-rq6713-commands"};
    std::unique_ptr<CSimulator> simulator;
    CVISAResourceManager rm;
    std::unique_ptr<D> driver;
};


} // namespace

// Walks a table with one driver call per row. Each row is checked on three sides: the exact text
// that arrived, an empty error queue, and the setting the meter took from the text. Meter settings
// carry over between neighbouring rows of the same firmware.
TEST_F(RQ6713Commands, EachCommandSendsItsTextAndSetsTheInstrument) {
    using Check = std::function<void(const sAcquisitionConfig&)>;
    struct Case {
        const char* name;
        const char* firmware;
        std::function<bool(D&)> call;
        std::string text;  // as sent, without the completion query
        Check check;
    };
    // The three parameter sets cover the forms a search can take, and the firmware decides the
    // words. Search off goes out as ENAB 0 with MODE AUTO on newer firmware but as MODE MAN on
    // older; a stepped search is MODE MAN on newer and CUST on older. So MAN has two meanings.
    D::sSearchParms fixed;
    fixed.enable = false, fixed.mode = 0, fixed.value = 63.9, fixed.low = 60, fixed.high = 70;
    D::sSearchParms stepped;
    stepped.enable = true, stepped.mode = 1, stepped.freqStep = 5000, stepped.low = 60, stepped.high = 70;
    D::sSearchParms automatic;
    automatic.enable = true, automatic.low = 10, automatic.high = 20;
    // In order: mode, rejection, level, band, points, measure hysteresis, tracking low and high,
    // tracking hysteresis. The text sends them in another order, and the distinct hysteresis
    // values 3 and 4 would show a swap.
    D::sMeasureParms manual{1, true, 0.2, 1000, 12, 3, 100, 200, 4};
    // Numbers go out with 15 digits after the point, so 63.9 becomes 6.390000000000000e+01 and
    // reads back as the same double. That lets the checks compare for equality.
    const Case cases[] = {
        {"search fixed, newer", kNewer, [&](D& d) { return d.ParmSearchSet(fixed, 0.15); },
         ":CONF:SEAR:ENAB 0;MODE AUTO;LOW 6.000000000000000e+01;HIGH 7.000000000000000e+01;VAL 6.390000000000000e+01",
         [](const sAcquisitionConfig& a) {
             EXPECT_FALSE(a.searchEnabled);
             EXPECT_EQ(63.9, a.searchValue);
             EXPECT_EQ(70, a.searchHigh);
         }},
        {"search fixed, older", kOlder, [&](D& d) { return d.ParmSearchSet(fixed, 0.15); },
         ":CONF:SEAR:MODE MAN;LEV 1.500000000000000e-01V;VAL 6.390000000000000e+01;LOW 6.000000000000000e+01;HIGH 7.000000000000000e+01",
         [](const sAcquisitionConfig& a) {
             EXPECT_FALSE(a.searchEnabled);
             // Older firmware gets the level in volts, here and in the stepped form, but not in
             // the automatic form.
             EXPECT_EQ(0.15, a.searchLevelV);
             EXPECT_EQ(63.9, a.searchValue);
         }},
        {"search stepped, older", kOlder, [&](D& d) { return d.ParmSearchSet(stepped, 0.25); },
         ":CONF:SEAR:MODE CUST;LEV 2.500000000000000e-01V;FSTE 5.000000000000000e+03HZ;LOW 6.000000000000000e+01;HIGH 7.000000000000000e+01",
         [](const sAcquisitionConfig& a) {
             EXPECT_TRUE(a.searchEnabled);
             EXPECT_EQ("CUST", a.searchMode);
             // The step carries its own HZ suffix, so it does not depend on the unit of the
             // limits.
             EXPECT_EQ(5000, a.searchStepHz);
         }},
        {"search stepped, newer", kNewer, [&](D& d) { return d.ParmSearchSet(stepped, 0.25); },
         ":CONF:SEAR:ENAB 1;MODE MAN;FSTE 5.000000000000000e+03HZ;LOW 6.000000000000000e+01;HIGH 7.000000000000000e+01",
         [](const sAcquisitionConfig& a) {
             EXPECT_TRUE(a.searchEnabled);
             EXPECT_EQ("MAN", a.searchMode);
             EXPECT_EQ(60, a.searchLow);
         }},
        {"search automatic, newer", kNewer, [&](D& d) { return d.ParmSearchSet(automatic, 0.15); },
         ":CONF:SEAR:ENAB 1;MODE AUTO;LOW 1.000000000000000e+01;HIGH 2.000000000000000e+01",
         [](const sAcquisitionConfig& a) { EXPECT_EQ("AUTO", a.searchMode); }},
        {"search automatic, older", kOlder, [&](D& d) { return d.ParmSearchSet(automatic, 0.15); },
         ":CONF:SEAR:MODE AUTO;LOW 1.000000000000000e+01;HIGH 2.000000000000000e+01",
         [](const sAcquisitionConfig& a) { EXPECT_TRUE(a.searchEnabled); }},
        {"search limits", kOlder, [](D& d) { return d.ParmSearchLimitsSet(61.5, 62.5); },
         ":CONF:SEAR:LIM:LOW 6.150000000000000e+01;HIGH 6.250000000000000e+01",
         [](const sAcquisitionConfig& a) { EXPECT_EQ(62.5, a.searchHigh); }},
        {"measure automatic", kNewer, [](D& d) { return d.ParmMeasureSet({}); }, ":CONF:MEAS:MODE AUTO",
         [](const sAcquisitionConfig& a) { EXPECT_EQ("AUTO", a.measureMode); }},
        {"measure manual", kNewer, [&](D& d) { return d.ParmMeasureSet(manual); },
         ":CONF:MEAS:MODE MAN;LEV 2.000000000000000e-01;HYST 3;REJ ON;BAND 1.000000000000000e+03;POIN 12;:CONF:TRAC:HYST 4;LOW "
             "1.000000000000000e+02;HIGH 2.000000000000000e+02",
         [](const sAcquisitionConfig& a) {
             EXPECT_EQ("MAN", a.measureMode);
             EXPECT_TRUE(a.spuriousRejection);
             EXPECT_EQ(12u, a.fitPoints);
             EXPECT_EQ(3u, a.measureHysteresis);
             EXPECT_EQ(4u, a.trackingHysteresis);
             EXPECT_EQ(200, a.trackingHigh);
         }},
        {"signal averaging off", kNewer, [](D& d) { return d.ParmSignalAveragingSet({0, 1}); }, ":AVERage1:STAT OFF",
         [](const sAcquisitionConfig& a) { EXPECT_FALSE(a.averagingOn[0]); }},
        {"signal averaging exponential", kNewer, [](D& d) { return d.ParmSignalAveragingSet({1, 8}); },
         ":AVERage1:STAT ON;:AVERage1:TCON EXP;:AVERage1:COUN 8",
         [](const sAcquisitionConfig& a) {
             // AVERage1 is signal averaging at index 0, AVERage2 measurement averaging at index 1.
             // Repeat averaging is mode 2 for the signal but mode 3 for the measurement, where 2
             // is the moving mode sent as EXP.
             EXPECT_TRUE(a.averagingOn[0]);
             EXPECT_EQ("EXP", a.averagingControl[0]);
             EXPECT_EQ(8u, a.averagingCount[0]);
         }},
        {"signal averaging repeat", kOlder, [](D& d) { return d.ParmSignalAveragingSet({2, 5}); },
         ":AVERage1:STAT ON;:AVERage1:TCON REP;:AVERage1:COUN 5",
         [](const sAcquisitionConfig& a) { EXPECT_EQ("REP", a.averagingControl[0]); }},
        {"measurement averaging off", kNewer, [](D& d) { return d.ParmMeasurementAveragingSet({0, 1}); },
         ":AVERage2:STAT OFF", [](const sAcquisitionConfig& a) { EXPECT_FALSE(a.averagingOn[1]); }},
        {"measurement averaging exponential", kNewer, [](D& d) { return d.ParmMeasurementAveragingSet({1, 10}); },
         ":AVERage2:STAT ON;:AVERage2:TCON EXP;:AVERage2:COUN 10",
         [](const sAcquisitionConfig& a) { EXPECT_EQ("EXP", a.averagingControl[1]); }},
        {"measurement averaging moving goes out as exponential", kNewer,
         [](D& d) { return d.ParmMeasurementAveragingSet({2, 10}); },
         ":AVERage2:STAT ON;:AVERage2:TCON EXP;:AVERage2:COUN 10",
         [](const sAcquisitionConfig& a) { EXPECT_EQ(10u, a.averagingCount[1]); }},
        {"measurement averaging repeat", kOlder, [](D& d) { return d.ParmMeasurementAveragingSet({3, 1500}); },
         ":AVERage2:STAT ON;:AVERage2:TCON REP;:AVERage2:COUN 1500",
         [](const sAcquisitionConfig& a) {
             EXPECT_EQ("REP", a.averagingControl[1]);
             EXPECT_EQ(1500u, a.averagingCount[1]);
         }},
        {"RF pulse automatic", kNewer, [](D& d) { return d.ParmRFPulseSet({0, 1, 1}); }, ":SOUR:PULS:MODE AUTO",
         [](const sAcquisitionConfig& a) { EXPECT_EQ("AUTO", a.pulseMode); }},
        {"RF pulse manual", kNewer, [](D& d) { return d.ParmRFPulseSet({1, 2e-3, 1e-5}); },
         ":SOUR:PULS:MODE MAN;PER 2.000000000000000e-03;WIDT 1.000000000000000e-05",
         [](const sAcquisitionConfig& a) {
             EXPECT_EQ("MAN", a.pulseMode);
             EXPECT_EQ(2e-3, a.pulsePeriod);
             EXPECT_EQ(1e-5, a.pulseWidth);
         }},
        {"digitization automatic", kNewer, [](D& d) { return d.ParmDigitizationSet({0, 1, 2, 3}); },
         ":SENS:SWE:MODE AUTO", [](const sAcquisitionConfig& a) { EXPECT_EQ("AUTO", a.sweepMode); }},
        {"digitization manual", kNewer, [](D& d) { return d.ParmDigitizationSet({1, 1e-4, 2e-2, 1e6}); },
         ":SENS:SWE:MODE MAN;TIME 2.000000000000000e-02;FREQ 1.000000000000000e+06;OFFS:TIME 1.000000000000000e-04",
         [](const sAcquisitionConfig& a) {
             // The dead time is the first value after the mode in the parameters but the last in
             // the text, as OFFS:TIME. Automatic mode sends none of the three.
             EXPECT_EQ(1e-4, a.deadTime);
             EXPECT_EQ(2e-2, a.sweepTime);
             EXPECT_EQ(1e6, a.sweepRate);
         }},
        {"match and tune automatic", kNewer, [](D& d) { return d.ParmMatchTuneSet({0, 1, 2}); },
         ":CONF:PROB:MODE AUTO", [](const sAcquisitionConfig& a) { EXPECT_EQ("AUTO", a.probeTuneMode); }},
        {"match and tune manual", kNewer, [](D& d) { return d.ParmMatchTuneSet({1, 1.5, 2.5}); },
         ":CONF:PROB:MODE MAN;MATC 1.500000000000000e+00;TUN 2.500000000000000e+00 V",
         [](const sAcquisitionConfig& a) {
             EXPECT_EQ(1.5, a.matching);
             EXPECT_EQ(2.5, a.tuningV);
         }},
        {"trigger immediate", kNewer, [](D& d) { return d.ParmTriggerInputSet({0, 9, 1, 1}); },
         ":TRIG:SEQuence1:SOUR IMM;COUN 1", [](const sAcquisitionConfig& a) { EXPECT_EQ("IMM", a.triggerSource); }},
        {"trigger timer", kNewer, [](D& d) { return d.ParmTriggerInputSet({1, 0.5, 1, 3}); },
         ":TRIG:SEQuence1:SOUR TIM;COUN 3;TIM 5.000000000000000e-01",
         [](const sAcquisitionConfig& a) {
             // The parameters are source, timer, slope and count. The count goes out with each of
             // the four sources, the timer only with TIM and the slope only with EXT, so the 9 in
             // the immediate row and the slope 1 in this one are not sent.
             EXPECT_EQ("TIM", a.triggerSource);
             EXPECT_EQ(3u, a.triggerCount);
             EXPECT_EQ(0.5, a.triggerTimer);
         }},
        {"trigger bus", kNewer, [](D& d) { return d.ParmTriggerInputSet({2, 0, 0, 2}); },
         ":TRIG:SEQuence1:SOUR BUS;COUN 2", [](const sAcquisitionConfig& a) { EXPECT_EQ("BUS", a.triggerSource); }},
        {"trigger external either slope", kNewer, [](D& d) { return d.ParmTriggerInputSet({3, 0, 2, 1}); },
         ":TRIG:SEQuence1:SOUR EXT;COUN 1;SLOP EITH",
         [](const sAcquisitionConfig& a) { EXPECT_EQ("EITH", a.triggerSlope); }},
        {"trigger external negative slope", kOlder, [](D& d) { return d.ParmTriggerInputSet({3, 0, 1, 1}); },
         ":TRIG:SEQuence1:SOUR EXT;COUN 1;SLOP NEG",
         [](const sAcquisitionConfig& a) { EXPECT_EQ("NEG", a.triggerSlope); }},
        {"units", kNewer, [](D& d) { return d.ParmUnitsSet(D::MAHZ); }, ":UNIT MAHZ",
         [](const sAcquisitionConfig& a) { EXPECT_EQ(kUnitMHz, a.unit); }},
        {"units gauss", kNewer, [](D& d) { return d.ParmUnitsSet(D::GAUS); }, ":UNIT GAUS",
         [](const sAcquisitionConfig& a) { EXPECT_EQ(kUnitGauss, a.unit); }},
        {"binary format", kNewer, [](D& d) { return d.FormatSet(1); }, ":FORM:DATA INT",
         [](const sAcquisitionConfig& a) { EXPECT_TRUE(a.binary); }},
        {"text format", kOlder, [](D& d) { return d.FormatSet(0); }, ":FORM:DATA ASC",
         [](const sAcquisitionConfig& a) { EXPECT_FALSE(a.binary); }},
        {"external clock", kNewer, [](D& d) { return d.ParmExtRefClockSet(true); }, ":INP:CLOC EXT",
         [](const sAcquisitionConfig& a) { EXPECT_TRUE(a.externalClock); }},
        {"internal clock", kNewer, [](D& d) { return d.ParmExtRefClockSet(false); }, ":INP:CLOC INT",
         [](const sAcquisitionConfig& a) { EXPECT_FALSE(a.externalClock); }},
        {"busy LED mode", kNewer, [](D& d) { return d.RemoteBoxBusyLedModeSet(2); }, ":ROUT:PROB:REM:LEDM 2",
         [](const sAcquisitionConfig& a) { EXPECT_EQ(2, a.busyLedMode); }},
        {"limited list on", kNewer, [](D& d) { return d.ChannelsSetLimitedListState(true); }, ":ROUT:CLOS:LLIS 1",
         [](const sAcquisitionConfig& a) { EXPECT_TRUE(a.limitedList); }},
        {"limited list off", kOlder, [](D& d) { return d.ChannelsSetLimitedListState(false); }, ":ROUT:CLOS:LLIS 0",
         [](const sAcquisitionConfig& a) { EXPECT_FALSE(a.limitedList); }},
    };
    std::string firmware;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulator starts only when the firmware differs from the row before, so
        // neighbouring rows of one firmware share a connection. The empty start value makes the
        // first row connect.
        if (firmware != c.firmware) {
            firmware = c.firmware;
            Start(firmware);
        }
        EXPECT_TRUE(c.call(*driver));
        EXPECT_EQ(c.text + ";*OPC?", LastMessage());
        EXPECT_TRUE(Meter().ErrorQueue().empty());
        c.check(Meter().Configuration());
    }
}

// Each call has one value outside its list. The driver must refuse it by itself: the meter's
// message count stays as it was, so no query goes out either.
TEST_F(RQ6713Commands, ValuesOutsideTheListedOnesSendNothing) {
    Start(kNewer);
    const std::function<bool(D&)> calls[] = {
        [](D& d) { return d.FormatSet(2); },
        [](D& d) { return d.ParmUnitsSet(D::eUnit(7)); },
        [](D& d) { return d.ParmSearchModeSet({3, 0, 0, 0, 1, 2}); },
        [](D& d) { return d.ParmMeasureSet({2}); },
        [](D& d) { return d.ParmSignalAveragingSet({3, 1}); },
        [](D& d) { return d.ParmMeasurementAveragingSet({-1, 1}); },
        [](D& d) { return d.ParmRFPulseSet({2, 0, 0}); },
        [](D& d) { return d.ParmDigitizationSet({2, 0, 0, 0}); },
        [](D& d) { return d.ParmMatchTuneSet({5, 0, 0}); },
        [](D& d) { return d.ParmTriggerInputSet({4, 0, 0, 1}); },
        [](D& d) { return d.ParmTriggerInputSet({3, 0, 3, 1}); },
        [](D& d) {
            // Starts at 1 so that the call must both fail and set the value to 0; if either is
            // missing, the lambda returns true and the check fails.
            uint16_t v = 1;
            return d.StatusGet(D::eStatusRegister(5), D::kEvent, v) || v != 0;
        },
    };
    const auto before = Meter().ReceivedMessages().size();
    for (std::size_t i = 0; i < std::size(calls); ++i)
        EXPECT_FALSE(calls[i](*driver)) << "call " << i;
    EXPECT_EQ(before, Meter().ReceivedMessages().size());
}

TEST_F(RQ6713Commands, SearchFormBeforeConnectAndRefusedOtherForms) {
    Start(kOlder);
    // Without a connection no firmware is known: the newer form goes out,
    // which older firmware refuses.
    D unconnected(&rm, kUsb);
    // The fixture's driver lets go first, because the second one opens the same resource with an
    // exclusive VISA lock.
    driver.reset();
    ASSERT_TRUE(unconnected.Open(VI_EXCLUSIVE_LOCK, kTimeoutMs));
    ASSERT_TRUE(unconnected.SetTimeout(kTimeoutMs));
    D::sSearchParms search;
    search.enable = true, search.low = 10, search.high = 20;
    EXPECT_FALSE(unconnected.ParmSearchSet(search, 0.15));
    // Searches the whole record rather than the last message, so anything sent after the refused
    // command does not matter.
    const auto messages = Meter().ReceivedMessages();
    EXPECT_NE(messages.end(), std::find(messages.begin(), messages.end(),
                                        ":CONF:SEAR:ENAB 1;MODE AUTO;LOW 1.000000000000000e+01;HIGH 2.000000000000000e+01;*OPC?"));
    ASSERT_FALSE(unconnected.ErrorQueueGet().empty());
    // SCPI error -113 is an undefined header: older firmware does not know ENAB.
    EXPECT_EQ(-113, unconnected.ErrorQueueGet().back().code);
    unconnected.Close();

    // Newer firmware knows no custom search mode.
    Start(kNewer);
    EXPECT_FALSE(driver->ParmSearchModeSet({1, 0.15, 100, 0, 10, 20}));
    // SCPI error -224 is an illegal parameter value: here the header is known and the mode word is
    // refused.
    EXPECT_EQ(-224, driver->ErrorQueueGet().back().code);
}

TEST_F(RQ6713Commands, QueriesOfStatusPulseRouterAndCalibration) {
    for (const char* firmware : {kNewer, kOldest}) {
        SCOPED_TRACE(firmware);
        Start(firmware);
        uint16_t value = 1;
        ASSERT_TRUE(driver->StatusGet(D::kOperationBit11, D::kCondition, value));
        EXPECT_EQ(":STAT:OPER:BIT11:COND?;*OPC?", LastMessage());
        EXPECT_EQ(0, value);
        const std::pair<D::eStatusRegister, const char*> heads[] = {
            {D::kQuestionable, ":STAT:QUES"}, {D::kOperation, ":STAT:OPER"}, {D::kOperationBit12, ":STAT:OPER:BIT12"},
            {D::kQuestionableBit12, ":STAT:QUES:BIT12"}};
        // Goes through four registers with two parts each, eight queries. The event reads clear
        // what they read, so the button check below starts from an empty register.
        for (const auto& [reg, head] : heads)
            for (const auto& [part, query] : {std::pair{D::kEvent, ":EVEN?"}, std::pair{D::kEnable, ":ENAB?"}}) {
                EXPECT_TRUE(driver->StatusGet(reg, part, value));
                EXPECT_EQ(std::string(head) + query + ";*OPC?", LastMessage());
            }

        // The remote-box button latches bit 7 of the BIT12 event register.
        Meter().PressRemoteButton();
        // 0x80 is 1 << 7. The second read gives 0 because the first one cleared the latch.
        ASSERT_TRUE(driver->StatusGet(D::kOperationBit12, D::kEvent, value));
        EXPECT_EQ(0x80, value);
        ASSERT_TRUE(driver->StatusGet(D::kOperationBit12, D::kEvent, value));
        EXPECT_EQ(0, value);

        // Sets known values first, then reads them back. The mode comes back as a word, which the
        // driver turns into 1 for manual.
        ASSERT_TRUE(driver->ParmRFPulseSet({1, 2e-3, 1e-5}));
        D::sRFPulseParms pulse;
        ASSERT_TRUE(driver->ParmRFPulseGet(pulse));
        EXPECT_EQ(":SOUR:PULS:MODE?;PER?;WIDT?;*OPC?", LastMessage());
        EXPECT_EQ(1, pulse.mode);
        EXPECT_DOUBLE_EQ(2e-3, pulse.period);
        EXPECT_DOUBLE_EQ(1e-5, pulse.width);

        std::vector<D::sChannelScanEntry> scan;
        ASSERT_TRUE(driver->ChannelsGetList(scan));
        EXPECT_EQ(":ROUT:ESCAN?;*OPC?", LastMessage());
        ASSERT_EQ(1u, scan.size());
        EXPECT_EQ((D::tChannel{1}), scan[0].channel);
        EXPECT_EQ(D::kPwCamera, scan[0].type);
        EXPECT_EQ(8081u, scan[0].scanValue1);
        EXPECT_TRUE(scan[0].scanFlag);

        // Firmware 1.21 has no firmware-version query.
        std::vector<D::sChannelInformation> info;
        ASSERT_TRUE(driver->ChannelsGetInfo({{1}}, info));
        // The driver leaves out the query this firmware lacks and reports version 0, instead of
        // letting the message be refused.
        const bool oldest = std::string(firmware) == kOldest;
        EXPECT_EQ(std::string(":ROUT:PROB:MOD? (@1);SER? (@1);DES? (@1)") + (oldest ? "" : ";FWV? (@1)") + ";*OPC?",
                  LastMessage());
        ASSERT_EQ(1u, info.size());
        EXPECT_EQ(8081u, info[0].model);
        EXPECT_EQ(4242u, info[0].serialNumber);
        EXPECT_EQ("ZNR8081 probe array", info[0].description);
        EXPECT_EQ(oldest ? 0 : 0x102, info[0].firmwareVersion);

        // A channel of two numbers is device and probe: {1, 3} becomes (@1!3). A list with one
        // unknown device fails as a whole, and the earlier selection stays.
        ASSERT_TRUE(driver->ChannelsSelect({{1, 3}}));
        EXPECT_EQ(":ROUT:CLOS (@1!3);*OPC?", LastMessage());
        EXPECT_FALSE(driver->ChannelsSelect({{1, 3}, {7}}));  // no peripheral on 7
        EXPECT_EQ((Scpi::tChannelList{{1, 3}}), Meter().SelectedChannels());

        // Filled beforehand: a good read must replace the three bytes, not append to them, and a
        // failed read of device 9 must leave the last image in place.
        std::vector<uint8_t> rom{1, 2, 3};
        ASSERT_TRUE(driver->DeviceROMRead({1}, rom));
        EXPECT_EQ(":ROUT:MMEM:DATA? (@1);*OPC?", LastMessage());
        EXPECT_EQ(Meter().RomImage({1}), rom);
        const auto kept = rom;
        EXPECT_FALSE(driver->DeviceROMRead({9}, rom));
        EXPECT_EQ(kept, rom);

        std::string date;
        int64_t seconds = 0;
        ASSERT_TRUE(driver->ReadCalibrationDate(date, seconds));
        EXPECT_EQ(":SYST:CDAT?;*OPC?", LastMessage());
        // The date reads as yymmdd: 230115 is 15 January 2023, and 1673740800 is its midnight in
        // UTC, 14 days of 86400 seconds after 1672531200, the start of that year.
        EXPECT_EQ("230115", date);
        EXPECT_EQ(1673740800, seconds);
    }

    // A date off the calendar fails instead of reading as 1970.
    Meter().SetReplyOverride(":SYST:CDAT?", "231315;1\n");
    // Both outputs start with values that differ from the failure results, an empty date and -1.
    // In 231315 the month would be 13.
    std::string date = "x";
    int64_t seconds = 0;
    EXPECT_FALSE(driver->ReadCalibrationDate(date, seconds));
    EXPECT_EQ("", date);
    EXPECT_EQ(-1, seconds);
}

TEST_F(RQ6713Commands, SearchProgressRisesToAHundredWhileTheSearchRuns) {
    for (const char* firmware : {kNewer, kOlder}) {
        for (uint32_t format : {0u, 1u}) {
            SCOPED_TRACE(std::string(firmware) + (format ? " binary" : " text"));
            Start(firmware, 1.0);
            ASSERT_TRUE(driver->FormatSet(format));
            ASSERT_TRUE(driver->ParmUnitsSet(D::MAHZ));
            ASSERT_TRUE(driver->ChannelsSelect({{1}}));
            ASSERT_TRUE(driver->ParmSearchLimitsSet(40, 90));
            ASSERT_TRUE(driver->Initiate(false));
            std::vector<int> seen;
            uint16_t condition = 0, event = 0;
            for (;;) {
                // The condition is read before the event. The other way round, a run that ended
                // between the two reads would leave the loop with an event value lacking bit 9,
                // and the check after the loop would fail.
                ASSERT_TRUE(driver->StatusGet(D::kOperation, D::kCondition, condition));
                ASSERT_TRUE(driver->StatusGet(D::kOperation, D::kEvent, event) );
                // Bit 10 (0x400) is set while a run is in progress, bit 9 latches when a result is
                // ready. Either a cleared bit 10 or a set bit 9 ends the loop.
                if (!(condition & 0x400) || (event & 0x200))
                    break;
                // Bit 3 (0x08) marks the search phase. It may end before the progress query gets
                // there, which then gives the upper limit 90, still within the bounds.
                if (condition & 0x08) {
                    uint8_t progress = 0;
                    float value = 0;
                    ASSERT_TRUE(driver->GetSearchProgress(progress, value));
                    EXPECT_GE(value, 40);
                    EXPECT_LE(value, 90);
                    seen.push_back(progress);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_TRUE(event & 0x200);
            ASSERT_GE(seen.size(), 3u);
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
            EXPECT_LT(seen.front(), 50);
            uint8_t progress = 0;
            float value = 0;
            ASSERT_TRUE(driver->GetSearchProgress(progress, value));
            EXPECT_EQ(100, progress);
            EXPECT_FLOAT_EQ(90, value);
        }
    }
}

TEST_F(RQ6713Commands, MeasurementFetchInBothFormsAndGenerations) {
    for (const char* firmware : {kNewer, kOlder}) {
        for (uint32_t format : {0u, 1u}) {
            SCOPED_TRACE(std::string(firmware) + (format ? " binary" : " text"));
            Start(firmware);
            Acquire(format);
            const auto truth = Meter().ProbeFrequenciesHz();
            ASSERT_EQ(8u, truth.size());

            D::sFetchSelection all;
            all.fetchFlux = all.fetchSigma = all.fetchUniformity = all.fetchChannel = true;
            all.fetchTime = all.fetchStatus = all.fetchVlm = all.fetchIfr = all.fetchRel = all.fetchRffr = true;
            all.nmrsCount = 16, all.fftbCount = 16, all.specCount = 16, all.fitCount = 16;
            D::sFetchedMeasurements result;
            D::eUnit unit = D::T;
            ASSERT_TRUE(driver->MeasurementsGet(8, all, result, unit));
            EXPECT_EQ(D::l_FetchText(8, all) + ";*OPC?", LastMessage());
            EXPECT_EQ(D::MAHZ, unit);
            ASSERT_EQ(8u, result.entries.size());
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            for (std::size_t k = 0; k < 8; ++k) {
                const auto& e = result.entries[k];
                // Selecting {1} alone runs the whole array. Results number the probes from 1, so
                // index 0 is {1, 1}.
                EXPECT_EQ((D::tChannel{1, uint8_t(k + 1)}), e.channel);
                // A relative limit of one millionth: near 63.9 MHz that is about 64 Hz.
                EXPECT_NEAR(truth[k] / 1e6, e.flux, truth[k] / 1e6 * 1e-6);
                EXPECT_EQ(4u, e.vlm);
                EXPECT_EQ(0, e.status);
                EXPECT_GT(e.sigma, 0);
                // The time is in milliseconds since the Unix epoch and may be a minute off the
                // host's clock.
                EXPECT_NEAR(double(now), double(e.time), 60000);
            }
            EXPECT_FALSE(std::isnan(result.ifr));
            EXPECT_FALSE(std::isnan(result.rel));
            // rffr is in Hz, unlike flux, so it is compared with the undivided frequency, within 1
            // MHz.
            EXPECT_NEAR(truth[0], result.rffr, 1e6);
            EXPECT_EQ(16u, result.nmrs.size());
            EXPECT_EQ(16u, result.spec.size());
            EXPECT_FALSE(std::isnan(result.specHead2));

            // The short form gives the same field values (text: single precision).
            std::vector<double> values;
            ASSERT_TRUE(driver->MeasurementsGet(8, values, unit));
            EXPECT_EQ(":UNIT?;:FETC:ARR:FLUX? 8;*OPC?", LastMessage());
            ASSERT_EQ(8u, values.size());
            // Binary values must match exactly; in text form they may differ by 1e-4 MHz, which is
            // 100 Hz.
            for (std::size_t k = 0; k < 8; ++k)
                EXPECT_NEAR(result.entries[k].flux, values[k], format ? 0 : 1e-4);

            // Asking for more results than the instrument has: the full form
            // leaves the last entry unmeasured, the short form fails.
            ASSERT_TRUE(driver->MeasurementsGet(9, all, result, unit));
            ASSERT_EQ(9u, result.entries.size());
            // An unmeasured entry is marked by a NaN flux and an empty channel, so a caller must
            // test for that before using the value. The eighth entry keeps its data.
            EXPECT_TRUE(std::isnan(result.entries[8].flux));
            EXPECT_TRUE(result.entries[8].channel.empty());
            EXPECT_EQ((D::tChannel{1, 8}), result.entries[7].channel);
            // The assignment clears values and passes the same vector on, so nothing from the
            // earlier fetch remains in it.
            EXPECT_FALSE(driver->MeasurementsGet(9, values = {}, unit));
        }
    }
}

TEST_F(RQ6713Commands, OneProbeOutsideTheWindowAndFetchBeforeAnyRun) {
    Start(kNewer);
    D::sFetchSelection flux;
    flux.fetchFlux = flux.fetchChannel = flux.fetchStatus = flux.fetchVlm = true;
    D::sFetchedMeasurements result;
    D::eUnit unit = D::T;
    EXPECT_FALSE(driver->MeasurementsGet(1, flux, result, unit));
    // No run has finished yet. SCPI error -230 means data that is corrupt or stale, the meter's
    // answer to a fetch with nothing to give.
    EXPECT_EQ(-230, driver->ErrorQueueGet().back().code);

    ASSERT_TRUE(driver->ParmUnitsSet(D::MAHZ));
    ASSERT_TRUE(driver->ChannelsSelect({{1, 2}}));
    D::sSearchParms search;
    search.enable = true, search.low = 70, search.high = 80;  // the field resonates near 63.9 MHz
    ASSERT_TRUE(driver->ParmSearchSet(search, 0.15));
    ASSERT_TRUE(driver->Initiate(false));
    // A run that finds no resonance still ends with the result-ready event. The miss shows only in
    // the result: a NaN flux, a non-zero status and a vlm of 0.
    ASSERT_TRUE(WaitForResult());
    ASSERT_TRUE(driver->MeasurementsGet(1, flux, result, unit));
    ASSERT_EQ(1u, result.entries.size());
    EXPECT_EQ((D::tChannel{1, 2}), result.entries[0].channel);
    EXPECT_TRUE(std::isnan(result.entries[0].flux));
    EXPECT_NE(0, result.entries[0].status);
    EXPECT_EQ(0u, result.entries[0].vlm);
}

TEST_F(RQ6713Commands, ContinuousRunUntilAborted) {
    Start(kNewer);
    // Acquire ends with its result-ready event used up, so the waits below see events of the
    // continuous run.
    Acquire(1);
    ASSERT_TRUE(driver->Initiate(true));
    EXPECT_EQ(":INIT:CONT 1;*OPC?", LastMessage());
    const auto before = Meter().CompletedAcquisitions();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(WaitForResult());
    EXPECT_GE(Meter().CompletedAcquisitions(), before + 3);
    uint16_t condition = 0;
    ASSERT_TRUE(driver->StatusGet(D::kOperation, D::kCondition, condition));
    EXPECT_TRUE(condition & 0x400);

    // Continuous mode is switched off before the abort; under SCPI, an abort with it still on
    // would start the next run at once.
    ASSERT_TRUE(driver->Abort(true));
    EXPECT_EQ(":INIT:CONT 0;:ABOR;*OPC?", LastMessage());
    ASSERT_TRUE(driver->StatusGet(D::kOperation, D::kCondition, condition));
    EXPECT_EQ(0, condition & 0x408);
    EXPECT_FALSE(Meter().Running());
    ASSERT_TRUE(driver->Abort(false));
    EXPECT_EQ(":ABOR;*OPC?", LastMessage());
    ASSERT_TRUE(driver->Initiate(false));
    // A single run also switches continuous mode off first, so it stays single whatever was set
    // before.
    EXPECT_EQ(":INIT:CONT 0;:INIT;*OPC?", LastMessage());
}

// A reply cut short loses its completion answer: the call fails, instead of
// taking the cut answer as the whole one, and the next call works.
TEST_F(RQ6713Commands, TruncatedReplyWithoutCompletionAnswerFails) {
    Start(kNewer);
    struct Case {
        const char* match;
        const char* override;  // the whole reply before the cut; empty: the instrument's own
        std::function<bool()> call;
    };
    std::vector<D::sChannelScanEntry> scan;
    uint16_t value = 0;
    std::string date;
    int64_t seconds = 0;
    // The event query gets a fixed reply: 1024 cut short can still be a number, such as 10, so
    // only the missing completion answer gives the cut away.
    const Case cases[] = {
        {":ROUT:ESCAN?", "", [&] { return driver->ChannelsGetList(scan); }},
        {":STAT:OPER:EVEN?", "1024;1\n", [&] { return driver->StatusGet(D::kOperation, D::kEvent, value); }},
        {":SYST:CDAT?", "", [&] { return driver->ReadCalibrationDate(date, seconds); }},
        {":SYST:LOCK:REQ?", "", [&] { return driver->LockInterface(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.match);
        if (*c.override)
            Meter().SetReplyOverride(c.match, c.override);
        // A count of one: the first call gets the cut reply, the second a whole one, and remains
        // of the first must not upset it.
        Meter().SetFault(eFault::Truncated, 1, c.match);
        EXPECT_FALSE(c.call());
        EXPECT_TRUE(c.call());
    }
    EXPECT_EQ(1u, scan.size());
    EXPECT_EQ("230115", date);
}

// A reply field that is no number fails the command that asked; the failure
// never leaves the driver.
TEST_F(RQ6713Commands, ReplyFieldsThatAreNoNumberFailTheirCommand) {
    Start(kNewer);
    uint16_t status = 7;
    D::sRFPulseParms pulse;
    std::string date;
    int64_t seconds = 0;
    // The bad characters sit in three places: at the start (x12), after a number that would parse
    // (2e-3x) and inside the digits (23o115). A field counts only if all of it is a number. Each
    // reply still ends in a good completion answer, so the field alone causes the failure.
    const struct {
        const char* match;
        const char* reply;
        std::function<bool()> call;
    } cases[] = {
        {":STAT:OPER:EVEN?", "x12;1\n", [&] { return driver->StatusGet(D::kOperation, D::kEvent, status); }},
        {":SOUR:PULS", "MAN;2e-3x;1e-5;1\n", [&] { return driver->ParmRFPulseGet(pulse); }},
        {":SYST:CDAT?", "23o115;1\n", [&] { return driver->ReadCalibrationDate(date, seconds); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.match);
        // The override serves the first call only; the second gets the meter's own answer and
        // shows that the session still works.
        Meter().SetReplyOverride(c.match, c.reply);
        EXPECT_FALSE(c.call());
        EXPECT_TRUE(c.call());
    }
    // The second, good read replaced the starting 7: no run has taken place, so no event is
    // latched.
    EXPECT_EQ(0, status);
    EXPECT_EQ("230115", date);
}
