#include "gui/model/Parameters/Parameters.h"

#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"

// The settings are installed for the whole run of the program before any
// parameter object loads or saves.
CUserPreferences& CParameters::userPreferences()
{
    CPreferences* pPreferences = CPreferencesAccess::preferences();
    Q_ASSERT(pPreferences);
    return *pPreferences->getUserPreferences();
}

CSystemPreferences& CParameters::systemPreferences()
{
    CPreferences* pPreferences = CPreferencesAccess::preferences();
    Q_ASSERT(pPreferences);
    return *pPreferences->getSystemPreferences();
}
