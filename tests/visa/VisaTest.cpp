/*
 * Drives the VISA C calls from name parsing and searching to locks, serial reads and message
 * exchange, checking the returned status and, where there is one, the far end too. A test writes a
 * table that maps resource names to paths, opens a name through the resource manager and talks to
 * a pty or to an in-process device server on a socket. The base fixture owns the sandbox and the
 * manager session, and the derived ones add an open serial session or a running server. A server
 * has to be started before a name behind it can be opened, and sessions are closed before their
 * manager.
 */
#include "visa/VisaTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <set>

using namespace VisaTest;

namespace {

// Takes the length from n rather than from a terminator, so zero bytes inside a reply are kept. n
// must not exceed the buffer.
std::string Text(const ViByte* buf, ViUInt32 n) { return std::string(reinterpret_cast<const char*>(buf), n); }

// Sends the text in one viWrite, without a terminating zero or an added line feed. The count is
// handed back whatever the status, so a caller can also check it after a failure.
ViStatus WriteText(ViSession vi, const std::string& text, ViUInt32* count = nullptr) {
    ViUInt32 n = 0;
    ViStatus s = viWrite(vi, reinterpret_cast<const ViByte*>(text.data()), static_cast<ViUInt32>(text.size()), &n);
    if (count) *count = n;
    return s;
}

// Status and data are kept together because a read can deliver bytes and still end in a time-out;
// the serial time-out test checks both.
struct sRead {
    ViStatus status;
    std::string text;
};

// The count starts at a value no read with the default size could report, and it is used whatever
// the status. viRead therefore has to store the real count on failure too, 0 when nothing arrived,
// or the text would be taken from beyond the buffer.
sRead ReadText(ViSession vi, ViUInt32 count = 256) {
    std::vector<ViByte> buf(count);
    ViUInt32 n = 12345;
    ViStatus s = viRead(vi, buf.data(), count, &n);
    return {s, Text(buf.data(), n)};
}

// A session time-out far above any stall of a loaded machine: a call that
// must fail at once stays well below it even then.
constexpr long kLongTimeoutMs = 20000;

// Gives a test its own sandbox and a manager session. Closing the manager in TearDown also closes
// sessions that a test left open through it.
class VisaFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm)); }
    void TearDown() override { viClose(rm); }

    // Collects the matches by taking the first from viFindRsrc and the rest from viFindNext until
    // that stops succeeding. The status of the search goes to the caller, and the result is empty
    // unless that status is VI_SUCCESS.
    std::vector<std::string> FindAll(const std::string& expr, ViStatus& status) {
        std::vector<std::string> found;
        ViFindList list = 0;
        ViUInt32 count = 0;
        ViChar desc[VI_FIND_BUFLEN];
        status = viFindRsrc(rm, expr.c_str(), &list, &count, desc);
        // Without a match there is no list to walk or close, so only the status is left to report.
        if (status != VI_SUCCESS) return found;
        found.push_back(desc);
        while (viFindNext(list, desc) == VI_SUCCESS) found.push_back(desc);
        // The count includes the match viFindRsrc delivered itself: for three matches it says 3,
        // while viFindNext succeeds only twice.
        EXPECT_EQ(count, found.size());
        EXPECT_EQ(VI_ERROR_RSRC_NFOUND, viFindNext(list, desc)); // past the last match, still
        EXPECT_EQ(VI_SUCCESS, viClose(list));
        return found;
    }

    CSandbox sandbox;
    ViSession rm = 0;
};

// An emulated instrument behind USB INSTR, USB RAW and TCPIP INSTR names.
class EmulatedFixture : public VisaFixture {
protected:
    // All three names lead to the same socket and so to the one instrument in device. A reply or
    // fault set there affects whichever name is open. The table is written before the test opens
    // anything, and the server has to be listening by then.
    void SetUp() override {
        VisaFixture::SetUp();
        sandbox.WriteTable({
            "USB0::0x2C5E::0x6B2C::01234567::INSTR " + sandbox.Path("dev.sock") + " meter",
            "USB0::0x2C5E::0x4A37::7::RAW " + sandbox.Path("dev.sock"),
            "TCPIP0::rq6713-1::inst0::INSTR " + sandbox.Path("dev.sock"),
        });
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
    }
    // vi stays 0 in tests that keep their sessions in locals, so there may be nothing to close.
    // The session goes first, then the server, then the manager it was opened through.
    void TearDown() override {
        if (vi) viClose(vi);
        server.Stop();
        VisaFixture::TearDown();
    }
    // Opens without a lock and sets the I/O time-out, which is separate from the 1000 ms given to
    // viOpen. The short default keeps tests that expect a time-out quick. The checks are EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value.
    ViSession Open(const std::string& name = "meter", ViUInt32 timeoutMs = 300) {
        ViSession s = 0;
        EXPECT_EQ(VI_SUCCESS, viOpen(rm, name.c_str(), VI_NO_LOCK, 1000, &s));
        EXPECT_NE(0u, s);
        EXPECT_EQ(VI_SUCCESS, viSetAttribute(s, VI_ATTR_TMO_VALUE, timeoutMs));
        return s;
    }

    // Declared before the server, which refers to it, so that it is built first and destroyed
    // last. The server's path comes from the sandbox of the base class, which exists by then.
    CTestInstrument device;
    CDeviceServer server{sandbox.Path("dev.sock"), device};
    ViSession vi = 0;
};

} // namespace

TEST_F(VisaFixture, ParseGivesTypeBoardClassExpandedNameAndAlias) {
    sandbox.WriteTable({"USB0::0x2C5E::0x6B2C::SN1::INSTR /tmp/x.sock bench_meter"});
    struct Case { const char* name; ViStatus status; ViUInt16 type, board; const char* cls; const char* expanded; const char* alias; };
    // Parts left out are filled in: board 0, class INSTR and, for TCPIP, inst0. Decimal ids come
    // back in hex, so 11358 becomes 0x2C5E and 19000 becomes 0x4A38. Keywords and hex digits are
    // brought to upper case, while host names keep their spelling. A malformed name is an invalid
    // name, but a single word that fits no alias is a resource not found.
    const Case cases[] = {
        {"ASRL1::INSTR", VI_SUCCESS, 4, 1, "INSTR", "ASRL1::INSTR", ""},
        {"asrl12", VI_SUCCESS, 4, 12, "INSTR", "ASRL12::INSTR", ""},
        {"TCPIP::rq6713-1::INSTR", VI_SUCCESS, 6, 0, "INSTR", "TCPIP0::rq6713-1::inst0::INSTR", ""},
        {"TCPIP3::10.0.0.5::inst1::INSTR", VI_SUCCESS, 6, 3, "INSTR", "TCPIP3::10.0.0.5::inst1::INSTR", ""},
        {"usb0::0x2c5e::0x4a37::12::raw", VI_SUCCESS, 7, 0, "RAW", "USB0::0x2C5E::0x4A37::12::RAW", ""},
        {"USB1::11358::19000::SN-2", VI_SUCCESS, 7, 1, "INSTR", "USB1::0x2C5E::0x4A38::SN-2::INSTR", ""},
        {"USB0::0x2C5E::0x6B2C::SN1::INSTR", VI_SUCCESS, 7, 0, "INSTR", "USB0::0x2C5E::0x6B2C::SN1::INSTR", "bench_meter"},
        {"BENCH_METER", VI_SUCCESS, 7, 0, "INSTR", "USB0::0x2C5E::0x6B2C::SN1::INSTR", "bench_meter"},
        {"USB0::0x2C5E", VI_ERROR_INV_RSRC_NAME, 0, 0, "", "", ""},
        {"USB0::0x12345::0x1::S::INSTR", VI_ERROR_INV_RSRC_NAME, 0, 0, "", "", ""},
        {"ASRL1::RAW", VI_ERROR_INV_RSRC_NAME, 0, 0, "", "", ""},
        {"GPIB0::3::INSTR", VI_ERROR_INV_RSRC_NAME, 0, 0, "", "", ""},
        {"ASRL1::::INSTR", VI_ERROR_INV_RSRC_NAME, 0, 0, "", "", ""},
        {"no_such_alias", VI_ERROR_RSRC_NFOUND, 0, 0, "", "", ""},
    };
    for (const Case& c : cases) {
        // 99 is no expected type or board, so an output that the call leaves untouched fails the
        // comparison.
        ViUInt16 type = 99, board = 99;
        ViChar cls[VI_FIND_BUFLEN] = "", expanded[VI_FIND_BUFLEN] = "", alias[VI_FIND_BUFLEN] = "";
        ViStatus s = viParseRsrcEx(rm, c.name, &type, &board, cls, expanded, alias);
        EXPECT_EQ(c.status, s) << c.name;
        // A failed parse is judged by its status alone; its outputs are not looked at.
        if (s != VI_SUCCESS) continue;
        EXPECT_EQ(c.type, type) << c.name;
        EXPECT_EQ(c.board, board) << c.name;
        EXPECT_STREQ(c.cls, cls) << c.name;
        EXPECT_STREQ(c.expanded, expanded) << c.name;
        EXPECT_STREQ(c.alias, alias) << c.name;
    }
    // The form of this name is right, but its 316 characters do not fit a descriptor buffer, so it
    // is refused rather than cut. The null outputs show that a caller may leave out what it does
    // not need.
    std::string longName = "USB0::0x1::0x2::" + std::string(300, 'A');
    EXPECT_EQ(VI_ERROR_INV_RSRC_NAME, viParseRsrcEx(rm, longName.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(VisaFixture, FindMatchesExpressionsCaseInsensitively) {
    sandbox.WriteTable({
        "# comment line",
        "",
        "USB0::0x2C5E::0x6B2C::01234567::INSTR /tmp/a.sock",
        "USB0::0x2C5E::0x4A37::3::RAW /tmp/b.sock",
        "USB0::0x2C5E::0x4A37::4::RAW /tmp/c.sock",
        "TCPIP0::rq6713-9::inst0::INSTR /tmp/d.sock alias9",
        "ASRL200::INSTR /dev/pts/999",
        "ASRL201::INSTR relative/path",      // not absolute: skipped
        "USB0::0x2C5E::0x4A37::3::RAW /tmp/dup.sock", // second line for a name: skipped
        "BOGUS0::X /tmp/e.sock",
    });
    struct Case { const char* expr; std::vector<std::string> expected; };
    // In these expressions ? stands for any one character and * repeats what precedes it, so ?*
    // covers any run of characters. Matches are expected in table order. ASRL2[0-9][0-9]::INSTR
    // would fit ASRL201 as well, but that line was skipped when the table was read.
    const Case cases[] = {
        {"USB[0-9]+::0x2C5E::0x4A37::[0-9]+::RAW", {"USB0::0x2C5E::0x4A37::3::RAW", "USB0::0x2C5E::0x4A37::4::RAW"}},
        {"usb?*instr", {"USB0::0x2C5E::0x6B2C::01234567::INSTR"}},
        {"TCPIP?*", {"TCPIP0::rq6713-9::inst0::INSTR"}},
        {"ASRL2[0-9][0-9]::INSTR", {"ASRL200::INSTR"}},
        {"(TCPIP|ASRL2)?*", {"TCPIP0::rq6713-9::inst0::INSTR", "ASRL200::INSTR"}},
        {"USB0::0x2C5E::0x4A37::[^3]::RAW", {"USB0::0x2C5E::0x4A37::4::RAW"}},
    };
    for (const Case& c : cases) {
        ViStatus s = VI_SUCCESS;
        EXPECT_EQ(c.expected, FindAll(c.expr, s)) << c.expr;
        EXPECT_EQ(VI_SUCCESS, s) << c.expr;
    }
    // "?*" lists every table entry (and the machine's ports, if any).
    ViStatus s = VI_SUCCESS;
    // The ports of the machine can add names of their own, so membership is checked here instead
    // of the exact list.
    auto all = FindAll("?*", s);
    std::set<std::string> names(all.begin(), all.end());
    for (const char* n : {"USB0::0x2C5E::0x6B2C::01234567::INSTR", "USB0::0x2C5E::0x4A37::3::RAW",
                          "USB0::0x2C5E::0x4A37::4::RAW", "TCPIP0::rq6713-9::inst0::INSTR", "ASRL200::INSTR"})
        EXPECT_EQ(1u, names.count(n)) << n;
    EXPECT_EQ(0u, names.count("ASRL201::INSTR"));

    // Both start at 77 to prove that a search without a match resets them to 0 and does not leave
    // a stale handle behind.
    ViFindList list = 77;
    ViUInt32 count = 77;
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, viFindRsrc(rm, "GPIB?*", &list, &count, nullptr));
    EXPECT_EQ(0u, list);
    EXPECT_EQ(0u, count);
    // An unclosed bracket, a * with nothing before it to repeat and an attribute clause in braces
    // are errors in the expression, which is a different status from finding nothing.
    for (const char* bad : {"[abc", "*USB", "USB{VI_ATTR_INTF_NUM==0}", ""})
        EXPECT_EQ(VI_ERROR_INV_EXPR, viFindRsrc(rm, bad, &list, &count, nullptr)) << bad;
}

// A USB name may leave out the interface number; it then means the device's
// lowest-numbered interface, and a table entry without one is interface 0.
// Either form reaches the entry, which scans and parses report as listed.
TEST_F(VisaFixture, UsbNamesWithAndWithoutInterfaceNumberAreOneResource) {
    CTestInstrument device;
    CDeviceServer server{sandbox.Path("dev.sock"), device};
    ASSERT_TRUE(server.Start());
    const std::string sock = " " + sandbox.Path("dev.sock");
    // Serial number 77 has interfaces 2 and 5 but no 0, so a name without the number must resolve
    // to 2 and not to a fixed 0.
    sandbox.WriteTable({
        "USB0::0x2C5E::0x6B2C::1234567::INSTR" + sock + " meter",
        "USB0::0x2C5E::0x4A37::9::0::RAW" + sock,
        "USB0::0x2C5E::0x4A37::9::RAW /tmp/dup.sock", // the same resource again: skipped
        "USB0::0x2C5E::0x6B2C::77::2::INSTR" + sock,
        "USB0::0x2C5E::0x6B2C::77::5::INSTR" + sock,
    });
    const char* meter = "USB0::0x2C5E::0x6B2C::1234567::INSTR";
    const char* box = "USB0::0x2C5E::0x4A37::9::0::RAW";
    const char* second = "USB0::0x2C5E::0x6B2C::77::2::INSTR";

    // Each name, what viParseRsrcEx expands it to, and whether viOpen finds it.
    struct Case { const char* name; const char* expanded; bool listed; };
    // 000 counts as interface 0, and 11358 and 27436 are the decimal forms of 0x2C5E and 0x6B2C,
    // so that name still reaches the meter. A well-formed name that no entry answers to keeps its
    // own interface number, or the lack of one, when expanded.
    const Case cases[] = {
        {"USB0::0x2C5E::0x6B2C::1234567::INSTR", meter, true},
        {"USB0::0x2C5E::0x6B2C::1234567::0::INSTR", meter, true},
        {"usb0::0x2c5e::0x6b2c::1234567::0", meter, true},
        {"USB0::11358::27436::1234567::000::INSTR", meter, true},
        {"meter", meter, true},
        {"USB0::0x2C5E::0x6B2C::1234567::1::INSTR", "USB0::0x2C5E::0x6B2C::1234567::1::INSTR", false},
        {"USB0::0x2C5E::0x6B2C::1234567::RAW", "USB0::0x2C5E::0x6B2C::1234567::RAW", false},
        {"USB1::0x2C5E::0x6B2C::1234567::0::INSTR", "USB1::0x2C5E::0x6B2C::1234567::0::INSTR", false},
        {"USB0::0x2C5E::0x4A37::9::RAW", box, true},
        {"USB0::0x2C5E::0x4A37::9::0::RAW", box, true},
        {"USB0::0x2C5E::0x4A37::9::1::RAW", "USB0::0x2C5E::0x4A37::9::1::RAW", false},
        {"USB0::0x2C5E::0x6B2C::77::INSTR", second, true}, // the lowest listed interface
        {"USB0::0x2C5E::0x6B2C::77::5::INSTR", "USB0::0x2C5E::0x6B2C::77::5::INSTR", true},
        {"USB0::0x2C5E::0x6B2C::77::0::INSTR", "USB0::0x2C5E::0x6B2C::77::0::INSTR", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViChar expanded[VI_FIND_BUFLEN] = "";
        EXPECT_EQ(VI_SUCCESS, viParseRsrcEx(rm, c.name, nullptr, nullptr, nullptr, expanded, nullptr));
        EXPECT_STREQ(c.expanded, expanded);
        ViSession s = 0;
        // Parsing succeeds for unlisted names too, since it only needs a valid form. Opening is
        // what requires an entry in the table.
        EXPECT_EQ(c.listed ? VI_SUCCESS : VI_ERROR_RSRC_NFOUND, viOpen(rm, c.name, VI_NO_LOCK, 1000, &s));
        if (s) viClose(s);
    }

    // One resource, one lock: the lock taken through one form bars the other.
    const std::pair<const char*, const char*> sameResource[] = {
        {"meter", "USB0::0x2C5E::0x6B2C::1234567::0::INSTR"},
        {"USB0::0x2C5E::0x4A37::9::RAW", box},
        {"USB0::0x2C5E::0x6B2C::77::INSTR", second},
    };
    for (const auto& pair : sameResource) {
        SCOPED_TRACE(pair.first);
        ViSession a = 0, b = 0;
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, pair.first, VI_EXCLUSIVE_LOCK, 1000, &a));
        // The open time-out of 0 asks for the lock without waiting, so the refusal comes while the
        // first session still holds it.
        EXPECT_EQ(VI_ERROR_RSRC_LOCKED, viOpen(rm, pair.second, VI_EXCLUSIVE_LOCK, 0, &b));
        viClose(a);
    }
    // Interfaces 2 and 5 of one device are separate resources. The short name locks 2, which
    // leaves 5 free to be locked at the same time.
    ViSession a = 0, b = 0;
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, "USB0::0x2C5E::0x6B2C::77::INSTR", VI_EXCLUSIVE_LOCK, 1000, &a));
    EXPECT_EQ(VI_SUCCESS, viOpen(rm, "USB0::0x2C5E::0x6B2C::77::5::INSTR", VI_EXCLUSIVE_LOCK, 0, &b));
    viClose(b);
    viClose(a);

    // Expressions match either form; the scan reports the form listed.
    struct FindCase { const char* expr; std::vector<std::string> expected; };
    // ::0:: finds the meter through its numbered form, although it is listed without a number.
    // ::77::INSTR finds only interface 2, because the short form belongs to the lowest interface
    // and 5 has none. One digit before INSTR fits 0 for the meter, then 2 and 5.
    const FindCase finds[] = {
        {"USB0::0x2C5E::0x6B2C::1234567::0::INSTR", {meter}},
        {"USB?*::0::?*", {meter, box}},
        {"USB0::0x2C5E::0x4A37::9::RAW", {box}},
        {"USB?*::RAW", {box}},
        {"USB?*::77::INSTR", {second}},
        {"USB?*::[0-9]::INSTR", {meter, second, "USB0::0x2C5E::0x6B2C::77::5::INSTR"}},
        {"USB?*::1::?*", {}},
        {"USB?*1234567::RAW", {}},
    };
    for (const FindCase& f : finds) {
        ViStatus s = VI_SUCCESS;
        EXPECT_EQ(f.expected, FindAll(f.expr, s)) << f.expr;
        // An empty expectation goes with the not-found status, so a search that failed for another
        // reason cannot pass as one without matches.
        EXPECT_EQ(f.expected.empty() ? VI_ERROR_RSRC_NFOUND : VI_SUCCESS, s) << f.expr;
    }
}

TEST_F(VisaFixture, MissingTableMeansSerialPortsOnly) {
    ::setenv("ZNR_VISA_RESOURCES", sandbox.Path("absent").c_str(), 1);
    ViStatus s = VI_SUCCESS;
    auto all = FindAll("?*", s);
    // rfind with position 0 tests whether the name starts with ASRL. A machine without serial
    // ports yields an empty list, and the loop then has nothing to check.
    for (const auto& name : all) EXPECT_EQ(0u, name.rfind("ASRL", 0)) << name;
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, viFindRsrc(rm, "USB?*", nullptr, nullptr, nullptr));
}

TEST_F(VisaFixture, ClosedAndUnknownObjectsFailWithStatus) {
    CPty pty;
    sandbox.WriteTable({"ASRL210::INSTR " + pty.slavePath});
    ViSession vi = 0;
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, "ASRL210::INSTR", VI_NO_LOCK, 0, &vi));
    EXPECT_NE(0u, vi);
    ASSERT_EQ(VI_SUCCESS, viClose(vi));
    // A handle that was closed, the zero handle and one made up here must all be refused alike.
    // The list holds copies, so the viOpen below may write to vi without changing the handle under
    // test.
    for (ViSession dead : {vi, ViSession(0), ViSession(0xDEADBEEF)}) {
        ViByte buf[4];
        ViUInt32 n = 0;
        ViUInt16 stb = 0, n16 = 0;
        ViUInt32 value = 0;
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viRead(dead, buf, 4, &n));
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viWrite(dead, buf, 4, &n));
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viReadSTB(dead, &stb));
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viClear(dead));
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viLock(dead, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr));
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viUnlock(dead));
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viGetAttribute(dead, VI_ATTR_TMO_VALUE, &value));
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viSetAttribute(dead, VI_ATTR_TMO_VALUE, 10));
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viUsbControlIn(dead, 0xC0, 1, 0, 0, 4, buf, &n16));
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viUsbControlOut(dead, 0x40, 1, 0, 0, 0, nullptr));
        // The null buffer does not matter here: the object is judged before the other arguments.
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viFindNext(dead, nullptr));
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viClose(dead));
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viOpen(dead, "ASRL210::INSTR", VI_NO_LOCK, 0, &vi));
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viFindRsrc(dead, "?*", nullptr, nullptr, nullptr));
    }
    // Closing the resource manager closes what was opened through it.
    ViSession rm2 = 0, child = 0;
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm2));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm2, "ASRL210::INSTR", VI_NO_LOCK, 0, &child));
    ASSERT_EQ(VI_SUCCESS, viClose(rm2));
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viClear(child));
}

// Runs the same close against a serial line and a socket, since a read waits on a different kind
// of far end in each case.
TEST_F(VisaFixture, CloseEndsAReadWaitingOnAnotherThread) {
    CPty pty;
    CTestInstrument device;
    CDeviceServer server{sandbox.Path("dev.sock"), device};
    ASSERT_TRUE(server.Start());
    sandbox.WriteTable({"ASRL212::INSTR " + pty.slavePath,
                        "USB0::0x2C5E::0x6B2C::7::INSTR " + sandbox.Path("dev.sock")});
    for (const char* name : {"ASRL212::INSTR", "USB0::0x2C5E::0x6B2C::7::INSTR"}) {
        SCOPED_TRACE(name);
        ViSession s = 0;
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, name, VI_NO_LOCK, 0, &s));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(s, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE));
        // Nothing ever arrives: only the close can end this read.
        auto reader = std::async(std::launch::async, [s] { return ReadText(s).status; });
        // Gives the reader time to enter its wait. This is likely but not certain, which is why
        // two statuses are accepted below.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(VI_SUCCESS, viClose(s));
        // The wait is bounded because get, and the destructor of a future from std::async, would
        // block for as long as the read does.
        const bool ended = reader.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(ended);
        if (!ended) { // free the reader, so that the test fails instead of hanging
            // A line feed ends the serial read by default, and stopping the server ends the one on
            // the socket. Both are done because either name may be the stuck one.
            pty.Send("\n");
            server.Stop();
        }
        // A reader that had not reached its wait yet finds the session gone.
        const ViStatus status = reader.get();
        EXPECT_TRUE(status == VI_ERROR_IO || status == VI_ERROR_INV_OBJECT) << std::hex << status;
    }
}

TEST_F(VisaFixture, ExclusiveLocksNestAndCountDown) {
    CPty pty;
    // The full name, the alias and the short lower-case name are used in turn below; they address
    // one resource and so compete for one lock.
    sandbox.WriteTable({"ASRL211::INSTR " + pty.slavePath + " line"});
    ViSession a = 0, b = 0;
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, "ASRL211::INSTR", VI_EXCLUSIVE_LOCK, 0, &a));
    // Waits 50 ms for a lock that is not released. viOpen reports the resource as locked when its
    // wait runs out, while viLock further down reports a time-out for the same situation.
    EXPECT_EQ(VI_ERROR_RSRC_LOCKED, viOpen(rm, "line", VI_EXCLUSIVE_LOCK, 50, &b));
    EXPECT_EQ(0u, b);
    // A session without the lock may open, but not talk or lock.
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, "asrl211", VI_NO_LOCK, 0, &b));
    EXPECT_EQ(VI_ERROR_RSRC_LOCKED, WriteText(b, "x"));
    EXPECT_EQ(VI_ERROR_TMO, viLock(b, VI_EXCLUSIVE_LOCK, 20, nullptr, nullptr));

    // Filled beforehand to show that the call empties it: an exclusive lock has no access key to
    // hand out.
    ViChar key[VI_FIND_BUFLEN] = "junk";
    EXPECT_EQ(VI_SUCCESS_NESTED_EXCLUSIVE, viLock(a, VI_EXCLUSIVE_LOCK, 0, nullptr, key));
    EXPECT_STREQ("", key);
    EXPECT_EQ(VI_ERROR_INV_LOCK_TYPE, viLock(a, VI_SHARED_LOCK, 0, nullptr, nullptr));
    // The open took the lock once and viLock made it two. The first unlock leaves one and says so
    // with the nested status, the second releases the lock, and the third finds nothing held.
    EXPECT_EQ(VI_SUCCESS_NESTED_EXCLUSIVE, viUnlock(a));
    EXPECT_EQ(VI_SUCCESS, viUnlock(a));
    EXPECT_EQ(VI_ERROR_SESN_NLOCKED, viUnlock(a));
    // Released: the other session may lock and talk now.
    EXPECT_EQ(VI_SUCCESS, viLock(b, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr));
    EXPECT_EQ(VI_SUCCESS, WriteText(b, "x"));
    // The roles have changed: the session that had the lock before is now the one kept out.
    EXPECT_EQ(VI_ERROR_RSRC_LOCKED, WriteText(a, "x"));
    // Closing the holder frees the resource for an exclusive open.
    ASSERT_EQ(VI_SUCCESS, viClose(b));
    ViSession c = 0;
    EXPECT_EQ(VI_SUCCESS, viOpen(rm, "line", VI_EXCLUSIVE_LOCK, 0, &c));
    // The session c holds the lock at this point, yet the status is about the access mode. A
    // shared open is refused for its mode whether or not the resource is free.
    EXPECT_EQ(VI_ERROR_INV_ACC_MODE, viOpen(rm, "line", VI_SHARED_LOCK, 0, &b));
    viClose(c);
    viClose(a);
}

// Only the close can end these waits: the lock is never given back.
TEST_F(VisaFixture, CloseEndsALockWaitOnAnotherThread) {
    CPty pty;
    sandbox.WriteTable({"ASRL213::INSTR " + pty.slavePath});
    ViSession holder = 0, waiter = 0, otherRm = 0;
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, "ASRL213::INSTR", VI_EXCLUSIVE_LOCK, 0, &holder));
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, "ASRL213::INSTR", VI_NO_LOCK, 0, &waiter));
    // The second case closes a whole manager. It needs one of its own, or the holder's session
    // would be closed along with it.
    ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&otherRm));
    // Pairs a call that blocks with the handle whose closing must end it. An open that is still
    // waiting has no session yet, so there the manager is what gets closed.
    struct Case {
        const char* name;
        std::function<ViStatus()> wait;
        ViSession close;
    };
    const Case cases[] = {
        {"viLock", [&] { return viLock(waiter, VI_EXCLUSIVE_LOCK, VI_TMO_INFINITE, nullptr, nullptr); }, waiter},
        {"viOpen with the lock",
         [&] {
             ViSession s = 0;
             return viOpen(otherRm, "ASRL213::INSTR", VI_EXCLUSIVE_LOCK, VI_TMO_INFINITE, &s);
         },
         otherRm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto wait = std::async(std::launch::async, c.wait);
        // Lets the other thread get into its wait before the close. Should it be slower, it finds
        // the handle closed already, and the expected status is the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(VI_SUCCESS, viClose(c.close));
        const bool ended = wait.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(ended);
        // Giving up the holder's lock lets the stuck call return, so wait.get below can finish.
        if (!ended) // free the waiter, so that the test fails instead of hanging
            viClose(holder);
        EXPECT_EQ(VI_ERROR_INV_OBJECT, wait.get());
    }
    // The holder kept its lock throughout.
    ViSession again = 0;
    // Shows that the ended waits neither took the lock nor released it for its owner.
    EXPECT_EQ(VI_ERROR_RSRC_LOCKED, viOpen(rm, "ASRL213::INSTR", VI_EXCLUSIVE_LOCK, 0, &again));
    viClose(holder);
}

TEST_F(VisaFixture, StatusDescriptionForEveryStatus) {
    const ViStatus statuses[] = {
        VI_SUCCESS, VI_SUCCESS_TERM_CHAR, VI_SUCCESS_MAX_CNT, VI_SUCCESS_NESTED_SHARED,
        VI_SUCCESS_NESTED_EXCLUSIVE, VI_WARN_UNKNOWN_STATUS, VI_ERROR_SYSTEM_ERROR,
        VI_ERROR_INV_OBJECT, VI_ERROR_RSRC_LOCKED, VI_ERROR_INV_EXPR, VI_ERROR_RSRC_NFOUND,
        VI_ERROR_INV_RSRC_NAME, VI_ERROR_INV_ACC_MODE, VI_ERROR_TMO, VI_ERROR_NSUP_ATTR,
        VI_ERROR_NSUP_ATTR_STATE, VI_ERROR_ATTR_READONLY, VI_ERROR_INV_LOCK_TYPE, VI_ERROR_ALLOC,
        VI_ERROR_IO, VI_ERROR_NSUP_OPER, VI_ERROR_USER_BUF, VI_ERROR_INV_PARAMETER,
        VI_ERROR_SESN_NLOCKED, VI_ERROR_CONN_LOST};
    std::set<std::string> texts;
    for (ViStatus s : statuses) {
        ViChar desc[VI_FIND_BUFLEN] = "";
        // A description fills a buffer of VI_FIND_BUFLEN, so its text must be shorter than that to
        // leave room for the terminating zero.
        EXPECT_EQ(VI_SUCCESS, viStatusDesc(rm, s, desc)) << std::hex << s;
        EXPECT_LT(std::strlen(desc), size_t(VI_FIND_BUFLEN));
        texts.insert(desc);
    }
    // The set drops duplicates, so equal sizes mean that no two statuses share a description.
    EXPECT_EQ(std::size(statuses), texts.size());
    ViChar desc[VI_FIND_BUFLEN] = "";
    // An unknown code yields a warning instead of an error, and the buffer still receives some
    // text.
    EXPECT_EQ(VI_WARN_UNKNOWN_STATUS, viStatusDesc(rm, 0x12345, desc));
    EXPECT_NE(std::string(), desc);
}

// ---- serial line over a pty ----

class SerialFixture : public VisaFixture {
protected:
    // The pty is a member and therefore exists before SetUp, so its slave path can go into the
    // table. The library opens the slave side, and the test plays the instrument on the other.
    void SetUp() override {
        VisaFixture::SetUp();
        sandbox.WriteTable({"ASRL220::INSTR " + pty.slavePath});
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, "ASRL220::INSTR", VI_EXCLUSIVE_LOCK, 0, &vi));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 300));
    }
    void TearDown() override {
        viClose(vi);
        VisaFixture::TearDown();
    }
    CPty pty;
    ViSession vi = 0;
};

TEST_F(SerialFixture, WriteReachesLineAndReadsEndAsTheSettingsSay) {
    ViUInt32 n = 0;
    // Carriage return and line feed must pass unchanged, so the pty has to deliver the same 5
    // bytes that were written.
    EXPECT_EQ(VI_SUCCESS, WriteText(vi, "VER\r\n", &n));
    EXPECT_EQ(5u, n);
    EXPECT_EQ("VER\r\n", pty.Receive(5));

    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE));
    // Both lines are sent together, so the first read has to stop at its line feed even though
    // more bytes are waiting.
    pty.Send("abc\r\ndef\r\n");
    auto r = ReadText(vi);
    EXPECT_EQ(VI_SUCCESS_TERM_CHAR, r.status);
    EXPECT_EQ("abc\r\n", r.text);
    r = ReadText(vi); // from what the first read took in beyond its end
    EXPECT_EQ(VI_SUCCESS_TERM_CHAR, r.status);
    EXPECT_EQ("def\r\n", r.text);

    pty.Send("hello\n");
    // The count ends this read after 3 of 6 bytes. The other 3 must stay for the next read.
    r = ReadText(vi, 3);
    EXPECT_EQ(VI_SUCCESS_MAX_CNT, r.status);
    EXPECT_EQ("hel", r.text);
    r = ReadText(vi);
    EXPECT_EQ("lo\n", r.text);

    // END_IN termination character without TERMCHAR_EN: the line feed is END.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_FALSE));
    pty.Send("x\ny");
    // The line feed ends this read as END, so the status is plain success and not the one for a
    // termination character. The y behind it stays for the next read.
    r = ReadText(vi);
    EXPECT_EQ(VI_SUCCESS, r.status);
    EXPECT_EQ("x\n", r.text);
    // END_IN none: only the count or the time-out ends a read.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE));
    pty.Send("z\n");
    // Takes the y left over from before and then z and the line feed. The line feed is the third
    // byte, and the status names the count as the reason for the end.
    r = ReadText(vi, 3);
    EXPECT_EQ(VI_SUCCESS_MAX_CNT, r.status);
    EXPECT_EQ("yz\n", r.text);
}

TEST_F(SerialFixture, ReadAheadIsRescannedWhenTheTermCharChanges) {
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE));
    // The literal is split in two because a hex escape takes in all hex digits that follow, and 3
    // and 4 would become part of it.
    pty.Send("12\x17" "34\n");
    ViUInt32 avail = 0;
    // Bytes need a moment to cross the pty, so the count is polled for about a second at most
    // instead of being read once.
    for (int i = 0; i < 100 && avail < 6; ++i) {
        ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_ASRL_AVAIL_NUM, &avail));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(6u, avail);
    auto r = ReadText(vi, 1); // takes every waiting byte into the read-ahead
    EXPECT_EQ("1", r.text);
    // The attribute counts bytes already taken into the read-ahead as well: 6 arrived, 1 was
    // delivered, 5 remain.
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_ASRL_AVAIL_NUM, &avail));
    EXPECT_EQ(5u, avail);
    // The new character lies in bytes that were taken in while the line feed was the end mark. The
    // next read has to search them again, or it would run on to the line feed and return all 5.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TERMCHAR, 0x17));
    r = ReadText(vi);
    EXPECT_EQ(VI_SUCCESS_TERM_CHAR, r.status);
    EXPECT_EQ("2\x17", r.text);
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TERMCHAR, '\n'));
    r = ReadText(vi);
    EXPECT_EQ(VI_SUCCESS_TERM_CHAR, r.status);
    EXPECT_EQ("34\n", r.text);
}

TEST_F(SerialFixture, TimeoutReturnsWhatArrived) {
    pty.Send("xyz");
    long ms = ElapsedMs([&] {
        auto r = ReadText(vi);
        EXPECT_EQ(VI_ERROR_TMO, r.status);
        EXPECT_EQ("xyz", r.text);
    });
    // The bound lies a little under the 300 ms time-out to allow for timer granularity. The upper
    // one is generous for the sake of a loaded machine.
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 5000);

    // A line that keeps sending, never a line feed, still ends at the time-out.
    std::atomic<bool> stop{false};
    std::thread chatter([&] {
        while (!stop) {
            pty.Send("z");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    ms = ElapsedMs([&] {
        // One byte about every 10 ms cannot fill this count within the time-out. The read ends
        // only if the limit covers the whole call; a limit restarted by each byte would keep it
        // going.
        auto r = ReadText(vi, 100000);
        EXPECT_EQ(VI_ERROR_TMO, r.status);
        EXPECT_FALSE(r.text.empty());
    });
    // The sender is joined before the line is cleared below, so that no further z can arrive after
    // the clear.
    stop = true;
    chatter.join();
    EXPECT_LT(ms, 3000);

    // An immediate time-out still takes what is waiting.
    ASSERT_EQ(VI_SUCCESS, viClear(vi));
    pty.Send("now");
    ViUInt32 avail = 0;
    // An immediate read does not wait for bytes still on their way, so all 3 must be seen waiting
    // before it is issued.
    for (int i = 0; i < 100 && avail < 3; ++i) {
        viGetAttribute(vi, VI_ATTR_ASRL_AVAIL_NUM, &avail);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, VI_TMO_IMMEDIATE));
    auto r = ReadText(vi);
    EXPECT_EQ(VI_ERROR_TMO, r.status);
    EXPECT_EQ("now", r.text);
}

TEST_F(SerialFixture, ClearDropsReadAheadAndWaitingBytes) {
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE));
    pty.Send("old1\nold2\n");
    // After this read old2 may sit in the read-ahead or still in the line. The clear has to drop
    // it from either place, or it would come before new.
    EXPECT_EQ("old1\n", ReadText(vi).text);
    EXPECT_EQ(VI_SUCCESS, viClear(vi));
    pty.Send("new\n");
    EXPECT_EQ("new\n", ReadText(vi).text);
    ViUInt16 stb = 0;
    // A plain serial line has no status byte to ask for, so the call is refused as unsupported.
    EXPECT_EQ(VI_ERROR_NSUP_OPER, viReadSTB(vi, &stb));
}

TEST_F(SerialFixture, SerialAttributesAcceptTheStandardValues) {
    // The value is read back as well, so a rate that is accepted but not kept would fail.
    for (ViUInt32 baud : {2400u, 4800u, 9600u, 19200u, 28800u, 38400u, 57600u, 115200u}) {
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_ASRL_BAUD, baud)) << baud;
        ViUInt32 back = 0;
        EXPECT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_ASRL_BAUD, &back));
        EXPECT_EQ(baud, back);
    }
    struct Case { ViAttr attr; ViAttrState value; ViStatus status; };
    // The entries run in order on one session, and a refused value must leave the setting as it
    // was. The stop bits therefore end at one and the termination character at the line feed,
    // which the width checks below rely on.
    const Case cases[] = {
        {VI_ATTR_ASRL_DATA_BITS, 8, VI_SUCCESS}, {VI_ATTR_ASRL_DATA_BITS, 7, VI_SUCCESS},
        {VI_ATTR_ASRL_DATA_BITS, 9, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_EVEN, VI_SUCCESS}, {VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE, VI_SUCCESS},
        {VI_ATTR_ASRL_PARITY, 5, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_TWO, VI_SUCCESS}, {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE, VI_SUCCESS},
        {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE5, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_NONE, VI_SUCCESS},
        {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_DTR_DSR, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR, VI_SUCCESS},
        {VI_ATTR_ASRL_END_IN, VI_ASRL_END_BREAK, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_ASRL_BAUD, 0, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_TERMCHAR, 0x100, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_TERMCHAR_EN, 2, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_ASRL_AVAIL_NUM, 1, VI_ERROR_ATTR_READONLY},
        {0x3FFF0199, 1, VI_ERROR_NSUP_ATTR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.status, viSetAttribute(vi, c.attr, c.value)) << std::hex << c.attr << " " << c.value;
    // The widths of the standard: 16 bits for these, 8 for the character.
    ViUInt32 wide = 0xFFFFFFFF;
    // The variable starts with all bits set, so bytes that the call does not write stay FF. After
    // the character is read, for example, 0xFFFFFF0A remains. The comparison assumes a
    // little-endian machine, where the low bytes come first.
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_ASRL_STOP_BITS, &wide));
    EXPECT_EQ(0xFFFF0000u | VI_ASRL_STOP_ONE, wide);
    wide = 0xFFFFFFFF;
    ASSERT_EQ(VI_SUCCESS, viGetAttribute(vi, VI_ATTR_TERMCHAR, &wide));
    EXPECT_EQ(0xFFFFFF00u | '\n', wide);
}

TEST_F(SerialFixture, VanishedLineEndsReadWithIoError) {
    ::close(pty.keeper);
    // The system may give the closed descriptor's number to another file, so it is not kept.
    pty.keeper = -1;
    pty.CloseMaster();
    ViUInt32 waiting = 7;
    EXPECT_EQ(VI_ERROR_IO, viGetAttribute(vi, VI_ATTR_ASRL_AVAIL_NUM, &waiting));
    // The session's own 300 ms time-out would also end the read in time, so the status is what
    // tells a lost line from a silent one.
    long ms = ElapsedMs([&] { EXPECT_EQ(VI_ERROR_IO, ReadText(vi).status); });
    EXPECT_LT(ms, 5000);
}

// ---- emulated instruments ----

TEST_F(EmulatedFixture, QueryRoundTripWithEnd) {
    // Kept in the fixture's vi so that TearDown closes it even when an ASSERT leaves the test
    // early.
    vi = Open();
    ASSERT_EQ(VI_SUCCESS, WriteText(vi, "*IDN?"));
    auto r = ReadText(vi);
    EXPECT_EQ(VI_SUCCESS, r.status);
    // Unless a reply is set, the instrument answers with the message, an equals sign and a running
    // number. The next query in this test therefore gets 2.
    EXPECT_EQ("*IDN?=1\n", r.text);
    EXPECT_EQ(std::vector<std::string>{"*IDN?"}, device.Messages());
    // The device must also see END on the last part of the message; without it, it could not tell
    // that the query was complete.
    EXPECT_EQ(std::vector<bool>{true}, device.WriteEnds());

    // A full count before END, then the rest with END.
    ASSERT_EQ(VI_SUCCESS, WriteText(vi, "A?"));
    // The answer A?=2 with its line feed has 5 bytes: 3 fill this read, and the last 2 arrive with
    // END.
    r = ReadText(vi, 3);
    EXPECT_EQ(VI_SUCCESS_MAX_CNT, r.status);
    EXPECT_EQ("A?=", r.text);
    r = ReadText(vi);
    EXPECT_EQ(VI_SUCCESS, r.status);
    EXPECT_EQ("2\n", r.text);

    // The termination character ends a read inside a message.
    device.reply = "a\nb\n";
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE));
    ASSERT_EQ(VI_SUCCESS, WriteText(vi, "X"));
    r = ReadText(vi);
    EXPECT_EQ(VI_SUCCESS_TERM_CHAR, r.status);
    EXPECT_EQ("a\n", r.text);
    // The last line feed is also the last byte of the message. END takes precedence there, so the
    // status is plain success although the termination character matches.
    r = ReadText(vi);
    EXPECT_EQ(VI_SUCCESS, r.status);
    EXPECT_EQ("b\n", r.text);
}

TEST_F(EmulatedFixture, MessagesLongerThanAFrameKeepTheirBytes) {
    vi = Open();
    std::string big(200000, 'q');
    // The letters repeat with a period of 26, so a piece that is lost, doubled or out of place
    // shows up in the comparison, which a run of equal bytes would hide.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    device.reply = big;
    ViUInt32 n = 0;
    ASSERT_EQ(VI_SUCCESS, WriteText(vi, big, &n));
    EXPECT_EQ(big.size(), n);
    // The count is larger than the message, so END has to finish the read and not a full buffer.
    auto r = ReadText(vi, 300000);
    EXPECT_EQ(VI_SUCCESS, r.status);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 200000
    // characters.
    EXPECT_TRUE(r.text == big);
    auto messages = device.Messages();
    // However the bytes were split on the way, the device must have put them together as one
    // message.
    ASSERT_EQ(1u, messages.size());
    EXPECT_TRUE(messages[0] == big);
}

TEST_F(EmulatedFixture, StatusByteClearAndControlTransfers) {
    vi = Open();
    device.stb = 0x54;
    ViUInt16 stb = 0;
    EXPECT_EQ(VI_SUCCESS, viReadSTB(vi, &stb));
    EXPECT_EQ(0x54, stb);

    // Leaves an answer queued on purpose, so that the clear has something to discard.
    ASSERT_EQ(VI_SUCCESS, WriteText(vi, "Q?"));
    EXPECT_EQ(VI_SUCCESS, viClear(vi));
    EXPECT_EQ(1, device.clears.load());
    EXPECT_EQ(VI_ERROR_TMO, ReadText(vi).status); // the queued answer went with the clear

    ViSession raw = Open("USB0::0x2C5E::0x4A37::7::RAW");
    const ViByte out[] = {1, 2, 3};
    // The top bit of the request type gives the direction of the transfer: it is clear in 0x41,
    // for data to the device, and set in 0xC0, for data from it. The setup fields must reach the
    // device as they were passed.
    EXPECT_EQ(VI_SUCCESS, viUsbControlOut(raw, 0x41, 0x02, 0x0002, 0, 3, out));
    EXPECT_EQ(0x41, device.lastSetup.requestType);
    EXPECT_EQ(0x02, device.lastSetup.request);
    EXPECT_EQ(0x0002, device.lastSetup.value);
    ViByte in[8] = {};
    ViUInt16 got = 0;
    EXPECT_EQ(VI_SUCCESS, viUsbControlIn(raw, 0xC0, 0xFF, 0x370B, 0, 2, in, &got));
    EXPECT_EQ(2, got);
    EXPECT_EQ(0x370B, device.lastSetup.value);
    EXPECT_EQ(1, in[0]);
    EXPECT_EQ(2, in[1]);
    // Here the direction bit contradicts the call, which is refused as a bad parameter in both
    // directions.
    EXPECT_EQ(VI_ERROR_INV_PARAMETER, viUsbControlIn(raw, 0x40, 1, 0, 0, 1, in, &got));
    EXPECT_EQ(VI_ERROR_INV_PARAMETER, viUsbControlOut(raw, 0xC0, 1, 0, 0, 0, nullptr));
    EXPECT_EQ(VI_ERROR_NSUP_OPER, viReadSTB(raw, &stb)); // RAW is not message-based
    device.refuseControl = true;
    EXPECT_EQ(VI_ERROR_IO, viUsbControlIn(raw, 0xC0, 0xFF, 0x370B, 0, 1, in, &got));
    device.refuseControl = false;
    EXPECT_EQ(VI_SUCCESS, viUsbControlIn(raw, 0xC0, 0xFF, 0x370B, 0, 1, in, &got)); // a stall keeps the session

    // RAW writes carry no END; the box answers with a raw word.
    device.rawEcho = true;
    const ViByte word[] = {2, 0, 0, 0};
    ViUInt32 n = 0;
    // The echo is read back before the device's record is checked, since the server handles the
    // write apart from this thread.
    EXPECT_EQ(VI_SUCCESS, viWrite(raw, word, 4, &n));
    ViByte back[4] = {};
    EXPECT_EQ(VI_SUCCESS, viRead(raw, back, 4, &n));
    EXPECT_EQ(false, device.WriteEnds().back()); // the answer shows the write was handled
    EXPECT_EQ(4u, n);
    EXPECT_EQ(0, std::memcmp(word, back, 4));
    viClose(raw);

    // The name leaves out the board and inst0 and still reaches the listed entry. Control
    // transfers belong to USB and the baud rate to serial lines, so this session supports neither.
    ViSession tcp = Open("TCPIP0::rq6713-1::INSTR");
    EXPECT_EQ(VI_ERROR_NSUP_OPER, viUsbControlOut(tcp, 0x41, 0x02, 0x0002, 0, 0, nullptr));
    EXPECT_EQ(VI_ERROR_NSUP_ATTR, viSetAttribute(tcp, VI_ATTR_ASRL_BAUD, 9600));
    viClose(tcp);
}

TEST_F(EmulatedFixture, SilentDeviceCostsTheTimeoutAndLateAnswersAreDropped) {
    vi = Open("meter", 200);
    device.fault = eFault::NoAnswer;
    ASSERT_EQ(VI_SUCCESS, WriteText(vi, "A?"));
    long ms = ElapsedMs([&] {
        auto r = ReadText(vi);
        EXPECT_EQ(VI_ERROR_TMO, r.status);
        EXPECT_EQ("", r.text);
    });
    // Less than the 200 ms time-out to allow for granularity, yet enough to show that the read did
    // wait.
    EXPECT_GE(ms, 150);
    EXPECT_LT(ms, 5000);

    device.stbSilent = true;
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 10));
    ViUInt16 stb = 0;
    // The status-byte request follows the session's time-out as well, now 10 ms, and not a longer
    // fixed wait of its own.
    ms = ElapsedMs([&] { EXPECT_EQ(VI_ERROR_TMO, viReadSTB(vi, &stb)); });
    EXPECT_LT(ms, 2000);
    device.stbSilent = false;

    // The late answer to B? comes after its read gave up; the next read
    // must see the answer to C?, not the stale one.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 100));
    ASSERT_EQ(VI_SUCCESS, viClear(vi));
    device.fault = eFault::LateAnswer;
    // The answer is due after 300 ms but the read waits only 100, so it gives up first.
    device.lateMs = 300;
    ASSERT_EQ(VI_SUCCESS, WriteText(vi, "B?"));
    EXPECT_EQ(VI_ERROR_TMO, ReadText(vi).status);
    device.fault = eFault::None;
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000));
    // The read gave up about 100 ms after B? was sent, so this pause ends near 500 ms. The answer
    // due at 300 has then arrived and is waiting when C? goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(VI_SUCCESS, WriteText(vi, "C?"));
    auto r = ReadText(vi);
    EXPECT_EQ(VI_SUCCESS, r.status);
    EXPECT_EQ("C?=3\n", r.text); // B? took answer 2
}

// A device that answers a read only later, from a thread of its own: the
// data must not pass for the answer to the status-byte request after it.
class CLateSender : public IDeviceHandler {
public:
    // Leaves the read request unanswered, so the read that made it runs into its time-out.
    void OnReadRequest(CDeviceSession&, std::uint32_t) override {}
    eReply OnReadStb(CDeviceSession& s, std::uint8_t& value) override {
        // The thread is joined before the status byte is returned. SendData is thus finished ahead
        // of that answer on each run, and the session reference is not used after the call.
        std::thread([&s] { s.SendData("late\n", true); }).join();
        value = 0x10;
        return eReply::Answer;
    }
};

TEST_F(VisaFixture, DataSentLateFromAnotherThreadIsDropped) {
    CLateSender device;
    CDeviceServer server{sandbox.Path("late.sock"), device};
    ASSERT_TRUE(server.Start());
    sandbox.WriteTable({"USB0::0x2C5E::0x6B2C::9::INSTR " + sandbox.Path("late.sock")});
    ViSession s = 0;
    ASSERT_EQ(VI_SUCCESS, viOpen(rm, "USB0::0x2C5E::0x6B2C::9::INSTR", VI_NO_LOCK, 0, &s));
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(s, VI_ATTR_TMO_VALUE, 100));
    EXPECT_EQ(VI_ERROR_TMO, ReadText(s).status);
    // A second round shows that the data sent during the first did not shift the later answers by
    // one.
    for (int i = 0; i < 2; ++i) {
        ViUInt16 stb = 0;
        EXPECT_EQ(VI_SUCCESS, viReadSTB(s, &stb));
        EXPECT_EQ(0x10, stb);
    }
    viClose(s);
}

TEST_F(EmulatedFixture, BrokenPeerEndsSessionWithIoErrorAndReopenWorks) {
    struct Case { eFault fault; ViStatus status; const char* text; };
    // A null text means the data is not checked, as with the faults that end in an error. A
    // truncated answer counts as a normal, shorter message and leaves the session usable.
    const Case cases[] = {
        {eFault::DropMidReply, VI_ERROR_IO, nullptr},
        {eFault::Garbled, VI_ERROR_IO, nullptr},
        {eFault::Oversized, VI_ERROR_IO, nullptr},
        {eFault::Truncated, VI_SUCCESS, "trunc"},
    };
    for (const Case& c : cases) {
        ViSession s = Open("meter", kLongTimeoutMs);
        // Set after the open, so that the fault hits the answer to the query and not the opening
        // of the session.
        device.fault = c.fault;
        ASSERT_EQ(VI_SUCCESS, WriteText(s, "A?"));
        sRead r{};
        long ms = ElapsedMs([&] { r = ReadText(s); });
        EXPECT_EQ(c.status, r.status) << int(c.fault);
        EXPECT_LT(ms, kLongTimeoutMs / 2) << int(c.fault); // an error is seen at once, not by time-out
        if (c.text) {
            EXPECT_EQ(c.text, r.text);
        }
        // Set back before the session is opened again, so that the new one meets a healthy device.
        device.fault = eFault::None;
        if (c.status == VI_ERROR_IO) {
            ViUInt16 stb = 0;
            EXPECT_EQ(VI_ERROR_IO, viReadSTB(s, &stb)); // the session stays ended
            EXPECT_EQ(VI_ERROR_IO, WriteText(s, "A?"));
        }
        EXPECT_EQ(VI_SUCCESS, viClose(s));
        ViSession again = Open("meter", 1000);
        ASSERT_EQ(VI_SUCCESS, WriteText(again, "Z?"));
        r = ReadText(again);
        EXPECT_EQ(VI_SUCCESS, r.status) << int(c.fault);
        // Only the start is compared, because the running number depends on how many queries came
        // before.
        EXPECT_EQ(0u, r.text.rfind("Z?=", 0)) << r.text;
        viClose(again);
    }
    // Four cases with two opens each make 8 sessions. A link reused from a broken session would
    // leave the number lower.
    EXPECT_EQ(2 * std::size(cases), server.SessionCount()); // each open was a fresh link
}

TEST_F(EmulatedFixture, VanishedDeviceAndAbsentSocket) {
    vi = Open("meter", kLongTimeoutMs);
    // Ends the link while the session is open. The next request must notice this, although the
    // session's time-out is 20 seconds.
    server.Stop();
    long ms = ElapsedMs([&] {
        ViUInt16 stb = 0;
        EXPECT_EQ(VI_ERROR_IO, viReadSTB(vi, &stb));
    });
    EXPECT_LT(ms, kLongTimeoutMs / 2); // seen at once, not by time-out
    ViSession s = 0;
    // With no server behind the socket path, the listed name counts as not found, which differs
    // from the I/O error of a session that was open already.
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, viOpen(rm, "meter", VI_NO_LOCK, 100, &s));
    // The same server object can be started again after Stop, and the name is then reachable
    // without a new table.
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(VI_SUCCESS, viOpen(rm, "meter", VI_NO_LOCK, 100, &s));
    viClose(s);
}

TEST_F(EmulatedFixture, ServerRefusesPathThatIsNoSocket) {
    // The temporary stream is destroyed at the end of this statement, so the text is in the file
    // before the server sees the path.
    std::ofstream(sandbox.Path("plain")) << "keep me";
    CTestInstrument other;
    CDeviceServer second(sandbox.Path("plain"), other);
    std::string error;
    EXPECT_FALSE(second.Start(&error));
    EXPECT_FALSE(error.empty());
    // A refused start must also leave the file alone: a server that cleared its path first would
    // have destroyed the content.
    std::ifstream in(sandbox.Path("plain"));
    std::string content;
    std::getline(in, content);
    EXPECT_EQ("keep me", content);
    // The fixture's server is listening on this path, so a second one must fail to start instead
    // of taking the socket over.
    CDeviceServer third(sandbox.Path("dev.sock"), other); // the live socket stays ours
    EXPECT_FALSE(third.Start(&error));
}
