/*
 * Copies table columns into chart series and keeps them in step with the model's signals. The x
 * values read so far are shared in m_x, whose size also marks how far the series are filled. A
 * refill rebuilds it and replaces the points, an insertion at the end extends it and appends just
 * the new points, and a newly added series reuses it. Cells are read through valueAt on all these
 * paths, and points that isDrawable rejects are dropped, so a series can hold fewer points than
 * there are rows.
 */
#include "gui/viewmodel/Charts/XYSeriesFiller.h"

#include <QDateTime>
#include <QPointF>

#include <cmath>

namespace
{
// A series takes no point with a NaN or infinite coordinate one by one, so
// a replace must not give it any either.
bool isDrawable(const QPointF& rPoint)
{
    return std::isfinite(rPoint.x()) && std::isfinite(rPoint.y());
}
} // namespace

CXYSeriesFiller::CXYSeriesFiller(QObject* pParent) : QObject(pParent) {}

void CXYSeriesFiller::setModel(QAbstractItemModel* pModel)
{
    if (m_pModel == pModel)
        return;
    // The old model's connections go first; otherwise its signals would still refill the series
    // from the new model.
    for (const QMetaObject::Connection& rConnection : qAsConst(m_connections))
        disconnect(rConnection);
    m_connections.clear();
    m_pModel = pModel;
    if (m_pModel)
    {
        // Anything but an insertion can change or move points already drawn, so it leads to a full
        // refill.
        const auto refillAll = [this] { refill(); };
        m_connections = {
            connect(m_pModel, &QAbstractItemModel::rowsInserted, this, &CXYSeriesFiller::onRowsInserted),
            connect(m_pModel, &QAbstractItemModel::rowsRemoved, this, refillAll),
            connect(m_pModel, &QAbstractItemModel::rowsMoved, this, refillAll),
            connect(m_pModel, &QAbstractItemModel::columnsInserted, this, refillAll),
            connect(m_pModel, &QAbstractItemModel::columnsRemoved, this, refillAll),
            connect(m_pModel, &QAbstractItemModel::columnsMoved, this, refillAll),
            connect(m_pModel, &QAbstractItemModel::dataChanged, this, refillAll),
            connect(m_pModel, &QAbstractItemModel::modelReset, this, refillAll),
            connect(m_pModel, &QAbstractItemModel::layoutChanged, this, refillAll),
            connect(m_pModel, &QObject::destroyed, this, refillAll)};
    }
    // On destroyed, and likewise when set to null, the QPointer already reads null, so the refill
    // empties the series.
    refill();
    emit modelChanged();
}

void CXYSeriesFiller::setXColumn(int column)
{
    if (m_xColumn == column)
        return;
    m_xColumn = column;
    refill();
    emit xColumnChanged();
}

void CXYSeriesFiller::setFirstRow(int row)
{
    if (m_firstRow == row)
        return;
    m_firstRow = row;
    refill();
    emit firstRowChanged();
}

void CXYSeriesFiller::addSeries(QObject* pSeries, int yColumn)
{
    auto* pXYSeries = qobject_cast<QtCharts::QXYSeries*>(pSeries);
    if (!pXYSeries)
        return;
    m_targets.append({pXYSeries, yColumn});
    // Continues where m_x ends: it reads nothing again when the rows are already there, and the
    // whole range when m_x is still empty.
    readX(m_x.size(), -1);
    fill(m_targets.last());
}

void CXYSeriesFiller::clearSeries()
{
    // m_x is kept, so series added afterwards need not read the x column again.
    m_targets.clear();
}

void CXYSeriesFiller::refill()
{
    // readX appends, so the old values must be gone before it starts at row 0.
    m_x.clear();
    readX(0, -1);
    // Row by row for all series at once: a row's cells lie together in memory.
    QVector<QVector<QPointF>> points(m_targets.size());
    const int columns = m_pModel ? m_pModel->columnCount() : 0;
    for (QVector<QPointF>& rPoints : points)
        rPoints.reserve(m_x.size());
    for (int row = 0; row < m_x.size(); ++row)
    {
        for (int target = 0; target < m_targets.size(); ++target)
        {
            const int column = m_targets[target].yColumn;
            // A series deleted elsewhere reads as null here. A column outside the model leaves the
            // point list empty, and the replace below then clears that series.
            if (!m_targets[target].series || column < 0 || column >= columns)
                continue;
            const QPointF point(m_x[row], valueAt(m_firstRow + row, column));
            if (isDrawable(point))
                points[target].append(point);
        }
    }
    for (int target = 0; target < m_targets.size(); ++target)
        if (m_targets[target].series)
            m_targets[target].series->replace(points[target]);
}

double CXYSeriesFiller::valueAt(int row, int column) const
{
    // Dates count from the start of the local day. A cell without a value, or with text that is no
    // number, becomes 0, which is finite and is therefore drawn.
    const QVariant value = m_pModel->data(m_pModel->index(row, column), Qt::DisplayRole);
    switch (value.type())
    {
    case QVariant::DateTime:
        return static_cast<double>(value.toDateTime().toMSecsSinceEpoch());
    case QVariant::Date:
        return static_cast<double>(value.toDate().startOfDay().toMSecsSinceEpoch());
    default:
        return value.toReal();
    }
}

// Reads x for the rows from fromRow (counted from firstRow) to toRow
// (likewise; -1 for the model's end).
void CXYSeriesFiller::readX(int fromRow, int toRow)
{
    // With an invalid first row or x column m_x stays as it is; after the clear in refill that
    // means no x and so no points.
    if (!m_pModel || m_firstRow < 0 || m_xColumn < 0 || m_xColumn >= m_pModel->columnCount())
        return;
    // With 10 model rows and firstRow 2, rows is 8 and end is 7, so the model rows 2 to 9 are
    // read. When firstRow lies past the last row, the loop does not run.
    const int rows = m_pModel->rowCount() - m_firstRow;
    const int end = toRow < 0 ? rows - 1 : qMin(toRow, rows - 1);
    m_x.reserve(end + 1);
    for (int row = fromRow; row <= end; ++row)
        m_x.append(valueAt(m_firstRow + row, m_xColumn));
}

void CXYSeriesFiller::fill(sTarget& rTarget)
{
    if (!rTarget.series)
        return;
    QVector<QPointF> points;
    if (m_pModel && rTarget.yColumn >= 0 && rTarget.yColumn < m_pModel->columnCount())
    {
        points.reserve(m_x.size());
        for (int row = 0; row < m_x.size(); ++row)
        {
            const QPointF point(m_x[row], valueAt(m_firstRow + row, rTarget.yColumn));
            if (isDrawable(point))
                points.append(point);
        }
    }
    rTarget.series->replace(points);
}

void CXYSeriesFiller::onRowsInserted(const QModelIndex& rParent, int first, int last)
{
    // Rows below a parent item are not part of the table that valueAt reads.
    if (rParent.isValid())
        return;
    // Only rows that extend the filled range are appended; any other insertion
    // moves points, so the series are read afresh.
    if (first != m_firstRow + m_x.size())
    {
        refill();
        return;
    }
    // The old size is taken before readX grows m_x; it is the first row whose points are missing.
    const int before = m_x.size();
    readX(before, last - m_firstRow);
    for (sTarget& rTarget : m_targets)
    {
        if (!rTarget.series)
            continue;
        if (rTarget.yColumn < 0 || rTarget.yColumn >= m_pModel->columnCount())
            continue;
        for (int row = before; row < m_x.size(); ++row)
        {
            const QPointF point(m_x[row], valueAt(m_firstRow + row, rTarget.yColumn));
            if (isDrawable(point))
                rTarget.series->append(point);
        }
    }
}
