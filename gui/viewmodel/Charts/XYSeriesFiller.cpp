#include "gui/viewmodel/Charts/XYSeriesFiller.h"

#include <QDateTime>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// A series takes no point with a NaN or infinite coordinate one by one, so
// a replace must not give it any either.
bool isDrawable(const QPointF& rPoint)
{
    return std::isfinite(rPoint.x()) && std::isfinite(rPoint.y());
}
} // namespace

void CXYSeriesFiller::sRun::start(qint64 inColumn, int row, const QPointF& rPoint)
{
    column = inColumn;
    first = low = high = last = {row, rPoint};
    lowBefore = lowAfter = highBefore = highAfter = sKept();
}

void CXYSeriesFiller::sRun::take(int row, const QPointF& rPoint)
{
    const sKept point{row, rPoint};
    if (last.row == low.row)
        lowAfter = point;
    if (last.row == high.row)
        highAfter = point;
    if (rPoint.y() < low.point.y())
    {
        lowBefore = last;
        low = point;
        lowAfter = sKept();
    }
    if (rPoint.y() > high.point.y())
    {
        highBefore = last;
        high = point;
        highAfter = sKept();
    }
    last = point;
}

CXYSeriesFiller::CXYSeriesFiller(QObject* pParent) : QObject(pParent)
{
    m_update.setSingleShot(true);
    m_update.setInterval(0);
    connect(&m_update, &QTimer::timeout, this, &CXYSeriesFiller::update);
}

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

void CXYSeriesFiller::setXMin(double x)
{
    if (m_view.min == x || (std::isnan(m_view.min) && std::isnan(x)))
        return;
    m_view.min = x;
    scheduleUpdate();
    emit xMinChanged();
}

void CXYSeriesFiller::setXMax(double x)
{
    if (m_view.max == x || (std::isnan(m_view.max) && std::isnan(x)))
        return;
    m_view.max = x;
    scheduleUpdate();
    emit xMaxChanged();
}

void CXYSeriesFiller::setPixelColumns(int columns)
{
    if (m_view.columns == columns)
        return;
    m_view.columns = columns;
    scheduleUpdate();
    emit pixelColumnsChanged();
}

void CXYSeriesFiller::addSeries(QObject* pSeries, int yColumn)
{
    auto* pXYSeries = qobject_cast<QtCharts::QXYSeries*>(pSeries);
    if (!pXYSeries)
        return;
    sTarget target;
    target.series = pXYSeries;
    target.yColumn = yColumn;
    m_targets.append(target);
    readX(m_x.size(), -1);
    if (!gridFits())
        cutGrid();
    fill(m_targets.size() - 1, m_targets.size());
}

void CXYSeriesFiller::clearSeries()
{
    // m_x is kept, so series added afterwards need not read the x column again.
    m_targets.clear();
}

void CXYSeriesFiller::refill()
{
    m_x.clear();
    m_xSorted = true;
    readX(0, -1);
    cutGrid();
    fill(0, m_targets.size());
}

void CXYSeriesFiller::scheduleUpdate()
{
    if (!m_update.isActive())
        m_update.start();
}

// After the changes of one turn of the event loop: the view's axes have
// followed the new rows by then, and a series converts its points for the
// range it is drawn in.
void CXYSeriesFiller::update()
{
    if (!gridFits())
    {
        const sGrid old = m_grid;
        cutGrid();
        if (coarsens(old))
            regroup(old);
        else
            fill(0, m_targets.size());
        return;
    }
    for (sTarget& rTarget : m_targets)
    {
        if (rTarget.pending && rTarget.series)
            rTarget.series->replace(rTarget.points);
        rTarget.pending = false;
    }
}

// The width of the columns for the view: a power of two of the x unit, so
// that the columns lie on one lattice whatever the view, and a series cut
// again draws the points it drew.
double CXYSeriesFiller::columnWidth() const
{
    const double span = m_view.max - m_view.min;
    if (!(span > 0) || !std::isfinite(span) || m_view.columns <= 0)
        return 0;
    return std::exp2(std::floor(std::log2(span / m_view.columns)));
}

bool CXYSeriesFiller::gridFits() const
{
    const double width = columnWidth();
    if (!(width > 0))
        return !m_grid.active;
    const double end = m_grid.start + m_grid.width * static_cast<double>(m_grid.count);
    return m_grid.active && m_grid.width == width && m_grid.start <= m_view.min && m_view.max <= end;
}

// Columns from the view's start over twice its span.
void CXYSeriesFiller::cutGrid()
{
    const double width = columnWidth();
    m_grid = sGrid();
    if (!(width > 0))
        return;
    m_grid.active = true;
    m_grid.width = width;
    m_grid.start = std::floor(m_view.min / width) * width;
    m_grid.count = static_cast<qint64>(std::ceil((m_view.min + 2 * (m_view.max - m_view.min) - m_grid.start) / width));
}

// Whether the new columns are unions of the old ones over the kept points,
// as when a run that x grows with has doubled its span: each new column's
// first, lowest, highest and last point are then among the points the old
// columns kept.
bool CXYSeriesFiller::coarsens(const sGrid& rOld) const
{
    if (!rOld.active || !m_grid.active || m_grid.width < 2 * rOld.width || m_grid.start > rOld.start)
        return false;
    if (!m_xSorted)
        return false;
    for (const sTarget& rTarget : m_targets)
        if (!rTarget.points.isEmpty() && rTarget.points.first().x() < rOld.start)
            return false;
    return true;
}

// Cuts the kept points into the new, wider columns: a doubled span costs the
// few points per column the series hold, not every row of the run again.
// Past the old columns a series kept only the ends of its run: those rows,
// the last few, are read again.
void CXYSeriesFiller::regroup(const sGrid& rOld)
{
    const double oldEnd = rOld.start + rOld.width * static_cast<double>(rOld.count);
    for (sTarget& rTarget : m_targets)
    {
        const QVector<QPointF> points = std::exchange(rTarget.points, {});
        const QVector<int> rows = std::exchange(rTarget.rows, {});
        rTarget.runStart = -1;
        int lastRow = -1;
        for (int i = 0; i < points.size() && points[i].x() < oldEnd; ++i)
        {
            take(rTarget, rows[i], points[i]);
            lastRow = rows[i];
        }
        if (hasColumn(rTarget))
        {
            for (int row = lastRow + 1; row < m_x.size(); ++row)
            {
                const QPointF point = pointAt(rTarget, row);
                if (isDrawable(point))
                    take(rTarget, row, point);
            }
        }
        rTarget.pending = false;
        if (rTarget.series)
            rTarget.series->replace(rTarget.points);
    }
}

qint64 CXYSeriesFiller::columnOf(double x, int row) const
{
    if (!m_grid.active)
        return row; // every point a run of its own
    const double column = std::floor((x - m_grid.start) / m_grid.width);
    if (column < 0)
        return -1;
    if (column >= static_cast<double>(m_grid.count))
        return m_grid.count;
    return static_cast<qint64>(column);
}

QPointF CXYSeriesFiller::pointAt(const sTarget& rTarget, int row) const
{
    return QPointF(m_x[row], valueAt(m_firstRow + row, rTarget.yColumn));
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
    if (!m_pModel || m_firstRow < 0 || m_xColumn < 0 || m_xColumn >= m_pModel->columnCount())
        return;
    const int rows = m_pModel->rowCount() - m_firstRow;
    const int end = toRow < 0 ? rows - 1 : qMin(toRow, rows - 1);
    m_x.reserve(end + 1);
    for (int row = fromRow; row <= end; ++row)
    {
        const double x = valueAt(m_firstRow + row, m_xColumn);
        m_xSorted = m_xSorted && (m_x.isEmpty() || m_x.last() <= x);
        m_x.append(x);
    }
}

bool CXYSeriesFiller::hasColumn(const sTarget& rTarget) const
{
    return rTarget.series && m_pModel && rTarget.yColumn >= 0 && rTarget.yColumn < m_pModel->columnCount();
}

// Adds the point of a row to the series' list: to the open run when it falls
// in the same column, else as a new run.
void CXYSeriesFiller::take(sTarget& rTarget, int row, const QPointF& rPoint)
{
    const qint64 column = columnOf(rPoint.x(), row);
    if (rTarget.runStart >= 0 && rTarget.run.column == column)
    {
        rTarget.run.take(row, rPoint);
        rTarget.points.resize(rTarget.runStart);
        rTarget.rows.resize(rTarget.runStart);
    }
    else
    {
        rTarget.runStart = rTarget.points.size();
        rTarget.run.start(column, row, rPoint);
    }
    writeRun(rTarget);
}

// Appends the open run's points in the order of their rows, each once; a run
// outside the columns only needs its ends, for the lines into the plot.
void CXYSeriesFiller::writeRun(sTarget& rTarget) const
{
    const sRun& rRun = rTarget.run;
    const bool outside = m_grid.active && (rRun.column < 0 || rRun.column >= m_grid.count);
    sKept kept[8] = {rRun.first, rRun.last};
    int count = 2;
    if (!outside)
    {
        kept[count++] = rRun.low;
        kept[count++] = rRun.high;
        // The points beside an extreme that stands out, as a spike does,
        // keep the lines into it as steep as they are.
        const double steep = (rRun.high.point.y() - rRun.low.point.y()) / 2;
        for (const sKept& rPoint : {rRun.lowBefore, rRun.lowAfter})
            if (rPoint.row >= 0 && rPoint.point.y() - rRun.low.point.y() > steep)
                kept[count++] = rPoint;
        for (const sKept& rPoint : {rRun.highBefore, rRun.highAfter})
            if (rPoint.row >= 0 && rRun.high.point.y() - rPoint.point.y() > steep)
                kept[count++] = rPoint;
    }
    // In the order of their rows (a handful: insertion).
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && kept[j].row < kept[j - 1].row; --j)
            std::swap(kept[j], kept[j - 1]);
    for (int i = 0; i < count; ++i)
        if (i == 0 || kept[i].row != kept[i - 1].row)
        {
            rTarget.points.append(kept[i].point);
            rTarget.rows.append(kept[i].row);
        }
}

// Fills the series from, to: the rows of the columns row by row for all of
// them at once (a row's cells lie together in memory), and for rows outside
// the columns, when x grows with the rows, only the nearest drawable point on
// each side.
void CXYSeriesFiller::fill(int from, int to)
{
    int firstRow = 0;
    int endRow = m_x.size();
    if (m_grid.active && m_xSorted && !m_x.isEmpty())
    {
        const double end = m_grid.start + m_grid.width * static_cast<double>(m_grid.count);
        firstRow = static_cast<int>(std::lower_bound(m_x.cbegin(), m_x.cend(), m_grid.start) - m_x.cbegin());
        endRow = static_cast<int>(std::lower_bound(m_x.cbegin(), m_x.cend(), end) - m_x.cbegin());
    }
    for (int target = from; target < to; ++target)
    {
        sTarget& rTarget = m_targets[target];
        rTarget.points.clear();
        rTarget.rows.clear();
        rTarget.runStart = -1;
        if (!hasColumn(rTarget))
            continue;
        for (int row = firstRow - 1; row >= 0; --row)
        {
            const QPointF point = pointAt(rTarget, row);
            if (isDrawable(point))
            {
                take(rTarget, row, point);
                break;
            }
        }
    }
    for (int row = firstRow; row < endRow; ++row)
    {
        for (int target = from; target < to; ++target)
        {
            sTarget& rTarget = m_targets[target];
            if (!hasColumn(rTarget))
                continue;
            const QPointF point = pointAt(rTarget, row);
            if (isDrawable(point))
                take(rTarget, row, point);
        }
    }
    for (int target = from; target < to; ++target)
    {
        sTarget& rTarget = m_targets[target];
        if (!hasColumn(rTarget))
            continue;
        for (int row = endRow; row < m_x.size(); ++row)
        {
            const QPointF point = pointAt(rTarget, row);
            if (isDrawable(point))
            {
                take(rTarget, row, point);
                break;
            }
        }
    }
    for (int target = from; target < to; ++target)
    {
        m_targets[target].pending = false;
        if (m_targets[target].series)
            m_targets[target].series->replace(m_targets[target].points);
    }
}

void CXYSeriesFiller::onRowsInserted(const QModelIndex& rParent, int first, int last)
{
    if (rParent.isValid())
        return;
    // Only rows that extend the filled range are appended; any other insertion
    // moves points, so the series are read afresh.
    if (first != m_firstRow + m_x.size())
    {
        refill();
        return;
    }
    const int before = m_x.size();
    readX(before, last - m_firstRow);
    for (sTarget& rTarget : m_targets)
    {
        if (!hasColumn(rTarget))
            continue;
        bool changed = false;
        for (int row = before; row < m_x.size(); ++row)
        {
            const QPointF point = pointAt(rTarget, row);
            if (!isDrawable(point))
                continue;
            take(rTarget, row, point);
            changed = true;
        }
        rTarget.pending = rTarget.pending || changed;
    }
    scheduleUpdate();
}
