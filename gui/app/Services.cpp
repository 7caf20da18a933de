/*
 * Hands the settings object to the lower layers on construction and withdraws it on destruction.
 * The installed lookup is a plain function without state, so it asks for the current preferences
 * at each call and answers 0 when there are none.
 */
#include "gui/app/Services.h"

#include "gui/app/Constants.h"
#include "gui/app/Utils.h"
#include "gui/model/Preferences/PreferencesAccess.h"

namespace
{
int decimalPlacesFromSystemSettings(const char* pSettingName)
{
    CPreferences* pPreferences = CPreferencesAccess::preferences();
    if (!pPreferences)
        return 0;
    return pPreferences->getSystemPreferences()->property(pSettingName).toInt();
}
} // namespace

CServices::CServices(QObject* pParent)
    : QObject(pParent),
      m_preferences(AppConstants::kSystemSettingsOrganization, AppConstants::kSystemSettingsApplication,
                    AppConstants::kUserSettingsOrganization, AppConstants::kUserSettingsApplication, this)
{
    CPreferencesAccess::install(&m_preferences);
    CUtils::setDecimalPlacesLookup(&decimalPlacesFromSystemSettings);
}

CServices::~CServices()
{
    // Only the service whose preferences are still installed clears both; one installed later
    // stays.
    if (CPreferencesAccess::preferences() == &m_preferences)
    {
        CUtils::setDecimalPlacesLookup(nullptr);
        CPreferencesAccess::install(nullptr);
    }
}
