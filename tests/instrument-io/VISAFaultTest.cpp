// Failures our VISA library does not produce by itself, but a vendor's may:
// a find list that fails part-way and a write that completes short. The
// test binary is linked with --wrap for viFindNext and viWrite, so the
// layer's calls pass through the wrappers below to the real library.
#include "instrument-io/VISAInstrument.h"
#include "visa/VisaTestSupport.h"

#include <gtest/gtest.h>

using namespace KSV::Instrument;
using namespace VisaTest;

namespace {
int findNextCalls = 0;
int failFindNextAt = 0; // 0: never
ViFindList lastFindList = 0;
bool shortWrites = false;
} // namespace

extern "C" {
ViStatus __real_viFindNext(ViFindList vi, ViChar desc[]);
ViStatus __real_viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);

ViStatus __wrap_viFindNext(ViFindList vi, ViChar desc[]) {
    lastFindList = vi;
    if (++findNextCalls == failFindNextAt) return VI_ERROR_IO;
    return __real_viFindNext(vi, desc);
}

ViStatus __wrap_viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return __real_viWrite(vi, buf, shortWrites && cnt > 1 ? cnt - 1 : cnt, retCnt);
}
}

TEST(VISAFaults, FailingFindNextKeepsThePartialListAndClosesTheFindList) {
    CSandbox sandbox;
    sandbox.WriteTable({"USB0::0x1::0x1::A::INSTR /tmp/a", "USB0::0x1::0x1::B::INSTR /tmp/b",
                        "USB0::0x1::0x1::C::INSTR /tmp/c"});
    CVISAResourceManager manager;
    ASSERT_TRUE(manager.Initialize());
    failFindNextAt = 2;
    CParsedResourceList list;
    EXPECT_FALSE(manager.FindResources("USB?*", list));
    EXPECT_EQ(VI_ERROR_IO, manager.LastStatus());
    ASSERT_EQ(2u, list.resources.size());
    EXPECT_EQ("USB0::0x0001::0x0001::A::INSTR", list.resources[0].resourceName);
    EXPECT_EQ("USB0::0x0001::0x0001::B::INSTR", list.resources[1].resourceName);
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viClose(lastFindList)); // already closed

    findNextCalls = 0;
    failFindNextAt = 1;
    std::vector<std::string> names;
    EXPECT_FALSE(manager.FindResourceNames("USB?*", names));
    EXPECT_EQ(std::vector<std::string>{"USB0::0x0001::0x0001::A::INSTR"}, names);
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viClose(lastFindList));
    failFindNextAt = 0;
}

TEST(VISAFaults, ShortWriteIsFalse) {
    CSandbox sandbox;
    CPty pty;
    sandbox.WriteTable({"ASRL240::INSTR " + pty.slavePath});
    CVISAResourceManager manager;
    ASSERT_TRUE(manager.Initialize());
    CVISAInstrument line(&manager, "ASRL240::INSTR");
    ASSERT_TRUE(line.Open(VI_EXCLUSIVE_LOCK, 100));
    shortWrites = true;
    EXPECT_FALSE(line.Write("VER\r\n"));
    EXPECT_EQ(VI_SUCCESS, line.LastStatus());
    shortWrites = false;
    EXPECT_TRUE(line.Write("VER\r\n"));
}
