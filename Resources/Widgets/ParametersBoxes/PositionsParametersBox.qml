import QtQuick 2.15
import ZNRGUI.CUnit 1.0
import "../../Controls"
import "../../Utils/Style.js" as Style
import "../../Utils/Utils.js" as Utils

// Positions of a mapping turn, as a count or as the angle between two
// positions; each is computed from the other.
ParametersBox {
    id: root

    property var model: null
    property bool enableParms: true
    property bool isZNR8181: false
    readonly property bool positionsAccepted: positionsField.valid
                                              && acceptsPositions(model ? model.PositionsCount : NaN)
    readonly property bool angleAccepted: angleField.valid && acceptsAngle(model ? model.AngleIncrement : NaN)
    readonly property bool valid: positionsAccepted && angleAccepted

    // The angle as typed: the field shows it with the degree decimals only,
    // but a third decimal must refuse it, not be rounded away, so the model
    // takes the typed number.
    property string angleTyped: ""

    readonly property string evenOnlyTip: "On the ZNR8181 probe-array, the even-numbered probes are positioned on a plane that is offset by 180 degrees from the measurement plane. Only an even total number of positions is permitted."

    title: "Positions / Angles"

    // Whole, even on a ZNR8181, and giving an angle of at most two decimals.
    function acceptsPositions(count) {
        return count >= 1 && count <= 360 && Utils.isInt(count) && (!isZNR8181 || count % 2 === 0)
                && Utils.isInt(36000 / count);
    }
    function nearInt(x) {
        return Math.abs(x - Math.round(x)) < 1e-9;
    }
    function acceptsAngle(angle) {
        if (!(angle >= 1 && angle <= 360) || !nearInt(angle * 100) || !nearInt(360 / angle))
            return false;
        return !isZNR8181 || Math.round(360 / angle) % 2 === 0;
    }

    Column {
        width: parent.width
        spacing: 5

        ZNRValueField {
            id: positionsField
            objectName: "positionsField"
            width: parent.width
            label: "Positions per turn"
            enabled: root.enableParms
            minValue: 1
            maxValue: 360
            value: root.model ? root.model.PositionsCount : NaN
            tooltipVisible: root.isZNR8181
            tooltipText: root.evenOnlyTip
            field.color: (enabled && !root.positionsAccepted) ? "red" : Style.TextDarkColor
            onValueEditDoneChanged: {
                if (!valueEditDone)
                    return;
                if (root.model) {
                    root.model.PositionsCount = valueInput;
                    root.model.computeAngleIncrement();
                }
                valueEditDone = false;
            }
        }
        ZNRValueField {
            id: angleField
            objectName: "angleField"
            width: parent.width
            label: "Angle increment"
            unit: Unit.DEGREE
            enabled: root.enableParms
            minValue: 1
            maxValue: 360
            value: root.model ? root.model.AngleIncrement : NaN
            tooltipVisible: root.isZNR8181
            tooltipText: root.evenOnlyTip
            field.color: (enabled && !root.angleAccepted) ? "red" : Style.TextDarkColor
            Connections {
                target: angleField.field
                function onTextEdited() { root.angleTyped = angleField.field.text; }
            }
            onValueEditDoneChanged: {
                if (!valueEditDone)
                    return;
                var entry = valueInput;
                if (formatValid && root.angleTyped !== "") {
                    var typed = Number.fromLocaleString(angleField.locale, root.angleTyped);
                    if (!isNaN(typed))
                        entry = typed;
                }
                root.angleTyped = "";
                if (root.model) {
                    root.model.AngleIncrement = entry;
                    root.model.computePositionsCount();
                }
                valueEditDone = false;
            }
        }
        ZNRCheckBox {
            objectName: "repeatFirstCheck"
            width: parent.width
            text: "Repeat first angle / position"
            enabled: root.enableParms && !root.isZNR8181
            toolTipText: root.isZNR8181 ? "On the ZNR8181 probe-array, the even-numbered probes are positioned on a plane that is offset by 180 degrees from the measurement plane. Repeat first position is not permited with ZNR8181." : ""
            checked: root.model ? root.model.RepeatFirstPosition : false
            onCheckedChanged: if (root.model) root.model.RepeatFirstPosition = checked
        }
        ZNRCheckBox {
            objectName: "keepPositionCheck"
            width: parent.width
            text: "Keep position on result warnings"
            checked: root.model ? root.model.KeepPosition : false
            onCheckedChanged: if (root.model) root.model.KeepPosition = checked
        }
    }
}
