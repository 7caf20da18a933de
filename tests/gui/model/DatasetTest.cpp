/*
 * Checks the dataset that holds a run's measurements: slope calculation, duration, the static
 * numeric routines, copying and clearing. Tests build measurements with newMeasurement, append
 * them to a dataset, run the routine and read the outcome back through slopeOf or the getters.
 * Several slope refusals are checked twice, as NaN in the probe result and as a log line that
 * CLogCapture takes from the global Qt message handler. Measurements are raw pointers that clear()
 * deletes, so a dataset has to be cleared when its test is done.
 */
#include "gui/app/Services.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"
#include "gui/support/GuiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
const double kNaN = qQNaN();
const quint64 kStart = 1700000000000ULL; // ms since 1970
const double kHour = 3600000.0;

// Probe numbers run from 1 in the order of the frequencies, so index 0 is probe 1, and NaN stands
// for an invalid reading. The caller appends the result to a dataset, whose clear() deletes it.
// hours must not be negative, since the offset goes through an unsigned cast: 0.5 becomes 1800000
// ms after kStart.
CMeasurement* newMeasurement(double hours, const std::vector<double>& rFrequencies)
{
    auto* pMeasurement = new CMeasurement;
    pMeasurement->setTimestamp(kStart + static_cast<quint64>(hours * kHour));
    int probe = 1;
    for (double frequency : rFrequencies)
    {
        auto* pResult = new CProbeResult;
        pResult->setProbeNumber(probe++);
        pResult->setFrequency(frequency);
        pMeasurement->getProbeResults()->append(pResult);
    }
    return pMeasurement;
}

double slopeOf(CDataset& rDataset, int measurement, int probe)
{
    return rDataset.getMeasurements()->at(measurement)->probeResults().at(probe)->getSlope();
}

// Collects what the dataset's category logs.
class CLogCapture
{
public:
    // Captures must not nest: the inner destructor would clear s_pCapture while the outer handler
    // is back in place, and the next matching message would go through a null pointer. Hence the
    // blocks that end one capture before the next begins.
    CLogCapture()
    {
        // Set before the handler goes in, because handler() uses the pointer as soon as a matching
        // message arrives.
        s_pCapture = this;
        m_previous = qInstallMessageHandler(&CLogCapture::handler);
    }
    ~CLogCapture()
    {
        // Reverse order of the constructor: the old handler is back before the pointer is cleared.
        qInstallMessageHandler(m_previous);
        s_pCapture = nullptr;
    }
    bool contains(const QString& rText) const
    {
        for (const QString& rLine : m_lines)
            if (rLine.contains(rText))
                return true;
        return false;
    }

private:
    // Qt takes a plain function pointer, so this is static and finds its object through
    // s_pCapture. Messages of other categories are dropped, not passed to the previous handler.
    static void handler(QtMsgType, const QMessageLogContext& rContext, const QString& rMessage)
    {
        if (QLatin1String(rContext.category) == QLatin1String("ZNRGUI.Model.Results.CDataset"))
            s_pCapture->m_lines << rMessage;
    }
    static CLogCapture* s_pCapture;
    QtMessageHandler m_previous;
    QStringList m_lines;
};
CLogCapture* CLogCapture::s_pCapture = nullptr;

class DatasetTest : public ::testing::Test
{
protected:
    void SetUp() override { ZNRTest::removeSettingsFiles(); }
    void TearDown() override { m_dataset.clear(); }

    void add(double hours, const std::vector<double>& rFrequencies)
    {
        m_dataset.getMeasurements()->append(newMeasurement(hours, rFrequencies));
    }

    // Declared first, so the services exist before the dataset is built and outlive it.
    CServices m_services;
    CDataset m_dataset{1};
};

TEST_F(DatasetTest, SlopesOverAWindowEndingAtEachMeasurement)
{
    // Probe 1 drifts 1 ppm of its first frequency per hour, probe 2 -2 ppm.
    for (int i = 0; i < 5; ++i)
        add(i * 0.5, {64.0 * (1.0 + 1e-6 * i * 0.5), 63.0 * (1.0 - 2e-6 * i * 0.5)});
    QSignalSpy spy(m_dataset.getMeasurements()->at(2)->probeResults().at(0), &CProbeResult::SlopeChanged);
    // Windows of three samples, the first ending at the third measurement: the second argument
    // counts from 1, slopeOf from 0. At index 2, probe 1 has 0, 0.5 and 1 ppm at 0, 0.5 and 1 h, a
    // slope of 1 ppm per hour.
    m_dataset.calculateSlope(3, 3);
    for (int j = 0; j < 5; ++j)
    {
        if (j < 2)
        {
            EXPECT_TRUE(std::isnan(slopeOf(m_dataset, j, 0))) << j;
            EXPECT_TRUE(std::isnan(slopeOf(m_dataset, j, 1))) << j;
            continue;
        }
        EXPECT_NEAR(slopeOf(m_dataset, j, 0), 1.0, 1e-6) << j;
        EXPECT_NEAR(slopeOf(m_dataset, j, 1), -2.0, 1e-6) << j;
    }
    // Index 2 also lies in the windows ending at 3 and 4, yet its own slope is written once.
    EXPECT_EQ(spy.count(), 1);

    // The limit is an index and is included: 2 loses its slope, 3 keeps it. A limit past the last
    // measurement, like 99 below, reaches to the end.
    m_dataset.resetSlopes(false, 2);
    EXPECT_TRUE(std::isnan(slopeOf(m_dataset, 2, 0)));
    EXPECT_NEAR(slopeOf(m_dataset, 3, 0), 1.0, 1e-6);
    m_dataset.resetSlopes(false, 99);
    EXPECT_TRUE(std::isnan(slopeOf(m_dataset, 4, 1)));
}

TEST_F(DatasetTest, SlopeRefusalsLeaveNaN)
{
    {
        CLogCapture log;
        m_dataset.calculateSlope(3, 3);
        EXPECT_TRUE(log.contains(QStringLiteral("Cannot calculate slope from empty measurement vector.")));
    }
    // Made for the windows below: probe 1 has two readings at the same hour, probe 2 a single
    // valid one in the middle.
    add(0.0, {64.0, kNaN});
    add(1.0, {64.0, 63.0});
    add(1.0, {64.1, kNaN});
    {
        CLogCapture log;
        m_dataset.calculateSlope(1, 3);
        EXPECT_TRUE(log.contains(QStringLiteral("Cannot calculate slope with nSample= 1")));
        // Only two samples exist up to the second measurement, too few for a window of three.
        m_dataset.calculateSlope(3, 2);
        EXPECT_TRUE(log.contains(QStringLiteral("Invalid starting index:")));
        m_dataset.calculateSlope(2);
        m_dataset.calculateSlope(2, 4);
    }
    for (int j = 0; j < 3; ++j)
        EXPECT_TRUE(std::isnan(slopeOf(m_dataset, j, 0)) && std::isnan(slopeOf(m_dataset, j, 1))) << j;

    CLogCapture log;
    // The window is indexes 1 and 2. Probe 1 reads 64.0 and 64.1, both at 1 h, so the time spread
    // the regression divides by is 0; probe 2 reads 63.0 and NaN.
    m_dataset.calculateSlope(2, 3);
    // Equal timestamps: no spread in time.
    EXPECT_TRUE(std::isnan(slopeOf(m_dataset, 2, 0)));
    EXPECT_TRUE(log.contains(QStringLiteral("Infinite slope.")));
    // One valid value in the window.
    EXPECT_TRUE(std::isnan(slopeOf(m_dataset, 2, 1)));
    EXPECT_TRUE(log.contains(QStringLiteral("Not enough valid measurement for slope calculation.")));
}

TEST_F(DatasetTest, ANaNFirstReadingStillGetsSlopes)
{
    add(0.0, {kNaN});
    add(1.0, {64.0});
    add(2.0, {64.0 * (1.0 + 1e-6)});
    add(3.0, {64.0 * (1.0 + 2e-6)});
    // Slopes are relative to a reference frequency, and a NaN taken as reference would spoil them
    // all. The first window keeps 0 and 1 ppm at 1 and 2 h, the second 0, 1 and 2 ppm at 1, 2 and
    // 3 h; both give 1.
    m_dataset.calculateSlope(3, 3);
    EXPECT_NEAR(slopeOf(m_dataset, 2, 0), 1.0, 1e-6);
    EXPECT_NEAR(slopeOf(m_dataset, 3, 0), 1.0, 1e-6);
}

TEST_F(DatasetTest, AShorterMeasurementCountsAsNaNForItsMissingProbes)
{
    add(0.0, {64.0, 63.0});
    add(1.0, {64.000064, 63.0});
    add(2.0, {64.000128});
    add(3.0, {64.000192, 63.0});
    m_dataset.calculateSlope(2, 2);
    EXPECT_NEAR(slopeOf(m_dataset, 3, 0), 1.0, 1e-6);
    // The calculation passes over the missing probe without padding the short measurement.
    EXPECT_EQ(m_dataset.getMeasurements()->at(2)->probeResults().size(), 1);
    // Its window holds only one value of probe 2.
    EXPECT_TRUE(std::isnan(slopeOf(m_dataset, 3, 1)));
    // Both readings in this window are 63.0, which is a valid slope of zero and not NaN.
    EXPECT_NEAR(slopeOf(m_dataset, 1, 1), 0.0, 1e-9);

    // A first measurement shorter than the others limits the probes.
    CDataset other(1);
    other.getMeasurements()->append(newMeasurement(0.0, {}));
    other.getMeasurements()->append(newMeasurement(1.0, {64.0}));
    other.calculateSlope(2, 2);
    EXPECT_TRUE(std::isnan(other.getMeasurements()->at(1)->probeResults().at(0)->getSlope()));
    // TearDown clears m_dataset alone, so this dataset has to delete its own measurements.
    other.clear();
}

TEST_F(DatasetTest, DurationIsSignedHours)
{
    EXPECT_EQ(m_dataset.durationHours(), 0.0);
    add(2.0, {64.0});
    EXPECT_EQ(m_dataset.durationHours(), 0.0);
    add(0.5, {64.0}); // a clock set back
    EXPECT_DOUBLE_EQ(m_dataset.durationHours(), -1.5);
    add(3.25, {64.0});
    EXPECT_DOUBLE_EQ(m_dataset.durationHours(), 1.25);
}

TEST_F(DatasetTest, NumericRoutines)
{
    CLogCapture log;
    EXPECT_TRUE(std::isnan(CDataset::linearRegressionSlope({1, 2}, {1})));
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot calculate slope from vectors of inequal lengths.")));
    EXPECT_TRUE(std::isnan(CDataset::linearRegressionSlope({1}, {1})));
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot calculate slope. Need more than one valide value.")));
    EXPECT_TRUE(std::isnan(CDataset::linearRegressionSlope({5, 5, 5}, {1, 2, 3})));
    EXPECT_DOUBLE_EQ(CDataset::linearRegressionSlope({0, 1, 2, 3}, {1, 3, 5, 7}), 2.0);

    // The eight values have mean 40 / 8 = 5 and squared deviations that sum to 32. A population
    // divides by 8, giving 4.0, a sample by 7. A single value taken as a sample would divide by 0,
    // so its variance is NaN while its mean is valid.
    const struct
    {
        std::vector<double> values;
        bool population;
        double mean, variance;
    } kCases[] = {
        {{}, false, kNaN, kNaN},
        {{2, 4, 4, 4, 5, 5, 7, 9}, true, 5.0, 4.0},
        {{2, 4, 4, 4, 5, 5, 7, 9}, false, 5.0, 32.0 / 7.0},
        {{3}, false, 3.0, kNaN},
    };
    for (const auto& rCase : kCases)
    {
        double mean = 0, variance = 0, stdDev = 0;
        CDataset::meanAndStdDev(rCase.values, mean, variance, stdDev, rCase.population);
        // NaN compares unequal even to itself, so being NaN is compared first and the values only
        // where there is one.
        EXPECT_EQ(std::isnan(mean), std::isnan(rCase.mean));
        if (!std::isnan(rCase.mean))
        {
            EXPECT_DOUBLE_EQ(mean, rCase.mean);
        }
        EXPECT_EQ(std::isnan(variance), std::isnan(rCase.variance));
        if (!std::isnan(rCase.variance))
        {
            EXPECT_DOUBLE_EQ(variance, rCase.variance);
            EXPECT_DOUBLE_EQ(stdDev, std::sqrt(rCase.variance));
        }
    }
}

TEST_F(DatasetTest, CopyFromHandsTheMeasurementsOver)
{
    auto pSource = std::make_unique<CDataset>(1);
    pSource->setScenario(QStringLiteral("Drift"));
    pSource->setComment(QStringLiteral("loaded"));
    pSource->setFieldUnit(CUnit::TESLA);
    pSource->setFirstMeasTimeStamp(kStart);
    pSource->setMeasProbesCount(2);
    pSource->getRangeParameters()->setAveraging(12);
    pSource->getDriftParameters()->setSlopeCalculationSamples(4);
    pSource->getDurationParameters()->setStepByStepMode(true);
    pSource->getProbeParameters()->setSelectedProbeNumber(3);
    pSource->getPositionsParameters()->setPositionsCount(9);
    pSource->getInstrumentProperties()->setMUModel(QStringLiteral("RQ6713"));
    pSource->getInstrumentProperties()->setProbesCount(8);
    // A QPointer turns null when its object is deleted, which tells measurements handed over from
    // measurements destroyed.
    std::vector<QPointer<CMeasurement>> measurements;
    for (int i = 0; i < 3; ++i)
    {
        measurements.emplace_back(newMeasurement(i, {64.0, 63.0}));
        pSource->getMeasurements()->append(measurements.back());
    }
    add(0.0, {1.0}); // replaced, and deleted, by the copy

    QPointer<CMeasurement> replaced = m_dataset.getMeasurements()->first();
    QSignalSpy rangeSpy(&m_dataset, &CDataset::RangeParametersChanged);
    m_dataset.copyFrom(*pSource);
    EXPECT_TRUE(replaced.isNull());
    EXPECT_EQ(rangeSpy.count(), 1);
    // This compares pointers: the target lists the same objects, not copies of them.
    EXPECT_EQ(*m_dataset.getMeasurements(), *pSource->getMeasurements());
    // Destroying the source must leave the measurements alive, or m_dataset would be left with
    // dangling pointers.
    pSource.reset();

    ASSERT_EQ(m_dataset.getMeasurements()->size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_FALSE(measurements[i].isNull());
        EXPECT_EQ(m_dataset.getMeasurements()->at(i), measurements[i].data());
        EXPECT_EQ(measurements[i]->probeResults().at(0)->getFrequency(), 64.0);
    }
    EXPECT_EQ(m_dataset.getScenario(), QStringLiteral("Drift"));
    EXPECT_EQ(m_dataset.getComment(), QStringLiteral("loaded"));
    EXPECT_EQ(m_dataset.getFieldUnit(), CUnit::TESLA);
    EXPECT_EQ(m_dataset.getFirstMeasTimeStamp(), kStart);
    EXPECT_EQ(m_dataset.getMeasProbesCount(), 2);
    EXPECT_EQ(m_dataset.rangeParameters().getAveraging(), 12);
    EXPECT_EQ(m_dataset.driftParameters().getSlopeCalculationSamples(), 4);
    EXPECT_TRUE(m_dataset.durationParameters().getStepByStepMode());
    EXPECT_EQ(m_dataset.probeParameters().getSelectedProbeNumber(), 3);
    EXPECT_EQ(m_dataset.positionsParameters().getPositionsCount(), 9);
    EXPECT_EQ(m_dataset.instrumentProperties().getMUModel(), QStringLiteral("RQ6713"));
    EXPECT_EQ(m_dataset.instrumentProperties().getProbesCount(), 8);

    // Copying deletes the target's old measurements, which here are also the source's.
    m_dataset.copyFrom(m_dataset); // onto itself: nothing lost
    EXPECT_EQ(m_dataset.getMeasurements()->size(), 3);

    m_dataset.clear();
    for (const auto& rMeasurement : measurements)
        EXPECT_TRUE(rMeasurement.isNull());
}

TEST_F(DatasetTest, ClearDeletesAndResets)
{
    add(0.0, {64.0});
    add(1.0, {64.0});
    QPointer<CMeasurement> first = m_dataset.getMeasurements()->first();
    // The settings get values other than those expected after a reset, so a clear() that skipped
    // one would show.
    m_dataset.setComment(QStringLiteral("run"));
    m_dataset.setScenario(QStringLiteral("Advanced"));
    m_dataset.setFieldUnit(CUnit::TESLA);
    m_dataset.setFirstMeasTimeStamp(kStart);
    m_dataset.setMeasProbesCount(1);
    m_dataset.getRangeParameters()->setAveraging(12);
    m_dataset.getRangeParameters()->setFcentral(64.0);
    m_dataset.getDriftParameters()->setSlopeCalculationSamples(4);
    m_dataset.getProbeParameters()->setUseProbeArray(false);
    m_dataset.getDurationParameters()->setMeasurementCount(9);
    m_dataset.getPositionsParameters()->setPositionsCount(9);
    m_dataset.getInstrumentProperties()->setInstrumentType(CInstrumentProperties::eInstrumentType::kRQ6713);
    m_dataset.getInstrumentProperties()->setProbesCount(8);

    QSignalSpy timestampSpy(&m_dataset, &CDataset::FirstMeasTimeStampChanged);
    const QDateTime before = QDateTime::currentDateTime();
    m_dataset.clear();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(m_dataset.getMeasurements()->isEmpty());
    EXPECT_EQ(timestampSpy.count(), 1);
    EXPECT_EQ(m_dataset.getFirstMeasTimeStamp(), 0u);
    EXPECT_EQ(m_dataset.getMeasProbesCount(), 0);
    EXPECT_TRUE(m_dataset.getComment().isEmpty());
    EXPECT_TRUE(m_dataset.getScenario().isEmpty());
    // Although the timestamp is 0, the date is not 1970 but no earlier than the moment before
    // clear().
    EXPECT_GE(m_dataset.getFirstMeasDateTime(), before);
    EXPECT_EQ(m_dataset.rangeParameters().getAveraging(), 5);
    EXPECT_TRUE(std::isnan(m_dataset.rangeParameters().getFcentral()));
    EXPECT_EQ(m_dataset.driftParameters().getSlopeCalculationSamples(), 0);
    EXPECT_TRUE(m_dataset.probeParameters().getUseProbeArray());
    EXPECT_EQ(m_dataset.instrumentProperties().getInstrumentType(), CInstrumentProperties::eInstrumentType::kNone);
    EXPECT_EQ(m_dataset.instrumentProperties().getProbesCount(), 0);
    // Kept.
    EXPECT_EQ(m_dataset.getFieldUnit(), CUnit::TESLA);
    EXPECT_EQ(m_dataset.durationParameters().getMeasurementCount(), 9);
    EXPECT_EQ(m_dataset.positionsParameters().getPositionsCount(), 9);
}
} // namespace
