/*
 * Ties the positioning page to its operation. Signals of the operation and its instrument arrive
 * here and become chart updates or page signals; the page's start and stop calls go the other way.
 * The operation owns the range parameters, and this class moves them between the user settings and
 * the operation. The chart reads the operation's dataset, so each handler changes or reloads the
 * chart after the operation has changed its data.
 */
#include "gui/viewmodel/Operations/PositioningOperationViewModel.h"

#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Operations/PositioningOperation.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"
#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/Operations/OperationPageSupport.h"

CPositioningOperationViewModel::CPositioningOperationViewModel(CPositioningOperation* pOperation,
                                                               QQmlContext* pRootContext, QObject* pParent)
    : COperationViewModel(pRootContext, pParent), m_pOperation(pOperation),
      m_pChart2DData(new CChart2DData(pOperation->getDataset(),
                                      CPreferencesAccess::preferences()->getUserPreferences(), 0, false, this))
{
    m_name = QStringLiteral("PositioningOperation");
    connect(m_pOperation, &CPositioningOperation::newMeasResults, this,
            &CPositioningOperationViewModel::onNewMeasResults);
    connect(m_pOperation, &CPositioningOperation::datasetChanged, this,
            &CPositioningOperationViewModel::onDatasetChanged);
    connect(m_pOperation->getInstrument(), &CInstrument::newPAinformation, this,
            &CPositioningOperationViewModel::onNewPAInfo);
    // A remote start takes the same path as start() called from the page, so it saves the
    // parameters and empties the chart too.
    connect(m_pOperation, &CPositioningOperation::remoteStart, this, &CPositioningOperationViewModel::start);
}

void CPositioningOperationViewModel::loadParameters()
{
    m_pOperation->getRangeParameters()->setFrequencyLimits(m_pOperation->getInstrument());
    m_pOperation->getRangeParameters()->loadParameters();
}

void CPositioningOperationViewModel::saveParameters()
{
    m_pOperation->getRangeParameters()->saveParameters();
    OperationPage::saveUserSettings();
}

void CPositioningOperationViewModel::start()
{
    // Within a running session the stored parameters stay as they were.
    if (!m_pOperation->getSessionInProgress())
        saveParameters();
    if (!m_pOperation->getMeasurementInProgress())
        m_pOperation->start();
    // After the operation's start, which deletes the last run's
    // measurements: the reset leaves the chart with none of them.
    m_pChart2DData->resetData();
}

void CPositioningOperationViewModel::stop()
{
    m_pOperation->stop();
}

// Indexes count from 1: with 3 measurements in the chart, index 3 is skipped and index 4 is added.
// A null pointer is ignored.
void CPositioningOperationViewModel::onNewMeasResults(CMeasurement* pMeasurement)
{
    // The reload on the dataset's change may already show this measurement.
    if (pMeasurement && pMeasurement->getIndex() > m_pChart2DData->getMeasurementsCount())
        m_pChart2DData->onNewMeasurement(pMeasurement->getIndex());
}

void CPositioningOperationViewModel::onDatasetChanged()
{
    // The chart reloads before the signal, so listeners find it on the new data.
    m_pChart2DData->reloadData();
    emit datasetChanged();
}

void CPositioningOperationViewModel::onNewPAInfo()
{
    OperationPage::takeArrayWithoutPAType(*m_pOperation, *m_pOperation->getDataset());
    m_pOperation->getRangeParameters()->loadParameters();
    emit paInfoChanged();
}
