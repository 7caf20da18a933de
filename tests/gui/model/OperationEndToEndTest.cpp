// An operation over the whole device side: the instrument model and its
// supervisor, the device manager with its controller and devices, and the
// simulated teslameter reached through our VISA library.

#include "gui/model/Operations/Operation.h"
#include "gui/model/OperationsRig.h"
#include "gui/model/Results/Measurement.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

namespace
{
using ZNRTest::processUntil;
using ZNRTest::tCatalog;

// One single-shot measurement of the whole array per start, as the mapping
// page does it; results that come while none is awaited are dropped.
class CSingleShotOperation : public COperation
{
public:
    explicit CSingleShotOperation(CInstrument* pInstrument) : COperation(pInstrument)
    {
        setName(QStringLiteral("SingleShot"));
    }

    void attach() override
    {
        m_connection = connect(getInstrument(), &CInstrument::newMeasResults, this, [this](CMeasurement* p) {
            std::unique_ptr<CMeasurement> measurement(p);
            if (getMeasurementInProgress())
                measurements.push_back(std::move(measurement));
        });
    }
    void detach() override { disconnect(m_connection); }
    void clearResults() override { measurements.clear(); }
    void start() override
    {
        const CInstrumentProperties* pProperties = getInstrument()->getInstrumentProperties();
        setSessionInProgress(true);
        setMeasurementInProgress(true);
        getInstrument()->measureProbeArray(false, pProperties->getFreqMin(), pProperties->getFreqMax(), 1);
    }

    std::vector<std::unique_ptr<CMeasurement>> measurements;

private:
    QMetaObject::Connection m_connection;
};

class OperationEndToEndTest : public ::testing::Test
{
protected:
    CInstrument& instrument() { return rig.instrument(); }

    ZNRTest::COperationsRig rig;
};

TEST_F(OperationEndToEndTest, AMeasurementEndsWithTheInstrumentsStatusAndAFetchFaultStopsIt)
{
    ASSERT_TRUE(processUntil([&] { return instrument().getStatus() == CInstrument::KReady; }))
        << instrument().getStatusString().toStdString();
    auto* pOperation = new CSingleShotOperation(&instrument());
    rig.operations.setCurrentOperation(pOperation);

    // The real status sequence: the instrument measures, then is ready again.
    std::vector<bool> inProgress;
    QObject::connect(pOperation, &COperation::MeasurementInProgressChanged,
                     [&] { inProgress.push_back(pOperation->getMeasurementInProgress()); });
    pOperation->start();
    EXPECT_TRUE(pOperation->getMeasurementInProgress());
    ASSERT_TRUE(processUntil([&] { return !pOperation->getMeasurementInProgress(); }));
    EXPECT_EQ(inProgress, (std::vector<bool>{true, false}));
    ASSERT_EQ(pOperation->measurements.size(), 1u);
    EXPECT_EQ(pOperation->measurements[0]->probeResults().size(), 8);
    EXPECT_TRUE(pOperation->getSessionInProgress()); // the series stays open
    EXPECT_TRUE(pOperation->getReadyToOperate());

    // The next fetch fails: the device reports code 2, an error of level 1.
    rig.teslameter().SetFault(KSV::Simulator::eFault::Garbled, 1, "FETC");
    QSignalSpy errorSpy(&instrument(), &CInstrument::newError);
    pOperation->start();
    ASSERT_TRUE(processUntil([&] { return !errorSpy.isEmpty(); }));
    EXPECT_EQ(errorSpy.first().at(0).value<tCatalog::sError>().level, 1);
    EXPECT_FALSE(pOperation->getMeasurementInProgress());
    EXPECT_FALSE(pOperation->getSessionInProgress());
    EXPECT_EQ(pOperation->measurements.size(), 1u);

    // The instrument was told to idle and comes back ready.
    tCatalog::sInstrumentState state;
    KSV::InstrumentCatalogInterface::CObserver<tCatalog::sInstrumentState>(rig.catalog.InstrumentState).Get(state);
    EXPECT_EQ(state.operatingMode, 0);
    EXPECT_TRUE(processUntil([&] { return instrument().getStatus() == CInstrument::KReady; }));
}
} // namespace
