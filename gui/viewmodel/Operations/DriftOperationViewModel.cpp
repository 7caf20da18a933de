/*
 * Supplies the drift page's own dataset view model to the shared time-series base, which makes it
 * through makeDatasetViewModel, gives it its table through setTableData and reaches its tables and
 * charts through models. The last two dereference the pointer that makeDatasetViewModel sets, so
 * that call has to come first.
 */
#include "gui/viewmodel/Operations/DriftOperationViewModel.h"

#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"

Q_LOGGING_CATEGORY(lcDriftOperationViewModel, "ZNRGUI.ViewModel.CDriftOperationViewModel")

CDriftOperationViewModel::CDriftOperationViewModel(CDriftOperation* pOperation, QQmlContext* pRootContext,
                                                         QObject* pParent)
    : CChronologicalOperationViewModel(pOperation, pRootContext, pParent), m_pOperation(pOperation)
{
    m_name = QStringLiteral("DriftOperation");
    // Called here and not by the base constructor, where virtual calls would not yet reach this
    // class's overrides.
    setUp();
}

QObject* CDriftOperationViewModel::makeDatasetViewModel()
{
    m_pDatasetViewModel = new CDriftDatasetViewModel(m_pOperation->getDataset(),
                                                        CPreferencesAccess::preferences()->getUserPreferences());
    return m_pDatasetViewModel;
}

void CDriftOperationViewModel::setTableData(CDatasetListModel* pTableData)
{
    m_pDatasetViewModel->setTableData(pTableData);
}

CChronologicalOperationViewModel::sModels CDriftOperationViewModel::models() const
{
    // pChart3DData and pChart2DData keep their null default, since this page has neither.
    sModels current;
    current.pTableData = m_pDatasetViewModel->getTableData();
    current.pTableIndexData = m_pDatasetViewModel->getTableIndexData();
    current.pChart2DDataDiff = m_pDatasetViewModel->getChart2DDataDiff();
    current.pChart2DSlopeData = m_pDatasetViewModel->getChart2DSlopeData();
    return current;
}
