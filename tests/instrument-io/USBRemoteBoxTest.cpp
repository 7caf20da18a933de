// The remote-box driver against the simulated box over our VISA library.
#include "instrument-io/USBRemoteBox.h"
#include "simulator/remotebox/PluggedRemoteBox.h"
#include "threaded-mailbox/WaitUntil.h"

#include <gtest/gtest.h>

using KSV::Instrument::CUSBRemoteBox;
using KSV::Instrument::CVISAResourceManager;
using KSV::Simulator::eRemoteBoxFault;

namespace {

// Members are built in declaration order: the box exists before the driver asks for its resource
// name, and the driver is destroyed before the manager it points to.
class USBRemoteBox : public ::testing::Test {
protected:
    // The driver has only been given the manager's address so far; the manager must be initialised
    // before a test calls Connect. A failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(resources.Initialize()); }

    CPluggedRemoteBox plugged;
    CVISAResourceManager resources;
    CUSBRemoteBox driver{&resources, plugged.box.ResourceName()};
};

TEST_F(USBRemoteBox, ExchangeSendsTheWordLittleEndianAndReadsThePanel) {
    ASSERT_TRUE(driver.Connect());
    EXPECT_EQ(plugged.box.OpeningCount(), 1u);
    plugged.box.SetStartButton(true);
    plugged.box.SetInput3(true);

    std::uint32_t input = 0;
    ASSERT_TRUE(driver.Exchange(0x00000002u, input));
    ASSERT_FALSE(plugged.box.RecentWrites().empty());
    // The explicit length 4 is needed because the word contains zero bytes; without it the string
    // would end after the first byte.
    EXPECT_EQ(plugged.box.RecentWrites().back(), std::string("\x02\x00\x00\x00", 4));
    // The start button gives 0x02 and input 3 adds 0x08, together 0x0A.
    EXPECT_EQ(input, 0x0Au);

    // Four different bytes, so that any wrong byte order would show.
    ASSERT_TRUE(driver.Exchange(0x04030201u, input));
    EXPECT_EQ(plugged.box.RecentWrites().back(), std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(plugged.box.WriteCount(), 2u);
}

TEST_F(USBRemoteBox, RefusedOpeningLeavesTheSessionClosed) {
    // Connect must fail whichever of the two control transfers is refused, and must leave no
    // session behind for the next pass.
    for (eRemoteBoxFault fault : {eRemoteBoxFault::RefuseControlIn, eRemoteBoxFault::RefuseControlOut}) {
        plugged.box.SetFault(fault);
        EXPECT_FALSE(driver.Connect());
        EXPECT_EQ(driver.LastStatus(), VI_ERROR_IO) << "the refused transfer's status";
        EXPECT_TRUE(WaitUntil([&] { return plugged.box.ConnectedSessions() == 0; }));
        // A marker value: if it is still there after the failed exchange, the input word was not
        // written.
        std::uint32_t input = 0x55;
        EXPECT_FALSE(driver.Exchange(2, input));
        EXPECT_EQ(input, 0x55u);
        EXPECT_EQ(plugged.box.WriteCount(), 0u);
    }
    // Closed, the exclusive lock is free again: the same object opens.
    plugged.box.SetFault(eRemoteBoxFault::None);
    EXPECT_TRUE(driver.Connect());
}

TEST_F(USBRemoteBox, ExchangeFailuresKeepTheInputWord) {
    std::uint32_t input = 0x55;
    EXPECT_FALSE(driver.Exchange(2, input)) << "closed session";
    ASSERT_TRUE(driver.Connect());
    // With the button pressed a good read would give 0x02, so a 0x55 that survives shows the
    // failed read stored nothing.
    plugged.box.SetStartButton(true);
    for (eRemoteBoxFault fault : {eRemoteBoxFault::ShortRead, eRemoteBoxFault::NoReadAnswer}) {
        plugged.box.SetFault(fault);
        input = 0x55;
        EXPECT_FALSE(driver.Exchange(2, input));
        EXPECT_EQ(input, 0x55u);
    }
    // A failed exchange leaves the session open.
    plugged.box.SetFault(eRemoteBoxFault::None);
    EXPECT_TRUE(driver.Exchange(2, input));
    EXPECT_EQ(input, 0x02u);
}

TEST_F(USBRemoteBox, UnpluggedBoxFailsUntilReopened) {
    ASSERT_TRUE(driver.Connect());
    plugged.Unplug();
    std::uint32_t input = 0;
    EXPECT_FALSE(driver.Exchange(1, input));
    // Drops the old session, so that the Connect after it has to open anew and finds no box.
    driver.Close();
    EXPECT_FALSE(driver.Connect());

    plugged.Plug();
    ASSERT_TRUE(driver.Connect());
    EXPECT_TRUE(driver.Exchange(1, input));
    EXPECT_TRUE(plugged.box.HostOpen());
}

} // namespace
