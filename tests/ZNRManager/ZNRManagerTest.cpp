// The manager's naming rules, error mapping and text dumps, and its handlers
// driven through the shared catalog the way the GUI drives them, with the
// real controller scanning our VISA library's resource table and a scripted
// device behind every connection.

#include "ZNRManager/src/ZNRManager.h"

#include "ZNRManager/GuiStandIn.h"
#include "ZNRManager/ScriptedDevice.h"
#include "visa/VisaTestSupport.h"
#include "visa/visa.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The binary is linked with --wrap=viFindRsrc: the controller's resource
// scans (the expression "?*") pass through the wrapper to our VISA library,
// which by itself never fails a scan of an open session.
namespace {
// Chooses what the wrapper below does with one resource scan: kNone lets it through to the
// library, kFails returns an error status in place of a search, kThrows raises a C++ exception out
// of the call. In both fault cases the library isn't reached and the output parameters stay
// unwritten.
enum class eScanFault { kNone, kFails, kThrows };
// Atomic because a test arms it on its own thread while the scan that uses it up runs on another.
// It belongs to the whole binary and not to a rig, so a fault that no scan picked up would hit a
// later test; the test that arms it therefore checks that it's back at kNone.
std::atomic<eScanFault> nextScanFault{eScanFault::kNone};
} // namespace

extern "C" {
// With --wrap the linker binds this name to the library's own viFindRsrc. C linkage is needed for
// this and the wrapper: the linker matches plain symbol names, which C++ name mangling would
// change.
ViStatus __real_viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt, ViChar desc[]);

// Calls to viFindRsrc from other object files land here, so the signature must stay the same as
// the one in visa.h.
ViStatus __wrap_viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt, ViChar desc[]) {
    // A search with another expression passes through and doesn't use up an armed fault. The null
    // test has to come first, since strcmp must not be given a null pointer.
    if (expr != nullptr && std::strcmp(expr, "?*") == 0) {
        // Reading and disarming are one step, so an armed fault hits exactly one scan, and the
        // scan after it reaches the library again. A separate load and store could let two scans
        // take the same fault, or wipe out one armed in between.
        switch (nextScanFault.exchange(eScanFault::kNone)) {
        case eScanFault::kFails:
            return VI_ERROR_SYSTEM_ERROR;
        case eScanFault::kThrows:
            throw std::runtime_error("scan fault");
        case eScanFault::kNone:
            break;
        }
    }
    // Reached by a scan with no fault armed and by searches for anything else; arguments and
    // result go through unchanged.
    return __real_viFindRsrc(sesn, expr, vi, retCnt, desc);
}
}

namespace KSV {
namespace Testing {
namespace {

using C = CInstrumentCatalog;
using eEntry = CGuiStandIn::eEntry;
using sRecord = CGuiStandIn::sRecord;

// Builds a resource the way a parsed scan would hold it. Type, number and class are set from the
// arguments and not derived from the name, so a case can make them contradict each other, such as
// a name ending in RAW with the class INSTR. The defaults give a USB resource on interface 0
// without an alias.
Instrument::sParsedResource Resource(const std::string& name, const std::string& resourceClass,
                                     std::uint32_t type = VI_INTF_USB, std::uint16_t number = 0,
                                     const std::string& alias = "") {
    Instrument::sParsedResource resource;
    resource.resourceName = name;
    resource.interfaceType = type;
    resource.interfaceNumber = number;
    resource.resourceClass = resourceClass;
    resource.expandedUnaliasedName = name;
    resource.alias = alias;
    return resource;
}

// ---- Naming rules ----

struct sNamingCase {
    const char* what;
    // Goes into the list as it stands; its name must come back as the key of the table, and its
    // alias inside the entry.
    Instrument::sParsedResource resource;
    const char* displayName; // null: not listed
};

// The cases fix these rules. Class and last piece must both be INSTR. A USB name needs exactly
// five pieces, with vendor and product compared as text; the fourth piece goes into the display
// name. Empty pieces vanish, so USB1::0x2C5E::::0x6B2C::77::INSTR still counts five and gives
// "RQ6713 77". On TCPIP the host is tried before the alias, and the match takes all upper or all
// lower case but not a mixture. A serial line is numbered by the low byte of its interface number:
// 300 = 256 + 44, hence COM44.
TEST(ZNRManagerNaming, EachResourceGetsItsDisplayNameOrIsLeftOut) {
    const std::vector<sNamingCase> cases = {
        {"teslameter on USB", Resource("USB0::0x2C5E::0x6B2C::123456::INSTR", "INSTR"), "RQ6713 123456"},
        {"double colons are one separator", Resource("USB1::0x2C5E::::0x6B2C::77::INSTR", "INSTR"), "RQ6713 77"},
        {"USB of another vendor", Resource("USB0::0x1234::0x6B2C::123456::INSTR", "INSTR"), nullptr},
        {"USB of another product", Resource("USB0::0x2C5E::0x4A37::123456::INSTR", "INSTR"), nullptr},
        {"USB with a sixth piece", Resource("USB0::0x2C5E::0x6B2C::123456::0::INSTR", "INSTR"), nullptr},
        {"vendor compared case-sensitively", Resource("USB0::0x2c5e::0x6B2C::123456::INSTR", "INSTR"), nullptr},
        {"RAW class (the remote box)", Resource("USB0::0x2C5E::0x4A37::1::RAW", "RAW"), nullptr},
        {"INSTR class but last piece RAW", Resource("USB0::0x2C5E::0x6B2C::123456::RAW", "INSTR"), nullptr},
        {"last piece INSTR but class RAW", Resource("USB0::0x2C5E::0x6B2C::123456::INSTR", "RAW"), nullptr},
        {"host names the meter", Resource("TCPIP0::RQ6713-0815::inst0::INSTR", "INSTR", VI_INTF_TCPIP),
         "RQ6713-0815"},
        {"host names the meter in lower case",
         Resource("TCPIP0::lab-rq6713::inst0::INSTR", "INSTR", VI_INTF_TCPIP, 0, "ignored_rq6713"), "lab-rq6713"},
        {"host in mixed case does not count", Resource("TCPIP0::Rq6713::inst0::INSTR", "INSTR", VI_INTF_TCPIP),
         nullptr},
        {"other host, no alias", Resource("TCPIP0::10.0.0.7::inst0::INSTR", "INSTR", VI_INTF_TCPIP), nullptr},
        {"other host, alias names the meter",
         Resource("TCPIP0::10.0.0.7::inst0::INSTR", "INSTR", VI_INTF_TCPIP, 0, "bench_rq6713"), "bench_rq6713"},
        {"other host, alias of another kind",
         Resource("TCPIP0::10.0.0.7::inst0::INSTR", "INSTR", VI_INTF_TCPIP, 0, "scope"), nullptr},
        {"TCPIP without device piece", Resource("TCPIP0::RQ6713-1::INSTR", "INSTR", VI_INTF_TCPIP), nullptr},
        {"serial line", Resource("ASRL3::INSTR", "INSTR", VI_INTF_ASRL, 3), "INSTR - COM3"},
        {"serial number from its low byte", Resource("ASRL300::INSTR", "INSTR", VI_INTF_ASRL, 300), "INSTR - COM44"},
        {"one piece only", Resource("INSTR", "INSTR"), nullptr},
        {"GPIB is not an instrument here", Resource("GPIB0::5::INSTR", "INSTR", 1, 0), nullptr},
    };
    // Every resource gets a list of its own, so the size of the table alone tells whether that one
    // was taken: 0 or 1.
    for (const auto& c : cases) {
        Instrument::CParsedResourceList list;
        list.resources.push_back(c.resource);
        const CZNRManager::tResourceTable table = CZNRManager::BuildInstrumentList(list);
        if (c.displayName == nullptr) {
            EXPECT_TRUE(table.empty()) << c.what;
            // Nothing more to compare, and begin() of an empty table must not be dereferenced.
            continue;
        }
        // An ASSERT, not an EXPECT, because the next lines dereference begin(), which needs at
        // least one entry.
        ASSERT_EQ(table.size(), 1u) << c.what;
        const auto& entry = table.begin()->second;
        // The table is keyed by resource name, not by display name. The handlers look an
        // instrument up by the name that opens it.
        EXPECT_EQ(table.begin()->first, c.resource.resourceName) << c.what;
        EXPECT_EQ(entry.displayName, c.displayName) << c.what;
        EXPECT_EQ(entry.resource.alias, c.resource.alias) << c.what;
    }
}

// The two TCPIP resources differ in their alias alone, so the display name shows which one was
// kept. Three resources with one name repeated leave two entries, and a later duplicate must not
// overwrite the alias of the first.
TEST(ZNRManagerNaming, DuplicateResourceKeepsItsFirstEntry) {
    Instrument::CParsedResourceList list;
    list.resources = {Resource("TCPIP0::10.0.0.7::inst0::INSTR", "INSTR", VI_INTF_TCPIP, 0, "first_rq6713"),
                      Resource("ASRL1::INSTR", "INSTR", VI_INTF_ASRL, 1),
                      Resource("TCPIP0::10.0.0.7::inst0::INSTR", "INSTR", VI_INTF_TCPIP, 0, "second_rq6713")};
    const CZNRManager::tResourceTable table = CZNRManager::BuildInstrumentList(list);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("TCPIP0::10.0.0.7::inst0::INSTR").displayName, "first_rq6713");
}

// The name is the same in all cases and says nothing of the interface, so the result can come from
// interfaceType alone. USB, TCPIP and ASRL give 1, 2 and 3; the other types tried, GPIB and PXI,
// give 0.
TEST(ZNRManagerNaming, InterfaceFollowsTheVisaInterfaceType) {
    const std::vector<std::pair<std::uint32_t, std::int32_t>> cases = {
        {VI_INTF_USB, 1}, {VI_INTF_TCPIP, 2}, {VI_INTF_ASRL, 3}, {VI_INTF_GPIB, 0}, {VI_INTF_PXI, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CZNRManager::InterfaceOf(Resource("X::INSTR", "INSTR", c.first)), c.second) << c.first;
    }
}

// ---- Error mapping ----

TEST(ZNRManagerErrors, DeviceCodesAndManagerLevelsMapToCatalogErrors) {
    // Shared by both tables below. In the second one deviceCode holds a manager level instead of a
    // device code. Level and code have a meaning just where published is true; the zeros in the
    // other rows are fillers that aren't compared.
    struct sCase {
        int deviceCode;
        bool published;
        std::int32_t level;
        std::uint32_t code;
    };
    // Device codes 1 to 3 come out one lower as levels 0 to 2, with 0 the gravest. Code 4 is the
    // device's success and yields no error, and neither do the unknown codes 0 and 5. The catalog
    // codes 0xFFFFFFFF and 0xFFFFFFFE are -1 and -2 held in an unsigned 32-bit field.
    const std::vector<sCase> cases = {
        {1, true, 0, 0xFFFFFFFFu}, {2, true, 1, 0xFFFFFFFEu}, {3, true, 2, 1u},
        {4, false, 0, 0}, {0, false, 0, 0}, {5, false, 0, 0}};
    for (const auto& c : cases) {
        C::sError error;
        const bool published = CZNRManager::ToCatalogError(
            CZNRDevice::sZNRDeviceError(c.deviceCode, "what", "where"), error);
        EXPECT_EQ(published, c.published) << c.deviceCode;
        if (published) {
            EXPECT_EQ(error.level, c.level) << c.deviceCode;
            EXPECT_EQ(error.code, c.code) << c.deviceCode;
            EXPECT_EQ(error.message, "what");
            EXPECT_EQ(error.location, "where");
        }
    }
    // This overload takes a level that is already in the catalog's scale, so nothing is shifted: 2
    // stays 2, where the device code 2 above became 1. Levels outside 0 to 2 are refused, on both
    // sides of the range.
    const std::vector<sCase> levels = {
        {0, true, 0, 0xFFFFFFFFu}, {1, true, 1, 0xFFFFFFFEu}, {2, true, 2, 1u}, {3, false, 0, 0}, {-1, false, 0, 0}};
    for (const auto& c : levels) {
        C::sError error;
        EXPECT_EQ(CZNRManager::ToCatalogError(c.deviceCode, "m", "l", error), c.published) << c.deviceCode;
        if (c.published) {
            EXPECT_EQ(error.level, c.level);
            EXPECT_EQ(error.code, c.code);
        }
    }
}

// ---- Text dumps ----

TEST(ZNRManagerDumps, InstrumentStateAndSerialSettings) {
    // The fields left alone keep their defaults, and the default probe selection is what produces
    // the line "Probe Array selected".
    C::sInstrumentState state;
    state.operatingMode = 2;
    state.repeatMode = 1;
    state.freqMin = 42.5;
    // Has more digits than the dump shows: six significant digits remain, so 127.123456789 prints
    // as 127.123 while 42.5 gets no trailing zeros.
    state.freqMax = 127.123456789;
    state.nbAveragedMeasurements = 16;
    EXPECT_EQ(CZNRManager::DumpInstrumentState(state),
              "OperatingMode:          Measure\n"
              "RepeatMode:             Continuous\n"
              "Probe Array selected\n"
              "FreqMin:                42.5\n"
              "FreqMax:                127.123\n"
              "NbAveragedMeasurements: 16\n");
    // Modes without a name, above and below the known range, leave the text after the label empty
    // and keep the line. With probeSelection at 1 the third line changes from the array to the
    // number of the selected probe.
    state.operatingMode = 7;
    state.repeatMode = -1;
    state.probeSelection = 1;
    state.selectedProbe = 12;
    EXPECT_EQ(CZNRManager::DumpInstrumentState(state),
              "OperatingMode:          \n"
              "RepeatMode:             \n"
              "Selected probe:         12\n"
              "FreqMin:                42.5\n"
              "FreqMax:                127.123\n"
              "NbAveragedMeasurements: 16\n");

    // Default settings, dumped before anything is changed. The 9600 baud seen here is also what
    // the handler tests further down expect of a first connection to the camera.
    C::sZNR5170SerialPortSettings settings;
    EXPECT_EQ(CZNRManager::DumpSerialSettings(settings),
              "Baudrate: 9600 | DataBits: 8 | Parity: None | StopBits: 1 | Handshake: None | WrRdDelay ms: 10\n");
    settings.baudrate = 115200;
    settings.dataBits = C::eSerialDataBits::kBits7;
    settings.parity = C::eSerialParity::kEven;
    settings.stopBits = C::eSerialStopBits::kTwo;
    // The cast makes a value that has no enumerator; the dump must give it an empty text, which
    // leaves two blanks before the bar.
    settings.handshake = static_cast<C::eSerialHandshake>(9);
    EXPECT_EQ(CZNRManager::DumpSerialSettings(settings),
              "Baudrate: 115200 | DataBits: 7 | Parity: Even | StopBits: 2 | Handshake:  | WrRdDelay ms: 10\n");
}

// ---- Handlers over the catalog ----

// What the manager owns for one connection: every call goes to the test's
// long-lived scripted device, so that calls stay readable after the manager
// has deleted the connection's device.
class CDeviceProxy : public CZNRDevice {
public:
    // The counter shows from outside whether the manager has deleted a connection's device: it's 1
    // while one is held and 0 after a disconnection. If a reconnection left the old device behind,
    // it would read 2.
    CDeviceProxy(CScriptedDevice& target, std::atomic<int>& alive) : m_Target(target), m_Alive(alive) { ++m_Alive; }
    ~CDeviceProxy() override { --m_Alive; }

    // This and the calls below add nothing of their own; results and output parameters are those
    // of the scripted device, so a test changes the behaviour of a connected device by changing
    // the script.
    bool Abort() override { return m_Target.Abort(); }
    bool IsConnected() override { return m_Target.IsConnected(); }
    sZNRDeviceError Connect(sInstrumentInformation& i) override { return m_Target.Connect(i); }
    sZNRDeviceError ScanPA(sProbeArrayInformation& p, double& period, bool& changed) override {
        return m_Target.ScanPA(p, period, changed);
    }
    sZNRDeviceError Search(const sInstrumentState& s) override { return m_Target.Search(s); }
    sZNRDeviceError Measure(const sInstrumentState& s) override { return m_Target.Measure(s); }
    sZNRDeviceError Normalize() override { return m_Target.Normalize(); }
    sZNRDeviceError GetNormalizationDate(std::string& d) override { return m_Target.GetNormalizationDate(d); }
    sZNRDeviceError SetRemoteBoxBusyLedState(const eRemoteBoxBusyLedState& m) override {
        return m_Target.SetRemoteBoxBusyLedState(m);
    }
    sZNRDeviceError GetRemoteBoxButtonStatus(bool& p) override { return m_Target.GetRemoteBoxButtonStatus(p); }
    sZNRDeviceError ChangeSerialSettings(const sZNR5170SerialPortSettings& s) override {
        return m_Target.ChangeSerialSettings(s);
    }

private:
    // Borrowed, not owned: deleting the proxy leaves the scripted device and its list of calls
    // untouched. Both references point into the rig, which therefore has to outlive the manager
    // that owns the proxy.
    CScriptedDevice& m_Target;
    std::atomic<int>& m_Alive;
};

// The fourth piece reappears in the display name, "RQ6713 0815". The camera's line below is listed
// as "INSTR - COM40".
const char* const kMeter = "USB0::0x2C5E::0x6B2C::0815::INSTR";
const char* const kCamera = "ASRL40::INSTR";
// Tests count records with this text to see whether the resource scan is running, so it must match
// what the controller logs for a scan step.
const char* const kScanLog = "KSV::CZNRController::l_ScanResources";
// Logged when the manager is told of a controller state. Tests wait for two of them after a new
// request, so that both the idle of the stopped state and the state that follows have been
// handled.
const char* const kStateLog = "KSV::CZNRManager::SlotControllerState";

// Probes are numbered from 1, so ProbeArray(3) holds 1, 2 and 3. The number is a single byte,
// which limits a sensible count to 255.
C::sProbeArrayInformation ProbeArray(std::size_t probes) {
    C::sProbeArrayInformation probeArray;
    probeArray.type = C::eProbeArrayType::kZNR8081;
    probeArray.serialNumber = "4711";
    for (std::size_t i = 0; i < probes; ++i) {
        C::sProbeInformation probe;
        probe.number = static_cast<std::uint8_t>(i + 1);
        probeArray.probes.push_back(probe);
    }
    return probeArray;
}

// Operating mode 2 is the one that the dump calls Measure. With repeatMode 0 the run ends by
// itself after its results; with 1 it goes on until another request, a disconnection or a stop
// ends it.
C::sInstrumentState Measure(std::int32_t repeatMode = 0) {
    C::sInstrumentState state;
    state.operatingMode = 2;
    state.repeatMode = repeatMode;
    state.freqMin = 40.0;
    state.freqMax = 45.0;
    return state;
}

// One complete device side for a test, with a scripted device in place of real instruments. The
// order of the members matters: gui is built on the catalog, and the manager comes last because
// its factory captures the rig and its devices refer to device and alive.
struct sRig {
    // What the manager handed to the device factory for one connection, copied at that moment. The
    // number of these records is the number of connections for which a device was made.
    struct sMade {
        C::sInstrumentConnection connection;
        C::sZNR5170SerialPortSettings settings;
        std::string directory;
    };

    VisaTest::CSandbox sandbox;
    C catalog;
    CGuiStandIn gui{catalog};
    CScriptedDevice device;
    std::atomic<int> alive{0};
    // Guards made, which the factory extends on the manager's side while the test reads it.
    std::mutex madeMutex;
    std::vector<sMade> made;
    std::unique_ptr<CZNRManager> manager;

    sRig() {
        // Each line gives a resource name, the path behind it and optionally an alias. Three of
        // the five resources get listed: the meter, the camera and the LAN address with the alias
        // lab_rq6713. The second LAN address has nothing that names a meter, and the RAW resource
        // is no instrument.
        sandbox.WriteTable({std::string(kMeter) + " " + sandbox.Path("meter.sock"),
                            std::string(kCamera) + " " + sandbox.Path("camera-line"),
                            "TCPIP0::10.1.2.3::inst0::INSTR " + sandbox.Path("lan.sock") + " lab_rq6713",
                            "TCPIP0::10.1.2.4::inst0::INSTR " + sandbox.Path("lan2.sock"),
                            "USB0::0x2C5E::0x4A37::1::RAW " + sandbox.Path("box.sock")});
        // A teslameter with a probe array of three probes unless a test says otherwise.
        auto lock = device.Lock();
        device.Script().information.instrumentType = C::eInstrumentType::kRQ6713;
        device.Script().information.serialNumber = "0815";
        device.Script().scanChanges = true;
        device.Script().probeArray = ProbeArray(3);
        device.Script().publishResults = true;
        device.Script().results.timestamp = 1234;
        // One result for each of the three probes above.
        device.Script().results.results.resize(3);
    }
    // The manager has to go while the rig's other members still exist, since its factory and the
    // proxies reach into them. If Launch was not called, the pointer is null and reset does
    // nothing.
    ~sRig() { manager.reset(); }

    // Builds the manager and starts it as the application does.
    void Launch() {
        // The third argument replaces the way devices are made. It runs for each connection that
        // gets as far as needing a device, so a resource missing from the list adds no record to
        // made.
        manager = std::make_unique<CZNRManager>(
            catalog, "/scripts",
            [this](CZNRController& controller, Instrument::CVISAResourceManager&,
                   const C::sInstrumentConnection& connection, const C::sZNR5170SerialPortSettings& settings,
                   const std::string& directory) -> std::unique_ptr<CZNRDevice> {
                // The scripted device outlives single connections and managers' devices, so it's
                // told here which controller it now works for, before the manager gets to use the
                // proxy.
                device.SetController(&controller);
                std::lock_guard<std::mutex> lock(madeMutex);
                made.push_back({connection, settings, directory});
                return std::make_unique<CDeviceProxy>(device, alive);
            });
        // The same order as in the application. Operate comes last because it sets the controller
        // scanning, and what the first scan reports must find the manager ready for it.
        manager->SyncControls();
        manager->SyncObservers();
        manager->Subscribe();
        manager->Operate();
    }

    // The resources listed.
    bool WaitListed() {
        // At least three entries, because the table above yields three names and the machine's own
        // serial ports may add more. The test for an empty record keeps back() from being called
        // before a list has been published.
        return gui.WaitUntil([](const sRecord& r) { return !r.lists.empty() && r.lists.back().size() >= 3; });
    }

    // Launched, and the resources listed.
    void Start() {
        Launch();
        // ASSERT_TRUE returns from this helper alone, which is why it's void; after a timeout the
        // calling test goes on with the failure recorded.
        ASSERT_TRUE(WaitListed());
    }

    // Returns a copy made under the lock, so the caller can go through it while further
    // connections are being made.
    std::vector<sMade> Made() {
        std::lock_guard<std::mutex> lock(madeMutex);
        return made;
    }

    // Takes the entry from the newest published list, as the GUI would, so name and interface are
    // the manager's own. A list must have been published before, hence Start comes first. For an
    // unknown resource the test is marked as failed and an empty connection returned, which means
    // "disconnect" when written to the catalog.
    C::sInstrumentConnection Listed(const std::string& resourceName) {
        const sRecord record = gui.Record();
        for (const auto& entry : record.lists.back()) {
            if (entry.resourceName == resourceName) {
                return entry;
            }
        }
        ADD_FAILURE() << resourceName << " not listed";
        return C::sInstrumentConnection();
    }

    // Connects and waits for the new device's probe array to make the
    // instrument ready. A ready status alone would not do: the stop ahead of
    // the connection republishes the status the instrument had before.
    void Connect(const std::string& resourceName) {
        // Taken before the write, so that nothing the manager publishes in answer is missed and
        // nothing older can satisfy the wait.
        const std::size_t mark = gui.Mark();
        gui.CurrentInstrument.Set(Listed(resourceName));
        ASSERT_TRUE(gui.WaitUntil([&](const sRecord& r) {
            const std::size_t information = r.Find<C::sInstrumentInformation>(
                eEntry::kInstrumentInformation, r.informations, mark,
                [&](const C::sInstrumentInformation& i) { return i.connection.resourceName == resourceName; });
            // Every search starts at the place where the one before it ended, which makes this a
            // check of the order as well. An empty probe array is published when a connection is
            // cleared, so just a filled one counts as that of the new device.
            const std::size_t probeArray = r.Find<C::sProbeArrayInformation>(
                eEntry::kProbeArrayInformation, r.probeArrays, information,
                [](const C::sProbeArrayInformation& p) { return !p.probes.empty(); });
            return r.Has(r.FindStatus(C::eInstrumentState::kReady, probeArray));
        }));
    }

    // Counts from the given place in the record on; scans that ran before the event of interest
    // don't help to reach the count.
    bool WaitForScans(std::size_t count, std::size_t from) {
        return gui.WaitUntil([=](const sRecord& r) { return r.CountLogs(kScanLog, from) >= count; });
    }
};

TEST(ZNRManagerHandlers, InstrumentListShowsDisplayNamesAndInterfaces) {
    sRig rig;
    rig.Start();
    const C::tInstrumentList list = rig.gui.Record().lists.back();
    struct sExpected {
        const char* resource;
        const char* name;
        std::int32_t interface;
    };
    for (const sExpected& e : {sExpected{kMeter, "RQ6713 0815", 1}, sExpected{kCamera, "INSTR - COM40", 3},
                               sExpected{"TCPIP0::10.1.2.3::inst0::INSTR", "lab_rq6713", 2}}) {
        const C::sInstrumentConnection listed = rig.Listed(e.resource);
        EXPECT_EQ(listed.name, e.name);
        EXPECT_EQ(listed.interface, e.interface);
    }
    // Neither of the two resources left out may appear under any name; other entries are allowed,
    // because the list can hold serial ports of the machine itself.
    for (const auto& entry : list) {
        EXPECT_NE(entry.resourceName, "TCPIP0::10.1.2.4::inst0::INSTR");
        EXPECT_NE(entry.resourceName, "USB0::0x2C5E::0x4A37::1::RAW");
    }
    // The start-up values come first.
    const sRecord r = rig.gui.Record();
    ASSERT_FALSE(r.informations.empty());
    EXPECT_EQ(r.informations.front().instrumentType, C::eInstrumentType::kNone);
    ASSERT_FALSE(r.angles.empty());
    EXPECT_FALSE(r.angles.front().hasSensor);
    ASSERT_FALSE(r.statuses.empty());
    EXPECT_EQ(r.statuses.front().state, C::eInstrumentState::kWaitingForProbeArray);
}

TEST(ZNRManagerHandlers, ConnectionPublishesInformationAndSendsTheCachedBusyLedMode) {
    sRig rig;
    rig.Start();
    // Written while nothing is connected: kept for the next instrument.
    rig.gui.BusyLedState.Set(C::eRemoteBoxBusyLedState::kOnWhileMeasuring);
    rig.Connect(kMeter);

    const sRecord r = rig.gui.Record();
    const C::sInstrumentInformation& information = r.informations.back();
    EXPECT_EQ(information.instrumentType, C::eInstrumentType::kRQ6713);
    EXPECT_EQ(information.serialNumber, "0815");
    EXPECT_EQ(information.connection.resourceName, kMeter);
    EXPECT_EQ(information.connection.name, "RQ6713 0815");
    ASSERT_FALSE(r.probeArrays.empty());
    EXPECT_EQ(r.probeArrays.back().probes.size(), 3u);
    EXPECT_TRUE(r.errors.empty());

    const auto made = rig.Made();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].connection.interface, 1);
    EXPECT_EQ(made[0].directory, "/scripts");
    const auto leds = rig.device.Calls("SetRemoteBoxBusyLedState");
    ASSERT_FALSE(leds.empty());
    // The enumerator kOnWhileMeasuring is sent as 1. It was written before a device existed, so it
    // can have reached this one just from the manager's cache.
    EXPECT_EQ(leds.front().argument, 1);

    // The same instrument again: LED off, a fresh device, the mode again.
    rig.Connect(kMeter);
    EXPECT_EQ(rig.Made().size(), 2u);
    // Two devices were made but one is alive: the first was deleted when the second took its
    // place.
    EXPECT_EQ(rig.alive.load(), 1);
    const auto again = rig.device.Calls("SetRemoteBoxBusyLedState");
    // The calls in order are 1 from the first connection, 0 that switches the LED off on the
    // device being left, and 1 again for the fresh device. A missing switch-off would put a 1 at
    // index 1.
    ASSERT_GE(again.size(), 3u);
    EXPECT_EQ(again[1].argument, 0);
    EXPECT_EQ(again[2].argument, 1);
}

TEST(ZNRManagerHandlers, FailedConnectionReportsClearsAndScansAgain) {
    struct sCase {
        const char* what;
        std::string resource;
        C::eInstrumentType type;
        // What the scripted device answers to Connect. The next field is its answer to the
        // busy-LED call that follows a successful Connect; a refusal there ends the connection for
        // the camera but not for the teslameter.
        CZNRDevice::sZNRDeviceError connectResult;
        CZNRDevice::sZNRDeviceError ledResult;
        std::string expected; // the error of level 1; empty: connected
    };
    const std::vector<sCase> cases = {
        {"resource not in the last scan", "USB0::0x2C5E::0x6B2C::9999::INSTR", C::eInstrumentType::kRQ6713,
         Success(), Success(), "Cannot find requested resource among available list"},
        {"instrument does not answer", kMeter, C::eInstrumentType::kRQ6713,
         CZNRDevice::sZNRDeviceError(2, "No answer to *IDN?", "dev.cpp:1"), Success(), "No answer to *IDN?"},
        {"camera refuses the LED mode", kCamera, C::eInstrumentType::kZNR5170, Success(),
         CZNRDevice::sZNRDeviceError(2, "LED refused", "dev.cpp:2"), "Fail to set remote led mode state"},
        {"teslameter refusing the LED mode only warns", kMeter, C::eInstrumentType::kRQ6713, Success(),
         CZNRDevice::sZNRDeviceError(2, "LED refused", "dev.cpp:3"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sRig rig;
        {
            // The script is set before Start, so the very first connection already sees it. The
            // inner block gives the lock back before the manager runs and its calls need the
            // device.
            auto lock = rig.device.Lock();
            rig.device.Script().information.instrumentType = c.type;
            rig.device.Script().connectResult = c.connectResult;
            rig.device.Script().busyLedResult = c.ledResult;
        }
        rig.Start();
        const std::size_t mark = rig.gui.Mark();
        // Put together by hand instead of with Listed, since the first case asks for a resource
        // that no scan has found. A resource starting with A is the serial line, interface 3; the
        // others are USB, interface 1.
        C::sInstrumentConnection connection(c.what, c.resource, c.resource[0] == 'A' ? 3 : 1);
        rig.gui.CurrentInstrument.Set(connection);
        if (c.expected.empty()) {
            ASSERT_TRUE(rig.gui.WaitUntil(
                [mark](const sRecord& r) { return r.Has(r.FindStatus(C::eInstrumentState::kReady, mark)); }));
            const sRecord r = rig.gui.Record();
            const std::size_t warning = r.FindError("LED refused", mark);
            ASSERT_TRUE(r.Has(warning));
            // The device's own code 2 would map to level 1. Here the refusal comes out as level 2
            // with a location in the manager's source: the manager reports it as a warning of its
            // own and keeps the device.
            EXPECT_EQ(r.errors[r.events[warning].index].level, 2);
            EXPECT_EQ(r.errors[r.events[warning].index].location.rfind("..\\..\\..\\ZNRManager\\src\\ZNRManager.cpp:", 0), 0u);
            EXPECT_EQ(rig.alive.load(), 1);
            continue;
        }
        const std::string expected = c.expected;
        // Waits beyond the error until a resource scan has run. By then the clearing that comes
        // between the two is over, and the checks below look at a settled record.
        ASSERT_TRUE(rig.gui.WaitUntil([&](const sRecord& r) {
            const std::size_t error = r.FindError(expected, mark);
            return r.Has(error) && r.CountLogs(kScanLog, error) >= 1;
        }));
        const sRecord r = rig.gui.Record();
        const C::sError& error = r.errors[r.events[r.FindError(expected, mark)].index];
        EXPECT_EQ(error.level, 1);
        EXPECT_EQ(error.code, 0xFFFFFFFEu);
        EXPECT_EQ(r.informations.back().instrumentType, C::eInstrumentType::kNone);
        EXPECT_TRUE(r.probeArrays.back().probes.empty());
        // A cleared configuration is marked by a period that is not a number. It needs isnan,
        // because NaN compares unequal even to itself.
        EXPECT_TRUE(std::isnan(r.configurations.back().period));
        EXPECT_TRUE(r.Has(r.FindLog("Instrument has been disconnected", mark)));
        EXPECT_EQ(rig.alive.load(), 0);
        // Code 4 is success. Where Connect succeeded or was not reached, the error comes from
        // elsewhere and its location isn't compared; where Connect failed, the device's location
        // must come through unchanged.
        if (c.connectResult.code != 4) {
            EXPECT_EQ(error.location, c.connectResult.location);
        }
    }
}

TEST(ZNRManagerHandlers, MeasurementGivesMeasuringThenResultsThenReady) {
    sRig rig;
    rig.Start();
    rig.Connect(kMeter);
    const std::size_t mark = rig.gui.Mark();
    rig.gui.InstrumentState.Set(Measure());
    std::size_t measuring = 0, results = 0, ready = 0;
    // The three indexes are captured by reference and hold the values of the last evaluation, so
    // they can be used after the wait. Chaining the searches demands the order measuring, results,
    // ready.
    ASSERT_TRUE(rig.gui.WaitUntil([&](const sRecord& r) {
        measuring = r.FindStatus(C::eInstrumentState::kMeasuring, mark);
        results = r.FindEntry(eEntry::kMeasurementResults, measuring);
        ready = r.FindStatus(C::eInstrumentState::kReady, results);
        return r.Has(ready);
    }));
    const sRecord r = rig.gui.Record();
    EXPECT_EQ(r.results[r.events[results].index].timestamp, 1234u);
    // The status just before the results already says measuring, at 100 %.
    const std::size_t last = r.Find<C::sInstrumentStatus>(
        eEntry::kInstrumentStatus, r.statuses, measuring,
        [](const C::sInstrumentStatus& s) { return s.searchProgress == 100; });
    // The progress of 100 must be published ahead of the results, so that a GUI isn't shown
    // results while the progress still says less.
    EXPECT_LT(last, results);
    EXPECT_EQ(r.statuses[r.events[last].index].state, C::eInstrumentState::kMeasuring);
    EXPECT_TRUE(r.errors.empty());
}

TEST(ZNRManagerHandlers, NewRequestDuringARunIsNotCancelledByTheOldRunsIdle) {
    sRig rig;
    rig.Start();
    rig.Connect(kMeter);
    std::size_t mark = rig.gui.Mark();
    rig.gui.InstrumentState.Set(Measure(1));
    ASSERT_TRUE(rig.device.WaitFor("Measure", 1));
    // Lets the state reports caused by the first request go by. If they came after the next mark,
    // they would be counted as those of the second request.
    ASSERT_TRUE(rig.gui.WaitUntil([mark](const sRecord& r) { return r.CountLogs(kStateLog, mark) >= 2; }));

    // A second continuous run replaces the first; the first one's idle must
    // not send the controller back to the probe-array scan.
    mark = rig.gui.Mark();
    rig.gui.InstrumentState.Set(Measure(1));
    ASSERT_TRUE(rig.device.WaitFor("Measure", 2));
    ASSERT_TRUE(rig.gui.WaitUntil([mark](const sRecord& r) { return r.CountLogs(kStateLog, mark) >= 2; }));
    // Exactly one loop has ended, the first. If its idle had sent the controller back to scanning,
    // the second loop would have been stopped too and the count would be 2.
    EXPECT_EQ(rig.device.Count("Measure loop ended"), 1u);

    // The idle state ends it and the probe-array scan resumes.
    mark = rig.gui.Mark();
    // A default state is the request for idle; it stops the run without touching the connection.
    rig.gui.InstrumentState.Set(C::sInstrumentState());
    ASSERT_TRUE(rig.gui.WaitUntil(
        [mark](const sRecord& r) { return r.Has(r.FindStatus(C::eInstrumentState::kReady, mark)); }));
    EXPECT_EQ(rig.device.Count("Measure loop ended"), 2u);
    EXPECT_TRUE(rig.gui.Record().errors.empty());
}

TEST(ZNRManagerHandlers, DisconnectionDuringARunResumesTheResourceScan) {
    sRig rig;
    rig.Start();
    rig.Connect(kMeter);
    rig.gui.InstrumentState.Set(Measure(1));
    ASSERT_TRUE(rig.device.WaitFor("Measure", 1));

    const std::size_t mark = rig.gui.Mark();
    rig.gui.CurrentInstrument.Set(C::sInstrumentConnection());
    // Two scans, not one, show that the controller keeps scanning after the disconnection.
    ASSERT_TRUE(rig.WaitForScans(2, mark));
    const sRecord r = rig.gui.Record();
    // The streamed message is evaluated just when the check fails, that is when there is an error,
    // so front() isn't called on an empty vector.
    EXPECT_TRUE(r.errors.empty()) << r.errors.front().message;
    EXPECT_TRUE(r.Has(r.FindLog("Instrument has been disconnected", mark)));
    EXPECT_EQ(r.informations.back().instrumentType, C::eInstrumentType::kNone);
    EXPECT_EQ(r.statuses.back().state, C::eInstrumentState::kWaitingForProbeArray);
    EXPECT_EQ(rig.alive.load(), 0);
    // The last thing the device was told is to switch its busy LED off, even though the
    // disconnection came in the middle of a run.
    EXPECT_EQ(rig.device.Calls("SetRemoteBoxBusyLedState").back().argument, 0);
}

TEST(ZNRManagerHandlers, MeasurementWithoutInstrumentReportsAndLeavesTheControllerStopped) {
    sRig rig;
    rig.Start();
    std::size_t mark = rig.gui.Mark();
    rig.gui.InstrumentState.Set(Measure());
    ASSERT_TRUE(rig.gui.WaitUntil(
        [mark](const sRecord& r) { return r.Has(r.FindError("Given instrument pointer is null", mark)); }));
    // Stopped: no resource scan follows until the next request.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    sRecord r = rig.gui.Record();
    const std::size_t cause = r.FindError("Given instrument pointer is null", mark);
    EXPECT_EQ(r.errors[r.events[cause].index].level, 0);
    EXPECT_EQ(r.errors[r.events[cause].index].code, 0xFFFFFFFFu);
    // Resource scan steps follow each other at 200 ms, so the 600 ms slept above would have left
    // room for about three. None may be there.
    EXPECT_EQ(r.CountLogs(kScanLog, cause), 0u);
    // The manager says the controller stopped on a fatal error.
    const std::size_t fatal = r.FindError("Fatal error received from ZNRController", cause);
    ASSERT_TRUE(r.Has(fatal));
    EXPECT_EQ(r.errors[r.events[fatal].index].level, 0);
    EXPECT_EQ(r.errors[r.events[fatal].index].code, 0xFFFFFFFFu);
    EXPECT_EQ(r.errors[r.events[fatal].index].location.rfind("..\\..\\..\\ZNRManager\\src\\ZNRManager.cpp:", 0),
              0u);
    // The request was refused without making a device; a missing instrument isn't connected on the
    // quiet.
    EXPECT_EQ(rig.Made().size(), 0u);

    mark = rig.gui.Mark();
    // The stop isn't final: asking for the idle state sets the resource scan going again.
    rig.gui.InstrumentState.Set(C::sInstrumentState());
    EXPECT_TRUE(rig.WaitForScans(2, mark));
}

// The first scan's error reaches the manager while Operate may still be
// switching the controller: it belongs to that scan all the same.
TEST(ZNRManagerHandlers, AnErrorOfTheFirstScanActsOnThatScan) {
    // The first case is a scan that returns an error: level 1, and scanning goes on. The second is
    // an exception out of the scan: level 0, after which the manager reports the fatal error and
    // the controller stays stopped.
    const struct {
        const char* name;
        eScanFault fault;
        const char* message;  // its start
        std::int32_t level;
        bool fatal;
    } cases[] = {
        {"failed look", eScanFault::kFails, "Could not look for resources : ", 1, false},
        {"exception out of the scan", eScanFault::kThrows, "Unhandled exception type", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sRig rig;
        // Armed before the launch, so that the first scan is the one that takes it. Launch is used
        // in place of Start because after the exception no list would ever come to wait for.
        nextScanFault = c.fault;
        rig.Launch();
        // Nothing that takes a lock the device side takes until the error is
        // handled: under the thread sanitizer any member the start-up writes
        // after the manager's thread runs then shows as a race with that
        // thread's reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Compares the start of the message, since in the first case further text follows the
        // prefix. rfind with position 0 looks at the beginning and nowhere else.
        const auto isCause = [&](const C::sError& e) { return e.message.rfind(c.message, 0) == 0; };
        ASSERT_TRUE(rig.gui.WaitUntil([&](const sRecord& r) {
            return r.Has(r.Find<C::sError>(eEntry::kError, r.errors, 0, isCause));
        }));
        // Shows that the fault was used up, so the next scan and the next case start from a
        // working library.
        EXPECT_EQ(nextScanFault.load(), eScanFault::kNone);
        if (c.fatal) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        } else {
            // The list can come just from a later scan, since the first one failed; its arrival
            // shows that the controller went on.
            ASSERT_TRUE(rig.WaitListed());
        }
        const sRecord r = rig.gui.Record();
        const std::size_t cause = r.Find<C::sError>(eEntry::kError, r.errors, 0, isCause);
        ASSERT_TRUE(r.Has(cause));
        EXPECT_EQ(r.errors[r.events[cause].index].level, c.level);
        const std::size_t fatal = r.FindError("Fatal error received from ZNRController", cause);
        EXPECT_EQ(r.Has(fatal), c.fatal);
        if (c.fatal) {
            EXPECT_EQ(r.errors[r.events[fatal].index].level, 0);
            EXPECT_EQ(r.CountLogs(kScanLog, fatal), 0u) << "the controller stays stopped";
        }
    }
}

// A scan of the replaced device that the reconnection's stop cut short
// reports its failure after the new device is connected: shown, but the new
// connection stands.
TEST(ZNRManagerHandlers, StaleErrorOfAReplacedDeviceLeavesTheNewConnection) {
    sRig rig;
    rig.Start();
    rig.Connect(kMeter);
    {
        auto lock = rig.device.Lock();
        // Holds one probe-array scan inside the device. Waiting for "ScanPA held" below makes sure
        // that the reconnection meets a scan in progress; without it the stop might fall between
        // two scans and no late error would arise.
        rig.device.Script().heldScans = 1;
        rig.device.Script().heldScanResult = CZNRDevice::sZNRDeviceError(2, "link lost", "dev.cpp:7");
    }
    ASSERT_TRUE(rig.device.WaitFor("ScanPA held", 1));
    const std::size_t mark = rig.gui.Mark();
    rig.gui.CurrentInstrument.Set(rig.Listed(kMeter));
    // The filled probe array and the ready status are searched for after the error. That proves
    // that the new connection still works once the late error has been handled, not just that it
    // worked before.
    ASSERT_TRUE(rig.gui.WaitUntil([mark](const sRecord& r) {
        const std::size_t error = r.FindError("link lost", mark);
        const std::size_t probeArray = r.Find<C::sProbeArrayInformation>(
            eEntry::kProbeArrayInformation, r.probeArrays, error,
            [](const C::sProbeArrayInformation& p) { return !p.probes.empty(); });
        return r.Has(error) && r.Has(r.FindStatus(C::eInstrumentState::kReady, probeArray));
    }));
    const sRecord r = rig.gui.Record();
    EXPECT_FALSE(r.Has(r.FindLog("Instrument has been disconnected", mark)));
    EXPECT_EQ(r.informations.back().connection.resourceName, kMeter);
    // Two devices were made in all and one is left, the new one. Had the late error been taken for
    // an error of the new device, it would have been deleted and the count would be 0.
    EXPECT_EQ(rig.alive.load(), 1);
    EXPECT_EQ(rig.Made().size(), 2u);
}

// Serial settings written just before a switch to the camera: the handler
// runs while the teslameter is still connected, and must leave it alone.
TEST(ZNRManagerHandlers, SerialSettingsGoToTheConnectedDeviceNotAQueuedSwitch) {
    sRig rig;
    rig.Start();
    rig.Connect(kMeter);
    {
        auto lock = rig.device.Lock();
        rig.device.Script().holdBusyLed = true;
    }
    // Holds the manager's thread in the busy-LED handler while the GUI writes.
    rig.gui.BusyLedState.Set(C::eRemoteBoxBusyLedState::kSlowBlinking);
    // The first of these calls belongs to the connection, which sends the cached mode; the second
    // is the one now held. From here on the manager's thread can't handle what the GUI writes.
    ASSERT_TRUE(rig.device.WaitFor("SetRemoteBoxBusyLedState", 2));
    C::sZNR5170SerialPortSettings settings;
    settings.baudrate = 19200;
    // Written ahead of the new connection while the manager is held, so both changes are waiting
    // when Release lets it go on. The catalog then already names the camera while the teslameter
    // is still the connected device.
    rig.gui.SerialSettings.Set(settings);
    const std::size_t mark = rig.gui.Mark();
    rig.gui.CurrentInstrument.Set(rig.Listed(kCamera));
    rig.device.Release();
    ASSERT_TRUE(rig.gui.WaitUntil([mark](const sRecord& r) {
        const std::size_t information = r.Find<C::sInstrumentInformation>(
            eEntry::kInstrumentInformation, r.informations, mark,
            [](const C::sInstrumentInformation& i) { return i.connection.resourceName == kCamera; });
        return r.Has(r.FindStatus(C::eInstrumentState::kReady, information));
    }));
    // The teslameter must not be sent settings that are meant for the camera, although a serial
    // instrument was already selected in the catalog.
    EXPECT_EQ(rig.device.Count("ChangeSerialSettings"), 0u);
    const auto made = rig.Made();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1].connection.resourceName, kCamera);
    EXPECT_EQ(made[1].settings.baudrate, 19200u); // kept for the camera's connection
}

TEST(ZNRManagerHandlers, SerialSettingsChangeOnlyCachedWhenTheCameraTookIt) {
    struct sCase {
        int code;
        const char* error; // null: success
        std::uint32_t reconnectBaud;
    };
    // With code 4 the manager reconnects by itself and uses the new 19200 baud. With 3 and 2 the
    // device's error is followed by one of the manager's and the connection is dropped; the next
    // one must use 9600, because the camera didn't take the change.
    const std::vector<sCase> cases = {
        {4, nullptr, 19200},
        {3, "Serial settings change failed.", 9600},
        {2,
         "Serial settings change failed. Instrument serial settings might be corrupted. Set default instrument "
         "settings by pressing remote Start button untill end of led blinking while resetting the instrument.",
         9600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        sRig rig;
        {
            auto lock = rig.device.Lock();
            rig.device.Script().information.instrumentType = C::eInstrumentType::kZNR5170;
            rig.device.Script().serialResult = CZNRDevice::sZNRDeviceError(c.code, "camera says no", "dev.cpp:9");
        }
        rig.Start();
        rig.Connect(kCamera);
        const std::size_t mark = rig.gui.Mark();
        C::sZNR5170SerialPortSettings settings;
        settings.baudrate = 19200;
        rig.gui.SerialSettings.Set(settings);
        if (c.error == nullptr) {
            // A ready status after the mark stands for the finished reconnection, which the
            // manager does without a further request.
            ASSERT_TRUE(rig.gui.WaitUntil(
                [mark](const sRecord& r) { return r.Has(r.FindStatus(C::eInstrumentState::kReady, mark)); }));
            const sRecord r = rig.gui.Record();
            EXPECT_TRUE(r.Has(r.FindLog("Serial settings change completed. Reconnection to instrument in progress.", mark)));
        } else {
            const std::string expected = c.error;
            ASSERT_TRUE(rig.gui.WaitUntil([&](const sRecord& r) {
                return r.Has(r.FindError(expected, mark)) && r.CountLogs(kScanLog, mark) >= 1;
            }));
            const sRecord r = rig.gui.Record();
            const std::size_t device = r.FindError("camera says no", mark);
            ASSERT_TRUE(r.Has(device));
            // The cause comes first and then what the manager makes of it, so a user reads the two
            // in a sensible order.
            EXPECT_LT(device, r.FindError(expected, mark));
            EXPECT_EQ(rig.alive.load(), 0);
            // The user connects again: with the settings the camera still has.
            rig.Connect(kCamera);
        }
        const auto made = rig.Made();
        // Two devices in each case: the second comes from the manager's own reconnection after a
        // success and from the Connect above after a failure.
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0].settings.baudrate, 9600u);
        EXPECT_EQ(made[1].settings.baudrate, c.reconnectBaud);
        // The reconnection hands the settings to the factory and doesn't send them to the camera a
        // second time.
        EXPECT_EQ(rig.device.Count("ChangeSerialSettings"), 1u);
    }
}

TEST(ZNRManagerHandlers, BusyLedModeWhileConnectedIsKeptOnlyWhenTheCameraTookIt) {
    struct sCase {
        bool accepted;
        std::int32_t sentOnReconnect;
    };
    // Slow blinking is sent as 4, on-while-measuring as 1. If the camera takes the change, the
    // reconnection sends 4; if it refuses, the earlier 1 must still be in the cache.
    for (const auto& c : {sCase{true, 4}, sCase{false, 1}}) {
        SCOPED_TRACE(c.accepted);
        sRig rig;
        {
            auto lock = rig.device.Lock();
            rig.device.Script().information.instrumentType = C::eInstrumentType::kZNR5170;
        }
        rig.Start();
        rig.gui.BusyLedState.Set(C::eRemoteBoxBusyLedState::kOnWhileMeasuring);
        rig.Connect(kCamera);
        // The refusal is scripted after the connection is up, because a camera that refuses the
        // mode while connecting isn't connected at all.
        if (!c.accepted) {
            auto lock = rig.device.Lock();
            rig.device.Script().busyLedResult = CZNRDevice::sZNRDeviceError(2, "LED refused", "dev.cpp:4");
        }
        std::size_t mark = rig.gui.Mark();
        rig.gui.BusyLedState.Set(C::eRemoteBoxBusyLedState::kSlowBlinking);
        // The probe-array scan resumes either way.
        ASSERT_TRUE(rig.gui.WaitUntil(
            [mark](const sRecord& r) { return r.Has(r.FindStatus(C::eInstrumentState::kReady, mark)); }));
        const sRecord r = rig.gui.Record();
        EXPECT_EQ(r.Has(r.FindError("Fail to change remote led mode state", mark)), !c.accepted);
        // Holds in both cases: the mode was sent to the camera, and just its answer decides
        // whether it's kept.
        EXPECT_EQ(rig.device.Calls("SetRemoteBoxBusyLedState").back().argument, 4);

        {
            auto lock = rig.device.Lock();
            // Lets the next connection succeed; a refusal still scripted would make it fail before
            // the mode could be compared.
            rig.device.Script().busyLedResult = Success();
        }
        rig.Connect(kCamera);
        EXPECT_EQ(rig.device.Calls("SetRemoteBoxBusyLedState").back().argument, c.sentOnReconnect);
    }
}

TEST(ZNRManagerHandlers, ProbeArrayScanErrorsByCode) {
    struct sCase {
        int code;
        bool disconnects;
        const char* managerError; // follows the device's, or null
    };
    // Code 2 drops the connection and returns to the resource scan. Code 1 stops the controller on
    // a fatal error, with the device still held. Code 3 is reported and the scan carries on.
    const std::vector<sCase> cases = {
        {2, true, nullptr}, {1, false, "Fatal error received from ZNRController"}, {3, false, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        sRig rig;
        rig.Start();
        rig.Connect(kMeter);
        const std::size_t mark = rig.gui.Mark();
        {
            auto lock = rig.device.Lock();
            rig.device.Script().scanResult = CZNRDevice::sZNRDeviceError(c.code, "probe array unreadable", "dev.cpp:5");
        }
        // Each case waits for its own last event: a resource scan after the error, the manager's
        // fatal message after it, or the error alone.
        ASSERT_TRUE(rig.gui.WaitUntil([&](const sRecord& r) {
            const std::size_t error = r.FindError("probe array unreadable", mark);
            if (!r.Has(error)) {
                return false;
            }
            if (c.disconnects) {
                return r.CountLogs(kScanLog, error) >= 1;
            }
            return c.managerError == nullptr || r.Has(r.FindError(c.managerError, error));
        }));
        {
            auto lock = rig.device.Lock();
            // Ends the scripted failure. For code 3 this is what allows the running scan to
            // succeed; for the other two the device is no longer being scanned.
            rig.device.Script().scanResult = Success();
        }
        const sRecord r = rig.gui.Record();
        const C::sError& error = r.errors[r.events[r.FindError("probe array unreadable", mark)].index];
        // The level is one below the device code: 1 gives 0, 2 gives 1 and 3 gives 2.
        EXPECT_EQ(error.level, c.code == 1 ? 0 : c.code == 2 ? 1 : 2);
        EXPECT_EQ(rig.alive.load(), c.disconnects ? 0 : 1);
        if (c.code == 3) {
            // Recoverable: the scan goes on and finds the probe array again.
            const std::size_t from = rig.gui.Mark();
            // Searched from a mark taken after the failure was lifted, so a ready status from the
            // time of the connection doesn't count.
            EXPECT_TRUE(rig.gui.WaitUntil(
                [from](const sRecord& rr) { return rr.Has(rr.FindStatus(C::eInstrumentState::kReady, from)); }));
        } else {
            EXPECT_EQ(r.informations.back().instrumentType, C::eInstrumentType::kNone);
        }
    }
}

TEST(ZNRManagerHandlers, MainUnitButtonBecomesARemoteTrigger) {
    sRig rig;
    rig.Start();
    rig.Connect(kMeter);
    const std::size_t mark = rig.gui.Mark();
    {
        auto lock = rig.device.Lock();
        rig.device.Script().buttonPressed = true;
    }
    // The test writes no request to the catalog here, so the trigger can come just from the device
    // side reading the button.
    EXPECT_TRUE(rig.gui.WaitUntil(
        [mark](const sRecord& r) { return r.Has(r.FindEntry(eEntry::kRemoteBoxTrigger, mark)); }));
}

TEST(ZNRManagerHandlers, LogRecordsCarryContextNameAndLocation) {
    sRig rig;
    rig.Start();
    const std::size_t mark = rig.gui.Mark();
    C::sNormalization request;
    // Access 2 is dumped as "WriteRAM Access", then one value per line and an empty line: 1.5f
    // gives 1.5 and -2.0f gives -2. The request is logged although no instrument is connected.
    request.access = 2;
    request.values = {1.5f, -2.0f};
    rig.gui.NormalizationRequest.Set(request);
    ASSERT_TRUE(rig.gui.WaitUntil(
        [mark](const sRecord& r) { return r.Has(r.FindLog("WriteRAM Access\n1.5\n-2\n\n", mark)); }));

    const sRecord r = rig.gui.Record();
    for (const char* name : {"KSV::CZNRManager::CZNRManager", "KSV::CZNRManager::SyncControls",
                             "KSV::CZNRManager::SyncObservers", "KSV::CZNRManager::Subscribe",
                             "KSV::CZNRManager::Operate", "KSV::CZNRManager::l_NewNormalizationRequest",
                             "KSV::CZNRManager::SlotInstrumentList"}) {
        EXPECT_TRUE(r.Has(r.FindLog(name))) << name;
    }
    const std::string prefix = "..\\..\\..\\ZNRManager\\src\\ZNRManager.cpp:";
    // Accepts the prefix followed by digits alone. The length test demands at least one digit:
    // "...ZNRManager.cpp:120" passes, while the bare prefix and "...ZNRManager.cpp:12a" don't.
    const auto isLocation = [&prefix](const std::string& location) {
        return location.size() > prefix.size() && location.compare(0, prefix.size(), prefix) == 0 &&
               location.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
    };
    for (const auto& log : r.logs) {
        // Records of the controller carry a context of their own that starts with
        // "ZNRManager.Controller". Their locations aren't in the manager's source, so they skip
        // the checks below.
        if (log.context != "ZNRManager") {
            EXPECT_EQ(log.context.rfind("ZNRManager.Controller", 0), 0u) << log.context;
            continue;
        }
        EXPECT_TRUE(log.level == 1 || log.level == 2) << log.message;
        EXPECT_TRUE(isLocation(log.location)) << log.location;
    }
    EXPECT_EQ(rig.Made().size(), 0u);
}

} // namespace
} // namespace Testing
} // namespace KSV
