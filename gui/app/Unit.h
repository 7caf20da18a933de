#pragma once

#include <QObject>

// The one unit enumeration of the program: parameters, settings, record files,
// charts and QML all speak in these codes. Published to QML as "Unit".
class CUnit : public QObject
{
    Q_OBJECT

public:
    enum UnitType
    {
        MHZ = 1,
        TESLA = 2,
        PPM = 3,
        HOUR = 4,
        HOUR_NODECIMAL = 5,
        MINUTE = 6,
        MINUTE_NODECIMAL = 7,
        SECOND = 8,
        SECOND_NODECIMAL = 9,
        MILLISECOND = 10,
        DHZ = 11,
        DEGREE = 12,
        PPM_HOUR = 13,
        HZ = 14,
        MHZ_TESLA = 15,
        UNKNOWN = 16
    };
    Q_ENUM(UnitType)

    explicit CUnit(QObject* pParent = nullptr) : QObject(pParent) {}
};
