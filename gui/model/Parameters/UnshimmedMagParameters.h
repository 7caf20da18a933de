/*
 * Holds one flag that is loaded from and saved to the user settings, and can be copied between
 * objects.
 */
#pragma once

#include "gui/model/Parameters/Parameters.h"

// Whether the field search treats the magnet as not shimmed.
class CUnshimmedMagParameters : public CParameters
{
    Q_OBJECT
    ZNR_PROPERTY_WITH_VALUE(bool, UnshimmedMagEnabled, false);

public:
    explicit CUnshimmedMagParameters(QObject* pParent = nullptr) : CParameters(pParent) {}

    void copyFrom(const CUnshimmedMagParameters& rOther) { setUnshimmedMagEnabled(rOther.getUnshimmedMagEnabled()); }

signals:
    // Also sent when the loaded flag equals the old one.
    void userParametersLoaded();

public slots:
    void loadParameters() override;
    void saveParameters() override;
};
