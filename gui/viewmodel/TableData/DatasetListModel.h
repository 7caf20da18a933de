#pragma once

#include "gui/model/Property.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QLoggingCategory>

class CDataset;
class CMeasurement;
class CUserPreferences;

// The measurement tables, the measurement selector and the 3D chart read a
// dataset in place through these models: each row maps to a measurement and
// one of its probe results. The models copy no data; the page view models tell
// them of each change. rowCount is the count views were told of, so a dataset
// that grew before the model heard of it never shows a row twice.
class CDatasetListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum eRoles
    {
        ProbeNumberRole = Qt::UserRole + 1,
        NbValidAcquisitionsRole,
        FrequencyRole,
        FrequencyHzRole,
        StdDevRole,
        IndexRole,
        IndexAndTimeRole,
        AngleRole,
        SlopeRole,
        TimestampRole,
        DateTimeRole,
        MiliSecSinceFirstMeasRole,
        MeanStatMeasRole,
        StdDevStatMeasRole,
        MaxFreqStatMeasRole,
        ProbNumAtMaxStatMeasRole,
        MinFreqStatMeasRole,
        ProbNumAtMinStatMeasRole
    };
    Q_ENUM(eRoles)

    CDatasetListModel(CDataset* pDataset, CUserPreferences* pUserPreferences, QObject* pParent = nullptr);

    int rowCount(const QModelIndex& rParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& rIndex, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // count: the new measurement's number.
    virtual void onNewMeasurement(int count);
    Q_INVOKABLE virtual void reloadData();
    virtual void clearData();
    // -1 while the dataset has no probe results.
    virtual int measurementIndexOfRow(int row) const;
    virtual int probeIndexOfRow(int row) const;

    // The dataset has a measurement and its first one has a probe result.
    bool hasProbeResults() const;
    int probesOfFirstMeasurement() const;
    const CDataset& dataset() const { return *m_pDataset; }
    double toPlotUnit(double frequencyMHz) const;
    double msSinceFirstMeasurement(const CMeasurement& rMeasurement) const;

signals:
    void dataReloaded();

protected:
    // The rows the dataset holds now.
    virtual int datasetRowCount() const;
    const CUserPreferences& userPreferences() const { return *m_pUserPreferences; }
    // Announces the rows the dataset holds beyond those announced.
    void announceNewRows();
    void resetRows(int rows);

private:
    CDataset* m_pDataset;
    CUserPreferences* m_pUserPreferences;
    int m_rowCount = 0;
};

// One row per measurement (the measurement selector).
class CMeasurementsOnlyListModel : public CDatasetListModel
{
    Q_OBJECT

public:
    using CDatasetListModel::CDatasetListModel;
};

// One row per measurement of a single-probe run.
class CSingleProbeListModel : public CDatasetListModel
{
    Q_OBJECT

public:
    using CDatasetListModel::CDatasetListModel;

    // The table shows every measurement: nothing to select.
    Q_INVOKABLE void selectMeasurement(int) {}
};

// One row per probe result of the selected measurement (1-based, 1 at
// first). Selecting does not notify: the caller reloads afterwards.
class CSingleMeasurementListModel : public CDatasetListModel
{
    Q_OBJECT

public:
    using CDatasetListModel::CDatasetListModel;

    Q_INVOKABLE void selectMeasurement(int measNumber) { m_selectedMeasurement = measNumber; }
    int selectedMeasurement() const { return m_selectedMeasurement; }

    int measurementIndexOfRow(int row) const override;
    int probeIndexOfRow(int row) const override;

protected:
    int datasetRowCount() const override;

private:
    int m_selectedMeasurement = 1;
};

// Every probe result of every measurement (the 3D chart), with the range of
// the frequency axis.
class CAllProbeResultsListModel : public CDatasetListModel
{
    Q_OBJECT

    ZNR_PROPERTY(double, Ymax, 99.9);
    ZNR_PROPERTY(double, Ymin, 0.1);
    ZNR_PROPERTY(double, Range, 1.0);
    ZNR_PROPERTY(int, MeasurementsCount, 0);
    ZNR_PROPERTY(double, LatestTimestamp, 0.0);

public:
    CAllProbeResultsListModel(CDataset* pDataset, CUserPreferences* pUserPreferences, QObject* pParent = nullptr);

    void onNewMeasurement(int count) override { pushUpdate(count); }
    void pushUpdate(int count);
    void reloadData() override;
    void clearData() override;
    int measurementIndexOfRow(int row) const override;
    int probeIndexOfRow(int row) const override;

    Q_INVOKABLE double getTimestampAt(int index) const;
    Q_INVOKABLE QDateTime getDateTimeAt(int index) const;
    Q_INVOKABLE double getMiliSecAt(int index) const;
    Q_INVOKABLE QString getSelectedItemInfo(int row, bool withTimeInfo = true) const;

signals:
    void clearCharts();

protected:
    int datasetRowCount() const override;

private:
    void updateStatistics(const CMeasurement& rMeasurement);
    const CMeasurement* measurementAt(int index) const;

    // 0: nothing seen since the clear; 1: one frequency seen; 2: a range.
    int m_statisticsStage = 0;
    double m_firstFrequency = 0.0;
    // The data's own extremes, without the display margin.
    double m_dataMax = 0.0;
    double m_dataMin = 0.0;
    const QDateTime m_fallbackDate;
};

Q_DECLARE_LOGGING_CATEGORY(lcDatasetListModel)
Q_DECLARE_LOGGING_CATEGORY(lcAllProbeResultsListModel)
