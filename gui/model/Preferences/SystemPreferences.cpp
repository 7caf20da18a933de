/*
 * Loads the installation-wide settings from the system-scope INI file into the object's properties
 * and writes them back through the shared key helpers. One table drives both directions, so a
 * setting takes part in loading and saving only if it has a row there. The record of texts that
 * were not understood is filled by the load and consulted by the save, so load has to run before
 * any save that should respect such texts.
 */
#include "gui/model/Preferences/SystemPreferences.h"

#include "gui/model/Preferences/SettingsKeys.h"

#include <QLoggingCategory>

namespace
{
Q_LOGGING_CATEGORY(lcSystemPreferences, "ZNRGUI.Model.Preferences.CSystemPreferences")

using Preferences::eKeyKind;

const std::vector<Preferences::sKey>& systemKeys()
{
    // Each row's name must match a property of CSystemPreferences, since values are read and
    // written through Qt's meta-object and a name without one trips an assertion in debug builds.
    // A null group, as for HelpUrlBase, puts the key in the general section.
    static const std::vector<Preferences::sKey> kKeys = {
        {"ExternalLibrary", "ExternalLibrary", eKeyKind::SlashPath},
        {"ExternalLibrary", "ExternalLibraryTimeoutSeconds", eKeyKind::Value},
        {"Parameters", "DefaultAveragingZNR5170", eKeyKind::Value},
        {"Parameters", "DefaultAveragingRQ6713", eKeyKind::Value},
        {"Parameters", "MinNormPresetRRangePpm", eKeyKind::Value},
        {"Storage", "DefaultLegacyExportFormatHol", eKeyKind::LegacyFormat},
        {"Storage", "DefaultRecoveryEnabled", eKeyKind::Value},
        {"Storage", "DefaultRecoveryMaxUnsavedMeasurements", eKeyKind::Value},
        {"Storage", "HOLExtension", eKeyKind::Value},
        {"Storage", "XmlExtension", eKeyKind::Value},
        {"Units", "MHzDecimalPlaces", eKeyKind::Value},
        {"Units", "TeslaDecimalPlaces", eKeyKind::Value},
        {"Units", "PpmDecimalPlaces", eKeyKind::Value},
        {"Units", "HourDecimalPlaces", eKeyKind::Value},
        {"Units", "MinuteDecimalPlaces", eKeyKind::Value},
        {"Units", "SecondDecimalPlaces", eKeyKind::Value},
        {"Units", "DHzDecimalPlaces", eKeyKind::Value},
        {"Units", "HzDecimalPlaces", eKeyKind::Value},
        {"Units", "DegreesDecimalPlaces", eKeyKind::Value},
        {"SerialCommunication", "DefaultBaudrate", eKeyKind::Value},
        {"SerialCommunication", "DefaultSerialParity", eKeyKind::Parity},
        {"SerialCommunication", "DefaultSerialStopBits", eKeyKind::StopBits},
        {"SerialCommunication", "DefaultSerialDataBits", eKeyKind::DataBits},
        {"SerialCommunication", "DefaultSerialHandshake", eKeyKind::Handshake},
        {"SerialCommunication", "DefaultSerialWrRdDelayMs", eKeyKind::Value},
        {nullptr, "HelpUrlBase", eKeyKind::Value},
    };
    return kKeys;
}
} // namespace

CSystemPreferences::CSystemPreferences(const QString& rOrganisation, const QString& rApplication, QObject* pParent)
    : QObject(pParent), m_settings(QSettings::IniFormat, QSettings::SystemScope, rOrganisation, rApplication)
{
}

void CSystemPreferences::load()
{
    Preferences::loadKeys(m_settings, *this, systemKeys(), m_unread);
    // With a writable file this adds the keys it lacks, using the property's current value: a file
    // without DefaultBaudrate gains 9600 if nothing has changed that property.
    save();
}

void CSystemPreferences::save()
{
    if (!m_settings.isWritable())
    {
        if (!m_unwritableReported)
        {
            m_unwritableReported = true;
            qCDebug(lcSystemPreferences).noquote()
                << QStringLiteral("System settings file %1 is not writable; it is used as it stands and not updated.")
                       .arg(m_settings.fileName());
        }
        return;
    }
    Preferences::saveKeys(m_settings, *this, systemKeys(), m_unread);
    m_settings.sync();
}
