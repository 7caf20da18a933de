/*
 * Keeps the tables and charts of an operation page in step with the operation's dataset. Indexes
 * of new measurements wait in a queue that a timer empties in short slices, while a changed
 * dataset reloads the existing models and a loaded or unloaded one has them dropped and built
 * again. One flag, m_existDatasetViewModel, tells whether the models may be touched, and the
 * handlers of dataset and measurement signals check it or set it. The remaining methods pass probe
 * selection, parameters and the page's commands on to the operation and the shared page helpers.
 */
#include "gui/viewmodel/Operations/ChronologicalOperationViewModel.h"

#include "gui/app/Utils.h"
#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Operations/ChronologicalOperation.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"
#include "gui/model/Results/Measurement.h"
#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/Operations/OperationPageSupport.h"
#include "gui/viewmodel/TableData/DatasetListModel.h"

#include <QElapsedTimer>
#include <QTimer>

namespace
{
// The longest the tables and charts take the GUI thread for new
// measurements before input and painting get their turn.
constexpr qint64 KDrawSliceMs = 30;
} // namespace

CChronologicalOperationViewModel::CChronologicalOperationViewModel(CChronologicalOperation* pOperation,
                                                                   QQmlContext* pRootContext, QObject* pParent)
    : COperationViewModel(pRootContext, pParent), m_pBaseOperation(pOperation)
{
    // Single shot with no delay: a timeout comes when the event loop turns, draws one slice, and
    // drawPending starts the timer again only while indexes are left.
    m_drawTimer.setSingleShot(true);
    m_drawTimer.setInterval(0);
    connect(&m_drawTimer, &QTimer::timeout, this, &CChronologicalOperationViewModel::drawPending);
}

// Kept out of the constructor because createDatasetViewModel calls virtual methods, which during
// base construction would not reach the page's overrides. Call it once: a second call would double
// every connection, and each measurement would be queued twice.
void CChronologicalOperationViewModel::setUp()
{
    createDatasetViewModel();
    CChronologicalOperation* pOperation = m_pBaseOperation;
    using VM = CChronologicalOperationViewModel;
    connect(pOperation, &CChronologicalOperation::newMeasResults, this, &VM::onNewMeasResults);
    connect(pOperation, &CChronologicalOperation::operationFinished, this, &VM::onOperationFinished);
    connect(pOperation, &CChronologicalOperation::datasetChanged, this, &VM::onDatasetChanged);
    connect(pOperation, &CChronologicalOperation::datasetUnloaded, this, &VM::onDatasetUnloaded);
    connect(pOperation, &CChronologicalOperation::datasetLoaded, this, &VM::onDatasetLoaded);
    connect(pOperation->getInstrument(), &CInstrument::newPAinformation, this, &VM::onNewPAInfo);
    connect(pOperation, &CChronologicalOperation::remoteStart, this, &VM::start);
    selectStoredProbe();
}

CChronologicalOperationViewModel::~CChronologicalOperationViewModel()
{
    // No virtual calls here: the page's part is gone already.
    if (m_existDatasetViewModel)
    {
        disconnect(m_pDatasetViewModel, nullptr, nullptr, nullptr);
        m_pDatasetViewModel->deleteLater();
        m_pTableData->deleteLater();
        // Set directly, not through the setter, so that no change signal leaves a half-destroyed
        // object.
        m_existDatasetViewModel = false;
    }
}

void CChronologicalOperationViewModel::setSelectedProbeIndex(int index)
{
    if (m_selectedProbeIndex == index)
        return;
    m_selectedProbeIndex = index;
    emit SelectedProbeIndexChanged();
}

void CChronologicalOperationViewModel::setexistDatasetViewModel(bool exist)
{
    if (m_existDatasetViewModel == exist)
        return;
    m_existDatasetViewModel = exist;
    emit existDatasetViewModelChanged();
}

QList<QObject*> CChronologicalOperationViewModel::ProbeProperties() const
{
    return OperationPage::probePropertiesList(m_pBaseOperation->getInstrument());
}

void CChronologicalOperationViewModel::createDatasetViewModel()
{
    if (m_existDatasetViewModel)
        return;
    QObject* pDatasetViewModel = makeDatasetViewModel();
    if (pDatasetViewModel != m_pDatasetViewModel)
    {
        m_pDatasetViewModel = pDatasetViewModel;
        emit DatasetViewModelChanged();
    }
    CDataset* pDataset = m_pBaseOperation->getDataset();
    CUserPreferences* pPreferences = CPreferencesAccess::preferences()->getUserPreferences();
    // The table model is picked once, here, while drawPending reads the same flag again for each
    // slice. If the flag changes, the models have to be dropped and created anew for the two to
    // agree.
    if (pDataset->getProbeParameters()->getUseProbeArray())
        m_pTableData = new CSingleMeasurementListModel(pDataset, pPreferences);
    else
        m_pTableData = new CSingleProbeListModel(pDataset, pPreferences);
    // The page gets its table before the flag turns true, so whoever reacts to the flag's signal
    // finds the models in place.
    setTableData(m_pTableData);
    setexistDatasetViewModel(true);
}

void CChronologicalOperationViewModel::dropPending()
{
    m_pendingIndexes.clear();
    m_drawTimer.stop();
}

// Pending indexes go first, even without models, since they belong to the dataset being left. The
// models are emptied while they still exist, and deletion waits for the event loop, so a caller
// still inside one of them can return.
void CChronologicalOperationViewModel::dropDatasetViewModel()
{
    dropPending();
    if (!m_existDatasetViewModel)
        return;
    const sModels current = models();
    current.pTableData->clearData();
    // The 3D and 2D chart data may be null; the other models are used unchecked, so a page has to
    // supply them.
    if (current.pChart3DData)
        current.pChart3DData->clearData();
    current.pTableIndexData->clearData();
    if (current.pChart2DData)
        current.pChart2DData->resetData();
    current.pChart2DDataDiff->resetData();
    current.pChart2DSlopeData->resetData();
    emit datasetCleared();
    disconnect(m_pDatasetViewModel, nullptr, nullptr, nullptr);
    m_pDatasetViewModel->deleteLater();
    m_pTableData->deleteLater();
    // Without this, createDatasetViewModel would return early and the page would keep models about
    // to be deleted.
    setexistDatasetViewModel(false);
}

void CChronologicalOperationViewModel::onDatasetChanged()
{
    // A reload reads the whole dataset, the pending measurements with it.
    dropPending();
    if (!m_existDatasetViewModel)
        return;
    const sModels current = models();
    current.pTableData->reloadData();
    if (current.pChart3DData)
        current.pChart3DData->reloadData();
    current.pTableIndexData->reloadData();
    if (current.pChart2DData)
        current.pChart2DData->reloadData();
    current.pChart2DDataDiff->reloadData();
    current.pChart2DSlopeData->reloadData();
    emit datasetChanged();
}

void CChronologicalOperationViewModel::onDatasetUnloaded()
{
    dropDatasetViewModel();
    createDatasetViewModel();
}

void CChronologicalOperationViewModel::onDatasetLoaded()
{
    dropDatasetViewModel();
    // Building anew lets the loaded dataset's probe array flag choose the table model; the reload
    // that follows then reads the data into the new models.
    createDatasetViewModel();
    onDatasetChanged();
}

// Only the index is queued, so the measuring side is not held up by drawing. Five measurements
// arriving before the event loop turns give five indexes but one timeout.
void CChronologicalOperationViewModel::onNewMeasResults(CMeasurement* pMeasurement)
{
    if (!m_existDatasetViewModel || !pMeasurement)
        return;
    m_pendingIndexes.push_back(pMeasurement->getIndex());
    if (!m_drawTimer.isActive())
        m_drawTimer.start();
}

void CChronologicalOperationViewModel::drawPending()
{
    if (!m_existDatasetViewModel)
    {
        dropPending();
        return;
    }
    const sModels current = models();
    const bool singleProbe = !m_pBaseOperation->getDataset()->getProbeParameters()->getUseProbeArray();
    QElapsedTimer slice;
    slice.start();
    // The clock is read between measurements, so one slow measurement can overrun the limit. At 12
    // ms each, measurements start at 0, 12 and 24 ms, and the loop ends at 36 ms with three drawn.
    while (!m_pendingIndexes.empty() && slice.elapsed() < KDrawSliceMs)
    {
        const int index = m_pendingIndexes.front();
        m_pendingIndexes.pop_front();
        if (singleProbe)
            current.pTableData->onNewMeasurement(index);
        if (current.pChart3DData)
            current.pChart3DData->onNewMeasurement(index);
        current.pTableIndexData->onNewMeasurement(index);
        if (current.pChart2DData)
            current.pChart2DData->onNewMeasurement(index);
        current.pChart2DDataDiff->onNewMeasurement(index);
        current.pChart2DSlopeData->onNewMeasurement(index);
    }
    if (!m_pendingIndexes.empty())
        m_drawTimer.start();
}

// With this object as context, the message is dropped if the view model is destroyed before the
// event loop turns.
void CChronologicalOperationViewModel::onOperationFinished()
{
    // Shown once the operation's handler has returned: the box's event loop
    // may see a remote start, whose new run clears the dataset the handler
    // is still working on.
    QTimer::singleShot(0, this, [] { CUtils::showMeasurementCompleteMessage(); });
}

void CChronologicalOperationViewModel::changeSlope()
{
    m_pBaseOperation->changeSlope();
}

void CChronologicalOperationViewModel::selectStoredProbe()
{
    const int index = OperationPage::storedProbeIndex(m_pBaseOperation->getInstrument());
    // A negative index leaves the selection as it was.
    if (index >= 0)
        setSelectedProbeIndex(index);
}

// Uses the selected probe index, so the selection has to be settled before this runs.
void CChronologicalOperationViewModel::loadLimits()
{
    OperationPage::loadProbeAndRangeLimits(*m_pBaseOperation, *m_pBaseOperation->getProbeParameters(),
                                           *m_pBaseOperation->getRangeParameters(), m_selectedProbeIndex, false);
}

void CChronologicalOperationViewModel::loadParameters()
{
    m_pBaseOperation->getDurationParameters()->loadParameters();
    m_pBaseOperation->getDriftParameters()->loadParameters();
    loadLimits();
}

void CChronologicalOperationViewModel::saveParameters()
{
    m_pBaseOperation->getDurationParameters()->saveParameters();
    m_pBaseOperation->getProbeParameters()->saveParameters();
    m_pBaseOperation->getDriftParameters()->saveParameters();
    m_pBaseOperation->getRangeParameters()->saveParameters();
    OperationPage::saveUserSettings();
}

void CChronologicalOperationViewModel::onNewPAInfo()
{
    // The setter ignores an equal index, so the reset makes sure a probe found at the same place
    // is announced again: 2, -1, 2 signals twice, where 2, 2 would signal nothing. The new list is
    // announced before the selection into it, and the limits come after both.
    setSelectedProbeIndex(-1);
    OperationPage::takeArrayWithoutPAType(*m_pBaseOperation, *m_pBaseOperation->getDataset());
    emit ProbePropertiesChanged();
    selectStoredProbe();
    loadLimits();
    emit paInfoChanged();
}

// Also runs on a remote start. The two checks are independent: within a session the parameters are
// not saved again, yet a measurement can still begin if none is running.
void CChronologicalOperationViewModel::start()
{
    if (!m_pBaseOperation->getSessionInProgress())
        saveParameters();
    if (!m_pBaseOperation->getMeasurementInProgress())
        m_pBaseOperation->start();
}

void CChronologicalOperationViewModel::stop()
{
    if (OperationPage::confirmStop(*m_pBaseOperation))
        m_pBaseOperation->stop();
}

// An empty path ends the command without effect. The models are not touched here; they follow
// through onDatasetLoaded.
void CChronologicalOperationViewModel::load()
{
    const QString path = OperationPage::chooseRecordFileToLoad(*m_pBaseOperation);
    if (!path.isEmpty())
        m_pBaseOperation->loadFromFile(path);
}

void CChronologicalOperationViewModel::save()
{
    const QString path = OperationPage::chooseRecordFileToSave(*m_pBaseOperation, *m_pBaseOperation->getDataset());
    if (!path.isEmpty())
        m_pBaseOperation->saveToFile(path);
}
