/*
 * Gives QML a fixed set of models, a selected probe and the start, stop, load and save of a
 * mapping run. The model pointers are set in the constructor and never replaced, which is why
 * their properties are CONSTANT; views follow the models' own updates and the signals below. The
 * slots are driven by the operation, the invokables by the page.
 */
#pragma once

// The models' full types, so that QML can read the properties.
#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/OperationViewModel.h"
#include "gui/viewmodel/TableData/DatasetListModel.h"

#include <QLoggingCategory>

class CFieldMappingOperation;
class CMeasurement;

// The field-mapping page: the table of the current position, the 2D and 3D
// charts and the statistics of every position, all over the operation's one
// dataset.
class CFieldMappingOperationViewModel : public COperationViewModel
{
    Q_OBJECT
    Q_PROPERTY(CFieldMappingOperation* Operation READ getOperation CONSTANT)
    Q_PROPERTY(CSingleMeasurementListModel* TableData READ getTableData CONSTANT)
    Q_PROPERTY(CAllProbeResultsListModel* Chart3DData READ getChart3DData CONSTANT)
    Q_PROPERTY(CChart2DData* Chart2DData READ getChart2DData CONSTANT)
    Q_PROPERTY(CMeasurementsOnlyListModel* TableStatData READ getTableStatData CONSTANT)
    Q_PROPERTY(int SelectedProbeIndex READ getSelectedProbeIndex WRITE setSelectedProbeIndex NOTIFY
                   SelectedProbeIndexChanged)

public:
    CFieldMappingOperationViewModel(CFieldMappingOperation* pOperation, QQmlContext* pRootContext,
                                    QObject* pParent = nullptr);

    CFieldMappingOperation* getOperation() const { return m_pOperation; }
    CSingleMeasurementListModel* getTableData() const { return m_pTableData; }
    CAllProbeResultsListModel* getChart3DData() const { return m_pChart3DData; }
    CChart2DData* getChart2DData() const { return m_pChart2DData; }
    CMeasurementsOnlyListModel* getTableStatData() const { return m_pTableStatData; }
    int getSelectedProbeIndex() const { return m_selectedProbeIndex; }
    // Takes the index without a range check and signals only a real change.
    void setSelectedProbeIndex(int index);

    QString pageId() const override { return QStringLiteral("mapping"); }
    void loadParameters() override;
    void saveParameters() override;

    // Also run by the operation's remoteStart. It starts nothing while a measurement is in
    // progress.
    Q_INVOKABLE void start();
    // Asks for confirmation first; a refusal leaves the run going.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void load();
    Q_INVOKABLE void save();

signals:
    void SelectedProbeIndexChanged();
    // Emitted after the models have reloaded, so a handler already finds the new data in them.
    void datasetChanged();
    void datasetCleared();
    void resetChartZoom();
    void paInfoChanged();
    // Emitted when the reference parameters change, whether or not a session is open.
    void updateLimitCharts();

public slots:
    // The page follows the dataset's changes, not each result.
    void onNewMeasResults(CMeasurement*) {}
    void onDatasetChanged();
    void onDatasetUnloaded();
    void onTotalPositionsCountChanged();
    void onCurrentIndexPositionChanged();
    void onReferenceParametersChanged();

private:
    // Needs no place among the slots, because the constructor connects it by member pointer.
    void onNewPAInfo();

    CFieldMappingOperation* const m_pOperation;
    CSingleMeasurementListModel* const m_pTableData;
    CAllProbeResultsListModel* const m_pChart3DData;
    CChart2DData* const m_pChart2DData;
    CMeasurementsOnlyListModel* const m_pTableStatData;
    // Stays -1 until setSelectedProbeIndex is called; the constructor selects no probe.
    int m_selectedProbeIndex = -1;
};

Q_DECLARE_LOGGING_CATEGORY(lcFieldMappingOperationViewModel)
