#include "ZNRManager/ZNR6x81Rig.h"

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace KSV {
namespace Testing {
namespace {

using sConfig = Simulator::sAcquisitionConfig;

// Adds to the rig what these tests repeat: a scan from a new connection with an empty record, and
// the log entries written after a mark.
class ZNR6x81Script : public CZNR6x81Rig {
protected:
    // The script of the default probe array (model 8081, serial 4242).
    const std::string kName = "8081_00004242.cic.xml";

    // Runs a fresh probe-array scan with the script as it stands now.
    sError Scan() {
        // Connect() needs somewhere to put the instrument's data; the tests here don't look at it.
        CInstrumentCatalog::sInstrumentInformation information;
        const sError connected = device->Connect(information);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning sError can't do.
        EXPECT_EQ(connected.code, 4) << connected.message;
        // Without this, probes from an earlier scan could remain in the record, and a test that
        // expects an empty list after a failed script would prove nothing.
        probeArray = sProbeArrayInformation();
        bool changed = false;
        return device->ScanPA(probeArray, period, changed);
    }

    // The mark is a log count taken earlier. The logs are copied once, so both iterators belong to
    // the same vector even when new entries arrive meanwhile, and the clamp keeps a mark past the
    // end from going beyond it.
    std::vector<CInstrumentCatalog::sLogMessage> LogsSince(std::size_t first) {
        const auto logs = recorder.Record().logs;
        return {logs.begin() + static_cast<std::ptrdiff_t>(std::min(first, logs.size())), logs.end()};
    }
};

// Wraps groups in the root, header and body that a valid file needs. Only the root's version can
// be varied, which one case uses to show that 1.00 is refused where 1.0 is accepted.
std::string Script(const std::string& body, const std::string& rootVersion = "1.0") {
    return "<?xml version=\"1.0\"?>\n<KestrovaXmlInstrumentConfiguration ver=\"" + rootVersion +
           "\">\n<header><author>bench</author></header>\n<body type=\"tCIC_BODY_6713\" ver=\"1.0\">\n" + body +
           "\n</body>\n</KestrovaXmlInstrumentConfiguration>\n";
}

// Custom set to exactly 1 switches the group on. A script that leaves out FreqStep fails, and "1 "
// with a blank leaves the search on AUTO.
const std::string kSearch = "<Search><Custom>1</Custom><FreqStep>250</FreqStep>"
                            "<Hvr5531DetectionLevel>0.3</Hvr5531DetectionLevel></Search>";
// The two AllowedMissingMeas values differ on purpose: the outer 3 must arrive as the
// measurement's hysteresis and the nested 4 as the tracking's. The text 32 occurs once, and the
// negative-count case finds and replaces it, so keep it unique when changing values.
const std::string kMeasure =
    "<Measure><Custom>1</Custom><SpuriousRejection>1</SpuriousRejection><DetectionLevel>0.2</DetectionLevel>"
    "<Bandwidth>1000</Bandwidth><NbFitPoints>32</NbFitPoints><AllowedMissingMeas>3</AllowedMissingMeas>"
    "<Tracking><MinIF>100</MinIF><MaxIF>2000</MaxIF><AllowedMissingMeas>4</AllowedMissingMeas></Tracking>"
    "</Measure>";
// Arrives in the meter's averaging slot 0, and the measurement averaging below in slot 1. The
// lengths 8 and 16 differ so that swapped slots would show.
const std::string kSignalAveraging = "<SignalAveraging><Mode>Repeat</Mode><Length>8</Length></SignalAveraging>";
const std::string kMeasurementAveraging =
    "<MeasurementAveraging><Mode>Repeat</Mode><Length>16</Length></MeasurementAveraging>";
// The period here is also what the scan hands back as the acquisition period.
const std::string kPulse = "<RFPulse><Custom>1</Custom><Period>2e-3</Period><Width>1e-5</Width></RFPulse>";
const std::string kDigitization = "<Digitization><Custom>1</Custom><DeadTime>1e-4</DeadTime>"
                                  "<SweepTime>5e-3</SweepTime><Rate>1e6</Rate></Digitization>";
const std::string kTuning =
    "<MatchingTuning><Custom>1</Custom><Matching>0.5</Matching><Tuning>2.5</Tuning></MatchingTuning>";

TEST_F(ZNR6x81Script, EveryGroupIsAppliedOverTheDefaults) {
    StartWithProbeArray();
    WriteScript(kName, Script(kSearch + kMeasure + kSignalAveraging + kMeasurementAveraging + kPulse +
                              kDigitization + kTuning + "<ReferenceClock>Internal</ReferenceClock>"));
    // Marked after the first scan, so only entries of the scan under test are searched.
    const std::size_t logs = recorder.Record().logs.size();
    const sError result = Scan();
    ASSERT_EQ(result.code, 4) << result.message;
    const sConfig c = Meter().Configuration();
    EXPECT_EQ(c.searchMode, "MAN");
    EXPECT_DOUBLE_EQ(c.searchStepHz, 250);
    EXPECT_DOUBLE_EQ(c.searchLow, 40); // the limits stay those of the defaults
    EXPECT_DOUBLE_EQ(c.searchHigh, 90);
    EXPECT_EQ(c.measureMode, "MAN");
    EXPECT_TRUE(c.spuriousRejection);
    EXPECT_DOUBLE_EQ(c.measureLevel, 0.2);
    EXPECT_DOUBLE_EQ(c.bandwidth, 1000);
    EXPECT_EQ(c.fitPoints, 32u);
    EXPECT_EQ(c.measureHysteresis, 3u);
    EXPECT_DOUBLE_EQ(c.trackingLow, 100);
    EXPECT_DOUBLE_EQ(c.trackingHigh, 2000);
    EXPECT_EQ(c.trackingHysteresis, 4u);
    EXPECT_TRUE(c.averagingOn[0]);
    EXPECT_EQ(c.averagingControl[0], "REP");
    EXPECT_EQ(c.averagingCount[0], 8u);
    EXPECT_TRUE(c.averagingOn[1]);
    EXPECT_EQ(c.averagingControl[1], "REP");
    EXPECT_EQ(c.averagingCount[1], 16u);
    EXPECT_EQ(c.pulseMode, "MAN");
    EXPECT_DOUBLE_EQ(c.pulsePeriod, 2e-3);
    EXPECT_DOUBLE_EQ(c.pulseWidth, 1e-5);
    EXPECT_EQ(c.sweepMode, "MAN");
    EXPECT_DOUBLE_EQ(c.deadTime, 1e-4);
    EXPECT_DOUBLE_EQ(c.sweepTime, 5e-3);
    EXPECT_DOUBLE_EQ(c.sweepRate, 1e6);
    EXPECT_EQ(c.probeTuneMode, "MAN");
    EXPECT_DOUBLE_EQ(c.matching, 0.5);
    EXPECT_DOUBLE_EQ(c.tuningV, 2.5);
    // The clock is external without a script, so false here can only come from the script's
    // Internal.
    EXPECT_FALSE(c.externalClock);
    // The acquisition period is read after the script.
    EXPECT_DOUBLE_EQ(period, 2e-3);
    bool loaded = false;
    for (const auto& log : LogsSince(logs)) {
        loaded = loaded || (log.level == 2 && log.message == "Custom command script file loaded: " + scripts + "/" + kName);
    }
    EXPECT_TRUE(loaded);
}

// The name is built from the ROM: four and eight digits, zero-filled.
TEST_F(ZNR6x81Script, FileNameComesFromModelCodeAndSerialNumber) {
    // The ROM carries model code 42 and serial number 1234, which become 0042 and 00001234 in the
    // file name.
    auto settings = Defaults();
    settings.peripherals = {Simulator::MakeProbeArrayPeripheral({1}, 42, 1234, 2)};
    Start(settings);
    WriteScript("0042_00001234.cic.xml", Script("<ReferenceClock>Internal</ReferenceClock>"));
    ASSERT_EQ(Scan().code, 4);
    // The flag turns from its default only if the device built this very name and found the file.
    EXPECT_FALSE(Meter().Configuration().externalClock);
}

TEST_F(ZNR6x81Script, NoFileLeavesTheDefaults) {
    StartWithProbeArray();
    const std::size_t logs = recorder.Record().logs.size();
    ASSERT_EQ(Scan().code, 4);
    EXPECT_TRUE(Meter().Configuration().externalClock);
    bool entry = false;
    for (const auto& log : LogsSince(logs)) {
        EXPECT_EQ(log.message.find("Command script"), std::string::npos) << log.message;
        EXPECT_EQ(log.message.find("Custom command script"), std::string::npos) << log.message;
        entry = entry || log.message == "KSV::CZNR6x81Device::l_ExecuteConfigurationScript";
    }
    // The script step logs its entry even without a file. This shows that the step was reached, so
    // the absence of script messages above isn't just a step that never ran.
    EXPECT_TRUE(entry);
}

// The cases share one simulator and one device. The RFPulse case leaves search and measurement on
// MAN, yet later cases expect AUTO, so each scan must bring back the defaults before it runs the
// script.
TEST_F(ZNR6x81Script, FailuresAndSkippedGroups) {
    StartWithProbeArray();
    const struct {
        const char* name;
        // The whole file and not just the body, so a case can also break the root, the header or
        // the body type. Among the values, 4294967296 is one more than a 32-bit unsigned count can
        // hold, and 1e999 is beyond the range of a double.
        std::string script;
        const char* failure; // null: the script runs through
        // May be null; the std::function is then empty and the loop skips the check.
        std::function<void(const sConfig&)> check;
    } cases[] = {
        {"custom switch with a blank is no switch",
         Script("<Search><Custom>1 </Custom><FreqStep>250</FreqStep>"
                "<Hvr5531DetectionLevel>0.3</Hvr5531DetectionLevel></Search>"),
         nullptr, [](const sConfig& c) { EXPECT_EQ(c.searchMode, "AUTO"); }},
        {"search without its step", Script("<Search><Custom>1</Custom><Hvr5531DetectionLevel>0.3</Hvr5531DetectionLevel></Search>"),
         "Could not find all specifications for custom search parms", nullptr},
        {"moving signal averaging", Script("<SignalAveraging><Mode>Moving</Mode><Length>4</Length></SignalAveraging>"),
         "Invalid signal averaging mode", [](const sConfig& c) { EXPECT_FALSE(c.averagingOn[0]); }},
        {"missing length before the mode", Script("<SignalAveraging><Mode>Exponential</Mode></SignalAveraging>"),
         "Could not find all specifications for signal averaging parms", nullptr},
        {"moving measurement averaging",
         Script("<MeasurementAveraging><Mode>Moving</Mode><Length>  12 samples</Length></MeasurementAveraging>"),
         nullptr, [](const sConfig& c) {
             // Moving is accepted here but refused for signal averaging. The length "  12 samples"
             // gives 12: leading blanks are skipped and the text after the digits is ignored.
             EXPECT_TRUE(c.averagingOn[1]);
             EXPECT_EQ(c.averagingCount[1], 12u);
         }},
        {"averaging mode None", Script("<MeasurementAveraging><Mode>None</Mode></MeasurementAveraging>"), nullptr,
         [](const sConfig& c) { EXPECT_FALSE(c.averagingOn[1]); }},
        {"unknown measurement averaging",
         Script("<MeasurementAveraging><Mode>moving</Mode><Length>2</Length></MeasurementAveraging>"),
         "Invalid measurement averaging mode", nullptr},
        {"lower-case internal clock", Script("<ReferenceClock>internal</ReferenceClock>"),
         "Invalid reference clock parm", [](const sConfig& c) { EXPECT_TRUE(c.externalClock); }},
        {"failure in RFPulse keeps the earlier groups",
         Script(kSearch + kMeasure + kSignalAveraging + kMeasurementAveraging +
                "<RFPulse><Custom>1</Custom><Period>2e-3</Period></RFPulse>" + kTuning),
         "Could not find all specifications for RF pulse parms",
         [](const sConfig& c) {
             // Groups take effect one after another and nothing is rolled back: those before the
             // failing pulse group stay applied, while the pulse itself and the tuning after it
             // keep AUTO.
             EXPECT_EQ(c.searchMode, "MAN");
             EXPECT_EQ(c.measureMode, "MAN");
             EXPECT_TRUE(c.averagingOn[0]);
             EXPECT_EQ(c.averagingCount[1], 16u);
             EXPECT_EQ(c.pulseMode, "AUTO");
             EXPECT_EQ(c.probeTuneMode, "AUTO");
         }},
        {"root version 1.00", Script("", "1.00"), "Could not parse root node", nullptr},
        {"no header",
         "<KestrovaXmlInstrumentConfiguration ver=\"1.0\"><body type=\"tCIC_BODY_6713\" ver=\"1.0\"/>"
         "</KestrovaXmlInstrumentConfiguration>",
         "Coudl not parse header node", nullptr},
        {"other body type",
         "<KestrovaXmlInstrumentConfiguration ver=\"1.0\"><header/><body type=\"tCIC_BODY_6714\" ver=\"1.0\"/>"
         "</KestrovaXmlInstrumentConfiguration>",
         "Could not identify a valid body version", nullptr},
        // Values the standard conversions would let through wrongly or throw on.
        {"negative count", Script(kMeasure.substr(0, kMeasure.find("32")) + "-5" + kMeasure.substr(kMeasure.find("32") + 2)),
         "Invalid count for NbFitPoints", [](const sConfig& c) { EXPECT_EQ(c.measureMode, "AUTO"); }},
        {"count out of range",
         Script("<SignalAveraging><Mode>Repeat</Mode><Length>4294967296</Length></SignalAveraging>"),
         "Invalid count for SignalAveraging Length", nullptr},
        {"number that does not convert",
         Script("<Search><Custom>1</Custom><FreqStep>fast</FreqStep><Hvr5531DetectionLevel>0.3</Hvr5531DetectionLevel></Search>"),
         "Invalid number for FreqStep", [](const sConfig& c) { EXPECT_EQ(c.searchMode, "AUTO"); }},
        {"number out of range", Script("<RFPulse><Custom>1</Custom><Period>1e999</Period><Width>1</Width></RFPulse>"),
         "Invalid number for Period", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteScript(kName, c.script);
        const std::size_t logs = recorder.Record().logs.size();
        const sError result = Scan();
        std::vector<std::string> warnings;
        for (const auto& log : LogsSince(logs)) {
            // Level 3 is a warning; the entries of other levels that a scan writes are left out of
            // the count.
            if (log.level == 3) {
                warnings.push_back(log.message);
            }
        }
        if (c.failure == nullptr) {
            EXPECT_EQ(result.code, 4) << result.message;
            EXPECT_TRUE(warnings.empty());
            EXPECT_FALSE(probeArray.probes.empty());
        } else {
            // The caller gets one general message for every script failure; the particular reason
            // stands only in the log.
            EXPECT_EQ(result.code, 3);
            EXPECT_EQ(result.message, "Could not load custom instrument parameters");
            // Fatal, because the lines below index both entries.
            ASSERT_EQ(warnings.size(), 2u);
            EXPECT_EQ(warnings[0], std::string("Command script file error occured: ") + c.failure);
            EXPECT_EQ(warnings[1],
                      "Command script file could be (or not entirely) run. Some instrument parameters may not be set.");
            // The meter still has its probe array, but a failed script leaves the caller's record
            // empty.
            EXPECT_TRUE(probeArray.probes.empty());
        }
        if (c.check) {
            c.check(Meter().Configuration());
        }
    }
}

// A file that cannot be read as XML is no script, like a missing one: the
// defaults stand, the probe array is usable, and nothing but the entry
// record is logged.
TEST_F(ZNR6x81Script, MalformedOrUnreadableFileIsIgnoredSilently) {
    StartWithProbeArray();
    const std::string path = scripts + "/" + kName;
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"not well-formed", [&] { WriteScript(kName, "<KestrovaXmlInstrumentConfiguration ver=\"1.0\"><header>"); }},
        {"empty", [&] { WriteScript(kName, ""); }},
        {"a directory", [&] { ASSERT_EQ(0, ::mkdir(path.c_str(), 0700)); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        ::rmdir(path.c_str());
        std::remove(path.c_str());
        make();
        const std::size_t logs = recorder.Record().logs.size();
        const sError result = Scan();
        EXPECT_EQ(result.code, 4) << result.message;
        EXPECT_FALSE(probeArray.probes.empty());
        bool entry = false;
        for (const auto& log : LogsSince(logs)) {
            EXPECT_EQ(log.message.find("script file"), std::string::npos) << log.message;
            EXPECT_EQ(log.message.find(path), std::string::npos) << log.message;
            entry = entry || log.message == "KSV::CZNR6x81Device::l_ExecuteConfigurationScript";
        }
        EXPECT_TRUE(entry);
        EXPECT_TRUE(Meter().Configuration().externalClock);
    }
    ::rmdir(path.c_str());
}

} // namespace
} // namespace Testing
} // namespace KSV
