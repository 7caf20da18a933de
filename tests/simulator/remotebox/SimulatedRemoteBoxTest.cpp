// The simulated remote box seen through our VISA library, as a driver sees it.
#include "simulator/remotebox/PluggedRemoteBox.h"
#include "simulator/remotebox/ResourceTableFile.h"
#include "visa/visa.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using KSV::Simulator::eRemoteBoxFault;

namespace {

// Board number and serial are left open, but the serial must be decimal digits: 4711 matches, one
// with a letter would not.
const char* const kExpression = "USB[0-9]+::0x2C5E::0x4A37::[0-9]+::RAW";

// The box is plugged in by its member's constructor, before SetUp opens the resource manager, and
// unplugged by the destructor, after TearDown has closed it.
class RemoteBoxSim : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS); }
    void TearDown() override { viClose(rm); }

    // viFindRsrc already delivers the first name, so each pass stores the name in hand before
    // fetching the next. A failed search also gives an empty list, so an empty result alone does
    // not tell a missing box from an error.
    std::vector<std::string> Scan() {
        std::vector<std::string> names;
        ViFindList list = 0;
        ViUInt32 count = 0;
        ViChar name[256] = {};
        if (viFindRsrc(rm, kExpression, &list, &count, name) != VI_SUCCESS) return names;
        for (ViUInt32 i = 0; i < count; ++i) {
            names.push_back(name);
            if (viFindNext(list, name) != VI_SUCCESS) break;
        }
        viClose(list);
        return names;
    }

    // An EXPECT, because ASSERT cannot be used in a function that returns a value; callers go on
    // even when the open fails. The 300 ms timeout bounds a read that gets no answer.
    ViSession Open() {
        ViSession s = 0;
        EXPECT_EQ(viOpen(rm, plugged.box.ResourceName().c_str(), VI_NULL, 2000, &s), VI_SUCCESS);
        viSetAttribute(s, VI_ATTR_TMO_VALUE, 300);
        return s;
    }

    CPluggedRemoteBox plugged{"4711"};
    ViSession rm = 0;
};

TEST_F(RemoteBoxSim, UnplugTakesTheBoxOffTheScanAndDropsItsSession) {
    EXPECT_EQ(Scan(), std::vector<std::string>{"USB0::0x2C5E::0x4A37::4711::RAW"});
    ViSession s = Open();
    const ViByte word[4] = {1, 0, 0, 0};
    ViUInt32 written = 0;
    ASSERT_EQ(viWrite(s, word, 4, &written), VI_SUCCESS);

    // The session stays open across the unplugging, so the second write meets a handle whose
    // device has gone.
    plugged.Unplug();
    EXPECT_TRUE(Scan().empty());
    EXPECT_NE(viWrite(s, word, 4, &written), VI_SUCCESS);
    viClose(s);
    ViSession gone = 0;
    EXPECT_NE(viOpen(rm, plugged.box.ResourceName().c_str(), VI_NULL, 500, &gone), VI_SUCCESS);

    plugged.Plug();
    EXPECT_EQ(Scan().size(), 1u);
    s = Open();
    EXPECT_EQ(viWrite(s, word, 4, &written), VI_SUCCESS);
    viClose(s);
}

TEST_F(RemoteBoxSim, OpeningRequestsAndRefusals) {
    struct sCase {
        const char* what;
        eRemoteBoxFault fault;
        ViInt16 type, request;
        ViUInt16 value, length;
        bool in;
        ViStatus expected;
    } cases[] = {
        {"vendor in", eRemoteBoxFault::None, 0xC0, 0xFF, 0x370B, 1, true, VI_SUCCESS},
        {"vendor out", eRemoteBoxFault::None, 0x41, 0x02, 0x0002, 0, false, VI_SUCCESS},
        {"unknown in", eRemoteBoxFault::None, 0xC0, 0x01, 0x370B, 1, true, VI_ERROR_IO},
        {"unknown out", eRemoteBoxFault::None, 0x41, 0x02, 0x0003, 0, false, VI_ERROR_IO},
        {"in refused", eRemoteBoxFault::RefuseControlIn, 0xC0, 0xFF, 0x370B, 1, true, VI_ERROR_IO},
        {"out refused", eRemoteBoxFault::RefuseControlOut, 0x41, 0x02, 0x0002, 0, false,
         VI_ERROR_IO},
    };
    ViSession s = Open();
    for (const sCase& c : cases) {
        // Set on every pass, None included, so that a fault from one row cannot reach the next.
        plugged.box.SetFault(c.fault);
        ViStatus status;
        if (c.in) {
            ViByte byte = 0;
            ViUInt16 got = 0;
            status = viUsbControlIn(s, c.type, c.request, c.value, 0, c.length, &byte, &got);
            if (status == VI_SUCCESS) {
                EXPECT_EQ(got, 1) << c.what;
            }
        } else {
            status = viUsbControlOut(s, c.type, c.request, c.value, 0, c.length, nullptr);
        }
        EXPECT_EQ(status, c.expected) << c.what;
    }
    viClose(s);
    // Of the six requests one in and one out succeed; the count of 1 shows that the four failures
    // do not add to it.
    EXPECT_EQ(plugged.box.OpeningCount(), 1u);
}

TEST_F(RemoteBoxSim, WordsCarryTheLedOutAndThePanelIn) {
    ViSession s = Open();
    ViUInt32 count = 0;
    const ViByte ledOn[4] = {0x03, 0, 0, 0};
    ASSERT_EQ(viWrite(s, ledOn, 4, &count), VI_SUCCESS);
    // A write that is no whole word leaves the outputs.
    const ViByte partial[2] = {0x00, 0x00};
    ASSERT_EQ(viWrite(s, partial, 2, &count), VI_SUCCESS);

    // The inputs are separate bits of the first byte: the button gives 0x02, input 3 gives 0x08,
    // and both give 0x02 | 0x08 = 0x0A.
    struct sCase {
        bool button, input3;
        ViByte expected;
    } cases[] = {{false, false, 0x00}, {true, false, 0x02}, {false, true, 0x08}, {true, true, 0x0A}};
    for (const sCase& c : cases) {
        plugged.box.SetStartButton(c.button);
        plugged.box.SetInput3(c.input3);
        // Filled with ones, so a byte the read left untouched would show as 0xFF.
        ViByte in[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        ASSERT_EQ(viRead(s, in, 4, &count), VI_SUCCESS);
        EXPECT_EQ(count, 4u);
        EXPECT_EQ(in[0], c.expected);
        EXPECT_EQ(in[1] | in[2] | in[3], 0);
    }
    // The box handles a session's requests in order: the reads came after
    // both writes.
    EXPECT_EQ(plugged.box.OutputWord(), 0x03u);
    EXPECT_TRUE(plugged.box.BusyLed());
    EXPECT_TRUE(plugged.box.HostOpen());

    // A short read still returns VI_SUCCESS; only the count, 2 instead of 4, tells the caller that
    // the word is incomplete.
    plugged.box.SetFault(eRemoteBoxFault::ShortRead);
    ViByte in[4] = {};
    EXPECT_EQ(viRead(s, in, 4, &count), VI_SUCCESS);
    EXPECT_EQ(count, 2u);
    plugged.box.SetFault(eRemoteBoxFault::NoReadAnswer);
    EXPECT_EQ(viRead(s, in, 4, &count), VI_ERROR_TMO);
    viClose(s);
}

TEST_F(RemoteBoxSim, TableEditsKeepOtherLinesAndRefuseBlanks) {
    {
        // The inner block closes the stream, so both lines are in the file before ListResource
        // edits it.
        std::ofstream table(plugged.tablePath, std::ios::app);
        table << "# a comment\nASRL7::INSTR /dev/null\n";
    }
    std::string error;
    // Listing again replaces the box's own line.
    ASSERT_TRUE(KSV::Simulator::ListResource(plugged.tablePath, plugged.box.ResourceName(),
                                             plugged.socketPath, &error))
        << error;
    // A blank separates name and path in a table line, so a path that holds one itself is refused.
    EXPECT_FALSE(KSV::Simulator::ListResource(plugged.tablePath, "USB0::1::2::3::RAW",
                                              "/tmp/a b", &error));
    plugged.Unplug();
    std::ifstream table(plugged.tablePath);
    std::stringstream rest;
    rest << table.rdbuf();
    EXPECT_EQ(rest.str(), "# a comment\nASRL7::INSTR /dev/null\n");
}

} // namespace
