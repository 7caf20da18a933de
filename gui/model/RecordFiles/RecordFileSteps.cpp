/*
 * Saves a dataset as an XML record with an optional legacy file beside it, and reads a record back
 * into a new dataset. The legacy export is tried only after the record has been written and
 * closed, so its failure leaves recordSaved true and ok false. Both writers put their text into a
 * CResultsFile, and success needs its close() as well as the write. The extensions and the legacy
 * layout are read from the preferences at the time of the call, with built-in values when none are
 * installed.
 */
#include "gui/model/RecordFiles/RecordFileSteps.h"

#include "gui/app/Constants.h"
#include "gui/app/ModalDialogs.h"
#include "gui/app/Utils.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"
#include "gui/model/RecordFiles/LegacyTextExporter.h"
#include "gui/model/RecordFiles/ResultsDeserializer.h"
#include "gui/model/RecordFiles/ResultsFile.h"
#include "gui/model/RecordFiles/ResultsSerializer.h"
#include "gui/model/Results/Dataset.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace
{
using AppConstants::translated;

void showSaveFailure()
{
    CUtils::showCriticalMessage(translated(AppConstants::kTextCouldNotSaveFile),
                                translated(AppConstants::kTextNoDataOrWrongPath));
}

void showLoadFailure()
{
    CUtils::showCriticalMessage(translated(AppConstants::kTextCouldNotLoadFile),
                                translated(AppConstants::kTextNotValidRecordFile));
}

// The system settings of the running program, or their start values while
// none are installed.
QString systemSetting(QString (CSystemPreferences::*getter)() const, const char* pDefault)
{
    CPreferences* pPreferences = CPreferencesAccess::preferences();
    return pPreferences ? (pPreferences->getSystemPreferences()->*getter)() : QString::fromLatin1(pDefault);
}

// Without installed preferences the answer is KNone, which saveDataset takes as no legacy export
// wanted.
int legacyLayout()
{
    CPreferences* pPreferences = CPreferencesAccess::preferences();
    return pPreferences ? pPreferences->getUserPreferences()->getLegacyExportFormatHol() : CUtils::KNone;
}

bool askReplace(const QString& rFileName)
{
    sMessageBox box;
    box.icon = QMessageBox::Warning;
    box.text = rFileName + QCoreApplication::translate("RecordFiles", " already exists");
    box.informativeText = QCoreApplication::translate("RecordFiles", "Do you want to replace it?");
    box.buttons = QMessageBox::Yes | QMessageBox::No;
    // No is the default button, so a hasty Enter keeps the existing file.
    box.defaultButton = QMessageBox::No;
    return CModalDialogs::showMessageBox(box) == QMessageBox::Yes;
}

// The legacy export beside a saved record. True when it was written or the
// user kept the existing file.
bool saveLegacy(CDataset& rDataset, const QString& rChosenPath, int layout, const QLoggingCategory& rCategory)
{
    const QFileInfo chosen(rChosenPath);
    // With the extension "hol", a chosen "run.qdv.xml" has the complete base name "run.qdv", loses
    // ".qdv" and becomes "run.hol" in the same folder.
    const QString path = chosen.absolutePath() + QLatin1Char('/') +
                         chosen.completeBaseName().remove(QStringLiteral(".qdv")) + QLatin1Char('.') +
                         systemSetting(&CSystemPreferences::getHOLExtension, "hol");
    const QString fileName = QFileInfo(path).fileName();
    // No keeps the file the user has, and the save still counts as done.
    if (QFileInfo::exists(path) && !askReplace(fileName))
        return true;
    CResultsFile file(path);
    bool written = false;
    if (file.open())
    {
        qCDebug(rCategory) << "saveToFile, .hol file path:" << path;
        // close() is reached only when write returned true, and its own result counts: text that
        // was written but could not be completed is still a failed export.
        written = CLegacyTextExporter::write(QStringLiteral("\r\n"), rDataset, file,
                                             AppConstants::kApplicationNameVersion, layout) && file.close();
    }
    else
    {
        qCDebug(rCategory) << "Error: Cannot create .hol file : " << path;
    }
    if (!written)
    {
        qCWarning(rCategory) << "Error while saving measurement to Hol file" << file.errorString();
        showSaveFailure();
        return false;
    }
    qCInfo(rCategory).noquote() << QStringLiteral("Data saved in Hol file: %1").arg(fileName);
    return true;
}
} // namespace

RecordFiles::sSaveResult RecordFiles::saveDataset(CDataset& rDataset, const QString& rChosenPath,
                                                  CXmlResultsSerializer& rSerializer,
                                                  const QLoggingCategory& rCategory)
{
    sSaveResult result;
    const QFileInfo chosen(rChosenPath);
    // Only the last extension is replaced. With "xml" set, "run.qdv.xml" keeps its name, while
    // "run.qdv" becomes "run.xml".
    const QString path = chosen.absolutePath() + QLatin1Char('/') + chosen.completeBaseName() + QLatin1Char('.') +
                         systemSetting(&CSystemPreferences::getXmlExtension, "xml");
    CResultsFile file(path);
    if (file.open())
    {
        qCDebug(rCategory) << "saveToFile, .xml file path:" << path;
        result.recordSaved = rSerializer.serialize(rDataset, file, AppConstants::kApplicationNameVersion) && file.close();
    }
    else
    {
        qCDebug(rCategory) << "Error: Cannot create xml file : " << path;
    }
    if (!result.recordSaved)
    {
        qCWarning(rCategory) << "Error while saving measurement to xml file" << file.errorString();
        showSaveFailure();
        return result;
    }
    qCInfo(rCategory).noquote() << QStringLiteral("Data saved in file: %1").arg(chosen.fileName());

    const int layout = legacyLayout();
    // KNone makes the record alone a complete save. Otherwise saveLegacy decides, after it has
    // shown its own failure box, so the caller need not show another.
    result.ok = layout == CUtils::KNone || saveLegacy(rDataset, rChosenPath, layout, rCategory);
    return result;
}

std::unique_ptr<CDataset> RecordFiles::loadDataset(const QString& rPath, CXmlResultsDeserializer& rDeserializer,
                                                   int instrumentType, const QStringList& rScenarios,
                                                   const QLoggingCategory& rCategory)
{
    QFile file(rPath);
    if (!file.open(QIODevice::ReadOnly))
    {
        qCDebug(rCategory) << "Error: Cannot open file : " << rPath;
        // No dataset exists yet on this path, so there is nothing to clear before returning null.
        showLoadFailure();
        return nullptr;
    }
    auto pDataset = std::make_unique<CDataset>(instrumentType);
    bool accepted = rDeserializer.deserialize(&file, *pDataset);
    if (!accepted)
    {
        qCWarning(rCategory).noquote() << "Error while loading file:" << rDeserializer.errorString();
    }
    else if (!rScenarios.contains(pDataset->getScenario()))
    {
        // The scenario is known only once the file has been read, so this test has to follow
        // deserialize. Resetting accepted sends a readable record of the wrong kind through the
        // same clean-up as a failed read.
        qCWarning(rCategory) << "Unsupported measurement file format for this operating mode.";
        accepted = false;
    }
    if (!accepted)
    {
        // Destroying a dataset only forgets its measurements: delete what was read.
        pDataset->clear();
        showLoadFailure();
        return nullptr;
    }
    return pDataset;
}
