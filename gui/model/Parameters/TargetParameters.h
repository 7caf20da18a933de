#pragma once

#include "gui/model/Parameters/Parameters.h"

// Field the ramping page aims at, in MHz.
class CTargetParameters : public CParameters
{
    Q_OBJECT
    ZNR_PROPERTY_WITH_VALUE(double, Threshold, 0.0);

public:
    explicit CTargetParameters(QObject* pParent = nullptr) : CParameters(pParent) {}

public slots:
    void loadParameters() override;
    void saveParameters() override;
};
