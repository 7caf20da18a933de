/*
 * Checks how the dataset list models turn measurements and probe results into table rows, roles
 * and chart ranges. The tests fill one shared dataset through add() or fill(), then tell a model
 * about it, either with reloadData() for the whole content or by passing the new count to
 * pushUpdate() or onNewMeasurement(). The models read from that dataset and from the user
 * preferences, so a changed unit shows up in the next value read. Several tests attach a model
 * tester, which ends the process if the announced row changes do not match the real ones.
 */
#include "gui/viewmodel/TableData/DatasetListModel.h"
#include "gui/viewmodel/TableData/DatasetViewModels.h"
#include "gui/support/GuiTestEnvironment.h"
#include "gui/viewmodel/DatasetFixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <vector>

using ZNRTest::checked;
using ZNRTest::sDatasetFixture;

namespace
{
const double kNaN = qQNaN();
using eRoles = CDatasetListModel::eRoles;

// Inheriting the dataset fixture gives each test its own dataset and preferences. The models are
// locals of the test body, so they are gone before the base destructor clears the dataset.
class DatasetListModelTest : public ::testing::Test, public sDatasetFixture
{
protected:
    // A row past the end yields an invalid index, which is passed on as it is, so the tests also
    // see how data() answers for it.
    QVariant value(const QAbstractItemModel& rModel, int row, int role) { return rModel.data(rModel.index(row, 0), role); }
    void fill(int measurements, int probes, double frequency = 100.0)
    {
        for (int i = 0; i < measurements; ++i)
            add(std::vector<double>(probes, frequency));
    }
};

TEST_F(DatasetListModelTest, RowsMapToMeasurementsAndProbes)
{
    fill(3, 8);
    (*dataset.getMeasurements())[1]->getProbeResults()->at(2)->setFrequency(100.5);
    // Three models over the same dataset differ in what a row stands for: one probe result, one
    // measurement, or one probe of the selected measurement. The 100.5 set just above marks a
    // single cell, the second measurement's third probe.
    CAllProbeResultsListModel all(&dataset, &user());
    CMeasurementsOnlyListModel perMeasurement(&dataset, &user());
    CSingleMeasurementListModel oneMeasurement(&dataset, &user());
    for (CDatasetListModel* pModel : std::vector<CDatasetListModel*>{&all, &perMeasurement, &oneMeasurement})
        pModel->reloadData();

    ASSERT_EQ(all.rowCount(), 24);
    // With 8 probes per measurement, row 10 is measurement 10 / 8 = 1 and probe 10 % 8 = 2, both
    // from 0. The roles report numbers from 1, hence 2 and 3 below.
    EXPECT_EQ(all.measurementIndexOfRow(10), 1);
    EXPECT_EQ(all.probeIndexOfRow(10), 2);
    EXPECT_EQ(value(all, 10, eRoles::IndexRole).toInt(), 2);
    EXPECT_EQ(value(all, 10, eRoles::ProbeNumberRole).toInt(), 3);
    EXPECT_DOUBLE_EQ(value(all, 10, eRoles::FrequencyRole).toDouble(), 100.5);
    EXPECT_DOUBLE_EQ(value(all, 10, eRoles::FrequencyHzRole).toDouble(), 100.5e6);
    EXPECT_EQ(perMeasurement.rowCount(), 3);
    EXPECT_EQ(value(perMeasurement, 2, eRoles::IndexRole).toInt(), 3);

    // The one-measurement table shows the selected measurement's probes;
    // selecting does not notify, the caller reloads.
    EXPECT_EQ(oneMeasurement.rowCount(), 8);
    QSignalSpy resets(&oneMeasurement, &QAbstractItemModel::modelReset);
    // The argument is a measurement number from 1: 2 selects the measurement that holds the 100.5.
    oneMeasurement.selectMeasurement(2);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_DOUBLE_EQ(value(oneMeasurement, 2, eRoles::FrequencyRole).toDouble(), 100.5);

    // Unknown role, row past the end: invalid; a missing probe result: NaN.
    EXPECT_FALSE(value(all, 0, Qt::DisplayRole).isValid());
    EXPECT_FALSE(value(all, 0, eRoles::ProbNumAtMinStatMeasRole + 1).isValid());
    EXPECT_FALSE(value(all, 24, eRoles::FrequencyRole).isValid());
    // Only three measurements exist, but the row count has not been reloaded, so row 0 is still a
    // valid index. The answer is therefore a NaN value and not an invalid variant.
    oneMeasurement.selectMeasurement(9);
    EXPECT_TRUE(std::isnan(value(oneMeasurement, 0, eRoles::ProbeNumberRole).toDouble()));

    const QHash<int, QByteArray> roles = all.roleNames();
    EXPECT_EQ(roles.size(), 18);
    // The role numbers are fixed here along with the names: 257 to 274 makes the 18 roles,
    // starting just after Qt::UserRole, which is 256.
    EXPECT_EQ(roles.value(257), "ProbeNumber");
    EXPECT_EQ(roles.value(263), "IndexAndTime");
    EXPECT_EQ(roles.value(274), "ProbNumAtMinStatMeas");
}

TEST_F(DatasetListModelTest, MeasurementRoles)
{
    dataset.getInstrumentProperties()->setGyroRatio(42.577478);
    for (int i = 0; i < 6; ++i)
        add({100.0, 100.2});
    // The seventh measurement has a probe without a frequency, and its text ends in an exclamation
    // mark. Its time of 12.900 seconds is shown as 12, so the milliseconds are cut off and not
    // rounded.
    add({100.0, kNaN}, at(10, 11, 12, 900));
    (*dataset.getMeasurements())[3]->setTimestamp(kStart - 1500);
    CMeasurementsOnlyListModel model(&dataset, &user());
    model.reloadData();
    EXPECT_EQ(value(model, 6, eRoles::IndexAndTimeRole).toString(), QStringLiteral("# 7   (10:11:12)   ! "));
    EXPECT_EQ(value(model, 0, eRoles::IndexAndTimeRole).toString(), QStringLiteral("# 1   (10:11:12)"));
    EXPECT_DOUBLE_EQ(value(model, 2, eRoles::MiliSecSinceFirstMeasRole).toDouble(), 2000.0);
    // A timestamp before the first measurement's is negative, not wrapped round.
    EXPECT_DOUBLE_EQ(value(model, 3, eRoles::MiliSecSinceFirstMeasRole).toDouble(), -1500.0);
    EXPECT_DOUBLE_EQ(value(model, 0, eRoles::MaxFreqStatMeasRole).toDouble(), 100.2);
    EXPECT_EQ(value(model, 0, eRoles::ProbNumAtMaxStatMeasRole).toInt(), 2);
    // The unit changes without a reload, so the model must convert when it is read. The mean of
    // 100.0 and 100.2 is 100.1 MHz, and divided by the gyro ratio that is about 2.351 T.
    user().setPlotUnit(CUnit::TESLA);
    EXPECT_NEAR(value(model, 0, eRoles::MeanStatMeasRole).toDouble(), 100.1 / 42.577478, 1e-12);
}

TEST_F(DatasetListModelTest, AllProbeResultsInvokables)
{
    CAllProbeResultsListModel model(&dataset, &user());
    // With no measurements the getters still answer: today at midnight, a zero timestamp and an
    // empty text.
    EXPECT_EQ(model.getDateTimeAt(0), QDateTime(QDate::currentDate(), QTime(0, 0)));
    EXPECT_EQ(model.getTimestampAt(0), 0.0);
    EXPECT_TRUE(model.getSelectedItemInfo(0).isEmpty());

    add({100.0, 100.25});
    add({100.1, 100.2});
    add({100.1, 100.2});
    (*dataset.getMeasurements())[2]->setTimestamp(kStart - 1);
    model.reloadData();
    EXPECT_EQ(model.getMiliSecAt(0), 0.0);
    EXPECT_EQ(model.getMiliSecAt(1), 1000.0);
    // The -1.0 is also the last measurement's offset, since its timestamp was set to one below the
    // first. The result is a signed number, not an unsigned difference wrapped round.
    EXPECT_EQ(model.getMiliSecAt(99), -1.0);
    EXPECT_EQ(model.getDateTimeAt(-1), QDateTime(QDate::currentDate(), QTime(0, 0)));
    // Index 7 is past the three measurements and gives the date of the last one, two seconds after
    // the first; a negative index gives midnight today instead.
    EXPECT_EQ(model.getDateTimeAt(7), at(10, 11, 14, 345));
    EXPECT_EQ(model.getTimestampAt(-1), 0.0);
    EXPECT_EQ(model.getTimestampAt(1), static_cast<double>(kStart + 1000));

    user().setPlotUnit(CUnit::MHZ);
    // The number of decimals is taken from the same unit table helper and not written out, so the
    // expected text follows a change of that setting.
    const QString decimals = QString::number(100.25, 'f', CUtils::getDecimalPlacesForUnit(CUnit::MHZ));
    // The argument is a row, not a measurement: with two probes each, row 1 is measurement 1,
    // probe 2, which holds 100.25.
    EXPECT_EQ(model.getSelectedItemInfo(1),
              QStringLiteral("Index 1 ;  26-12-19, 10:11:12.345 ;  probe 2 ;  ") + decimals + QStringLiteral(" MHz"));
    // Passing false replaces the index by a position and leaves out the date and time.
    EXPECT_EQ(model.getSelectedItemInfo(1, false), QStringLiteral("Position 1 ;  probe 2 ;  ") + decimals + " MHz");
    EXPECT_TRUE(model.getSelectedItemInfo(-1).isEmpty());
}

TEST_F(DatasetListModelTest, FrequencyRangeTakesTheMarginOnce)
{
    CAllProbeResultsListModel model(&dataset, &user());
    auto tester = checked(&model);
    model.pushUpdate(add(std::vector<double>(8, 100.0)));
    EXPECT_EQ(model.rowCount(), 8);
    EXPECT_NEAR(model.getYmin(), 98.999975, 1e-9);
    EXPECT_NEAR(model.getYmax(), 101.000025, 1e-9);
    // The bounds lie 1.000025 either side of 100. If each update widened the already widened
    // bounds, a thousand more would push them far out, so the same limits are expected afterwards.
    for (int i = 0; i < 1000; ++i)
        model.pushUpdate(add(std::vector<double>(8, 100.0)));
    EXPECT_EQ(model.rowCount(), 8008);
    EXPECT_EQ(model.getMeasurementsCount(), 1001);
    EXPECT_NEAR(model.getYmin(), 98.999975, 1e-9);
    EXPECT_NEAR(model.getYmax(), 101.000025, 1e-9);
    EXPECT_NEAR(model.getRange(), 2.00005, 1e-9);
    EXPECT_DOUBLE_EQ(model.getLatestTimestamp(), static_cast<double>(kStart + 1000 * 1000));

    // A reload starts the statistics afresh and gives the same range.
    model.reloadData();
    EXPECT_NEAR(model.getYmin(), 98.999975, 1e-9);
    EXPECT_NEAR(model.getYmax(), 101.000025, 1e-9);
    // A count the dataset does not hold is refused.
    model.pushUpdate(5000);
    EXPECT_EQ(model.rowCount(), 8008);
}

TEST_F(DatasetListModelTest, NoProbeResultsGiveNoRows)
{
    // The first measurement has no probe results and the second has one. Even so, each model must
    // stay at zero rows and map row 0 to -1, both after a reload and after a new measurement is
    // announced.
    add({});
    add({100.0});
    CAllProbeResultsListModel all(&dataset, &user());
    CSingleProbeListModel perMeasurement(&dataset, &user());
    CSingleMeasurementListModel oneMeasurement(&dataset, &user());
    for (CDatasetListModel* pModel : std::vector<CDatasetListModel*>{&all, &perMeasurement, &oneMeasurement})
    {
        auto tester = checked(pModel);
        pModel->reloadData();
        pModel->onNewMeasurement(2);
        EXPECT_EQ(pModel->rowCount(), 0);
        EXPECT_EQ(pModel->measurementIndexOfRow(0), -1);
        EXPECT_EQ(pModel->probeIndexOfRow(0), -1);
    }
}

// The call sequences of the page view models, each checked by the model tester.
TEST_F(DatasetListModelTest, PageSequencesKeepViewsConsistent)
{
    fill(3, 4);
    CAllProbeResultsListModel all(&dataset, &user());
    CSingleProbeListModel perMeasurement(&dataset, &user());
    CSingleMeasurementListModel oneMeasurement(&dataset, &user());
    for (CDatasetListModel* pModel : std::vector<CDatasetListModel*>{&all, &perMeasurement, &oneMeasurement})
    {
        auto tester = checked(pModel);
        const int perRow = pModel == &all ? 4 : 1;
        // Built over a filled dataset and reloaded twice.
        pModel->reloadData();
        pModel->reloadData();
        // Read afresh in each pass, because the pass before added two measurements: 3, then 5,
        // then 7.
        const int measurements = dataset.getMeasurements()->size();
        EXPECT_EQ(pModel->rowCount(), pModel == &oneMeasurement ? 4 : measurements * perRow);
        // Created after the first two reloads, so the single signal expected at the end comes from
        // the reload that follows clearData().
        QSignalSpy reloaded(pModel, &CDatasetListModel::dataReloaded);
        pModel->onNewMeasurement(add({100.0, 100.0, 100.0, 100.0}));
        pModel->onNewMeasurement(add({100.0, 100.0, 100.0, 100.0}));
        if (pModel != &oneMeasurement)
        {
            EXPECT_EQ(pModel->rowCount(), (measurements + 2) * perRow);
        }
        // Here the dataset keeps its measurements and just the model is emptied, so the next
        // reload can bring the rows back.
        pModel->clearData();
        EXPECT_EQ(pModel->rowCount(), 0);
        pModel->reloadData();
        EXPECT_EQ(reloaded.count(), 1);
    }

    // Unloaded: the dataset is emptied before the models hear of it.
    for (CDatasetListModel* pModel : std::vector<CDatasetListModel*>{&all, &perMeasurement, &oneMeasurement})
        pModel->reloadData();
    auto allTester = checked(&all);
    auto perMeasurementTester = checked(&perMeasurement);
    auto oneMeasurementTester = checked(&oneMeasurement);
    // Until clearData() is called, the models still have the row counts of measurements that no
    // longer exist. Clearing must therefore work without reading the old rows from the dataset.
    dataset.clear();
    QSignalSpy cleared(&all, &CAllProbeResultsListModel::clearCharts);
    for (CDatasetListModel* pModel : std::vector<CDatasetListModel*>{&all, &perMeasurement, &oneMeasurement})
    {
        pModel->clearData();
        EXPECT_EQ(pModel->rowCount(), 0);
    }
    EXPECT_EQ(cleared.count(), 1);
}

TEST_F(DatasetListModelTest, DatasetViewModelsOwnTheirModels)
{
    fill(2, 3);
    CAdvancedDatasetViewModel advanced(&dataset, &user());
    EXPECT_EQ(advanced.getTableData(), nullptr);
    EXPECT_EQ(advanced.getChart2DData()->isSlope(), false);
    EXPECT_EQ(advanced.getChart2DSlopeData()->isSlope(), true);
    // The models are looked up by property name, as QML does. A misspelt or missing property
    // yields a null pointer, and the name is printed with the failure.
    const QStringList advancedModels{"TableIndexData", "Chart3DData", "Chart2DData", "Chart2DDataDiff",
                                     "Chart2DSlopeData"};
    for (const QString& rName : advancedModels)
        EXPECT_NE(advanced.property(rName.toLatin1()).value<QObject*>(), nullptr) << rName.toStdString();

    // The OpenGL thresholds: the instant chart never switches, the time charts at the second measurement.
    dataset.clear();
    // The charts were built over a filled dataset, so they are reset after it is emptied and both
    // count from the first new measurement.
    advanced.getChart2DData()->resetData();
    advanced.getChart2DDataDiff()->resetData();
    for (int i = 0; i < 2; ++i)
    {
        const int count = add({100.0});
        advanced.getChart2DData()->onNewMeasurement(count);
        advanced.getChart2DDataDiff()->onNewMeasurement(count);
    }
    EXPECT_FALSE(advanced.getChart2DData()->getuseOpenGlSpecialChart());
    EXPECT_TRUE(advanced.getChart2DDataDiff()->getuseOpenGlSpecialChart());

    CDriftDatasetViewModel drift(&dataset, &user());
    CSingleProbeListModel table(&dataset, &user());
    QSignalSpy tableChanges(&drift, &CDriftDatasetViewModel::TableDataChanged);
    drift.setTableData(&table);
    // Setting the same table again must not signal, so two calls give one change.
    drift.setTableData(&table);
    EXPECT_EQ(tableChanges.count(), 1);
    EXPECT_EQ(drift.property("TableData").value<QObject*>(), &table);
    EXPECT_TRUE(drift.getChart2DSlopeData()->isSlope());
    EXPECT_NE(drift.property("Chart2DDataDiff").value<QObject*>(), nullptr);
}
} // namespace
