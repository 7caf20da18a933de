/*
 * Keeps the user's settings as properties and moves them to and from the user-scope INI file
 * through one key table. Setters change memory only; the file follows when save runs. Factory and
 * serial defaults are copied from a CSystemPreferences, which should be loaded by then or it
 * supplies its built-in values. A load that follows overrides those defaults with what the file
 * holds, while missing keys keep them.
 */
#include "gui/model/Preferences/UserPreferences.h"

#include "gui/model/Preferences/SettingsKeys.h"
#include "gui/model/Preferences/SystemPreferences.h"

#include <QDir>
#include <QStandardPaths>

namespace
{
using Preferences::eKeyKind;

// Re-read on their own by reloadStorage.
const Preferences::sKey kDefaultUserFileNameKey = {"Storage", "DefaultUserFileName", eKeyKind::Value};
const Preferences::sKey kUseDefaultUserFileNameKey = {"Storage", "UseDefaultUserFileName", eKeyKind::Value};

const std::vector<Preferences::sKey>& userKeys()
{
    // The optional fourth field is needed where key and property differ: AppLogDebug is read into
    // DisplayAppLogDebug and, being LoadOnly, is skipped on save. A property without a row, such
    // as PresetFcentral, is not kept between runs. The two file name keys are shared constants, so
    // reloadStorage works from the same definitions.
    static const std::vector<Preferences::sKey> kKeys = {
        {"Parameters", "Scenario", eKeyKind::Value},
        {"Parameters", "UseProbeArray", eKeyKind::Value},
        {"Parameters", "SelectedProbeNumber", eKeyKind::Value},
        {"Parameters", "UseCntrWRProbe", eKeyKind::Value},
        {"Parameters", "Target", eKeyKind::Value},
        {"Parameters", "EnableLimits", eKeyKind::Value},
        {"Parameters", "ReferenceFreq", eKeyKind::Value},
        {"Parameters", "RelativeRefFreqLimit", eKeyKind::Value},
        {"Parameters", "RelativeStdDevLimit", eKeyKind::Value},
        {"Parameters", "Fcentral", eKeyKind::Value},
        {"Parameters", "RelativeRange", eKeyKind::Value},
        {"Parameters", "AveragingZNR5170", eKeyKind::Value},
        {"Parameters", "AveragingRQ6713", eKeyKind::Value},
        {"Parameters", "MinPresetRRangeZNR5170Ppm", eKeyKind::Value},
        {"Parameters", "MinPresetRRangeRQ6713Ppm", eKeyKind::Value},
        {"Parameters", "StdDevMarginPpm", eKeyKind::Value},
        {"Parameters", "DefaultPresetRRange", eKeyKind::Value},
        {"Parameters", "UnshimmedMagEnabled", eKeyKind::Value},
        {"Parameters", "StepByStepMode", eKeyKind::Value},
        {"Parameters", "StopCondition", eKeyKind::Value},
        {"Parameters", "StopConditionIsDuration", eKeyKind::Value},
        {"Parameters", "MeasurementDuration", eKeyKind::Value},
        {"Parameters", "MeasurementCount", eKeyKind::Value},
        {"Parameters", "MinimalPeriod", eKeyKind::Value},
        {"Parameters", "SlopeCalculationSamples", eKeyKind::Value},
        {"Parameters", "PositionsCount", eKeyKind::Value},
        {"Parameters", "AngleIncrement", eKeyKind::Value},
        {"Parameters", "RepeatFirstPosition", eKeyKind::Value},
        {"Parameters", "KeepPosition", eKeyKind::Value},
        {"Storage", "ExportPath", eKeyKind::Value},
        {"Storage", "LegacyExportFormatHol", eKeyKind::LegacyFormat},
        kDefaultUserFileNameKey,
        kUseDefaultUserFileNameKey,
        {"Storage", "RecoveryEnabled", eKeyKind::Value},
        {"Storage", "RecoveryPath", eKeyKind::Value},
        {"Storage", "RecoveryMaxUnsavedMeasurements", eKeyKind::Value},
        {"Units", "PlotUnit", eKeyKind::Unit},
        {"Units", "FieldUnit", eKeyKind::Unit},
        {"SerialCommunication", "Baudrate", eKeyKind::Value},
        {"SerialCommunication", "SerialParity", eKeyKind::Parity},
        {"SerialCommunication", "SerialStopBits", eKeyKind::StopBits},
        {"SerialCommunication", "SerialDataBits", eKeyKind::DataBits},
        {"SerialCommunication", "SerialHandshake", eKeyKind::Handshake},
        {"SerialCommunication", "SerialWrRdDelayMs", eKeyKind::Value},
        {"Instrument", "DefaultInstrument", eKeyKind::Value},
        {"Instrument", "AngularSensorEnabled", eKeyKind::Value},
        {"Version", "CheckForNewVersion", eKeyKind::Value},
        {"Version", "IgnoreSpecificVersion", eKeyKind::Value},
        {"Log", "AppLogDebug", eKeyKind::LoadOnly, "DisplayAppLogDebug"},
    };
    return kKeys;
}

} // namespace

CUserPreferences::CUserPreferences(const QString& rOrganisation, const QString& rApplication, QObject* pParent)
    : QObject(pParent), m_settings(QSettings::IniFormat, QSettings::UserScope, rOrganisation, rApplication)
{
}

void CUserPreferences::load()
{
    Preferences::loadKeys(m_settings, *this, userKeys(), m_unread);
    // Has to follow the load, because the path may just have come from the file. If neither the
    // file nor earlier defaults gave one, it is empty and nothing is created.
    makePath(m_ExportPath);
}

void CUserPreferences::save()
{
    Preferences::saveKeys(m_settings, *this, userKeys(), m_unread);
    // Puts the values on disk now rather than at Qt's next automatic sync, so another instance's
    // reloadStorage can see them.
    m_settings.sync();
}

void CUserPreferences::restoreFactoryDefaults(const CSystemPreferences& rSystem)
{
    // Properties not set in this method keep their value, and nothing reaches the file until save.
    // A value already at its default raises no change signal.
    setLegacyExportFormatHol(rSystem.getDefaultLegacyExportFormatHol());
    setRecoveryEnabled(rSystem.getDefaultRecoveryEnabled());
    setRecoveryMaxUnsavedMeasurements(rSystem.getDefaultRecoveryMaxUnsavedMeasurements());

    setExportPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/') +
                  m_programFolder + QStringLiteral("/Measurements"));
    makePath(m_ExportPath);
    // Created when the first recovery file is written.
    setRecoveryPath(QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QLatin1Char('/') +
                    m_programFolder + QStringLiteral("/recovery"));

    // Both counts start at the smallest int, so they need this step or a stored value before they
    // are usable. With the built-in system values they become 60 and 5.
    setAveragingZNR5170(rSystem.getDefaultAveragingZNR5170());
    setAveragingRQ6713(rSystem.getDefaultAveragingRQ6713());

    setPlotUnit(CUnit::MHZ);
    setFieldUnit(CUnit::MHZ);
    setCheckForNewVersion(true);
    setIgnoreSpecificVersion(QString());
}

void CUserPreferences::copySerialDefaults(const CSystemPreferences& rSystem)
{
    // Both classes use the same integer codes, so the values pass unconverted: parity 2 stays
    // even. The user's own serial settings are overwritten in memory.
    setBaudrate(rSystem.getDefaultBaudrate());
    setSerialParity(rSystem.getDefaultSerialParity());
    setSerialStopBits(rSystem.getDefaultSerialStopBits());
    setSerialDataBits(rSystem.getDefaultSerialDataBits());
    setSerialHandshake(rSystem.getDefaultSerialHandshake());
    setSerialWrRdDelayMs(rSystem.getDefaultSerialWrRdDelayMs());
}

void CUserPreferences::reloadStorage()
{
    // Without the sync, QSettings could answer from its cached copy. It also writes out changes
    // still pending in m_settings, but property values not yet saved stay in memory only.
    m_settings.sync();
    Preferences::loadKey(m_settings, *this, kDefaultUserFileNameKey, m_unread);
    Preferences::loadKey(m_settings, *this, kUseDefaultUserFileNameKey, m_unread);
}

void CUserPreferences::makePath(const QString& rPath)
{
    // QDir takes an empty path as the current directory, so there is nothing to create.
    if (rPath.isEmpty())
        return;
    // mkpath works relative to this object, so "." stands for rPath itself.
    QDir directory(rPath);
    if (!directory.exists())
        directory.mkpath(QStringLiteral("."));
}
