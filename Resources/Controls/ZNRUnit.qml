import QtQuick 2.15
import ZNRGUI.CUnit 1.0

// The text of a display unit.
ZNRLabel {
    id: root

    property int unit: Unit.UNKNOWN

    pointSize: 18
    text: {
        switch (unit) {
        case Unit.MHZ: return "MHz";
        case Unit.TESLA: return "Tesla";
        case Unit.PPM: return "ppm";
        case Unit.HOUR:
        case Unit.HOUR_NODECIMAL: return "h";
        case Unit.MINUTE: return "min";
        case Unit.MINUTE_NODECIMAL: return "m";
        case Unit.SECOND:
        case Unit.SECOND_NODECIMAL: return "s";
        case Unit.MILLISECOND: return "ms";
        case Unit.DEGREE: return "°";
        case Unit.MHZ_TESLA: return "MHz/T";
        default: return "";
        }
    }
}
