#pragma once

#include "gui/model/Property.h"

#include <QObject>
#include <QtNumeric>

// A frequency (MHz) and its standard deviation (ppm of the frequency); NaN
// when missing.
class CResult : public QObject
{
    Q_OBJECT

    ZNR_PROPERTY(double, Frequency, qQNaN());
    ZNR_PROPERTY(double, StdDev, qQNaN());

public:
    explicit CResult(QObject* pParent = nullptr) : QObject(pParent) {}
};

// The result of one probe: which probe, how many of its acquisitions were
// valid, and its drift slope (ppm per hour) once the slope is calculated.
class CProbeResult : public CResult
{
    Q_OBJECT

    ZNR_PROPERTY(int, ProbeNumber, 0);
    ZNR_PROPERTY(int, NbValidAcquisitions, 0);
    ZNR_PROPERTY(double, Slope, qQNaN());

public:
    explicit CProbeResult(QObject* pParent = nullptr) : CResult(pParent) {}
};
