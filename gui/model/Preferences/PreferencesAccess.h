#pragma once

class CPreferences;

// How the model and view-model layers reach the settings of the running
// program: the application's services object installs its CPreferences when
// it is built and removes it when it goes, so these layers need not know the
// application object above them. Tests install their own.
class CPreferencesAccess
{
public:
    // The installed settings; null while none is installed.
    static CPreferences* preferences();
    static void install(CPreferences* pPreferences);
};
