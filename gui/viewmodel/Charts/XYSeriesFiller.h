#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QVector>
#include <QtCharts/QXYSeries>

// Feeds the series of one chart from the columns of one table model: x from
// xColumn, each series' y from its own column, rows from firstRow on. A
// change of the whole table refills each series with a single replace; an
// inserted row at the end appends one point to each. Qt's vertical model
// mapper appends point by point instead, and the chart recomputes the whole
// series at each append, which makes a long run quadratic to load.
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

public:
    explicit CXYSeriesFiller(QObject* pParent = nullptr);

    QAbstractItemModel* model() const { return m_pModel; }
    void setModel(QAbstractItemModel* pModel);
    int xColumn() const { return m_xColumn; }
    void setXColumn(int column);
    int firstRow() const { return m_firstRow; }
    void setFirstRow(int row);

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

private:
    struct sTarget
    {
        QPointer<QtCharts::QXYSeries> series;
        int yColumn;
    };

    void onRowsInserted(const QModelIndex& rParent, int first, int last);
    void readX(int fromRow, int toRow);
    void fill(sTarget& rTarget);
    double valueAt(int row, int column) const;

    QPointer<QAbstractItemModel> m_pModel;
    int m_xColumn = 0;
    int m_firstRow = 0;
    QVector<sTarget> m_targets;
    // x of rows firstRow on, as far as the series hold points.
    QVector<double> m_x;
    QVector<QMetaObject::Connection> m_connections;
};
