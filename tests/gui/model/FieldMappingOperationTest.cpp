// The field mapping: against the simulated teslameter for whole series and
// files, and with built results for the placement and warning rules.

#include "gui/model/Instrument/GUICatalogInterfaceManager.h"
#include "gui/model/Operations/FieldMappingOperation.h"
#include "gui/model/OperationsRig.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace
{
using ZNRTest::COperationsRig;
using ZNRTest::processUntil;
using ePAType = KSV::CInstrumentCatalog::eProbeArrayType;

// Turns the list into a plain vector, so that a test can write the expected state of a whole
// series in braces and compare it in one check.
std::vector<bool> measuredPositions(const CFieldMappingOperation& rOperation)
{
    const QList<bool> list = rOperation.getIsPositionMeasured();
    return std::vector<bool>(list.begin(), list.end());
}

// Unpacks the nested variants into one row per position and one flag per probe, which allows two
// operations to be compared as a whole.
std::vector<std::vector<bool>> measuredProbeTable(const CFieldMappingOperation& rOperation)
{
    std::vector<std::vector<bool>> table;
    for (const QVariant& rRow : rOperation.getIsProbeMeasured())
    {
        // The row is added before its probes are read, so a position without probes still has its
        // place in the table.
        table.emplace_back();
        for (const QVariant& rProbe : rRow.toList())
            table.back().push_back(rProbe.toBool());
    }
    return table;
}

// The numbers come in the order the results are stored, so a comparison checks which probes are
// present as well as their order.
std::vector<int> probeNumbers(const CMeasurement& rMeasurement)
{
    std::vector<int> numbers;
    for (const CProbeResult* pResult : rMeasurement.probeResults())
        numbers.push_back(pResult->getProbeNumber());
    return numbers;
}

// Measures the current position once and waits for its result.
bool measure(COperationsRig& rig, CFieldMappingOperation& rOperation)
{
    if (!rig.waitReady())
        return false;
    rOperation.start();
    // The wait relies on start() having raised the in-progress flag by the time it returns;
    // otherwise it would end before the measurement began.
    return processUntil([&] { return !rOperation.getMeasurementInProgress(); });
}

// Opens a series on the rig, which takes over the operation. The increment is computed from the
// count, so the count must be set first: 8 positions give 360 / 8 = 45 degrees.
CFieldMappingOperation* openMapping(COperationsRig& rig, int positions, bool repeat)
{
    auto* pOperation = new CFieldMappingOperation(&rig.instrument());
    rig.operations.setCurrentOperation(pOperation);
    rig.fullRange(*pOperation->getRangeParameters());
    CPositionsParameters& rPositions = *pOperation->getPositionsParameters();
    rPositions.setPositionsCount(positions);
    rPositions.computeAngleIncrement();
    rPositions.setRepeatFirstPosition(repeat);
    // With this off the index moves on after a result even if it carries a warning, and with the
    // limits off as well a plain series is not held up by its values.
    rPositions.setKeepPosition(false);
    pOperation->getReferenceParameters()->setEnableLimits(false);
    return pOperation;
}

// Eight positions plus the repeated first make nine. Seven are measured, so the file is saved with
// the last regular position and the repeat still open.
TEST(FieldMappingOperationTest, SevenOfNinePositionsSaveAndComeBack)
{
    COperationsRig rig;
    ASSERT_TRUE(rig.waitReady());
    CFieldMappingOperation* pOperation = openMapping(rig, 8, true);
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(measure(rig, *pOperation)) << i;
    EXPECT_EQ(pOperation->getTotalPositionsCount(), 9);
    // The index starts at 0, so after seven results it points to the eighth position.
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 7);
    EXPECT_TRUE(pOperation->hasUnsavedResults());
    const std::vector<bool> measured{true, true, true, true, true, true, true, false, false};
    EXPECT_EQ(measuredPositions(*pOperation), measured);
    // A copy of the list but not of the measurements, which still belong to the dataset. It has
    // nine entries after seven results because the series creates an entry for each position in
    // advance.
    const QVector<CMeasurement*> saved = *pOperation->getDataset()->getMeasurements();
    ASSERT_EQ(saved.size(), 9);
    // The fourth position, 3 x 45 degrees.
    EXPECT_EQ(saved[3]->getAngle(), 135.0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.qdv.xml"));
    ZNRTest::CMessageBoxRecorder boxes;
    ASSERT_TRUE(pOperation->saveToFile(path));
    EXPECT_FALSE(pOperation->hasUnsavedResults());

    // A second operation does the loading, so the original results remain available for
    // comparison.
    CFieldMappingOperation reader(&rig.instrument());
    ASSERT_TRUE(reader.loadFromFile(path));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(reader.getTotalPositionsCount(), 9);
    // A file holds a value or NaN for every probe of every position: the two
    // left unmeasured read back as measured, every probe NaN, with warnings.
    EXPECT_EQ(measuredPositions(reader), std::vector<bool>(9, true));
    const QVector<CMeasurement*>& rLoaded = *reader.getDataset()->getMeasurements();
    ASSERT_EQ(rLoaded.size(), 9);
    for (int k = 0; k < 9; ++k)
    {
        EXPECT_EQ(probeNumbers(*rLoaded[k]), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8})) << k;
        // Warnings are expected exactly where nothing was measured, at positions 7 and 8. This is
        // how a reader can still tell them from the seven good ones.
        EXPECT_EQ(reader.getHasWarningResults().at(k), !measured[static_cast<std::size_t>(k)]) << k;
    }
    // Stops at the measured positions, since a comparison with NaN cannot succeed.
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(rLoaded[k]->probeResults()[4]->getFrequency(), saved[k]->probeResults()[4]->getFrequency(), 1e-6);
    EXPECT_TRUE(std::isnan(rLoaded[8]->probeResults()[0]->getFrequency()));
}

// On this array one result is shared between two positions: the odd probes fill the current one
// and the even probes the one half a turn further. With 10 positions half a turn is 5, so the
// second result goes to indexes 1 and 6.
TEST(FieldMappingOperationTest, OnASimulatedZNR8181EachResultFillsItsPositionAndTheMirror)
{
    COperationsRig rig([](KSV::Simulator::sSimulatorConfig& rConfig) {
        // Replaces the simulator's peripherals while the rig is being configured, so that the
        // instrument finds this array when it connects.
        rConfig.teslameter.peripherals = {KSV::Simulator::MakeProbeArrayPeripheral({1}, 8181, 4343, 9)};
    });
    ASSERT_TRUE(rig.waitReady());
    ASSERT_EQ(rig.instrument().getInstrumentProperties()->getPAType(), ePAType::kZNR8181);
    CFieldMappingOperation* pOperation = openMapping(rig, 10, true);
    ASSERT_TRUE(measure(rig, *pOperation));
    ASSERT_TRUE(measure(rig, *pOperation));
    // The repeat of the first position was asked for but does not apply to this array, so the
    // total is 10 and not 11.
    EXPECT_EQ(pOperation->getTotalPositionsCount(), 10);
    const QVector<CMeasurement*>& rStored = *pOperation->getDataset()->getMeasurements();
    ASSERT_EQ(rStored.size(), 10);
    // Position 2 holds its odd probes, position 7 the even ones of the
    // same result.
    const CMeasurement& rSecond = *rStored[1];
    const CMeasurement& rMirror = *rStored[6];
    for (int i = 0; i < 9; ++i)
    {
        // Probes are numbered from 1 and stored from 0, so the odd probes sit at the even indexes.
        const bool odd = (i + 1) % 2 == 1;
        EXPECT_EQ(std::isnan(rSecond.probeResults()[i]->getFrequency()), !odd) << i;
        EXPECT_EQ(std::isnan(rMirror.probeResults()[i]->getFrequency()), odd) << i;
    }
    // The mirror position at index 6 holds values by now but does not count as measured: that
    // takes a result of its own.
    EXPECT_EQ(measuredPositions(*pOperation),
              (std::vector<bool>{true, true, false, false, false, false, false, false, false, false}));
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 2);
}

// After one good position the next measurement fails. The session stays open and the index stays
// at 1, so pressing start again measures the position that was missed.
TEST(FieldMappingOperationTest, AFaultEndsOnlyTheMeasurementAndTheSeriesGoesOnAtThatPosition)
{
    COperationsRig rig;
    ASSERT_TRUE(rig.waitReady());
    CFieldMappingOperation* pOperation = openMapping(rig, 4, false);
    ASSERT_TRUE(measure(rig, *pOperation));
    rig.teslameter().SetFault(KSV::Simulator::eFault::Garbled, 1, "FETC");
    QSignalSpy errors(&rig.instrument(), &CInstrument::newError);
    ASSERT_TRUE(rig.waitReady());
    pOperation->start();
    // Waits for the error itself, since the end of a measurement alone would not tell a failure
    // from a result.
    ASSERT_TRUE(processUntil([&] { return !errors.isEmpty(); }));
    EXPECT_FALSE(pOperation->getMeasurementInProgress());
    EXPECT_TRUE(pOperation->getSessionInProgress());
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 1);
    ASSERT_TRUE(measure(rig, *pOperation));
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 2);
    EXPECT_TRUE(pOperation->getIsPositionMeasured().at(1));
}

TEST(FieldMappingOperationTest, TheWideRangeProbeIsLeftOutAndAFileThatHoldsItAsks)
{
    COperationsRig rig([](KSV::Simulator::sSimulatorConfig& rConfig) {
        // Probe 1 reaches far below the array's centre: its wide-range probe.
        rConfig.teslameter.peripherals.at(0).probeArray.probes.at(0).freqMinHz = 20e6;
    });
    ASSERT_TRUE(rig.waitReady());
    // The instrument model works out the wide-range probe from the frequency limits it reads, so
    // the test first makes sure that the changed limit was recognised.
    ASSERT_EQ(rig.instrument().getInstrumentProperties()->getWRProbeNumber(), 1);
    CFieldMappingOperation* pOperation = openMapping(rig, 2, false);
    // Set before the first start, because the probes of a series are settled when it opens.
    pOperation->getProbeParameters()->setUseCntrWRProbe(false);
    ASSERT_TRUE(measure(rig, *pOperation));
    const QVector<CMeasurement*>& rStored = *pOperation->getDataset()->getMeasurements();
    // Eight probes less the wide-range one.
    EXPECT_EQ(pOperation->getDataset()->getMeasProbesCount(), 7);
    EXPECT_EQ(probeNumbers(*rStored[0]), (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
    // The position still waiting for its values names the same probes.
    EXPECT_EQ(probeNumbers(*rStored[1]), (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
    // Ends the series, so that the next start opens a new one in which the changed probe choice
    // takes effect.
    pOperation->stop();

    // With the probe kept, the file holds it; No on loading drops it.
    pOperation->getProbeParameters()->setUseCntrWRProbe(true);
    ASSERT_TRUE(measure(rig, *pOperation));
    // rStored is still the reference taken during the first series. It shows the new results
    // because the operation refills the same list.
    EXPECT_EQ(probeNumbers(*rStored[0]).size(), 8u);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wr.qdv.xml"));
    ZNRTest::CMessageBoxRecorder boxes;
    ASSERT_TRUE(pOperation->saveToFile(path));
    // The answer has to be queued before the load asks its question. The single box counted below
    // also shows that saving raised none.
    boxes.answers.push_back(QMessageBox::No);
    CFieldMappingOperation reader(&rig.instrument());
    ASSERT_TRUE(reader.loadFromFile(path));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("A central wide range probe has been detected in measurement file."));
    EXPECT_EQ(reader.getDataset()->getMeasProbesCount(), 7);
    // Dropping the probe applies to the whole file, including the position that was not measured.
    for (const CMeasurement* pMeasurement : *reader.getDataset()->getMeasurements())
        EXPECT_EQ(probeNumbers(*pMeasurement), (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(reader.getOperationProbesCount(), 7);
}

// The rules with results built to order: an instrument model with no device
// behind it, whose array the test describes.
class FieldMappingRulesTest : public ::testing::Test
{
protected:
    FieldMappingRulesTest() : adapter(catalog), instrument(&adapter)
    {
        ZNRTest::quietAdapter();
        adapter.syncControls();
        adapter.syncObservers();
        adapter.subscribe();
    }
    // The operation goes first, while the instrument it points to still exists. Posted events and
    // deferred deletions are then run before the members are destroyed, so that nothing is left
    // pending for the next test.
    ~FieldMappingRulesTest() override
    {
        pOperation.reset();
        QCoreApplication::sendPostedEvents(nullptr, 0);
        ZNRTest::flushDeletions();
    }

    // The array is described before the operation is created. A wide-range probe number of 0 means
    // that the array has none. The function may be called again within a test, which replaces the
    // series, as the table tests do for each case.
    void openSeries(int probes, int positions, bool znr8181 = false, int wrProbe = 0)
    {
        CInstrumentProperties& rProperties = *instrument.getInstrumentProperties();
        rProperties.setProbesCount(probes);
        rProperties.setWRProbeNumber(wrProbe);
        rProperties.setPAType(znr8181 ? ePAType::kZNR8181 : ePAType::kZNR8081);
        // On a repeated call the new operation is built while the old one still exists, and the
        // assignment then destroys the old one.
        pOperation = std::make_unique<CFieldMappingOperation>(&instrument);
        pOperation->attach();
        pOperation->getRangeParameters()->setAveraging(1);
        CPositionsParameters& rPositions = *pOperation->getPositionsParameters();
        rPositions.setPositionsCount(positions);
        rPositions.computeAngleIncrement();
        rPositions.setRepeatFirstPosition(false);
        rPositions.setKeepPosition(false);
        pOperation->getReferenceParameters()->setEnableLimits(false);
    }

    // One press and its result.
    void measure(const std::vector<double>& rFrequencies)
    {
        // The result is delivered by a direct call, so everything it causes has happened when
        // measure() returns. start() must come first, and the number of frequencies sets the
        // number of probes in the result.
        pOperation->start();
        pOperation->onNewMeasResults(ZNRTest::builtMeasurement(rFrequencies));
    }

    // Returns indexes from 0 and not probe numbers. It asks for 16 indexes, more than any array
    // here has, so a flag set beyond the last probe would show up as well.
    std::vector<int> measuredProbes(int position)
    {
        std::vector<int> indexes;
        for (int i = 0; i < 16; ++i)
            if (pOperation->isProbeMeasured(position, i))
                indexes.push_back(i);
        return indexes;
    }

    // The order of the members matters: the adapter is built on the catalog, the instrument on the
    // adapter and the operation on the instrument. Destruction runs the other way.
    CServices services;
    ZNRTest::tCatalog catalog;
    CGUICatalogInterfaceManager adapter;
    CInstrument instrument;
    std::unique_ptr<CFieldMappingOperation> pOperation;
};

// The rule for the wide-range probe is the special case: probe 6 is even, yet its value stays at
// the current position instead of going to the mirror.
TEST_F(FieldMappingRulesTest, OnAZNR8181TheEvenProbesFillThePositionHalfATurnAway)
{
    // Probes 1 to 9, the wide-range one numbered 6.
    openSeries(9, 10, true, 6);
    // Turned on after openSeries() turned it off, to show that the operation switches the
    // parameter itself off again for this array.
    pOperation->getPositionsParameters()->setRepeatFirstPosition(true);
    measure({64.01, 64.02, 64.03, 64.04, 64.05, 64.06, 64.07, 64.08, 64.09});
    EXPECT_EQ(pOperation->getTotalPositionsCount(), 10); // no repeat on a ZNR8181
    EXPECT_FALSE(pOperation->getPositionsParameters()->getRepeatFirstPosition());
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 1);

    // The digits after the point give the probe number and 65 marks the second result, so a value
    // found at the mirror can be traced to its source.
    measure({65.01, 65.02, 65.03, 65.04, 65.05, 65.06, 65.07, 65.08, 65.09});
    // Indexes 0, 2, 4, 6 and 8 are the odd probes, and index 5 is the wide-range probe 6. That
    // leaves probes 2, 4 and 8, indexes 1, 3 and 7, for the mirror.
    EXPECT_EQ(measuredProbes(1), (std::vector<int>{0, 2, 4, 5, 6, 8}));
    EXPECT_EQ(measuredProbes(6), (std::vector<int>{1, 3, 7}));
    const CMeasurement& rMirror = *pOperation->getDataset()->getMeasurements()->at(6);
    EXPECT_DOUBLE_EQ(rMirror.probeResults()[1]->getFrequency(), 65.02);
    EXPECT_TRUE(std::isnan(rMirror.probeResults()[0]->getFrequency()));
    EXPECT_TRUE(std::isnan(rMirror.probeResults()[5]->getFrequency()));
    EXPECT_EQ(rMirror.getIndex(), 7);
    // Ten positions are 36 degrees apart, and the mirror at index 6 lies at 6 x 36 degrees.
    EXPECT_DOUBLE_EQ(rMirror.getAngle(), 216.0);
    const std::vector<bool> measured{true, true, false, false, false, false, false, false, false, false};
    EXPECT_EQ(measuredPositions(*pOperation), measured);

    // 50 degrees: 7 positions, half a turn is 3.6 rounded to 4.
    pOperation->stop();
    pOperation->getPositionsParameters()->setAngleIncrement(50.0);
    // Here the count follows from the angle, the reverse of openSeries(): 360 / 50 = 7.2 gives 7
    // positions. The first result then has its mirror at 0 + 4.
    pOperation->getPositionsParameters()->computePositionsCount();
    measure({64.01, 64.02, 64.03, 64.04, 64.05, 64.06, 64.07, 64.08, 64.09});
    EXPECT_EQ(pOperation->getTotalPositionsCount(), 7);
    EXPECT_EQ(measuredProbes(4), (std::vector<int>{1, 3, 7}));
}

// A NaN holds the index at the position with a warning. The next result there replaces the first,
// clears the warning and lets the index move on.
TEST_F(FieldMappingRulesTest, KeepPositionHoldsAResultWithANaNProbeUntilAClean)
{
    openSeries(3, 4);
    pOperation->getPositionsParameters()->setKeepPosition(true);
    measure({64.0, qQNaN(), 64.0});
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 0);
    EXPECT_TRUE(pOperation->getHasWarningResults().at(0));
    measure({64.0, 64.0, 64.0});
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 1);
    EXPECT_FALSE(pOperation->getHasWarningResults().at(0));
    // At the last position the index stays.
    for (int i = 0; i < 4; ++i)
        measure({64.0, 64.0, 64.0});
    // From index 1 the four results lead to 2 and 3 and then stay at 3, since there is no position
    // after the last.
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 3);
}

// Two separate rules: answering No protects an existing legacy file without making the save fail,
// and a file without measurements loads successfully and empties the operation.
TEST_F(FieldMappingRulesTest, AnEmptyFileClearsTheResultsAndAnExistingLegacyFileIsKeptOnNo)
{
    QTemporaryDir dir;
    ZNRTest::CMessageBoxRecorder boxes;
    openSeries(2, 2);
    measure({64.0, 64.1});
    // With this preference a save also writes a legacy file beside the record file, under the same
    // base name.
    services.Preferences()->getUserPreferences()->setLegacyExportFormatHol(CUtils::KHolV9);
    const QString path = dir.filePath(QStringLiteral("scan.qdv.xml"));
    const QString legacy = dir.filePath(QStringLiteral("scan.hol"));
    {
        QFile existing(legacy);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        // Recognisable contents, so that the check after the save can tell an untouched file from
        // a rewritten one.
        existing.write("kept");
    }
    boxes.answers.push_back(QMessageBox::No);
    // The answer concerns the legacy file alone: the record file is still written and the save
    // reports success.
    EXPECT_TRUE(pOperation->saveToFile(path));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("scan.hol already exists"));
    QFile kept(legacy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));

    // The same file without its measurements: the results are cleared.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    // The match runs from the first opening tag to the last closing one, so it takes out the
    // measurements together, across line breaks. The space after the tag name keeps it from
    // matching a longer name that begins the same way.
    text.remove(QRegularExpression(QStringLiteral("<measurement .*</measurement>"),
                                   QRegularExpression::DotMatchesEverythingOption));
    const QString empty = dir.filePath(QStringLiteral("empty.qdv.xml"));
    QFile emptyFile(empty);
    ASSERT_TRUE(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.write(text.toUtf8());
    // Closed before loading, so that the buffered text is on disk when the operation opens the
    // file.
    emptyFile.close();
    // Drops the question about the legacy file, so that the check below sees just what the load
    // shows.
    boxes.boxes.clear();
    // Must exist before the load. An empty file is reported in the log and not with a box.
    ZNRTest::CMessageCapture log("ZNRGUI.Model.Operations.CFieldMappingOperation");
    EXPECT_TRUE(pOperation->loadFromFile(empty));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(ZNRTest::CMessageCapture::contains(QtWarningMsg, "No measurement in this file."));
    EXPECT_TRUE(pOperation->getDataset()->getMeasurements()->isEmpty());
    EXPECT_EQ(pOperation->getTotalPositionsCount(), 0);
    EXPECT_TRUE(pOperation->getIsPositionMeasured().isEmpty());
    EXPECT_FALSE(pOperation->hasUnsavedResults());
}

// A probe that gave no number was still measured: its warning, and its
// measurement's mark, come back from the file, also for a position where
// every probe gave NaN.
TEST_F(FieldMappingRulesTest, ProbesThatGaveNaNStayMeasuredThroughAFile)
{
    const double nan = qQNaN();
    // The first case mixes a NaN probe with good ones; the second has a position without a single
    // number, which could be mistaken for one that was not measured.
    const struct
    {
        const char* pName;
        std::vector<std::vector<double>> series;
    } kCases[] = {
        {"one NaN probe at the first position", {{64.0, nan, 64.0}, {64.0, 64.0, 64.0}, {64.0, 64.0, 64.0}, {64.0, 64.0, 64.0}}},
        {"every probe NaN at the second position", {{64.0, 64.0, 64.0}, {nan, nan, nan}, {64.0, 64.0, 64.0}, {64.0, 64.0, 64.0}}},
    };
    QTemporaryDir dir;
    ZNRTest::CMessageBoxRecorder boxes;
    for (const auto& rCase : kCases)
    {
        SCOPED_TRACE(rCase.pName);
        openSeries(3, 4);
        std::vector<bool> withNaN;
        for (const std::vector<double>& rFrequencies : rCase.series)
        {
            measure(rFrequencies);
            // Noted from the input and not asked of the operation, so both the saved and the
            // loaded state are checked against an independent expectation.
            withNaN.push_back(std::any_of(rFrequencies.begin(), rFrequencies.end(),
                                          [](double f) { return std::isnan(f); }));
        }
        // The file name is the case's place in the table, 0 or 1, so the second case does not
        // overwrite the first.
        const QString path = dir.filePath(QStringLiteral("%1.qdv.xml").arg(&rCase - kCases));
        ASSERT_TRUE(pOperation->saveToFile(path));

        CFieldMappingOperation reader(&instrument);
        // The series had its limits off, and the reader needs the same setting for the two lists
        // of warnings to be comparable.
        reader.getReferenceParameters()->setEnableLimits(false);
        ASSERT_TRUE(reader.loadFromFile(path));
        EXPECT_EQ(measuredPositions(reader), measuredPositions(*pOperation));
        EXPECT_EQ(measuredPositions(reader), std::vector<bool>(4, true));
        // Compared probe by probe, because a position could count as measured while one of its
        // probes had lost its flag.
        EXPECT_EQ(measuredProbeTable(reader), measuredProbeTable(*pOperation));
        EXPECT_EQ(reader.getHasWarningResults(), pOperation->getHasWarningResults());
        const QVector<CMeasurement*>& rSaved = *pOperation->getDataset()->getMeasurements();
        const QVector<CMeasurement*>& rLoaded = *reader.getDataset()->getMeasurements();
        ASSERT_EQ(rLoaded.size(), 4);
        for (int k = 0; k < 4; ++k)
        {
            const bool hasNaN = withNaN[static_cast<std::size_t>(k)];
            EXPECT_EQ(pOperation->getHasWarningResults().at(k), hasNaN) << k;
            if (hasNaN)
            {
                EXPECT_TRUE(rSaved[k]->getHasNanResults()) << k;
            }
            EXPECT_EQ(rLoaded[k]->getHasNanResults(), hasNaN) << k;
        }
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

// A change of the keep-position setting reaches the user's preferences while a series is open and
// not before. A remote trigger is passed on only when no measurement is in progress.
TEST_F(FieldMappingRulesTest, KeepPositionIsSavedOnlyDuringASeriesAndARemoteStartOnlyWhenIdle)
{
    openSeries(1, 2);
    CUserPreferences& rUser = *services.Preferences()->getUserPreferences();
    rUser.setKeepPosition(false);
    pOperation->getPositionsParameters()->setKeepPosition(true);
    EXPECT_FALSE(rUser.getKeepPosition());
    QSignalSpy remote(pOperation.get(), &CFieldMappingOperation::remoteStart);
    pOperation->start();
    // The start above is still waiting for its result, so this trigger must have no effect.
    pOperation->onRemoteTrigerred();
    EXPECT_EQ(remote.count(), 0);
    // The setting is still true from before the series, so it is switched off first to make the
    // second call a real change.
    pOperation->getPositionsParameters()->setKeepPosition(false);
    pOperation->getPositionsParameters()->setKeepPosition(true);
    EXPECT_TRUE(rUser.getKeepPosition());
    // This ends the measurement but leaves the second position to be measured, so the next trigger
    // is accepted.
    pOperation->onNewMeasResults(ZNRTest::builtMeasurement({64.0}));
    pOperation->onRemoteTrigerred();
    EXPECT_EQ(remote.count(), 1);
}

// Each case changes one condition of the warning. A NaN standard deviation counts from an
// averaging of 2 on, and the deviation from the reference is tested only with limits on and a
// reference other than 0.
TEST_F(FieldMappingRulesTest, OutOfLimitTable)
{
    const struct
    {
        const char* pName;
        double reference, stdDev;
        int averaging;
        bool limits;
        double frequency;
        bool warning;
    } kCases[] = {
        {"sigma NaN, averaging 1", 64.0, qQNaN(), 1, true, 64.0, false},
        {"sigma NaN, averaging 2", 64.0, qQNaN(), 2, true, 64.0, true},
        {"deviation past the limit", 64.0, 0.01, 1, true, 64.01, true},
        {"within the limit", 64.0, 0.01, 1, true, 64.000001, false},
        {"limits off", 64.0, 0.01, 1, false, 64.01, false},
        {"reference 0: no deviation test", 0.0, 0.01, 1, true, 64.01, false},
    };
    for (const auto& rCase : kCases)
    {
        openSeries(1, 2);
        CReferenceParameters& rReference = *pOperation->getReferenceParameters();
        rReference.setEnableLimits(rCase.limits);
        rReference.setReferenceFreq(rCase.reference);
        // 64.01 is off the reference by 0.01 / 64, about 156 parts per million, which is past 100.
        // 64.000001 is off by about 0.016 and stays within it.
        rReference.setRelativeRefFreqLimit(100.0);
        rReference.setRelativeStdDevLimit(1.0);
        pOperation->getRangeParameters()->setAveraging(rCase.averaging);
        // measure() is not used here because the standard deviation has to be put into the result
        // before the operation receives it.
        pOperation->start();
        CMeasurement* pMeasurement = ZNRTest::builtMeasurement({rCase.frequency});
        pMeasurement->probeResults()[0]->setStdDev(rCase.stdDev);
        // Equal to the averaging, so that a shortage of valid acquisitions cannot be what causes a
        // warning.
        pMeasurement->probeResults()[0]->setNbValidAcquisitions(rCase.averaging);
        pOperation->onNewMeasResults(pMeasurement);
        EXPECT_EQ(pOperation->getHasWarningResults().at(0), rCase.warning) << rCase.pName;
    }
}

// Three kinds of input are turned away without harm to the series: a start without usable
// positions, an index outside the series, and a result whose number of probes does not match.
TEST_F(FieldMappingRulesTest, RefusesASeriesWithoutPositionsAnIndexOutsideAndAnotherArraysResult)
{
    ZNRTest::CMessageBoxRecorder boxes;
    openSeries(3, 0);
    pOperation->start();
    EXPECT_FALSE(pOperation->getMeasurementInProgress());
    pOperation->getPositionsParameters()->setPositionsCount(4);
    // The positions now exist but with no angle between them, which is refused with a second box.
    pOperation->getPositionsParameters()->setAngleIncrement(0.0);
    pOperation->start();
    EXPECT_FALSE(pOperation->getMeasurementInProgress());
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Warning);

    // Four positions of 90 degrees make a full turn, so this start is accepted and the index moves
    // to 1.
    pOperation->getPositionsParameters()->setAngleIncrement(90.0);
    measure({64.0, 64.0, 64.0});
    // Valid indexes are 0 to 3. One past the end and one below the start are both ignored, and the
    // index stays at 1.
    pOperation->setCurrentIndexPosition(4);
    pOperation->setCurrentIndexPosition(-1);
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 1);

    // The array changed mid-series: the result fits no stored one.
    measure({64.0, 64.0});
    EXPECT_EQ(pOperation->getCurrentIndexPosition(), 1);
    // The measurement still ends although its result was refused, so the operation is not left
    // waiting and the position can be measured again.
    EXPECT_FALSE(pOperation->getMeasurementInProgress());
    EXPECT_FALSE(pOperation->getIsPositionMeasured().at(1));
    // The stored entry keeps its three probes; the result with two did not replace it.
    EXPECT_EQ(pOperation->getDataset()->getMeasurements()->at(1)->probeResults().size(), 3);
}
} // namespace
