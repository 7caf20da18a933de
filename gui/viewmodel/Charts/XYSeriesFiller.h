#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QtCharts/QXYSeries>

// Feeds the series of one chart from the columns of one table model: x from
// xColumn, each series' y from its own column, rows from firstRow on. Every
// change reaches a series as one replace of its whole list: Qt's vertical
// model mapper appends point by point, and at each append the chart's QML
// series copies all its points, which makes a long run quadratic.
//
// Given the visible x range (xMin..xMax) and the plot's width in pixels
// (pixelColumns), a series holds a bounded list instead of every point: x is
// cut into columns at most a pixel wide, and each run of consecutive points
// that fall in one column keeps its first, lowest, highest and last point
// (and the points beside an extreme that stands out, so that the lines into
// a spike stay as steep): that draws the same line, and markers, wider than
// a pixel, cover the points between. Runs outside
// the columns keep their first and last point, for the lines that leave the
// plot. The columns are a power of two of the x unit wide, so that they do
// not move with the view, and cover twice the visible span: while a run
// grows they are cut again only when the span has doubled, from the points
// the series already hold, and zooming in or moving out of them cuts them
// again from the new range. A new row then touches only the last run of each
// series, and the series get their lists once the event loop has handled the
// turn's changes. Without a range or a
// width, a series holds every point.
//
// Cells convert as the mapper converts them: a date and time to milliseconds
// since 1970 UTC, anything else to a real; a row whose x or y is not finite
// gives no point. The x column is read once per row
// for all series, since a local date and time is slow to convert.
class CXYSeriesFiller : public QObject
{
    Q_OBJECT

    Q_PROPERTY(QAbstractItemModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(int xColumn READ xColumn WRITE setXColumn NOTIFY xColumnChanged)
    Q_PROPERTY(int firstRow READ firstRow WRITE setFirstRow NOTIFY firstRowChanged)
    Q_PROPERTY(double xMin READ xMin WRITE setXMin NOTIFY xMinChanged)
    Q_PROPERTY(double xMax READ xMax WRITE setXMax NOTIFY xMaxChanged)
    Q_PROPERTY(int pixelColumns READ pixelColumns WRITE setPixelColumns NOTIFY pixelColumnsChanged)

public:
    explicit CXYSeriesFiller(QObject* pParent = nullptr);

    QAbstractItemModel* model() const { return m_pModel; }
    void setModel(QAbstractItemModel* pModel);
    int xColumn() const { return m_xColumn; }
    void setXColumn(int column);
    int firstRow() const { return m_firstRow; }
    void setFirstRow(int row);
    double xMin() const { return m_view.min; }
    void setXMin(double x);
    double xMax() const { return m_view.max; }
    void setXMax(double x);
    int pixelColumns() const { return m_view.columns; }
    void setPixelColumns(int columns);

    // The series (a QXYSeries) takes its y values from yColumn; it is filled at once.
    Q_INVOKABLE void addSeries(QObject* pSeries, int yColumn);
    // Forgets every series; their points stay.
    Q_INVOKABLE void clearSeries();
    // Replaces the points of every series from the model.
    Q_INVOKABLE void refill();

signals:
    void modelChanged();
    void xColumnChanged();
    void firstRowChanged();
    void xMinChanged();
    void xMaxChanged();
    void pixelColumnsChanged();

private:
    struct sKept
    {
        int row = -1;
        QPointF point;
    };
    // Consecutive points in one column: its ends, its extremes and the
    // points beside them, so that the lines into a spike stay as steep.
    struct sRun
    {
        qint64 column = 0;
        sKept first, lowBefore, low, lowAfter, highBefore, high, highAfter, last;
        void start(qint64 inColumn, int row, const QPointF& rPoint);
        void take(int row, const QPointF& rPoint);
    };
    struct sTarget
    {
        QPointer<QtCharts::QXYSeries> series;
        int yColumn = -1;
        QVector<QPointF> points;
        // the row of each point
        QVector<int> rows;
        // The open run: its points start at runStart in points.
        sRun run;
        int runStart = -1;
        // points changed since the series last had them
        bool pending = false;
    };
    struct sView
    {
        double min = qQNaN();
        double max = qQNaN();
        int columns = 0;
    };
    // The columns the series are cut into; inactive: every point kept.
    struct sGrid
    {
        bool active = false;
        double start = 0;
        double width = 1;
        qint64 count = 0;
    };

    void onRowsInserted(const QModelIndex& rParent, int first, int last);
    void scheduleUpdate();
    void update();
    double columnWidth() const;
    bool gridFits() const;
    void cutGrid();
    bool coarsens(const sGrid& rOld) const;
    void regroup(const sGrid& rOld);
    void readX(int fromRow, int toRow);
    void fill(int from, int to);
    void take(sTarget& rTarget, int row, const QPointF& rPoint);
    void writeRun(sTarget& rTarget) const;
    qint64 columnOf(double x, int row) const;
    bool hasColumn(const sTarget& rTarget) const;
    double valueAt(int row, int column) const;
    // The target's point of a row from the first row on.
    QPointF pointAt(const sTarget& rTarget, int row) const;

    QPointer<QAbstractItemModel> m_pModel;
    int m_xColumn = 0;
    int m_firstRow = 0;
    QVector<sTarget> m_targets;
    // x of rows firstRow on, as far as the series hold points.
    QVector<double> m_x;
    // Whether x never falls along m_x, kept as rows are read.
    bool m_xSorted = true;
    QVector<QMetaObject::Connection> m_connections;
    sView m_view;
    sGrid m_grid;
    // A view changes through several properties at once, and a new row moves
    // the view: one update for all.
    QTimer m_update;
};
