#pragma once

#include "gui/app/Utils.h"
#include "gui/model/Preferences/UserPreferences.h"
#include "gui/model/Results/Dataset.h"

// A frequency of the dataset (MHz) in the user's plot unit, with the
// gyromagnetic ratio of the dataset's instrument; NaN stays NaN.
inline double toPlotUnit(double frequencyMHz, const CDataset& rDataset, const CUserPreferences& rUserPreferences)
{
    return CUtils::convertFromMHzTo(frequencyMHz, rUserPreferences.getPlotUnit(),
                                    rDataset.instrumentProperties().getGyroRatio());
}
