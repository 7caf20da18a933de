#pragma once

#include "gui/app/Unit.h"
#include "gui/app/Utils.h"
#include "gui/model/Preferences/PreferenceProperty.h"
#include "gui/model/Preferences/SettingsKeys.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QtNumeric>

#include <limits>

class CSystemPreferences;

// The user's last parameters and choices, kept in the user-scope INI file.
class CUserPreferences : public QObject
{
    Q_OBJECT

    // Group Parameters. The averaging counts hold the smallest int until the
    // factory defaults give them the system defaults.
    ZNR_PREFERENCE(int, Scenario, 0);
    ZNR_PREFERENCE(bool, UseProbeArray, true);
    ZNR_PREFERENCE(int, SelectedProbeNumber, 1);
    ZNR_PREFERENCE(bool, UseCntrWRProbe, true);
    ZNR_PREFERENCE(double, Target, qQNaN());
    ZNR_PREFERENCE(bool, EnableLimits, true);
    ZNR_PREFERENCE(double, ReferenceFreq, qQNaN());
    ZNR_PREFERENCE(double, RelativeRefFreqLimit, qQNaN());
    ZNR_PREFERENCE(double, RelativeStdDevLimit, qQNaN());
    ZNR_PREFERENCE(double, Fcentral, qQNaN());
    ZNR_PREFERENCE(double, RelativeRange, qQNaN());
    ZNR_PREFERENCE(int, AveragingZNR5170, std::numeric_limits<int>::min());
    ZNR_PREFERENCE(int, AveragingRQ6713, std::numeric_limits<int>::min());
    ZNR_PREFERENCE(double, MinPresetRRangeZNR5170Ppm, 1000.0);
    ZNR_PREFERENCE(double, MinPresetRRangeRQ6713Ppm, 500.0);
    ZNR_PREFERENCE(double, StdDevMarginPpm, 100.0);
    ZNR_PREFERENCE(double, DefaultPresetRRange, 1000.0);
    ZNR_PREFERENCE(bool, UnshimmedMagEnabled, false);
    ZNR_PREFERENCE(bool, StepByStepMode, false);
    ZNR_PREFERENCE(bool, StopCondition, false);
    ZNR_PREFERENCE(bool, StopConditionIsDuration, false);
    ZNR_PREFERENCE(double, MeasurementDuration, 1.0);
    ZNR_PREFERENCE(int, MeasurementCount, 10);
    ZNR_PREFERENCE(double, MinimalPeriod, 0.0);
    ZNR_PREFERENCE(int, SlopeCalculationSamples, 10);
    ZNR_PREFERENCE(int, PositionsCount, 10);
    ZNR_PREFERENCE(double, AngleIncrement, 36.0);
    ZNR_PREFERENCE(bool, RepeatFirstPosition, false);
    ZNR_PREFERENCE(bool, KeepPosition, true);

    // Group Storage.
    ZNR_PREFERENCE(QString, ExportPath, QString());
    ZNR_PREFERENCE(CUtils::eLegacyHolFormat, LegacyExportFormatHol, CUtils::KNone);
    ZNR_PREFERENCE(QString, DefaultUserFileName, QString());
    ZNR_PREFERENCE(bool, UseDefaultUserFileName, false);
    ZNR_PREFERENCE(bool, RecoveryEnabled, true);
    ZNR_PREFERENCE(QString, RecoveryPath, QString());
    ZNR_PREFERENCE(int, RecoveryMaxUnsavedMeasurements, 10);

    // Group Units.
    ZNR_PREFERENCE(CUnit::UnitType, PlotUnit, CUnit::MHZ);
    ZNR_PREFERENCE(CUnit::UnitType, FieldUnit, CUnit::MHZ);

    // Group SerialCommunication, with the codes of the catalog's serial
    // enumerations (as in the system defaults).
    ZNR_PREFERENCE(int, Baudrate, 9600);
    ZNR_PREFERENCE(int, SerialParity, 0);
    ZNR_PREFERENCE(int, SerialStopBits, 0);
    ZNR_PREFERENCE(int, SerialDataBits, 8);
    ZNR_PREFERENCE(int, SerialHandshake, 0);
    ZNR_PREFERENCE(int, SerialWrRdDelayMs, 10);

    // Group Instrument.
    ZNR_PREFERENCE(QString, DefaultInstrument, QString());
    ZNR_PREFERENCE(bool, AngularSensorEnabled, false);

    // Group Version.
    ZNR_PREFERENCE(bool, CheckForNewVersion, true);
    ZNR_PREFERENCE(QString, IgnoreSpecificVersion, QString());

    // Key AppLogDebug of group Log: set by hand in the file, never written.
    ZNR_PREFERENCE(bool, DisplayAppLogDebug, false);

    // Live only while the program runs; no key.
    ZNR_PREFERENCE(bool, MaintenanceModeEnabled, false);
    ZNR_PREFERENCE(double, PresetFcentral, qQNaN());
    ZNR_PREFERENCE(double, PresetRelativeRange, qQNaN());

public:
    CUserPreferences(const QString& rOrganisation, const QString& rApplication, QObject* pParent = nullptr);

    void load();
    // Writes every key but AppLogDebug and synchronises with the file.
    void save();
    // Only the keys that take their value from the factory defaults.
    void restoreFactoryDefaults(const CSystemPreferences& rSystem);
    void copySerialDefaults(const CSystemPreferences& rSystem);
    // Re-reads the default file name settings, so that another running
    // instance's changes are seen before a save dialog.
    void reloadStorage();
    // Creates the directory with every missing parent.
    static void makePath(const QString& rPath);

private:
    // Folder of the program in the default export and recovery paths.
    const QString m_programFolder = QStringLiteral("ZNRTool");
    QSettings m_settings;
    Preferences::tUnreadKeys m_unread;
};
