/*
 * Supplies the page-specific part of the chronological view model. The base class calls
 * makeDatasetViewModel() for the object that owns the page's data models, hands it the table
 * through setTableData() and reads the models back through models().
 */
#include "gui/viewmodel/Operations/AdvancedOperationViewModel.h"

#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"

Q_LOGGING_CATEGORY(lcAdvancedOperationViewModel, "ZNRGUI.ViewModel.CAdvancedOperationViewModel")

CAdvancedOperationViewModel::CAdvancedOperationViewModel(CAdvancedOperation* pOperation, QQmlContext* pRootContext,
                                                         QObject* pParent)
    : CChronologicalOperationViewModel(pOperation, pRootContext, pParent), m_pOperation(pOperation)
{
    m_name = QStringLiteral("AdvancedOperation");
    // Called here and not in the base constructor, because it reaches the virtual
    // makeDatasetViewModel(), which does not dispatch to this class while the base is being
    // constructed.
    setUp();
}

QObject* CAdvancedOperationViewModel::makeDatasetViewModel()
{
    m_pDatasetViewModel = new CAdvancedDatasetViewModel(m_pOperation->getDataset(),
                                                        CPreferencesAccess::preferences()->getUserPreferences());
    return m_pDatasetViewModel;
}

void CAdvancedOperationViewModel::setTableData(CDatasetListModel* pTableData)
{
    m_pDatasetViewModel->setTableData(pTableData);
}

CChronologicalOperationViewModel::sModels CAdvancedOperationViewModel::models() const
{
    // Collected afresh on each call, so the base class holds no pointers into a dataset view model
    // that has been replaced.
    sModels current;
    current.pTableData = m_pDatasetViewModel->getTableData();
    current.pChart3DData = m_pDatasetViewModel->getChart3DData();
    current.pTableIndexData = m_pDatasetViewModel->getTableIndexData();
    current.pChart2DData = m_pDatasetViewModel->getChart2DData();
    current.pChart2DDataDiff = m_pDatasetViewModel->getChart2DDataDiff();
    current.pChart2DSlopeData = m_pDatasetViewModel->getChart2DSlopeData();
    return current;
}
