/*
 * Loads the flag through its setter, so a change is signalled before userParametersLoaded.
 */
#include "gui/model/Parameters/UnshimmedMagParameters.h"

#include "gui/model/Preferences/UserPreferences.h"

void CUnshimmedMagParameters::loadParameters()
{
    setUnshimmedMagEnabled(userPreferences().getUnshimmedMagEnabled());
    emit userParametersLoaded();
}

void CUnshimmedMagParameters::saveParameters()
{
    userPreferences().setUnshimmedMagEnabled(m_UnshimmedMagEnabled);
}
