/*
 * Checks that a living CServices makes its preferences reachable through CPreferencesAccess and
 * supplies CUtils with the decimal places of the system settings, and that both links end with its
 * destruction. The test changes settings in memory, reads them back through CUtils, then saves
 * both settings objects and looks for their files.
 */
#include "gui/app/Services.h"

#include "gui/app/Utils.h"
#include "gui/model/Preferences/PreferencesAccess.h"
#include "gui/support/GuiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace
{
TEST(ServicesTest, InstallsItsSettingsForTheLayersBelowWhileItLives)
{
    // Values saved by an earlier run would otherwise replace the 7 and 2 decimals expected below.
    ZNRTest::removeSettingsFiles();
    EXPECT_EQ(CPreferencesAccess::preferences(), nullptr);
    {
        CServices services;
        ASSERT_EQ(CPreferencesAccess::preferences(), services.Preferences());
        EXPECT_EQ(services.property("Preferences").value<CPreferences*>(), services.Preferences());

        // The decimals follow the system settings at each call.
        CSystemPreferences* pSystem = services.Preferences()->getSystemPreferences();
        EXPECT_EQ(CUtils::getDecimalPlacesForUnit(CUnit::MHZ), 7);
        EXPECT_EQ(CUtils::getDecimalPlacesForUnit(CUnit::DEGREE), 2);
        pSystem->setMHzDecimalPlaces(2);
        pSystem->setDegreesDecimalPlaces(5);
        EXPECT_EQ(CUtils::getDecimalPlacesForUnit(CUnit::MHZ), 2);
        EXPECT_EQ(CUtils::getDecimalPlacesForUnit(CUnit::MHZ_TESLA), 2);
        EXPECT_EQ(CUtils::getDecimalPlacesForUnit(CUnit::DEGREE), 5);
        EXPECT_DOUBLE_EQ(CUtils::roundAccordingToUnit(63.87654321, CUnit::MHZ), 63.88);
        pSystem->setSecondDecimalPlaces(4);
        // The seconds setting of 4 has no effect on a unit without decimals.
        EXPECT_EQ(CUtils::getDecimalPlacesForUnit(CUnit::SECOND_NODECIMAL), 0);

        // Both files land in the redirected scopes.
        pSystem->save();
        services.Preferences()->getUserPreferences()->save();
        EXPECT_TRUE(QFileInfo::exists(ZNRTest::systemSettingsDirectory() +
                                      QStringLiteral("/Kestrova/ZNRTool_V10.3.6/ZNRToolApplicationSettings.ini")));
        EXPECT_TRUE(QFileInfo::exists(ZNRTest::userSettingsDirectory() +
                                      QStringLiteral("/Kestrova/ZNRTool/ZNRToolUserSettings.ini")));
    }
    EXPECT_EQ(CPreferencesAccess::preferences(), nullptr);
    // With the services gone CUtils falls back to 0, not to the last setting of 2.
    EXPECT_EQ(CUtils::getDecimalPlacesForUnit(CUnit::MHZ), 0);
}
} // namespace
