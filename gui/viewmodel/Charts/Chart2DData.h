#pragma once

#include "gui/model/Property.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QtNumeric>

class CDataset;
class CMeasurement;
class CUserPreferences;

// The table behind a 2D chart, read from the dataset in place. Row 0 holds
// the probe numbers from column 2 on; row r >= 1 is measurement r - 1 with its
// Index, its DateTime and one value per probe: the frequency in the user's
// plot unit, or the drift slope with the slope flag. NaN where a value is
// missing. The limits only widen between two resets.
//
// The model announces the rows it holds; a view never sees a row count that
// was not announced, even though the dataset grows before the model is told.
class CChart2DData : public QAbstractTableModel
{
    Q_OBJECT

    ZNR_PROPERTY(bool, Visible, true);
    ZNR_PROPERTY(QDateTime, XminDateTime, QDateTime());
    ZNR_PROPERTY(QDateTime, XmaxDateTime, QDateTime());
    ZNR_PROPERTY(double, Ymin, 0.0);
    ZNR_PROPERTY(double, Ymax, 100.0);
    ZNR_PROPERTY(double, Range, 1.0);
    ZNR_PROPERTY(int, MeasurementsCount, 0);
    ZNR_PROPERTY(int, ProbeArraySize, 1);
    ZNR_PROPERTY(bool, useOpenGlSpecialChart, false);

public:
    CChart2DData(CDataset* pDataset, CUserPreferences* pUserPreferences, int openGlThreshold, bool slope,
                 QObject* pParent = nullptr);

    int rowCount(const QModelIndex& rParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& rParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& rIndex, int role = Qt::DisplayRole) const override;

    // row: the new measurement's number, that is the table row it takes.
    virtual void onNewMeasurement(int row);
    virtual void resetData();
    Q_INVOKABLE virtual void reloadData();
    Q_INVOKABLE virtual void forceRefreshLimitAxis();
    virtual void updateLimits(CMeasurement* pMeasurement);

    bool isSlope() const { return m_slope; }

signals:
    void clearCharts();
    void reloadCharts();

protected:
    // A value cell: measurement m, probe result p (both existing).
    virtual double valueAt(const CMeasurement& rMeasurement, int probe) const;
    // Measurements at which the chart switches to its OpenGL form.
    int openGlCount() const;
    const CDataset& dataset() const { return *m_pDataset; }
    // Around the value limits of each measurement: what the measurement adds
    // before them, what follows from the new limits after them.
    virtual void beforeLimits(const CMeasurement&) {}
    virtual void afterLimits() {}
    // Brings the announced table to the dataset's current size (at most upTo
    // measurements) in one reset.
    void resetToDataset(int upTo);
    void setLimitsNotSet() { m_limitsSet = false; }

private:
    // Announces the measurements of the dataset beyond those announced, up to
    // the upTo-th.
    void announceNewRows(int upTo);
    void updateValueLimits(const CMeasurement& rMeasurement);
    void updateTimeAxis(const CMeasurement& rMeasurement);

    CDataset* m_pDataset;
    CUserPreferences* m_pUserPreferences;
    const int m_openGlThreshold;
    const bool m_slope;
    bool m_limitsSet = false;
    // What views were told: measurements (rows - 1) and columns.
    int m_announcedMeasurements = 0;
    int m_announcedColumns = 0;
};

// The same table with each frequency as its difference to a reference, in
// millionths of a MHz and unconverted, so that values near 100 MHz keep their
// precision when drawn in 32-bit floating point. The legend ends give the
// real values at the ends of the visible difference axis.
class CChart2DDataDiff2Ref : public CChart2DData
{
    Q_OBJECT

    ZNR_PROPERTY(double, DiffYmin, qQNaN());
    ZNR_PROPERTY(double, DiffYmax, qQNaN());
    ZNR_PROPERTY(double, YminCustomAxisLegend, qQNaN());
    ZNR_PROPERTY(double, YmaxCustomAxisLegend, qQNaN());

public:
    CChart2DDataDiff2Ref(CDataset* pDataset, CUserPreferences* pUserPreferences, int openGlThreshold, bool slope,
                         QObject* pParent = nullptr);

    void onNewMeasurement(int row) override;
    void resetData() override;
    void reloadData() override;
    void forceRefreshLimitAxis() override;

    Q_INVOKABLE void refreshCustomLegendAxisY(double newDiffYMin, double newDiffYMax);

    double reference() const { return m_reference; }

protected:
    double valueAt(const CMeasurement& rMeasurement, int probe) const override;
    // The reference comes from the first measurement with a mean frequency.
    void beforeLimits(const CMeasurement& rMeasurement) override;
    void afterLimits() override;

private:

    double m_reference;
};
