/*
 * Both constructors hand the same dataset and preferences pointers to every member model, with the
 * view model as parent. The charts differ only in their last arguments: the difference and slope
 * charts get the time threshold, the value chart 0, and only slope charts get true.
 */
#include "gui/viewmodel/TableData/DatasetViewModels.h"

namespace
{
// Charts over time switch to their OpenGL form from the second measurement on.
constexpr int KTimeChartOpenGlThreshold = 2;
} // namespace

CAdvancedDatasetViewModel::CAdvancedDatasetViewModel(CDataset* pDataset, CUserPreferences* pUserPreferences,
                                                     QObject* pParent)
    : QObject(pParent), m_tableIndexData(pDataset, pUserPreferences, this),
      m_chart3DData(pDataset, pUserPreferences, this), m_chart2DData(pDataset, pUserPreferences, 0, false, this),
      m_chart2DDataDiff(pDataset, pUserPreferences, KTimeChartOpenGlThreshold, false, this),
      m_chart2DSlopeData(pDataset, pUserPreferences, KTimeChartOpenGlThreshold, true, this)
{
}

// Same wiring as the advanced view model, without the 3D and value charts.
CDriftDatasetViewModel::CDriftDatasetViewModel(CDataset* pDataset, CUserPreferences* pUserPreferences,
                                               QObject* pParent)
    : QObject(pParent), m_tableIndexData(pDataset, pUserPreferences, this),
      m_chart2DDataDiff(pDataset, pUserPreferences, KTimeChartOpenGlThreshold, false, this),
      m_chart2DSlopeData(pDataset, pUserPreferences, KTimeChartOpenGlThreshold, true, this)
{
}
