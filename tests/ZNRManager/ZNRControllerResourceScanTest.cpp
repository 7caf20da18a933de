// The resource scan against our VISA library: the resource table of a
// sandbox stands for what the machine reaches.

#include "ZNRManager/src/ZNRController.h"

#include "ZNRManager/CatalogRecorder.h"
#include "visa/VisaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace KSV {
namespace Testing {
namespace {

using namespace std::chrono_literals;
using eControllerState = CZNRManagerCatalog::eControllerState;
using Names = std::vector<std::string>;

const char* const kScanLog = "KSV::CZNRController::l_ScanResources";

// The table is replaced in one rename: a scan never reads half of it.
void WriteTable(const VisaTest::CSandbox& sandbox, const Names& names) {
    const std::string next = sandbox.Path("resources.next");
    {
        std::ofstream out(next, std::ios::trunc);
        for (const auto& name : names) {
            out << name << " " << sandbox.Path("nowhere.sock") << "\n";
        }
    }
    ASSERT_EQ(std::rename(next.c_str(), sandbox.TablePath().c_str()), 0);
}

// The names of a published list that come from the table; the machine's own
// serial ports follow them and are left out.
Names TableNames(const Instrument::CParsedResourceList& list, std::size_t count) {
    Names names;
    for (std::size_t i = 0; i < list.resources.size() && i < count; ++i) {
        names.push_back(list.resources[i].resourceName);
    }
    return names;
}

std::size_t Scans(const CCatalogRecorder::sRecord& record) {
    std::size_t scans = 0;
    for (const auto& log : record.logs) {
        scans += log.message == kScanLog ? 1 : 0;
    }
    return scans;
}

struct sRig {
    VisaTest::CSandbox sandbox;
    Instrument::CVISAResourceManager resourceManager;
    CZNRManagerCatalog catalog;
    CCatalogRecorder recorder{catalog};
    CZNRController controller{catalog, ""};

    // Starts scanning a machine that reaches the named resources.
    void ScanFor(const Names& names) {
        WriteTable(sandbox, names);
        ASSERT_TRUE(resourceManager.Initialize());
        controller.ScanInstruments(&resourceManager);
    }
    bool WaitForScans(std::size_t more) {
        const std::size_t target = Scans(recorder.Record()) + more;
        return recorder.WaitUntil([target](const auto& r) { return Scans(r) >= target; });
    }
    bool WaitForLists(std::size_t count) {
        return recorder.WaitUntil([count](const auto& r) { return r.resources.size() >= count; });
    }
};

const Names kFirst = {"TCPIP0::meter-1::inst0::INSTR", "USB0::0x2C5E::0x6B2C::0815::INSTR"};

TEST(ZNRControllerResourceScanTest, StartsAtOnceThenPausesBetweenSteps) {
    // A first scan that waited the 200 ms pause could never come sooner than
    // that; one at once comes after a thread start-up. A loaded machine may
    // stall that start-up now and then, so the quickest of up to three runs
    // counts.
    constexpr auto kPause = 200ms;
    std::chrono::steady_clock::duration quickest = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < 3 && quickest >= kPause; ++run) {
        SCOPED_TRACE(run);
        sRig rig;
        WriteTable(rig.sandbox, kFirst);
        ASSERT_TRUE(rig.resourceManager.Initialize());
        const auto switched = std::chrono::steady_clock::now();
        rig.controller.ScanInstruments(&rig.resourceManager);
        ASSERT_TRUE(rig.WaitForScans(6));
        rig.controller.Stop();

        const auto record = rig.recorder.Record();
        std::vector<std::chrono::steady_clock::time_point> scans;
        for (std::size_t i = 0; i < record.logs.size(); ++i) {
            if (record.logs[i].message == kScanLog) {
                scans.push_back(record.logTimes[i]);
            }
        }
        quickest = std::min(quickest, scans[0] - switched);
        for (std::size_t i = 1; i < scans.size(); ++i) {
            EXPECT_GE(scans[i] - scans[i - 1], kPause - 5ms) << "step " << i;
        }
        EXPECT_EQ(record.states, (std::vector<eControllerState>{eControllerState::kScanningResources,
                                                                 eControllerState::kIdle}));
    }
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(quickest).count(), kPause.count())
        << "ms before the first step";
}

TEST(ZNRControllerResourceScanTest, PublishesTheListOnlyWhenItsNamesChange) {
    sRig rig;
    rig.ScanFor(kFirst);
    ASSERT_TRUE(rig.WaitForLists(1));
    ASSERT_TRUE(rig.WaitForScans(2));
    EXPECT_EQ(rig.recorder.Record().resources.size(), 1u); // same names: nothing more

    const std::vector<Names> changes = {
        {kFirst[1], kFirst[0]}, // order
        {kFirst[1], kFirst[0], "TCPIP0::meter-2::inst0::INSTR"}, // number
        {kFirst[1], kFirst[0], "TCPIP0::meter-3::inst0::INSTR"}, // one name
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        WriteTable(rig.sandbox, changes[i]);
        ASSERT_TRUE(rig.WaitForLists(i + 2)) << i;
        ASSERT_TRUE(rig.WaitForScans(2));
    }
    rig.controller.Stop();

    const auto record = rig.recorder.Record();
    ASSERT_EQ(record.resources.size(), 4u);
    EXPECT_EQ(TableNames(record.resources[0], 2), kFirst);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(TableNames(record.resources[i + 1], changes[i].size()), changes[i]);
    }
    const auto& parsed = record.resources[0].resources[1];
    EXPECT_EQ(parsed.interfaceType, 7u); // USB
    EXPECT_EQ(parsed.resourceClass, "INSTR");
    EXPECT_TRUE(record.errors.empty());
}

TEST(ZNRControllerResourceScanTest, FailedScanPublishesErrorAndEmptyListThenTheListAgain) {
    sRig rig;
    rig.ScanFor(kFirst);
    ASSERT_TRUE(rig.WaitForLists(1));
    rig.controller.Stop();

    // A manager whose session was never opened cannot look for anything.
    Instrument::CVISAResourceManager closed;
    rig.controller.ScanInstruments(&closed);
    ASSERT_TRUE(rig.recorder.WaitUntil([](const auto& r) { return r.errors.size() >= 2; }));
    rig.controller.Stop();
    auto record = rig.recorder.Record();
    const auto& error = record.errors[0];
    EXPECT_EQ(error.code, 2);
    const std::string prefix = "Could not look for resources : ";
    ASSERT_EQ(error.message.rfind(prefix, 0), 0u) << error.message;
    EXPECT_GT(error.message.size(), prefix.size()); // the library's text follows
    EXPECT_EQ(error.location.rfind("..\\..\\..\\ZNRManager\\src\\ZNRController.cpp:", 0), 0u);
    // Each failed step publishes the empty list.
    ASSERT_EQ(record.resources.size(), 1 + record.errors.size());
    EXPECT_TRUE(record.resources.back().resources.empty());

    // The same names as before the failure are news again.
    const std::size_t published = record.resources.size();
    rig.controller.ScanInstruments(&rig.resourceManager);
    ASSERT_TRUE(rig.WaitForLists(published + 1));
    rig.controller.Stop();
    record = rig.recorder.Record();
    EXPECT_EQ(TableNames(record.resources.back(), 2), kFirst);
}

} // namespace
} // namespace Testing
} // namespace KSV
