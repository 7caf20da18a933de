// The field search against the simulated teslameter, and its rules for the
// preset window.

#include "gui/model/Operations/FieldSearchOperation.h"
#include "gui/model/OperationsRig.h"

#include <QSignalSpy>

#include <cmath>

namespace
{
using ZNRTest::COperationsRig;
using ZNRTest::processUntil;
using eState = ZNRTest::tCatalog::eInstrumentState;
using eType = KSV::CInstrumentCatalog::eInstrumentType;

// The fixture creates the operation and installs it as the rig's current one. It never deletes the
// raw pointer itself, and the tests reach the operation only through it.
class FieldSearchOperationTest : public ::testing::Test
{
protected:
    FieldSearchOperationTest()
    {
        pOperation = new CFieldSearchOperation(&rig.instrument());
        rig.operations.setCurrentOperation(pOperation);
    }

    // Returns false when the instrument never gets ready or the search does not finish. The wait
    // watches the in-progress flag alone, so start() must have raised the flag before it returns,
    // or the wait would end at once.
    bool search()
    {
        if (!rig.waitReady())
            return false;
        rig.fullRange(*pOperation->getRangeParameters());
        pOperation->start();
        return processUntil([&] { return !pOperation->getMeasurementInProgress(); });
    }

    COperationsRig rig;
    CFieldSearchOperation* pOperation = nullptr;
};

TEST_F(FieldSearchOperationTest, FindsTheMagnetsFrequency)
{
    // The spy must exist before the search starts, because it counts only emissions made after its
    // construction.
    QSignalSpy saved(pOperation, &CFieldSearchOperation::SavedAsPresetChanged);
    ASSERT_TRUE(search());
    // The tolerance of 1e-4 MHz is 100 Hz.
    EXPECT_NEAR(pOperation->getResult()->getFrequency(), rig.simulatedMeanMHz(), 1e-4);
    EXPECT_FALSE(std::isnan(pOperation->getResult()->getStdDev()));
    EXPECT_FALSE(pOperation->getSessionInProgress());
    EXPECT_FALSE(pOperation->getSavedAsPreset());
    EXPECT_TRUE(pOperation->hasUnsavedResults());
    // One emission is expected although the flag reads false afterwards, so listeners hear of the
    // new, unsaved result.
    EXPECT_EQ(saved.count(), 1);
}

TEST_F(FieldSearchOperationTest, UnshimmedOnATeslameterReportsTheFollowUpMeasurementsMean)
{
    pOperation->getUnshimmedMagParameters()->setUnshimmedMagEnabled(true);
    std::vector<double> means;
    QObject::connect(&rig.instrument(), &CInstrument::newMeasResults,
                     [&](CMeasurement* pMeasurement) { means.push_back(pMeasurement->meanFrequency()); });
    ASSERT_TRUE(search());
    // Exactly one measurement may follow the search. The assertion also guards the access to
    // means[0].
    ASSERT_EQ(means.size(), 1u);
    EXPECT_DOUBLE_EQ(pOperation->getResult()->getFrequency(), means[0]);
    EXPECT_FALSE(pOperation->getSavedAsPreset());
    ZNRTest::flushDeletions();
}

TEST_F(FieldSearchOperationTest, AnArrayUnpluggedAsTheSearchEndsStillPublishesTheSearchResult)
{
    pOperation->getUnshimmedMagParameters()->setUnshimmedMagEnabled(true);
    // Starts as NaN so that the later check proves that the handler ran.
    double searched = qQNaN();
    QObject::connect(&rig.instrument(), &CInstrument::newSearchResult, [&](ZNRTest::tCatalog::sSearchResult r) {
        searched = r.frequency;
        // The peripherals vanish inside the result signal, that is, between the end of the search
        // and the end of the follow-up.
        rig.teslameter().SetPeripherals({});
    });
    // The follow-up starts and fails: the search's result stands.
    ASSERT_TRUE(search());
    ASSERT_FALSE(std::isnan(searched));
    EXPECT_DOUBLE_EQ(pOperation->getResult()->getFrequency(), searched);
    EXPECT_FALSE(pOperation->getSavedAsPreset());
    EXPECT_FALSE(pOperation->getSessionInProgress());
}

TEST_F(FieldSearchOperationTest, ASearchEndingWithoutAReadyInstrumentStillPublishesItsResult)
{
    ASSERT_TRUE(rig.waitReady());
    pOperation->getUnshimmedMagParameters()->setUnshimmedMagEnabled(true);
    // Raises the flag by hand instead of calling start(), so the operation sees just the statuses
    // and the result that the test passes to its slots.
    pOperation->setMeasurementInProgress(true);
    auto status = [&](eState state) {
        ZNRTest::tCatalog::sInstrumentStatus s;
        s.state = state;
        pOperation->onNewInstrumentStatus(s);
    };
    status(eState::kSearching);
    ZNRTest::tCatalog::sSearchResult result;
    result.frequency = 63.9;
    // 2.0 is exact in float as well as in double, so the later comparison needs no tolerance.
    result.stdDev = 2.0f;
    pOperation->onNewSearchResult(result);
    EXPECT_TRUE(std::isnan(pOperation->getResult()->getFrequency())); // the follow-up is due
    // With no probe array the follow-up cannot run, so this status has to release the held search
    // result and end the operation.
    status(eState::kWaitingForProbeArray);
    EXPECT_DOUBLE_EQ(pOperation->getResult()->getFrequency(), 63.9);
    EXPECT_DOUBLE_EQ(pOperation->getResult()->getStdDev(), 2.0);
    EXPECT_FALSE(pOperation->getMeasurementInProgress());
}

TEST_F(FieldSearchOperationTest, ProgressNeverGoesBackDuringASearch)
{
    pOperation->setMeasurementInProgress(true);
    std::vector<int> shown;
    // The reported 30 falls below the 40 already shown, so 40 stays; 70 is higher and is taken.
    for (int progress : {40, 30, 70})
    {
        ZNRTest::tCatalog::sInstrumentStatus status;
        status.state = eState::kSearching;
        status.searchProgress = static_cast<std::uint8_t>(progress);
        pOperation->onNewInstrumentStatus(status);
        shown.push_back(pOperation->getProgressPercent());
    }
    EXPECT_EQ(shown, (std::vector<int>{40, 40, 70}));
}

TEST(FieldSearchWindowTest, FitsTheWindowIntoTheInstrumentsRange)
{
    // The range is a half width in ppm of the centre: 64 with 1000 ppm gives 64 ± 0.064. A centre
    // of 1 with 200000 ppm gives 0.8 to 1.2; lifted to just above 0.9 with the ratio 1.2 / 0.8
    // kept, it ends near 1.35, which fits below 3 but not below 1.31. 64 with 500000 ppm spans 32
    // to 96 and so covers all of 40 to 90.
    const struct
    {
        const char* pName;
        double centre, range, lo, hi;
        double lower, upper;
    } kCases[] = {
        {"inside: unchanged", 64.0, 1000.0, 40.0, 90.0, 63.936, 64.064},
        {"below lo: moved up, relative width kept", 1.0, 200000.0, 0.9, 3.0, 0.9000001, 0.9000001 * 1.2 / 0.8},
        {"below hi: moved down", 89.99, 1000.0, 40.0, 90.0, (90.0 - 1e-7) * 0.999 / 1.001, 90.0 - 1e-7},
        {"wider than the range: the range", 64.0, 500000.0, 40.0, 90.0, 40.0, 90.0},
        // Moved up from lo it would pass hi: the whole range instead.
        {"moved up past hi: the range", 1.0, 200000.0, 0.9, 1.31, 0.9, 1.31},
    };
    for (const auto& rCase : kCases)
    {
        // Centre and range are in-out arguments, so each case works on copies.
        double centre = rCase.centre, range = rCase.range, lower = 0, upper = 0;
        ASSERT_TRUE(CFieldSearchOperation::fitWindow(centre, range, rCase.lo, rCase.hi, lower, upper)) << rCase.pName;
        EXPECT_NEAR(lower, rCase.lower, 1e-9) << rCase.pName;
        EXPECT_NEAR(upper, rCase.upper, 1e-9) << rCase.pName;
        EXPECT_NEAR(centre, (lower + upper) / 2, 1e-12) << rCase.pName;
        // The range must be recomputed to match the fitted window: for 40 to 90 the centre becomes
        // 65 and the range 25 / 65, about 384615 ppm.
        EXPECT_NEAR(range, (centre - lower) * 1e6 / centre, 1e-6) << rCase.pName;
    }
    double centre = 64.0, range = qQNaN(), lower = 0, upper = 0;
    EXPECT_FALSE(CFieldSearchOperation::fitWindow(centre, range, 40.0, 90.0, lower, upper));
    // A rejected window still overwrites the outputs: lower began as 0 and must now be NaN.
    EXPECT_TRUE(std::isnan(lower));
}

TEST(FieldSearchPresetTest, TheRelativeRangeFollowsSpreadInstrumentAndOption)
{
    // Sigma 150 gives 1050, seven times sigma, which lies halfway between 1000 and 1100 and goes
    // to 1000. Sigma 30 gives only 210, so the instrument's minimum applies; the unshimmed option
    // allows 100, below the RQ6713's usual 500.
    const struct
    {
        const char* pName;
        eType type;
        double stdDev;
        bool unshimmed;
        double range;
    } kCases[] = {
        {"ZNR5170, sigma 30: its minimum", eType::kZNR5170, 30.0, false, 1000.0},
        {"RQ6713, sigma 30: its minimum", eType::kRQ6713, 30.0, false, 500.0},
        {"RQ6713, sigma 150: 1050 ties to 1000", eType::kRQ6713, 150.0, false, 1000.0},
        {"RQ6713 unshimmed, sigma 5: one margin", eType::kRQ6713, 5.0, true, 100.0},
        {"NaN spread: ten margins", eType::kRQ6713, qQNaN(), false, 1000.0},
    };
    COperationsRig rig;
    ASSERT_TRUE(rig.waitReady());
    CInstrumentProperties* pProperties = rig.instrument().getInstrumentProperties();
    // These limits lie far from 63.87 ± 1000 ppm, so fitting the window does not alter the
    // expected ranges.
    pProperties->setFreqMin(40.0);
    pProperties->setFreqMax(90.0);
    for (const auto& rCase : kCases)
    {
        pProperties->setInstrumentType(rCase.type);
        CFieldSearchOperation operation(&rig.instrument());
        operation.getUnshimmedMagParameters()->setUnshimmedMagEnabled(rCase.unshimmed);
        operation.getResult()->setFrequency(63.86612341);
        operation.getResult()->setStdDev(rCase.stdDev);
        // A new recorder for each case keeps the count of one box per save.
        ZNRTest::CMessageBoxRecorder boxes;
        operation.saveAsPreset();
        EXPECT_DOUBLE_EQ(rig.user().getPresetRelativeRange(), rCase.range) << rCase.pName;
        EXPECT_DOUBLE_EQ(rig.user().getRelativeRange(), rCase.range) << rCase.pName;
        // The centre is stored with seven decimals: 63.86612341 becomes 63.8661234.
        EXPECT_DOUBLE_EQ(rig.user().getPresetFcentral(), 63.8661234) << rCase.pName;
        EXPECT_EQ(rig.user().getUnshimmedMagEnabled(), rCase.unshimmed) << rCase.pName;
        EXPECT_TRUE(operation.getSavedAsPreset());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Presets saved for future measurement range parameters."));
        // The remark about a NaN measurement must appear for a NaN spread and stay away otherwise.
        EXPECT_EQ(boxes.boxes[0].informativeText.contains(QStringLiteral("Nan measurement.)")),
                  std::isnan(rCase.stdDev))
            << rCase.pName;
    }
}
} // namespace
