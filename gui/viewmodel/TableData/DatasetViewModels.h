/*
 * Bundles the table and chart models of one dataset so that QML can bind to them through a single
 * object. The models are direct members, built with the object from one dataset and one
 * preferences pointer, and exposed as constant properties because their addresses cannot change.
 * TableData is the exception: it starts null, is set from outside and announces each change by
 * signal. The advanced and the drift class follow the same pattern and share no base, so a change
 * to one usually needs the same change in the other.
 */
#pragma once

#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/TableData/DatasetListModel.h"

#include <QObject>

// The table and chart models of one dataset of an advanced run. The page view
// model sets TableData (a one-measurement table for a probe-array run, a
// one-probe table otherwise) and owns it; the others belong to this object.
class CAdvancedDatasetViewModel : public QObject
{
    Q_OBJECT

    Q_PROPERTY(CMeasurementsOnlyListModel* TableIndexData READ getTableIndexData CONSTANT)
    Q_PROPERTY(CAllProbeResultsListModel* Chart3DData READ getChart3DData CONSTANT)
    Q_PROPERTY(CChart2DData* Chart2DData READ getChart2DData CONSTANT)
    Q_PROPERTY(CChart2DDataDiff2Ref* Chart2DDataDiff READ getChart2DDataDiff CONSTANT)
    Q_PROPERTY(CChart2DData* Chart2DSlopeData READ getChart2DSlopeData CONSTANT)
    Q_PROPERTY(CDatasetListModel* TableData READ getTableData WRITE setTableData NOTIFY TableDataChanged)

public:
    CAdvancedDatasetViewModel(CDataset* pDataset, CUserPreferences* pUserPreferences, QObject* pParent = nullptr);

    // Null until setTableData was called, so a binding must cope with a null table at first.
    CDatasetListModel* getTableData() const { return m_pTableData; }
    void setTableData(CDatasetListModel* pTableData)
    {
        // Setting the same pointer again emits nothing, so bindings are not evaluated anew without
        // a change.
        if (m_pTableData == pTableData)
            return;
        // Stored before the signal, so a slot that reads getTableData sees the new table. The
        // previous table is not deleted here.
        m_pTableData = pTableData;
        emit TableDataChanged();
    }
    // The getters from here on return addresses of members: they are never null, must not be
    // deleted and end with this object.
    CMeasurementsOnlyListModel* getTableIndexData() { return &m_tableIndexData; }
    CAllProbeResultsListModel* getChart3DData() { return &m_chart3DData; }
    CChart2DData* getChart2DData() { return &m_chart2DData; }
    CChart2DDataDiff2Ref* getChart2DDataDiff() { return &m_chart2DDataDiff; }
    CChart2DData* getChart2DSlopeData() { return &m_chart2DSlopeData; }

signals:
    void TableDataChanged();

private:
    CDatasetListModel* m_pTableData = nullptr;
    CMeasurementsOnlyListModel m_tableIndexData;
    CAllProbeResultsListModel m_chart3DData;
    CChart2DData m_chart2DData;
    CChart2DDataDiff2Ref m_chart2DDataDiff;
    CChart2DData m_chart2DSlopeData;
};

// The same for a drift run: the selector, the difference chart and the slope
// chart.
class CDriftDatasetViewModel : public QObject
{
    Q_OBJECT

    Q_PROPERTY(CMeasurementsOnlyListModel* TableIndexData READ getTableIndexData CONSTANT)
    Q_PROPERTY(CChart2DDataDiff2Ref* Chart2DDataDiff READ getChart2DDataDiff CONSTANT)
    Q_PROPERTY(CChart2DData* Chart2DSlopeData READ getChart2DSlopeData CONSTANT)
    Q_PROPERTY(CDatasetListModel* TableData READ getTableData WRITE setTableData NOTIFY TableDataChanged)

public:
    CDriftDatasetViewModel(CDataset* pDataset, CUserPreferences* pUserPreferences, QObject* pParent = nullptr);

    // Null before the first setTableData, as in the advanced class.
    CDatasetListModel* getTableData() const { return m_pTableData; }
    void setTableData(CDatasetListModel* pTableData)
    {
        if (m_pTableData == pTableData)
            return;
        // The order matters here too: listeners read the property back during the emit.
        m_pTableData = pTableData;
        emit TableDataChanged();
    }
    CMeasurementsOnlyListModel* getTableIndexData() { return &m_tableIndexData; }
    CChart2DDataDiff2Ref* getChart2DDataDiff() { return &m_chart2DDataDiff; }
    CChart2DData* getChart2DSlopeData() { return &m_chart2DSlopeData; }

signals:
    void TableDataChanged();

private:
    // Plain pointer that this class never deletes.
    CDatasetListModel* m_pTableData = nullptr;
    CMeasurementsOnlyListModel m_tableIndexData;
    CChart2DDataDiff2Ref m_chart2DDataDiff;
    CChart2DData m_chart2DSlopeData;
};
