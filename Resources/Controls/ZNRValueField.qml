import QtQuick 2.15
import QtQuick.Controls 2.15
import ZNRGUI.CUnit 1.0
import "../Utils/Style.js" as Style

// The edit field for numbers with units. It never writes its model: its user
// reacts to valueEditDone, takes valueInput and resets valueEditDone.
Column {
    id: root

    property string label: "Default label "
    // The model value, in MHz when the unit is converted.
    property real value: NaN
    // The last edited value, in the same unit as value.
    property real valueInput: -1
    property bool valueEditDone: false
    property alias field: textField
    property string tooltipText: ""
    property bool tooltipVisible: false
    property real tooltipWidth: 260
    property int unit: Unit.UNKNOWN
    property real gyroRatio: (unit === Unit.UNKNOWN || unit === Unit.MILLISECOND)
                             ? 1
                             : ((ActiveOperation && ActiveOperation.Instrument)
                                ? ActiveOperation.Instrument.InstrumentProperties.GyroRatio : NaN)
    property bool convertUnitValue: unit === Unit.TESLA || unit === Unit.HZ || unit === Unit.DHZ
    property real maxValue: Number.MAX_VALUE
    property real minValue: Number.MIN_VALUE
    property bool rangeValid: true
    property bool formatValid: true
    readonly property bool valid: rangeValid && formatValid
    property bool labelVisible: true
    property bool borderVisible: true
    property int textHAlign: TextInput.AlignLeft
    // The number notation: the program's locale unless given.
    property var locale: Qt.locale()

    // The text of the last value taken; restored when an entry does not parse.
    property string lastGoodText: ""

    spacing: 1

    function decimals() {
        return Utils.getDecimalPlacesForUnit(unit);
    }
    function inRange(v) {
        return v >= minValue && v <= maxValue;
    }
    function shown(v) {
        return convertUnitValue ? Utils.convertFromMHzTo(v, unit, gyroRatio) : v;
    }

    // The model value into the field.
    function refresh() {
        rangeValid = inRange(value);
        formatValid = true;
        textField.text = Number(shown(value)).toLocaleString(root.locale, 'f', decimals());
        lastGoodText = textField.text;
    }

    // The text as a model value; rewrites the text with the unit's decimals.
    // Returns NaN when the text is not a number.
    function takeText() {
        var number;
        try {
            number = Number.fromLocaleString(root.locale, textField.text);
        } catch (e) {
            return NaN;
        }
        if (isNaN(number))
            return NaN;
        number = Number(number.toFixed(decimals()));
        textField.text = number.toLocaleString(root.locale, 'f', decimals());
        var v = convertUnitValue ? Utils.convertToMHzFrom(number, unit, gyroRatio) : number;
        if (unit === Unit.TESLA)
            v = Utils.limitIntoRangeWithinDecimals(v, minValue, maxValue,
                                                   Utils.getDecimalPlacesForUnit(Unit.MHZ) - 1);
        return v;
    }

    function finishEdit() {
        var v = takeText();
        if (isNaN(v)) {
            formatValid = false;
            textField.text = lastGoodText;
            v = takeText();
        } else {
            formatValid = true;
        }
        rangeValid = inRange(v);
        if (textField.text === lastGoodText && !textField.activeFocus)
            return;
        lastGoodText = textField.text;
        valueInput = v;
        valueEditDone = true;
    }

    Component.onCompleted: refresh()
    onValueChanged: refresh()
    onGyroRatioChanged: if (unit === Unit.TESLA) refresh()

    ZNRLabel {
        objectName: "labelText"
        visible: root.labelVisible
        text: root.label
        pointSize: 8
        textColor: Style.TextLightColor
        // A long label goes on over a second line rather than being cut.
        textWrap: Text.WordWrap
        width: root.width
    }

    TextField {
        id: textField
        objectName: "textField"
        width: root.width
        enabled: root.enabled
        hoverEnabled: true
        selectByMouse: true
        horizontalAlignment: root.textHAlign
        rightPadding: unitText.width + 10
        font.family: Style.FontFamily
        font.pointSize: 10
        color: (enabled && !root.valid) ? "red" : Style.TextDarkColor

        onActiveFocusChanged: {
            if (activeFocus) {
                root.lastGoodText = text;
                text = text.split(root.locale.groupSeparator).join("");
                selectAll();
            }
        }
        onEditingFinished: root.finishEdit()

        background: Rectangle {
            color: textField.enabled ? Style.BackgroundColor : Style.DisabledColor
            border.width: root.borderVisible ? (textField.activeFocus ? 2 : 1) : 0
            border.color: textField.activeFocus ? Style.TextFieldFocusBorder : Style.BordersColor
        }

        ZNRUnit {
            id: unitText
            objectName: "unitText"
            unit: root.unit
            pointSize: 8
            textColor: Style.TextLightColor
            textWrap: Text.NoWrap
            anchors.right: parent.right
            anchors.rightMargin: 5
            anchors.verticalCenter: parent.verticalCenter
        }

        ToolTip {
            visible: root.tooltipVisible && textField.hovered && !textField.activeFocus
            delay: 1000
            text: root.tooltipText
            width: Math.min(root.tooltipWidth, implicitWidth)
        }
    }
}
