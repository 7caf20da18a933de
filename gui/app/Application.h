#pragma once

#include "gui/app/Services.h"

#include <QObject>

#include <string>

// The application object: owns every long-lived object of the program. Built
// on the first call of instance(), which main makes once the Qt application
// object exists.
class CApplication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(CServices* Services READ Services CONSTANT)

public:
    static CApplication* instance();

    CServices* Services() { return &m_services; }

private:
    CApplication();
    ~CApplication() override;

    // Built in this order, destroyed in the reverse one.
    CServices m_services;                   // 1
    const std::string m_customScriptDirectory; // 2, for the device manager
};
