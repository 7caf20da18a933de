#pragma once

#include "gui/app/Utils.h"
#include "gui/model/Preferences/PreferenceProperty.h"
#include "gui/model/Preferences/SettingsKeys.h"

#include <QObject>
#include <QSettings>
#include <QString>

// Settings of the installation, kept in the system-scope INI file. The program
// reads them and writes them back, but no part of it changes them.
class CSystemPreferences : public QObject
{
    Q_OBJECT

    ZNR_PREFERENCE(QString, ExternalLibrary, QString());
    ZNR_PREFERENCE(double, ExternalLibraryTimeoutSeconds, 5.0);

    ZNR_PREFERENCE(int, DefaultAveragingZNR5170, 60);
    ZNR_PREFERENCE(int, DefaultAveragingRQ6713, 5);
    ZNR_PREFERENCE(double, MinNormPresetRRangePpm, 1000.0);

    ZNR_PREFERENCE(CUtils::eLegacyHolFormat, DefaultLegacyExportFormatHol, CUtils::KNone);
    ZNR_PREFERENCE(bool, DefaultRecoveryEnabled, true);
    ZNR_PREFERENCE(int, DefaultRecoveryMaxUnsavedMeasurements, 10);
    ZNR_PREFERENCE(QString, HOLExtension, QStringLiteral("hol"));
    ZNR_PREFERENCE(QString, XmlExtension, QStringLiteral("xml"));

    ZNR_PREFERENCE(int, MHzDecimalPlaces, 7);
    ZNR_PREFERENCE(int, TeslaDecimalPlaces, 8);
    ZNR_PREFERENCE(int, PpmDecimalPlaces, 3);
    ZNR_PREFERENCE(int, HourDecimalPlaces, 4);
    ZNR_PREFERENCE(int, MinuteDecimalPlaces, 3);
    ZNR_PREFERENCE(int, SecondDecimalPlaces, 1);
    ZNR_PREFERENCE(int, DHzDecimalPlaces, 0);
    ZNR_PREFERENCE(int, HzDecimalPlaces, 2);
    ZNR_PREFERENCE(int, DegreesDecimalPlaces, 2);

    // The serial settings hold the codes of the catalog's serial enumerations:
    // parity 0 none, 1 odd, 2 even; stop bits 0 one, 1 two; data bits 7 or 8;
    // handshake 0 none, 1 software, 2 hardware.
    ZNR_PREFERENCE(int, DefaultBaudrate, 9600);
    ZNR_PREFERENCE(int, DefaultSerialParity, 0);
    ZNR_PREFERENCE(int, DefaultSerialStopBits, 0);
    ZNR_PREFERENCE(int, DefaultSerialDataBits, 8);
    ZNR_PREFERENCE(int, DefaultSerialHandshake, 0);
    ZNR_PREFERENCE(int, DefaultSerialWrRdDelayMs, 10);

    ZNR_PREFERENCE(QString, HelpUrlBase, QStringLiteral("help/"));

public:
    CSystemPreferences(const QString& rOrganisation, const QString& rApplication, QObject* pParent = nullptr);

    // Reads the system file, then writes it back (see save).
    void load();
    // Writes every key, but only when the file is writable: the system file
    // lives in a folder an ordinary user cannot write, and stays as the
    // installation left it. That is the usual case, so it is only a debug
    // line, and only the first time.
    void save();

private:
    QSettings m_settings;
    Preferences::tUnreadKeys m_unread;
    bool m_unwritableReported = false;
};
