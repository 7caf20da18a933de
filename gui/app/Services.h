#pragma once

#include "gui/model/Preferences/Preferences.h"

#include <QObject>

// The settings service of the program, reached from QML as Services and from
// code through CApplication::instance()->Services(). While it exists, the
// model and view-model layers find its settings through CPreferencesAccess,
// and the decimals per unit of CUtils come from its system settings.
class CServices : public QObject
{
    Q_OBJECT
    Q_PROPERTY(CPreferences* Preferences READ Preferences CONSTANT)

public:
    explicit CServices(QObject* pParent = nullptr);
    ~CServices() override;

    CPreferences* Preferences() { return &m_preferences; }

private:
    CPreferences m_preferences;
};
