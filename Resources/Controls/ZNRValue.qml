import QtQuick 2.15
import ZNRGUI.CUnit 1.0

// A value kept in MHz (or in its own unit), shown in a display unit with the
// unit's decimals.
ZNRLabel {
    id: root

    property int unit: Unit.MHZ
    property bool convertValue: true
    property real ppmReference: 0
    property real value: NaN
    property bool displayValue: true
    // What stands in place of a value not displayed.
    property string hiddenText: "--"
    property real gyroRatio: (InstrumentSupervisor && InstrumentSupervisor.Instrument)
                             ? InstrumentSupervisor.Instrument.InstrumentProperties.GyroRatio : NaN

    text: displayValue
          ? Number(convertValue ? Utils.convertFromMHzTo(value, unit, gyroRatio, ppmReference) : value)
                .toLocaleString(Qt.locale(), 'f', Utils.getDecimalPlacesForUnit(unit))
          : hiddenText
}
