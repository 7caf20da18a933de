#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QtDataVisualization/QScatter3DSeries>

class CAllProbeResultsListModel;

// Feeds the 3D chart's scatter series from the list model of all probe
// results, over a range of measurements: x the time since the first
// measurement (or the measurement's Index over positions), y the frequency in
// the plot unit, z the probe number. Up to KMaxItems results the series holds
// every one; beyond that each probe's results are thinned per cell along x
// (at most KColumns cells) to the lowest and the highest of the cell, which
// keeps the extremes the eye looks for and bounds what the render thread
// redraws. The series is built in slices from the event loop, so the window
// keeps answering while a long record is read; a measurement added at the
// end of the range touches only the last cell (all cells are derived again
// only when the range outgrows them).
class CScatter3DFiller : public QObject
{
    Q_OBJECT

    Q_PROPERTY(QObject* series READ series WRITE setSeries NOTIFY seriesChanged)
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool timeAxis READ timeAxis WRITE setTimeAxis NOTIFY timeAxisChanged)
    Q_PROPERTY(int firstMeasurement READ firstMeasurement WRITE setFirstMeasurement NOTIFY rangeChanged)
    Q_PROPERTY(int lastMeasurement READ lastMeasurement WRITE setLastMeasurement NOTIFY rangeChanged)
    Q_PROPERTY(bool thinned READ thinned NOTIFY thinnedChanged)
    // More results in the range than spheres draw at an interactive pace:
    // the series should draw points. Known before the items come.
    Q_PROPERTY(bool large READ large NOTIFY largeChanged)
    Q_PROPERTY(bool building READ building NOTIFY buildingChanged)
    Q_PROPERTY(int resultsCount READ resultsCount NOTIFY itemsChanged)

public:
    static constexpr int KMaxItems = 50000;
    static constexpr int KColumns = 300;
    static constexpr int KLargeItems = 10000;

    explicit CScatter3DFiller(QObject* pParent = nullptr);

    QObject* series() const { return m_pSeries; }
    void setSeries(QObject* pSeries);
    QObject* model() const;
    void setModel(QObject* pModel);
    bool timeAxis() const { return m_timeAxis; }
    void setTimeAxis(bool timeAxis);
    int firstMeasurement() const { return m_first; }
    void setFirstMeasurement(int first);
    int lastMeasurement() const { return m_last; }
    void setLastMeasurement(int last);
    bool thinned() const { return m_thinned; }
    bool large() const { return m_large; }
    bool building() const { return m_building; }
    // The probe results of the range (the items stand for them).
    int resultsCount() const { return m_results; }

    // The model row of an item of the series; -1 when there is none.
    Q_INVOKABLE int rowOfItem(int item) const;

signals:
    void seriesChanged();
    void modelChanged();
    void timeAxisChanged();
    void rangeChanged();
    void thinnedChanged();
    void largeChanged();
    void buildingChanged();
    void itemsChanged();

private:
    // The items of one probe in the open (last) cell.
    struct sOpenCell
    {
        int cell = -1;
        int lowItem = -1;
        int highItem = -1;
        float low = 0;
        float high = 0;
    };

    int knownMeasurements() const;
    int effectiveLast() const;
    int effectiveFirst() const;
    double xOf(int measurement) const;
    // Taking the measurement would break the rules the items were built by.
    bool outgrown(int measurement) const;
    void update();
    void rebuild();
    void buildSlice();
    // Takes the measurement after those built; false when it outgrew the
    // items, which are then built again.
    bool takeNext(bool shown);
    // Adds the results of one measurement to m_items (and to the series
    // when it is shown).
    void take(int measurement, bool shown);
    void setThinned(bool thinned);
    void setBuilding(bool building);

    QPointer<QtDataVisualization::QScatter3DSeries> m_pSeries;
    QPointer<CAllProbeResultsListModel> m_pModel;
    QVector<QMetaObject::Connection> m_connections;
    bool m_timeAxis = true;
    int m_first = 0;
    int m_last = -1;

    // What the items were made of: measurements m_builtFirst to m_builtLast.
    int m_builtFirst = 0;
    int m_builtLast = -1;
    bool m_thinned = false;
    bool m_large = false;
    bool m_building = false;
    int m_results = 0;
    double m_x0 = 0;
    double m_cellWidth = 1;
    QtDataVisualization::QScatterDataArray m_items;
    QVector<int> m_rows;
    QVector<sOpenCell> m_open;
    QTimer m_sliceTimer;
};
