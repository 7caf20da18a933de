/*
 * Turns a range of measurements from a list model into the items of a 3D scatter series. rebuild()
 * drops what was made and settles range, thinning and size class; buildSlice() then collects items
 * in m_items over turns of the event loop and hands them to the proxy as one array. Later
 * measurements go straight to the proxy through update(). Both paths use takeNext(), which moves
 * m_builtLast on by one measurement or starts a rebuild() when the current rules no longer hold.
 * m_rows runs parallel to the items throughout.
 */
#include "gui/viewmodel/Charts/Scatter3DFiller.h"

#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"
#include "gui/viewmodel/TableData/DatasetListModel.h"

#include <QElapsedTimer>
#include <QtDataVisualization/QScatterDataProxy>

#include <algorithm>
#include <cmath>

using QtDataVisualization::QScatter3DSeries;
using QtDataVisualization::QScatterDataArray;
using QtDataVisualization::QScatterDataItem;

namespace
{
// The longest one slice of a build holds the GUI thread.
constexpr qint64 KSliceMs = 20;
} // namespace

CScatter3DFiller::CScatter3DFiller(QObject* pParent) : QObject(pParent)
{
    m_sliceTimer.setSingleShot(true);
    m_sliceTimer.setInterval(0);
    connect(&m_sliceTimer, &QTimer::timeout, this, &CScatter3DFiller::buildSlice);
}

void CScatter3DFiller::setSeries(QObject* pSeries)
{
    auto* pScatter = qobject_cast<QScatter3DSeries*>(pSeries);
    if (pScatter == m_pSeries)
        return;
    m_pSeries = pScatter;
    emit seriesChanged();
    rebuild();
}

QObject* CScatter3DFiller::model() const
{
    return m_pModel;
}

void CScatter3DFiller::setModel(QObject* pModel)
{
    auto* pList = qobject_cast<CAllProbeResultsListModel*>(pModel);
    if (pList == m_pModel)
        return;
    // The connections go to lambdas, which cannot be named in a disconnect, so their handles are
    // kept.
    for (const QMetaObject::Connection& rConnection : qAsConst(m_connections))
        disconnect(rConnection);
    m_connections.clear();
    m_pModel = pList;
    if (m_pModel)
    {
        const auto again = [this] { rebuild(); };
        // update() compares counts only, so this relies on new rows coming at the model's end.
        m_connections = {connect(m_pModel, &QAbstractItemModel::rowsInserted, this, [this] { update(); }),
                         connect(m_pModel, &QAbstractItemModel::rowsRemoved, this, again),
                         connect(m_pModel, &QAbstractItemModel::modelReset, this, again),
                         connect(m_pModel, &QAbstractItemModel::dataChanged, this, again)};
    }
    emit modelChanged();
    rebuild();
}

void CScatter3DFiller::setTimeAxis(bool timeAxis)
{
    if (m_timeAxis == timeAxis)
        return;
    m_timeAxis = timeAxis;
    emit timeAxisChanged();
    rebuild();
}

void CScatter3DFiller::setFirstMeasurement(int first)
{
    if (m_first == first)
        return;
    m_first = first;
    emit rangeChanged();
    update();
}

void CScatter3DFiller::setLastMeasurement(int last)
{
    if (m_last == last)
        return;
    m_last = last;
    emit rangeChanged();
    update();
}

int CScatter3DFiller::rowOfItem(int item) const
{
    return item >= 0 && item < m_rows.size() ? m_rows[item] : -1;
}

// Counts only measurements whose rows are complete in the model: 25 rows at 8 probes give 3.
int CScatter3DFiller::knownMeasurements() const
{
    if (!m_pModel)
        return 0;
    const int probes = m_pModel->probesOfFirstMeasurement();
    return probes > 0 ? std::min(m_pModel->rowCount() / probes, m_pModel->dataset().getMeasurements()->size()) : 0;
}

// A negative or too large m_last means the newest measurement, so the range follows a growing
// record. Without measurements the result is -1.
int CScatter3DFiller::effectiveLast() const
{
    const int known = knownMeasurements();
    return m_last < 0 || m_last >= known ? known - 1 : m_last;
}

// With m_first 10 and 4 known measurements this gives 3. With none it gives 0, which with a last
// of -1 makes an empty range.
int CScatter3DFiller::effectiveFirst() const
{
    return std::max(0, std::min(m_first, effectiveLast()));
}

double CScatter3DFiller::xOf(int measurement) const
{
    const CMeasurement& rMeasurement = *m_pModel->dataset().getMeasurements()->at(measurement);
    return m_timeAxis ? m_pModel->msSinceFirstMeasurement(rMeasurement) : rMeasurement.getIndex();
}

void CScatter3DFiller::update()
{
    if (!m_pSeries || !m_pModel)
        return;
    const int last = effectiveLast();
    // Items can only be added at the end; a moved start or an earlier end needs a new build.
    if (effectiveFirst() != m_builtFirst || last < m_builtLast)
    {
        rebuild();
        return;
    }
    if (m_building)
        return; // the slices read up to the range's end
    const int before = m_builtLast;
    while (m_builtLast < last)
    {
        // On false a rebuild() has already run and reports the items itself.
        if (!takeNext(true))
            return;
    }
    if (m_builtLast != before)
        emit itemsChanged();
}

// m_rows holds at most one entry per result, so a limit passed here is also passed by the count in
// rebuild(), which then switches mode instead of coming back here for the same reason.
bool CScatter3DFiller::outgrown(int measurement) const
{
    // Every result no longer fits, spheres no longer suit, or the range
    // outgrew its cells (wider ones are needed).
    const int items = m_rows.size() + m_pModel->probesOfFirstMeasurement();
    if (m_thinned)
        return std::floor((xOf(measurement) - m_x0) / m_cellWidth) >= KColumns;
    return items > KMaxItems || (!m_large && items > KLargeItems);
}

void CScatter3DFiller::rebuild()
{
    // A slice left pending would run after a build that finished at once, and replace the series
    // with the emptied m_items.
    m_sliceTimer.stop();
    m_items.clear();
    m_rows.clear();
    m_results = 0;
    const int last = effectiveLast();
    const int first = effectiveFirst();
    m_builtFirst = first;
    // Nothing is built yet: takeNext() starts at m_builtLast + 1, which is first.
    m_builtLast = first - 1;
    if (!m_pSeries)
        return;
    const int probes = m_pModel ? m_pModel->probesOfFirstMeasurement() : 0;
    m_open = QVector<sOpenCell>(probes);
    const bool thin = last >= first && static_cast<qint64>(last - first + 1) * probes > KMaxItems;
    if (thin)
    {
        // Half the cells for the range now: it may double before they are
        // derived again.
        m_x0 = xOf(first);
        const double span = xOf(last) - m_x0;
        // A span of 3000 gives cells 20 wide. The last measurement falls in cell 150, and the
        // cells last until x is 6000 past m_x0. The minimum of 1 keeps the width above zero when
        // all x are equal.
        m_cellWidth = std::max(span, 1.0) / (KColumns / 2.0);
    }
    setThinned(thin);
    setBuilding(true);
    const bool large = last >= first && static_cast<qint64>(last - first + 1) * probes > KLargeItems;
    if (large != m_large)
    {
        // The renderer takes a new mesh and new items in one sync in that
        // order only if the mesh comes first: spheres for every item of a
        // large series cost seconds. The items follow in a later turn.
        m_large = large;
        m_pSeries->dataProxy()->resetArray(new QScatterDataArray);
        emit largeChanged();
        m_sliceTimer.start();
        return;
    }
    buildSlice();
}

void CScatter3DFiller::buildSlice()
{
    if (!m_pSeries || !m_pModel)
    {
        setBuilding(false);
        return;
    }
    QElapsedTimer slice;
    slice.start();
    // The range's end is read anew each time, so measurements that arrive during the build are
    // included.
    while (m_builtLast < effectiveLast() && slice.elapsed() < KSliceMs)
    {
        // The nested rebuild() has reset the state and runs its own build; going on here would
        // disturb it.
        if (!takeNext(false))
            return;
    }
    if (m_builtLast < effectiveLast())
    {
        m_sliceTimer.start();
        return;
    }
    m_pSeries->dataProxy()->resetArray(new QScatterDataArray(std::move(m_items)));
    m_items = QScatterDataArray();
    setBuilding(false);
    emit itemsChanged();
}

bool CScatter3DFiller::takeNext(bool shown)
{
    const int next = m_builtLast + 1;
    if (outgrown(next))
    {
        rebuild();
        return false;
    }
    take(next, shown);
    m_builtLast = next;
    return true;
}

// With shown false the items go to m_items, otherwise to the proxy, with new ones gathered in
// added first. An item's number is its index in m_rows in both cases.
void CScatter3DFiller::take(int measurement, bool shown)
{
    const CMeasurement& rMeasurement = *m_pModel->dataset().getMeasurements()->at(measurement);
    const int probes = std::min(m_pModel->probesOfFirstMeasurement(), rMeasurement.probeResults().size());
    const float x = static_cast<float>(xOf(measurement));
    QScatterDataArray added;
    const auto add = [&](const QVector3D& rPosition, int row) {
        if (shown)
            added.append(QScatterDataItem(rPosition));
        else
            m_items.append(QScatterDataItem(rPosition));
        m_rows.append(row);
        return m_rows.size() - 1;
    };
    const auto replace = [&](int item, const QVector3D& rPosition, int row) {
        // Items not yet in the proxy are the last added.size() of m_rows: with 500 rows and 3
        // added, item 498 is added[1].
        if (item < m_rows.size() - added.size() && shown)
            m_pSeries->dataProxy()->setItem(item, QScatterDataItem(rPosition));
        else if (shown)
            added[item - (m_rows.size() - added.size())].setPosition(rPosition);
        else
            m_items[item].setPosition(rPosition);
        m_rows[item] = row;
    };
    // Cell numbers must not be negative, since -1 marks an sOpenCell not yet used.
    const int cell = m_thinned ? std::max(0, static_cast<int>(std::floor((x - m_x0) / m_cellWidth))) : 0;
    for (int p = 0; p < probes; ++p)
    {
        const CProbeResult& rResult = *rMeasurement.probeResults()[p];
        const double frequency = rResult.getFrequency();
        // Skipped results leave no item, so item numbers and model rows drift apart and m_rows is
        // needed.
        if (std::isnan(frequency))
            continue;
        ++m_results;
        const float y = static_cast<float>(m_pModel->toPlotUnit(frequency));
        const QVector3D position(x, y, static_cast<float>(rResult.getProbeNumber()));
        const int row = measurement * m_pModel->probesOfFirstMeasurement() + p;
        if (!m_thinned)
        {
            add(position, row);
            continue;
        }
        sOpenCell& rOpen = m_open[p];
        if (rOpen.cell != cell)
        {
            const int item = add(position, row);
            // The first result of a cell is both lowest and highest, and one item stands for both.
            rOpen = {cell, item, item, y, y};
        }
        else if (y < rOpen.low)
        {
            // While one item serves as both extremes it must stay as the other one, so a second is
            // added; after that the item is moved. Values 5, 3, 4, 2, 7 add an item for 5 and one
            // for 3, skip 4, move the second to 2 and the first to 7.
            if (rOpen.lowItem == rOpen.highItem)
                rOpen.lowItem = add(position, row);
            else
                replace(rOpen.lowItem, position, row);
            rOpen.low = y;
        }
        else if (y > rOpen.high)
        {
            if (rOpen.lowItem == rOpen.highItem)
                rOpen.highItem = add(position, row);
            else
                replace(rOpen.highItem, position, row);
            rOpen.high = y;
        }
    }
    // Comes after the loop because replace() tells shown items from new ones by the size of added.
    if (shown && !added.isEmpty())
        m_pSeries->dataProxy()->addItems(added);
}

void CScatter3DFiller::setThinned(bool thinned)
{
    if (m_thinned == thinned)
        return;
    m_thinned = thinned;
    emit thinnedChanged();
}

void CScatter3DFiller::setBuilding(bool building)
{
    // A rebuild() during a build finds the flag set already, so listeners see one uninterrupted
    // build.
    if (m_building == building)
        return;
    m_building = building;
    emit buildingChanged();
}
