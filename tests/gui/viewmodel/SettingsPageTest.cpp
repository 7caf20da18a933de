// The settings page's view model over the program's real settings objects
// and their INI files.

#include "gui/app/Services.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/support/GuiTestEnvironment.h"
#include "gui/viewmodel/SettingsPageViewModel.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>

#include <memory>

namespace
{
// Gives each test the factory settings, already saved, in files of its own making. The page is
// built without arguments and yet shows these settings, so m_pServices has to be alive whenever a
// page is.
class SettingsPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removed before the services are made, so values saved by an earlier test cannot be read
        // back.
        ZNRTest::removeSettingsFiles();
        m_pServices = std::make_unique<CServices>();
        CPreferences& rPreferences = *m_pServices->Preferences();
        // Loaded first, because the factory defaults of the user settings are taken from the
        // system preferences.
        rPreferences.getSystemPreferences()->load();
        user().restoreFactoryDefaults(*rPreferences.getSystemPreferences());
        user().save();
    }
    // Valid from SetUp on; before that m_pServices is null.
    CUserPreferences& user() { return *m_pServices->Preferences()->getUserPreferences(); }
    // Looks a key up in the INI file instead of asking the preferences object, so a test can tell
    // a saved value from one merely held in memory. Keys have the form group/name. A missing key
    // gives an invalid QVariant, which reads as an empty string or as false.
    static QVariant fileValue(const char* pKey)
    {
        QSettings file(ZNRTest::userSettingsDirectory() + QStringLiteral("/Kestrova/ZNRTool/ZNRToolUserSettings.ini"),
                       QSettings::IniFormat);
        return file.value(QLatin1String(pKey));
    }

    std::unique_ptr<CServices> m_pServices;
};

// The settings are changed before the page exists and no load is called on it, so its constructor
// alone has to fill the mirrors.
TEST_F(SettingsPageTest, RestoresTheUserSettingsIntoItsMirrors)
{
    user().setFieldUnit(CUnit::TESLA);
    user().setPlotUnit(CUnit::PPM);
    user().setExportPath(QStringLiteral("/data/my exports"));
    user().setLegacyExportFormatHol(CUtils::KHolV8);
    user().setRecoveryEnabled(false);
    user().setRecoveryPath(QStringLiteral("/tmp/rec"));
    user().setRecoveryMaxUnsavedMeasurements(42);
    user().setDefaultUserFileName(QStringLiteral("run"));
    user().setUseDefaultUserFileName(true);
    user().setCheckForNewVersion(false);
    user().save();

    CSettingsPageViewModel page;
    EXPECT_EQ(page.getName(), QStringLiteral("Settings"));
    EXPECT_EQ(page.pageId(), QStringLiteral("settings"));
    EXPECT_EQ(page.getUnitsLabels(), (QStringList{"MHz", "T"}));
    EXPECT_EQ(page.getLegacyFormatHolList(), (QStringList{"None", "HolV9", "HolV8", "Hol5107"}));
    // Tesla is row 1 of the labels MHz, T.
    EXPECT_EQ(page.getSelectedFieldUnitIndex(), 1);
    // Neither MHz nor tesla: no choice.
    EXPECT_EQ(page.getSelectedPlotUnitIndex(), -1);
    EXPECT_EQ(page.getExportPath(), QStringLiteral("/data/my exports"));
    // The index is a row of the list above: None 0, HolV9 1, HolV8 2.
    EXPECT_EQ(page.getSelectedLegacyFormatHolIndex(), 2);
    EXPECT_EQ(page.getSelectedLegacyFormatHolText(), QStringLiteral("HolV8"));
    EXPECT_FALSE(page.getRecoveryEnabled());
    EXPECT_EQ(page.getRecoveryPath(), QStringLiteral("/tmp/rec"));
    EXPECT_EQ(page.getRecoveryMaxUnsavedMeasurements(), 42);
    EXPECT_EQ(page.getDefaultUserFileName(), QStringLiteral("run"));
    EXPECT_TRUE(page.getUseDefaultUserFileName());
    EXPECT_FALSE(page.getCheckForNewVersion());
}

// Edits stay in the page until save copies them into the user settings and their file. The first
// page is dropped with its edits, the second one is saved.
TEST_F(SettingsPageTest, OnlySaveWritesTheMirrorsBack)
{
    // ppm has no row in the unit list, so the page holds -1 for it; the save below must not turn
    // that into a unit.
    user().setPlotUnit(CUnit::PPM);
    user().save();
    {
        // The inner scope destroys the page before the checks, which shows that its destructor
        // writes nothing either.
        CSettingsPageViewModel page;
        page.setSelectedFieldUnitIndex(1);
        page.setExportPath(QStringLiteral("/elsewhere"));
        page.setCheckForNewVersion(false);
    }
    // Left unsaved: nothing changed.
    EXPECT_EQ(user().getFieldUnit(), CUnit::MHZ);
    EXPECT_NE(user().getExportPath(), QStringLiteral("/elsewhere"));
    EXPECT_TRUE(user().getCheckForNewVersion());

    CSettingsPageViewModel page;
    // The spies watch the settings, not the page, and are in place before the first edit. Their
    // counts therefore cover the edits and the save together.
    QSignalSpy fieldUnit(&user(), &CUserPreferences::FieldUnitChanged);
    QSignalSpy plotUnit(&user(), &CUserPreferences::PlotUnitChanged);
    QSignalSpy exportPath(&user(), &CUserPreferences::ExportPathChanged);
    page.setSelectedFieldUnitIndex(1);
    page.setExportPath(QStringLiteral("/data/with space"));
    page.setSelectedLegacyFormatHolIndex(2);
    page.setRecoveryEnabled(false);
    page.setRecoveryPath(QStringLiteral("/rec"));
    page.setRecoveryMaxUnsavedMeasurements(7);
    page.setDefaultUserFileName(QStringLiteral("name"));
    page.setUseDefaultUserFileName(true);
    page.setCheckForNewVersion(false);
    page.save();

    EXPECT_EQ(fieldUnit.count(), 1);
    // No choice shown for ppm: the setting stays as it was, unsignalled.
    EXPECT_EQ(plotUnit.count(), 0);
    EXPECT_EQ(user().getPlotUnit(), CUnit::PPM);
    EXPECT_EQ(exportPath.count(), 1);
    // Units are stored by their label, so row 1 arrives in the file as T.
    EXPECT_EQ(fileValue("Units/FieldUnit").toString(), QStringLiteral("T"));
    EXPECT_EQ(fileValue("Storage/ExportPath").toString(), QStringLiteral("/data/with space"));
    EXPECT_EQ(user().getLegacyExportFormatHol(), CUtils::KHolV8);
    EXPECT_EQ(page.getSelectedLegacyFormatHolText(), QStringLiteral("HolV8"));
    EXPECT_FALSE(user().getRecoveryEnabled());
    EXPECT_EQ(user().getRecoveryPath(), QStringLiteral("/rec"));
    EXPECT_EQ(user().getRecoveryMaxUnsavedMeasurements(), 7);
    EXPECT_EQ(user().getDefaultUserFileName(), QStringLiteral("name"));
    EXPECT_TRUE(user().getUseDefaultUserFileName());
    EXPECT_EQ(fileValue("Version/CheckForNewVersion").toBool(), false);

    // A second save with nothing changed signals nothing.
    page.save();
    // The counts are running totals: still 1 means that the second save added none.
    EXPECT_EQ(fieldUnit.count(), 1);
    EXPECT_EQ(exportPath.count(), 1);

    // A row that names no layout is stored as none.
    page.setSelectedLegacyFormatHolIndex(-1);
    page.save();
    // Unlike the plot unit, where -1 leaves the setting alone, -1 here overwrites the HolV8 saved
    // before.
    EXPECT_EQ(user().getLegacyExportFormatHol(), CUtils::KNone);
}

// Calls restoreDefaults twice on one page, first answered with Cancel and then with Ok, so the
// same edits and settings show both outcomes.
TEST_F(SettingsPageTest, RestoreDefaultsAsksThenSavesAndRefreshes)
{
    // Values away from the defaults, saved to the file, so that a restore has something to change
    // both in memory and on disk.
    user().setFieldUnit(CUnit::TESLA);
    user().setCheckForNewVersion(false);
    user().setRecoveryMaxUnsavedMeasurements(99);
    user().setIgnoreSpecificVersion(QStringLiteral("10.4"));
    user().save();

    CSettingsPageViewModel page;
    // An edit never saved: it has to survive Cancel and be lost on Ok.
    page.setExportPath(QStringLiteral("/edited"));
    ZNRTest::CMessageBoxRecorder boxes;
    // Queued before the call, because the box is answered inside restoreDefaults.
    boxes.answers.push_back(QMessageBox::Cancel);
    page.restoreDefaults();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const sMessageBox& rBox = boxes.boxes.front();
    EXPECT_EQ(rBox.icon, QMessageBox::Warning);
    EXPECT_EQ(rBox.text, QStringLiteral("Are you sure you want to restore the factory settings ?"));
    EXPECT_EQ(rBox.informativeText, QStringLiteral("Your current settings will be lost"));
    EXPECT_EQ(rBox.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(rBox.defaultButton, QMessageBox::Ok);
    EXPECT_EQ(rBox.minimumSize, QSize(200, 200));
    // Cancel: neither the settings nor the edits change.
    EXPECT_EQ(user().getFieldUnit(), CUnit::TESLA);
    EXPECT_EQ(fileValue("Units/FieldUnit").toString(), QStringLiteral("T"));
    EXPECT_EQ(page.getExportPath(), QStringLiteral("/edited"));

    // Made after the cancelled call, so it counts the change from row 1 to row 0 that Ok brings
    // and nothing earlier.
    QSignalSpy fieldIndex(&page, &CSettingsPageViewModel::SelectedFieldUnitIndexChanged);
    boxes.answers.push_back(QMessageBox::Ok);
    page.restoreDefaults();
    EXPECT_EQ(fieldIndex.count(), 1);
    EXPECT_EQ(page.getSelectedFieldUnitIndex(), 0);
    EXPECT_TRUE(page.getCheckForNewVersion());
    // Compared with the system preferences, where the default comes from, so the test holds
    // whatever number is configured there.
    EXPECT_EQ(page.getRecoveryMaxUnsavedMeasurements(),
              m_pServices->Preferences()->getSystemPreferences()->getDefaultRecoveryMaxUnsavedMeasurements());
    EXPECT_NE(page.getExportPath(), QStringLiteral("/edited"));
    // In the file at once, no Save needed.
    EXPECT_EQ(fileValue("Units/FieldUnit").toString(), QStringLiteral("MHz"));
    EXPECT_EQ(fileValue("Version/CheckForNewVersion").toBool(), true);
    // The 10.4 saved at the start has to be gone from the file too.
    EXPECT_EQ(fileValue("Version/IgnoreSpecificVersion").toString(), QString());
}
} // namespace
