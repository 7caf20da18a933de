#pragma once

#include "gui/app/Unit.h"
#include "gui/model/Property.h"
#include "gui/viewmodel/PageViewModel.h"

#include <QList>
#include <QLoggingCategory>
#include <QStringList>

class CUserPreferences;

Q_DECLARE_LOGGING_CATEGORY(lcSettingsPageViewModel)

// The settings page: mirrors of the user settings that no operation owns,
// edited by the page and written back only by save(). GUI thread only.
class CSettingsPageViewModel : public CPageViewModel
{
    Q_OBJECT

    ZNR_PROPERTY(int, SelectedFieldUnitIndex, -1);
    ZNR_PROPERTY(int, SelectedPlotUnitIndex, -1);
    ZNR_PROPERTY(QString, ExportPath, QString());
    ZNR_PROPERTY(QStringList, LegacyFormatHolList, QStringList());
    ZNR_PROPERTY(QString, SelectedLegacyFormatHolText, QString());
    ZNR_PROPERTY(int, SelectedLegacyFormatHolIndex, 0);
    ZNR_PROPERTY(bool, RecoveryEnabled, false);
    ZNR_PROPERTY(QString, RecoveryPath, QString());
    ZNR_PROPERTY(int, RecoveryMaxUnsavedMeasurements, 0);
    ZNR_PROPERTY(QString, DefaultUserFileName, QString());
    ZNR_PROPERTY(bool, UseDefaultUserFileName, false);
    ZNR_PROPERTY(bool, CheckForNewVersion, false);
    Q_PROPERTY(QStringList UnitsLabels READ getUnitsLabels CONSTANT)

public:
    explicit CSettingsPageViewModel(QObject* pParent = nullptr);

    QStringList getUnitsLabels() const { return m_unitsLabels; }
    QString pageId() const override { return QStringLiteral("settings"); }

    // User settings into the mirrors.
    Q_INVOKABLE void restore();
    // Mirrors into the user settings, and the file saved. A unit index that
    // names no unit (no choice shown) leaves that unit setting as it is.
    Q_INVOKABLE void save();
    // After the user agrees: the factory values, saved at once, and shown.
    Q_INVOKABLE void restoreDefaults();

private:
    static CUserPreferences* userPreferences();

    QList<CUnit::UnitType> m_units;
    QStringList m_unitsLabels;
};
