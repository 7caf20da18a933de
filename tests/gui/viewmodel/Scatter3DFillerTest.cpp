// The 3D chart's scatter filler over the real list model of all probe
// results: every result while the series can hold them, the extremes of each
// cell beyond, and appends that keep to those rules.
#include "gui/viewmodel/Charts/Scatter3DFiller.h"
#include "gui/viewmodel/DatasetFixture.h"
#include "gui/viewmodel/TableData/DatasetListModel.h"

#include <QCoreApplication>
#include <QtDataVisualization/QScatterDataProxy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace
{
using QtDataVisualization::QScatter3DSeries;
using QtDataVisualization::QScatterDataArray;
using QtDataVisualization::QScatterDataItem;

class Scatter3DFillerTest : public ::testing::Test, protected ZNRTest::sDatasetFixture
{
protected:
    // A noisy drift: a random walk per probe with spikes and missing values.
    void addNoisy(int measurements, int probes)
    {
        std::vector<double> walk(probes, 64.0);
        for (int m = 0; m < measurements; ++m)
        {
            std::vector<double> frequencies(probes);
            for (int p = 0; p < probes; ++p)
            {
                walk[p] += m_step(m_random);
                frequencies[p] = walk[p] + p * 1e-4 + (m_spike(m_random) < 0.002 ? 5e-4 : 0.0);
                if (m_spike(m_random) < 0.001)
                    frequencies[p] = qQNaN();
            }
            add(frequencies);
        }
    }

    // The chart of the dataset as it stands: the model read afresh, the
    // filler's first build done.
    void show(CAllProbeResultsListModel& rModel, CScatter3DFiller& rFiller, QScatter3DSeries& rSeries)
    {
        rModel.reloadData();
        rFiller.setSeries(&rSeries);
        rFiller.setModel(&rModel);
        finish(rFiller);
    }

    void finish(CScatter3DFiller& rFiller)
    {
        for (int i = 0; i < 100000 && rFiller.building(); ++i)
            QCoreApplication::processEvents();
        ASSERT_FALSE(rFiller.building());
    }

    // Each item stands at the place the model gives its row.
    void expectItemsAreResults(const CScatter3DFiller& rFiller, const CAllProbeResultsListModel& rModel)
    {
        const auto* pProxy = series.dataProxy();
        for (int item = 0; item < pProxy->itemCount(); ++item)
        {
            const int row = rFiller.rowOfItem(item);
            ASSERT_GE(row, 0) << item;
            const QModelIndex index = rModel.index(row);
            const QVector3D position = pProxy->itemAt(item)->position();
            ASSERT_FLOAT_EQ(position.x(), rModel.data(index, CDatasetListModel::MiliSecSinceFirstMeasRole).toFloat());
            ASSERT_FLOAT_EQ(position.y(), rModel.data(index, CDatasetListModel::FrequencyRole).toFloat());
            ASSERT_FLOAT_EQ(position.z(), rModel.data(index, CDatasetListModel::ProbeNumberRole).toFloat());
        }
    }

    // Lowest and highest frequency of each probe over the whole dataset,
    // and among the items.
    static std::map<int, std::pair<float, float>> extremes(const QScatterDataArray& rItems)
    {
        std::map<int, std::pair<float, float>> found;
        for (const auto& rItem : rItems)
        {
            const int probe = static_cast<int>(rItem.z());
            auto it = found.find(probe);
            if (it == found.end())
                found[probe] = {rItem.y(), rItem.y()};
            else
                it->second = {std::min(it->second.first, rItem.y()), std::max(it->second.second, rItem.y())};
        }
        return found;
    }
    std::map<int, std::pair<float, float>> datasetExtremes(const CAllProbeResultsListModel& rModel)
    {
        QScatterDataArray all;
        for (const CMeasurement* pMeasurement : *dataset.getMeasurements())
            for (const CProbeResult* pResult : pMeasurement->probeResults())
                if (!std::isnan(pResult->getFrequency()))
                    all.append(QScatterDataItem(QVector3D(0, static_cast<float>(rModel.toPlotUnit(
                                                                 pResult->getFrequency())),
                                                          pResult->getProbeNumber())));
        return extremes(all);
    }

    QScatter3DSeries series;
    std::mt19937 m_random{7};
    std::normal_distribution<double> m_step{0.0, 1e-7};
    std::uniform_real_distribution<double> m_spike{0.0, 1.0};
};

TEST_F(Scatter3DFillerTest, HoldsEveryResultWhileItCanAndTheExtremesOfEachCellBeyond)
{
    struct sCase
    {
        int measurements;
        int probes;
        bool thinned;
    };
    constexpr int kAll = CScatter3DFiller::KMaxItems / 64;
    for (const sCase& rCase : {sCase{3, 8, false}, sCase{kAll, 64, false}, sCase{kAll + 1, 64, true},
                               sCase{20000, 8, true}})
    {
        SCOPED_TRACE(testing::Message() << rCase.measurements << " x " << rCase.probes);
        dataset.clear();
        addNoisy(rCase.measurements, rCase.probes);
        CAllProbeResultsListModel model(&dataset, &user());
        CScatter3DFiller filler;
        // The chart draws a large series with points: it must know before
        // the items come, or the renderer makes a sphere for each of them.
        int itemsWhenLarge = -1;
        QObject::connect(&filler, &CScatter3DFiller::largeChanged,
                         [&] { itemsWhenLarge = series.dataProxy()->itemCount(); });
        show(model, filler, series);
        int results = 0;
        for (const CMeasurement* pMeasurement : *dataset.getMeasurements())
            results += static_cast<int>(std::count_if(pMeasurement->probeResults().begin(),
                                                      pMeasurement->probeResults().end(),
                                                      [](const CProbeResult* p) { return !std::isnan(p->getFrequency()); }));
        EXPECT_EQ(filler.thinned(), rCase.thinned);
        EXPECT_EQ(filler.large(), results > CScatter3DFiller::KLargeItems);
        EXPECT_EQ(itemsWhenLarge, filler.large() ? 0 : -1);
        EXPECT_EQ(filler.resultsCount(), results);
        if (rCase.thinned)
            EXPECT_LE(series.dataProxy()->itemCount(), 2 * CScatter3DFiller::KColumns * rCase.probes);
        else
            EXPECT_EQ(series.dataProxy()->itemCount(), results);
        expectItemsAreResults(filler, model);
        EXPECT_EQ(extremes(*series.dataProxy()->array()), datasetExtremes(model));
    }
}

TEST_F(Scatter3DFillerTest, AppendsKeepTheRulesAndTheRangeFollowsTheSlider)
{
    for (const int start : {100, 1700})
    {
        SCOPED_TRACE(start);
        dataset.clear();
        addNoisy(start, 64);
        CAllProbeResultsListModel model(&dataset, &user());
        CScatter3DFiller filler;
        show(model, filler, series);
        // Appended one by one, past the point where every result fits, and
        // past the doubling of the time span.
        for (int m = 0; m < 2000; ++m)
        {
            addNoisy(1, 64);
            model.onNewMeasurement(dataset.getMeasurements()->size());
        }
        finish(filler);
        EXPECT_TRUE(filler.thinned());
        EXPECT_LE(series.dataProxy()->itemCount(), 2 * CScatter3DFiller::KColumns * 64);
        expectItemsAreResults(filler, model);
        EXPECT_EQ(extremes(*series.dataProxy()->array()), datasetExtremes(model));

        // A narrow range of the slider shows each of its results.
        filler.setFirstMeasurement(1000);
        filler.setLastMeasurement(1009);
        finish(filler);
        EXPECT_FALSE(filler.thinned());
        EXPECT_EQ(filler.resultsCount(), series.dataProxy()->itemCount());
        EXPECT_GE(series.dataProxy()->itemCount(), 10 * 64 - 10);
        expectItemsAreResults(filler, model);
    }
}

TEST_F(Scatter3DFillerTest, ASmallRunAppendedEqualsTheSameRunLoadedAtOnce)
{
    addNoisy(5, 8);
    CAllProbeResultsListModel model(&dataset, &user());
    CScatter3DFiller appended;
    show(model, appended, series);
    for (int m = 0; m < 100; ++m)
    {
        addNoisy(1, 8);
        model.onNewMeasurement(dataset.getMeasurements()->size());
    }
    finish(appended);
    QScatter3DSeries loadedSeries;
    // Not through a reload, which would start the other one afresh too.
    CScatter3DFiller loaded;
    loaded.setSeries(&loadedSeries);
    loaded.setModel(&model);
    finish(loaded);
    ASSERT_EQ(series.dataProxy()->itemCount(), loadedSeries.dataProxy()->itemCount());
    for (int item = 0; item < loadedSeries.dataProxy()->itemCount(); ++item)
        ASSERT_EQ(series.dataProxy()->itemAt(item)->position(), loadedSeries.dataProxy()->itemAt(item)->position());
    // A reload of the model starts afresh.
    model.clearData();
    EXPECT_EQ(series.dataProxy()->itemCount(), 0);
}
} // namespace
