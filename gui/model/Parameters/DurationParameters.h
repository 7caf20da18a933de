#pragma once

#include "gui/model/Parameters/Parameters.h"

class CDataset;
class CMeasurement;

// Length of a chronological run, as a duration or a number of measurements,
// and the shortest time between two accepted measurements.
class CDurationParameters : public CParameters
{
    Q_OBJECT
    // Hours.
    ZNR_PROPERTY_WITH_VALUE(double, MeasurementDuration, 0.00017);
    ZNR_PROPERTY_WITH_VALUE(double, MeasDurationHour, 1.0);
    ZNR_PROPERTY_WITH_VALUE(double, MeasDurationMin, 1.0);
    ZNR_PROPERTY_WITH_VALUE(double, MeasDurationSec, 1.0);
    ZNR_PROPERTY_WITH_VALUE(int, MeasurementCount, 1);
    // Minutes.
    ZNR_PROPERTY_WITH_VALUE(double, MinimalPeriod, 1.0);
    ZNR_PROPERTY_WITH_VALUE(double, MinimalPeriodHour, 1.0);
    ZNR_PROPERTY_WITH_VALUE(double, MinimalPeriodMin, 1.0);
    ZNR_PROPERTY_WITH_VALUE(double, MinimalPeriodSec, 1.0);
    ZNR_PROPERTY_WITH_VALUE(bool, StepByStepMode, false);
    ZNR_PROPERTY_WITH_VALUE(bool, StopCondition, false);
    ZNR_PROPERTY_WITH_VALUE(bool, StopConditionIsDuration, false);

public:
    explicit CDurationParameters(QObject* pParent = nullptr);

    // Duration, count, minimal period, step mode and stop condition; the
    // split values and the duration/count choice stay.
    void copyFrom(const CDurationParameters& rOther);

    // Count from duration and period; a result that is no usable count
    // leaves the count as it was.
    Q_INVOKABLE void computeMeasurementCount();
    Q_INVOKABLE void computeMeasurementDuration();

    // Asked after each accepted measurement: the run has reached its count or
    // its duration, or the next measurement would come after the duration.
    bool isStopConditionReached(const CDataset& rDataset) const;
    // Asked before a measurement is added: it comes at least the minimal
    // period after the dataset's last one.
    bool isMinimalPeriodElapsed(const CDataset& rDataset, const CMeasurement& rNew) const;

public slots:
    void loadParameters() override;
    void saveParameters() override;
};
