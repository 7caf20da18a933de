#include "gui/viewmodel/Operations/FieldMappingOperationViewModel.h"

#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Operations/FieldMappingOperation.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"
#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/Operations/OperationPageSupport.h"
#include "gui/viewmodel/TableData/DatasetListModel.h"

Q_LOGGING_CATEGORY(lcFieldMappingOperationViewModel, "ZNRGUI.ViewModel.CFieldMappingOperationViewModel")

namespace
{
CUserPreferences* userPreferences()
{
    return CPreferencesAccess::preferences()->getUserPreferences();
}
} // namespace

// The models get this object as their parent, so Qt deletes them with it. They receive the dataset
// pointer once, here; the slots below refresh them but never bind them to another dataset.
CFieldMappingOperationViewModel::CFieldMappingOperationViewModel(CFieldMappingOperation* pOperation,
                                                                 QQmlContext* pRootContext, QObject* pParent)
    : COperationViewModel(pRootContext, pParent), m_pOperation(pOperation),
      m_pTableData(new CSingleMeasurementListModel(pOperation->getDataset(), userPreferences(), this)),
      m_pChart3DData(new CAllProbeResultsListModel(pOperation->getDataset(), userPreferences(), this)),
      m_pChart2DData(new CChart2DData(pOperation->getDataset(), userPreferences(), 0, false, this)),
      m_pTableStatData(new CMeasurementsOnlyListModel(pOperation->getDataset(), userPreferences(), this))
{
    m_name = QStringLiteral("FieldMappingOperation");
    using VM = CFieldMappingOperationViewModel;
    connect(m_pOperation, &CFieldMappingOperation::newMeasResults, this, &VM::onNewMeasResults);
    connect(m_pOperation, &CFieldMappingOperation::datasetChanged, this, &VM::onDatasetChanged);
    connect(m_pOperation, &CFieldMappingOperation::datasetUnloaded, this, &VM::onDatasetUnloaded);
    connect(m_pOperation, &CFieldMappingOperation::TotalPositionsCountChanged, this,
            &VM::onTotalPositionsCountChanged);
    connect(m_pOperation, &CFieldMappingOperation::CurrentIndexPositionChanged, this,
            &VM::onCurrentIndexPositionChanged);
    connect(m_pOperation, &CFieldMappingOperation::referenceParametersChanged, this,
            &VM::onReferenceParametersChanged);
    // A remote start takes the same path as a start from QML, including the save of the
    // parameters.
    connect(m_pOperation, &CFieldMappingOperation::remoteStart, this, &VM::start);
    connect(m_pOperation->getInstrument(), &CInstrument::newPAinformation, this, &VM::onNewPAInfo);
}

void CFieldMappingOperationViewModel::setSelectedProbeIndex(int index)
{
    // Stopping at an equal index keeps a two-way QML binding from signalling in circles.
    if (m_selectedProbeIndex == index)
        return;
    m_selectedProbeIndex = index;
    emit SelectedProbeIndexChanged();
}

void CFieldMappingOperationViewModel::loadParameters()
{
    CInstrument* pInstrument = m_pOperation->getInstrument();
    m_pOperation->getPositionsParameters()->loadParameters();
    m_pOperation->getProbeParameters()->loadParmsFromProbeArray(pInstrument);
    // The limits are set before the stored range is loaded, so that the range meets the limits of
    // the present instrument.
    m_pOperation->getRangeParameters()->setFrequencyLimits(pInstrument);
    m_pOperation->getRangeParameters()->loadParameters();
    m_pOperation->getReferenceParameters()->loadParameters();
}

void CFieldMappingOperationViewModel::saveParameters()
{
    m_pOperation->getPositionsParameters()->saveParameters();
    m_pOperation->getRangeParameters()->saveParameters();
    m_pOperation->getProbeParameters()->saveParameters();
    m_pOperation->getReferenceParameters()->saveParameters();
    OperationPage::saveUserSettings();
}

void CFieldMappingOperationViewModel::onNewPAInfo()
{
    // Takes the probe count and gyro ratio of the new array only while the dataset has no array
    // type, so that a dataset of a known array keeps its own.
    OperationPage::takeArrayWithoutPAType(*m_pOperation, *m_pOperation->getDataset());
    m_pOperation->getRangeParameters()->setFrequencyLimits(m_pOperation->getInstrument());
    m_pOperation->getRangeParameters()->loadParameters();
    emit paInfoChanged();
}

void CFieldMappingOperationViewModel::start()
{
    // Within a session the zoom stays where the user put it from one measurement to the next.
    if (!m_pOperation->getSessionInProgress())
    {
        emit resetChartZoom();
        saveParameters();
    }
    // Keeps a repeated or remote start from beginning a second measurement over a running one.
    if (!m_pOperation->getMeasurementInProgress())
        m_pOperation->start();
}

void CFieldMappingOperationViewModel::stop()
{
    if (OperationPage::confirmStop(*m_pOperation))
        m_pOperation->stop();
}

void CFieldMappingOperationViewModel::load()
{
    const QString path = OperationPage::chooseRecordFileToLoad(*m_pOperation);
    // Empty when the user cancels, but also when a measurement began while the dialogs were open;
    // the current dataset then stays.
    if (path.isEmpty())
        return;
    m_pOperation->loadFromFile(path);
    emit resetChartZoom();
}

void CFieldMappingOperationViewModel::save()
{
    const QString path = OperationPage::chooseRecordFileToSave(*m_pOperation, *m_pOperation->getDataset());
    if (!path.isEmpty())
        m_pOperation->saveToFile(path);
}

void CFieldMappingOperationViewModel::onDatasetChanged()
{
    m_pTableData->reloadData();
    m_pChart2DData->reloadData();
    m_pChart3DData->reloadData();
    m_pTableStatData->reloadData();
    emit datasetChanged();
}

void CFieldMappingOperationViewModel::onDatasetUnloaded()
{
    m_pTableData->clearData();
    m_pChart2DData->resetData();
    m_pChart3DData->clearData();
    m_pTableStatData->clearData();
    emit datasetCleared();
}

void CFieldMappingOperationViewModel::onTotalPositionsCountChanged()
{
    emit resetChartZoom();
}

void CFieldMappingOperationViewModel::onCurrentIndexPositionChanged()
{
    // The table counts one higher than the operation: index position 0 selects measurement 1, and
    // position 4 selects measurement 5. The selection comes first so that the reload works with
    // the new position.
    m_pTableData->selectMeasurement(m_pOperation->getCurrentIndexPosition() + 1);
    m_pTableData->reloadData();
}

void CFieldMappingOperationViewModel::onReferenceParametersChanged()
{
    emit updateLimitCharts();
    // start() does not save within a session, so a change made during one is stored here at once.
    // Outside a session the next start() stores it.
    if (m_pOperation->getSessionInProgress())
    {
        m_pOperation->getReferenceParameters()->saveParameters();
        OperationPage::saveUserSettings();
    }
}
