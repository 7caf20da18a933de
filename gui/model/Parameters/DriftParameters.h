#pragma once

#include "gui/model/Parameters/Parameters.h"

// Number of measurements over which a drift slope is computed.
class CDriftParameters : public CParameters
{
    Q_OBJECT
    ZNR_PROPERTY_WITH_VALUE(int, SlopeCalculationSamples, 0);

public:
    explicit CDriftParameters(QObject* pParent = nullptr) : CParameters(pParent) {}

    void copyFrom(const CDriftParameters& rOther);
    // Used when a dataset is emptied.
    void clear() { setSlopeCalculationSamples(0); }

public slots:
    void loadParameters() override;
    void saveParameters() override;
};
