#pragma once

#include <QCoreApplication>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// Program-wide names and texts shared by the application, the model and the
// view models. Kept in the lowest GUI-side target so that every layer can use
// them without reaching up to the application object.
namespace AppConstants
{
inline const QString kOrganizationName = QStringLiteral("Kestrova");
inline const QString kOrganizationDomain = QStringLiteral("kestrova.example.com");
inline const QString kApplicationName = QStringLiteral("ZNRTool");
inline const QString kVersion = QStringLiteral("10.3.6");
inline const QString kApplicationNameVersion = kApplicationName + QStringLiteral(" v") + kVersion;

inline const QString kSystemSettingsOrganization = QStringLiteral("Kestrova/ZNRTool_V") + kVersion;
inline const QString kSystemSettingsApplication = QStringLiteral("ZNRToolApplicationSettings");
inline const QString kUserSettingsOrganization = QStringLiteral("Kestrova/ZNRTool");
inline const QString kUserSettingsApplication = QStringLiteral("ZNRToolUserSettings");

inline const QString kProgramPathFragment = QStringLiteral("Kestrova/ZNRTool");
inline const QString kLogFileName = QStringLiteral("ZNRTool_V") + kVersion + QStringLiteral(".log");
inline const QString kVersionsUrlFileName = QStringLiteral("VersionsURL");
inline const QString kVersionDocumentUrl = QStringLiteral("https://www.kestrova.example/versions/Versions.xml");
inline const QString kDownloadsUrl = QStringLiteral("https://kestrova.example.com/downloads");

inline const QStringList kOperatingModeNames = {QStringLiteral("Advanced"), QStringLiteral("Drift"),
                                                QStringLiteral("FieldMapping"), QStringLiteral("Mapping")};
inline const QStringList kInterfaceTexts = {QStringLiteral("USB"), QStringLiteral("Ethernet"),
                                            QStringLiteral("Serial"), QStringLiteral("Unknown")};
inline const QStringList kModelNames = {QStringLiteral("RQ6713"), QStringLiteral("ZNR5170"),
                                        QStringLiteral("ZNR5178"), QStringLiteral("ZNR8081"),
                                        QStringLiteral("ZNR8181")};
inline const QString kRecordFileExtension = QStringLiteral(".qdv.xml");
inline const QString kNormalizationFileExtension = QStringLiteral(".nrm.xml");

// Messages several layers show; translate them with translated().
inline constexpr const char* kTextNotValidRecordFile =
    QT_TRANSLATE_NOOP("AppConstants", "The file is not a valid Kestrova XML record file for this operating mode");
inline constexpr const char* kTextCouldNotLoadFile = QT_TRANSLATE_NOOP("AppConstants", "Could not load file");
inline constexpr const char* kTextDataWillBeLost = QT_TRANSLATE_NOOP("AppConstants", "All the mesured data will be lost");
inline constexpr const char* kTextQuitOperation =
    QT_TRANSLATE_NOOP("AppConstants", "Are you sure you want to quit the current operation ?");
inline constexpr const char* kTextNoDataOrWrongPath = QT_TRANSLATE_NOOP(
    "AppConstants", "No data or wrong path file.\r\nPlease verify that the selected location is available");
inline constexpr const char* kTextCouldNotSaveFile = QT_TRANSLATE_NOOP("AppConstants", "Could not save file");

inline QString translated(const char* pText)
{
    return QCoreApplication::translate("AppConstants", pText);
}

// The per-user data folder with the program's path fragment. The platform
// location is taken without the organisation and application names (as
// before they are set), so the program appends the fragment itself.
inline QString programDataDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           kProgramPathFragment;
}
inline QString customScriptDirectory()
{
    return programDataDirectory() + QStringLiteral("/CustomPAScripts");
}
inline QString logDirectory()
{
    return programDataDirectory();
}

// Set by main from QCoreApplication::applicationDirPath().
QString applicationDirectory();
void setApplicationDirectory(const QString& rDirectory);
} // namespace AppConstants
