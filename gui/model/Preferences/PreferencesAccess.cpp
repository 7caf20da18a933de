/*
 * Keeps one program-wide settings pointer, null until install() sets it, without owning the
 * object.
 */
#include "gui/model/Preferences/PreferencesAccess.h"

#include <atomic>

namespace
{
std::atomic<CPreferences*> s_preferences{nullptr};
} // namespace

CPreferences* CPreferencesAccess::preferences()
{
    return s_preferences.load();
}

void CPreferencesAccess::install(CPreferences* pPreferences)
{
    s_preferences.store(pPreferences);
}
