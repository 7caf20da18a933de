#pragma once

#include "gui/model/Parameters/Parameters.h"

// Rotation positions of a mapping series: their number and the angle
// between two of them, each computed from the other.
class CPositionsParameters : public CParameters
{
    Q_OBJECT
    ZNR_PROPERTY_WITH_VALUE(int, PositionsCount, 1);
    // Degrees.
    ZNR_PROPERTY_WITH_VALUE(double, AngleIncrement, 360.0);
    ZNR_PROPERTY_WITH_VALUE(bool, RepeatFirstPosition, true);
    ZNR_PROPERTY_WITH_VALUE(bool, KeepPosition, true);

public:
    explicit CPositionsParameters(QObject* pParent = nullptr) : CParameters(pParent) {}

    void copyFrom(const CPositionsParameters& rOther);

    // A full turn divided by the count; NaN without positions.
    Q_INVOKABLE void computeAngleIncrement();
    // Whole positions in a full turn; 0 for an increment that gives no
    // usable count.
    Q_INVOKABLE void computePositionsCount();

    // Writes KeepPosition alone to the settings object: the mapping page
    // changes it during a series.
    void saveKeepPosition();

signals:
    void userParametersLoaded();

public slots:
    void loadParameters() override;
    void saveParameters() override;
};
