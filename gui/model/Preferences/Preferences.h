/*
 * Owns the user and the system settings as members and hands out pointers to them, which stay
 * valid as long as this object lives and must not be deleted.
 */
#pragma once

#include "gui/model/Preferences/SystemPreferences.h"
#include "gui/model/Preferences/UserPreferences.h"

#include <QObject>
#include <QString>

// The program's two settings files, reached from QML as
// Preferences.UserPreferences and Preferences.SystemPreferences.
class CPreferences : public QObject
{
    Q_OBJECT
    Q_PROPERTY(CUserPreferences* UserPreferences READ getUserPreferences CONSTANT)
    Q_PROPERTY(CSystemPreferences* SystemPreferences READ getSystemPreferences CONSTANT)

public:
    // The system names come before the user names. All four are strings, so swapped arguments
    // still compile and open the settings under the wrong names.
    CPreferences(const QString& rSystemOrganisation, const QString& rSystemApplication,
                 const QString& rUserOrganisation, const QString& rUserApplication, QObject* pParent = nullptr)
        : QObject(pParent),
          m_userPreferences(rUserOrganisation, rUserApplication, this),
          m_systemPreferences(rSystemOrganisation, rSystemApplication, this)
    {
    }

    CUserPreferences* getUserPreferences() { return &m_userPreferences; }
    CSystemPreferences* getSystemPreferences() { return &m_systemPreferences; }

private:
    CUserPreferences m_userPreferences;
    CSystemPreferences m_systemPreferences;
};
