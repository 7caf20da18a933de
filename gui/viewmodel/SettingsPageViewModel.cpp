/*
 * Copies the user settings into page properties, lets the page edit those copies, and writes them
 * back on request. The constructor first builds the choice lists for formats and units, because
 * restore() finds the stored choices by their position in these lists. save() goes the opposite
 * way, from position to value. When no preferences are available, restore() and save() do nothing
 * and the copies keep their values.
 */
#include "gui/viewmodel/SettingsPageViewModel.h"

#include "gui/app/ModalDialogs.h"
#include "gui/app/Utils.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"

Q_LOGGING_CATEGORY(lcSettingsPageViewModel, "ZNRGUI.ViewModel.CSettingsPageViewModel")

CSettingsPageViewModel::CSettingsPageViewModel(QObject* pParent) : CPageViewModel(pParent)
{
    m_name = QStringLiteral("Settings");

    QStringList legacyFormats;
    // A value without a text is left out, so a position in the list can differ from the format's
    // number. That is why restore() and save() convert through the text and not through the index.
    for (int format = CUtils::KNone; format <= CUtils::KHol5107; ++format)
    {
        QString text;
        if (CUtils::legacyFormatToText(format, text))
            legacyFormats.append(text);
    }
    if (legacyFormats.isEmpty())
    {
        legacyFormats.append(QStringLiteral("None"));
        setSelectedLegacyFormatHolIndex(-1);
    }
    else
    {
        setSelectedLegacyFormatHolIndex(0);
    }
    // Must precede restore(), which searches this list for the stored format.
    setLegacyFormatHolList(legacyFormats);

    // Labels are appended in the order of m_units, so one index serves both lists; a new unit
    // belongs in m_units.
    m_units = {CUnit::MHZ, CUnit::TESLA};
    for (CUnit::UnitType unit : m_units)
        m_unitsLabels.append(CUtils::unitTypeLabel(unit));

    restore();
}

CUserPreferences* CSettingsPageViewModel::userPreferences()
{
    CPreferences* pPreferences = CPreferencesAccess::preferences();
    return pPreferences ? pPreferences->getUserPreferences() : nullptr;
}

void CSettingsPageViewModel::restore()
{
    CUserPreferences* pUser = userPreferences();
    if (!pUser)
        return;
    // A stored unit outside m_units gives index -1, which save() skips.
    setSelectedFieldUnitIndex(m_units.indexOf(pUser->getFieldUnit()));
    setSelectedPlotUnitIndex(m_units.indexOf(pUser->getPlotUnit()));

    setExportPath(pUser->getExportPath());

    QString legacyText;
    int legacyIndex = 0;
    // A format that has no text, or whose text is not in the list, shows the first entry.
    if (CUtils::legacyFormatToText(pUser->getLegacyExportFormatHol(), legacyText))
        legacyIndex = std::max(0, getLegacyFormatHolList().indexOf(legacyText));
    setSelectedLegacyFormatHolIndex(legacyIndex);
    setSelectedLegacyFormatHolText(getLegacyFormatHolList().value(legacyIndex));

    setRecoveryEnabled(pUser->getRecoveryEnabled());
    setRecoveryPath(pUser->getRecoveryPath());
    setRecoveryMaxUnsavedMeasurements(pUser->getRecoveryMaxUnsavedMeasurements());

    // Another running instance may have changed the name settings.
    pUser->reloadStorage();
    setDefaultUserFileName(pUser->getDefaultUserFileName());
    setUseDefaultUserFileName(pUser->getUseDefaultUserFileName());

    setCheckForNewVersion(pUser->getCheckForNewVersion());
}

void CSettingsPageViewModel::save()
{
    CUserPreferences* pUser = userPreferences();
    if (!pUser)
        return;
    if (getSelectedFieldUnitIndex() >= 0 && getSelectedFieldUnitIndex() < m_units.size())
        pUser->setFieldUnit(m_units.at(getSelectedFieldUnitIndex()));
    if (getSelectedPlotUnitIndex() >= 0 && getSelectedPlotUnitIndex() < m_units.size())
        pUser->setPlotUnit(m_units.at(getSelectedPlotUnitIndex()));

    pUser->setExportPath(getExportPath());

    // An index outside the list yields an empty string here instead of failing; a text that does
    // not convert is stored as KNone.
    const QString legacyText = getLegacyFormatHolList().value(getSelectedLegacyFormatHolIndex());
    int legacyFormat = CUtils::KNone;
    if (!CUtils::textToLegacyFormat(legacyText, legacyFormat))
        legacyFormat = CUtils::KNone;
    pUser->setLegacyExportFormatHol(static_cast<CUtils::eLegacyHolFormat>(legacyFormat));
    setSelectedLegacyFormatHolText(legacyText);

    pUser->setRecoveryEnabled(getRecoveryEnabled());
    pUser->setRecoveryPath(getRecoveryPath());
    pUser->setRecoveryMaxUnsavedMeasurements(getRecoveryMaxUnsavedMeasurements());
    pUser->setDefaultUserFileName(getDefaultUserFileName());
    pUser->setUseDefaultUserFileName(getUseDefaultUserFileName());
    pUser->setCheckForNewVersion(getCheckForNewVersion());

    pUser->save();
    qCInfo(lcSettingsPageViewModel) << "ZNRTool user settings saved.";
}

void CSettingsPageViewModel::restoreDefaults()
{
    CPreferences* pPreferences = CPreferencesAccess::preferences();
    if (!pPreferences)
        return;
    sMessageBox box;
    box.icon = QMessageBox::Warning;
    box.text = tr("Are you sure you want to restore the factory settings ?");
    box.informativeText = tr("Your current settings will be lost");
    box.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    box.defaultButton = QMessageBox::Ok;
    box.minimumSize = QSize(200, 200);
    // Closing the box with another answer than Ok leaves both settings and page untouched.
    if (CModalDialogs::showMessageBox(box) != QMessageBox::Ok)
        return;
    CUserPreferences* pUser = pPreferences->getUserPreferences();
    pUser->restoreFactoryDefaults(*pPreferences->getSystemPreferences());
    pUser->save();
    // Without this the page would still hold the old values, and the next save() would write them
    // over the factory ones.
    restore();
    qCInfo(lcSettingsPageViewModel) << "Restore default ZNRTool factory settings";
}
