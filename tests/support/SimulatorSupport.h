#pragma once

// The simulated instruments for the programs that run against them, tests and
// benchmarks alike.

#include "simulator/Simulator.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace ZNRTest
{
// Sockets and resource table under rRoot, the table being the one our VISA
// library reads from now on; acquisitions take no time.
inline KSV::Simulator::sSimulatorConfig simulatorConfig(const QString& rRoot)
{
    QDir().mkpath(rRoot + QStringLiteral("/sockets"));
    const QString table = rRoot + QStringLiteral("/visa-resources");
    qputenv("ZNR_VISA_RESOURCES", QFile::encodeName(table));
    KSV::Simulator::sSimulatorConfig config;
    config.socketDirectory = (rRoot + QStringLiteral("/sockets")).toStdString();
    config.resourceTable = table.toStdString();
    config.teslameter.timeScale = 0;
    config.teslameter.routerDelayMs = 0;
    return config;
}
} // namespace ZNRTest
