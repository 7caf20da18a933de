#pragma once

#include "gui/viewmodel/OperationViewModel.h"

#include <QList>
#include <QTimer>

#include <deque>

class CAllProbeResultsListModel;
class CChart2DData;
class CChart2DDataDiff2Ref;
class CChronologicalOperation;
class CDatasetListModel;
class CMeasurement;
class CMeasurementsOnlyListModel;

// What the advanced and drift pages share: a dataset view model that is
// dropped and made again whenever the operation unloads or loads its
// dataset, the probe of a single-probe run, and the start, stop, load and
// save of a time series. Each page adds its own dataset view model.
class CChronologicalOperationViewModel : public COperationViewModel
{
    Q_OBJECT
    Q_PROPERTY(bool existDatasetViewModel READ getexistDatasetViewModel NOTIFY existDatasetViewModelChanged)
    Q_PROPERTY(int SelectedProbeIndex READ getSelectedProbeIndex WRITE setSelectedProbeIndex NOTIFY
                   SelectedProbeIndexChanged)
    Q_PROPERTY(QList<QObject*> ProbeProperties READ ProbeProperties NOTIFY ProbePropertiesChanged)

public:
    ~CChronologicalOperationViewModel() override;

    bool getexistDatasetViewModel() const { return m_existDatasetViewModel; }
    int getSelectedProbeIndex() const { return m_selectedProbeIndex; }
    void setSelectedProbeIndex(int index);

    void loadParameters() override;
    void saveParameters() override;

    Q_INVOKABLE QList<QObject*> ProbeProperties() const;
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void load();
    Q_INVOKABLE void save();
    Q_INVOKABLE void changeSlope();

signals:
    void DatasetViewModelChanged();
    void existDatasetViewModelChanged();
    void SelectedProbeIndexChanged();
    void datasetChanged();
    void datasetCleared();
    void resetChartZoom();
    void ProbePropertiesChanged();
    void paInfoChanged();
    void updateLimitCharts();

public slots:
    void onNewMeasResults(CMeasurement* pMeasurement);
    void onOperationFinished();
    void onDatasetChanged();
    void onDatasetUnloaded();
    void onDatasetLoaded();
    void onNewPAInfo();

protected:
    // The models of a dataset view model; those a page does not have are
    // null.
    struct sModels
    {
        CDatasetListModel* pTableData = nullptr;
        CAllProbeResultsListModel* pChart3DData = nullptr;
        CMeasurementsOnlyListModel* pTableIndexData = nullptr;
        CChart2DData* pChart2DData = nullptr;
        CChart2DDataDiff2Ref* pChart2DDataDiff = nullptr;
        CChart2DData* pChart2DSlopeData = nullptr;
    };

    CChronologicalOperationViewModel(CChronologicalOperation* pOperation, QQmlContext* pRootContext,
                                     QObject* pParent);
    // The subclass constructor's last step, once its dataset view model can
    // be made.
    void setUp();

    // Makes the page's dataset view model (without TableData) and returns
    // it; the page view model owns it.
    virtual QObject* makeDatasetViewModel() = 0;
    virtual void setTableData(CDatasetListModel* pTableData) = 0;
    virtual sModels models() const = 0;

private:
    void createDatasetViewModel();
    void dropDatasetViewModel();
    void setexistDatasetViewModel(bool exist);
    void selectStoredProbe();
    void loadLimits();
    void drawPending();
    void dropPending();

    CChronologicalOperation* const m_pBaseOperation;
    QObject* m_pDatasetViewModel = nullptr;
    CDatasetListModel* m_pTableData = nullptr;
    bool m_existDatasetViewModel = false;
    int m_selectedProbeIndex = -1;
    // New measurements are stored by the operation at once but handed to the
    // tables and charts in slices from the event loop, so that a burst of
    // results never queues the user's input (Stop) behind its drawing.
    std::deque<int> m_pendingIndexes;
    QTimer m_drawTimer;
};
