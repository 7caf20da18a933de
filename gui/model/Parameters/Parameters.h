#pragma once

#include "gui/model/Property.h"

#include <QObject>

class CSystemPreferences;
class CUserPreferences;

// Base of the parameter objects that the parameter boxes bind to, the
// operations read when a run starts and the datasets copy. Each loads its
// values from the user settings and saves them back into the settings
// object; writing the settings file is the caller's step. Every property
// signals its new value, and only on a change (NaN always changes).
class CParameters : public QObject
{
    Q_OBJECT

public:
    explicit CParameters(QObject* pParent = nullptr) : QObject(pParent) {}

public slots:
    virtual void loadParameters() {}
    virtual void saveParameters() {}

protected:
    static CUserPreferences& userPreferences();
    static CSystemPreferences& systemPreferences();
};
