/*
 * Passes the threshold to and from the user's target setting without converting it.
 */
#include "gui/model/Parameters/TargetParameters.h"

#include "gui/model/Preferences/UserPreferences.h"

void CTargetParameters::loadParameters()
{
    setThreshold(userPreferences().getTarget());
}

void CTargetParameters::saveParameters()
{
    userPreferences().setTarget(m_Threshold);
}
