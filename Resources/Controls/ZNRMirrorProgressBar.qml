import QtQuick 2.15
import QtQuick.Controls 2.15
import ZNRGUI.CUnit 1.0
import "../Utils/Style.js" as Style

// Two bars growing away from a target: the left one while the value is under
// it, the right one while it is over it. min, max, value and target in MHz.
Column {
    id: root

    property string label: ""
    property int unit: Unit.MHZ
    property real min: NaN
    property real max: NaN
    property real value: NaN
    property real target: NaN

    readonly property bool targetIsValid: min <= target && target <= max
    readonly property real toTarget: target <= 0 ? NaN : value - target
    readonly property real range: Math.max(max - min, max - target, target - min)

    readonly property bool leftBarVisible: target > min
    readonly property real leftBarFraction: (target - min) / range
    readonly property real leftBarTo: target > max ? max : target
    readonly property real leftBarValue: (isNaN(value) || target <= min)
                                         ? 0
                                         : (target > max ? max - value + min : target - value + min)
    readonly property bool rightBarVisible: target <= max
    readonly property real rightBarFraction: (max - target) / range
    readonly property real rightBarValue: (isNaN(value) || target >= max) ? 0 : value
    // The target's text moves inwards when the mark is near an end.
    readonly property real markLabelShift: {
        var span = max - min;
        if (target - min < 0.1 * span)
            return 40;
        if (max - target < 0.1 * span)
            return -40;
        return 0;
    }
    readonly property real toTargetPpm: Utils.calculatePpm(toTarget, target)

    // The widest texts the two displays expect: the larger end of the range,
    // and the farthest the range lies from the target; digits as zeros.
    function sampleOf(number, shownUnit, convert) {
        var shown = convert ? Utils.convertFromMHzTo(number, shownUnit, valueDisplay.gyroRatio) : number;
        return Number(shown).toLocaleString(Qt.locale(), 'f', Utils.getDecimalPlacesForUnit(shownUnit))
               .replace(/[0-9]/g, "0");
    }
    readonly property string valueSample: sampleOf(Math.max(Math.abs(min), Math.abs(max)), unit, true)
    readonly property string toTargetSample: "-" + sampleOf(Math.abs(Utils.calculatePpm(range, target)), Unit.PPM, false)
    // Side by side while both fit at their full size, else one above the other.
    readonly property real displaysSpacing: 40
    readonly property bool displaysStacked: valueDisplay.fullWidth + displaysSpacing + toTargetDisplay.fullWidth > width

    spacing: 5

    Item {
        width: root.width
        height: minText.height
        ZNRValue {
            id: minText
            objectName: "minText"
            anchors.left: parent.left
            value: root.min
            unit: root.unit
            pointSize: 10
            textWrap: Text.NoWrap
        }
        ZNRValue {
            objectName: "maxText"
            anchors.right: parent.right
            value: root.max
            unit: root.unit
            pointSize: 10
            textWrap: Text.NoWrap
        }
    }

    Item {
        id: bars
        width: root.width
        height: 50

        ProgressBar {
            id: leftBar
            objectName: "leftBar"
            x: 0
            width: root.leftBarFraction * bars.width
            height: bars.height
            visible: root.leftBarVisible
            // Mirrored: it grows from the target towards min.
            rotation: 180
            from: root.min
            to: root.leftBarTo
            value: root.leftBarValue
            padding: 0
            background: Rectangle { color: Style.ProgressBarBackgroundColor }
            contentItem: Item {
                Rectangle {
                    width: leftBar.visualPosition * parent.width
                    height: parent.height
                    color: Style.UnderTarget
                }
            }
        }
        ProgressBar {
            id: rightBar
            objectName: "rightBar"
            x: root.leftBarVisible ? leftBar.width : 0
            width: root.rightBarFraction * bars.width
            height: bars.height
            visible: root.rightBarVisible
            from: root.target
            to: root.max
            value: root.rightBarValue
            padding: 0
            background: Rectangle { color: Style.ProgressBarBackgroundColor }
            contentItem: Item {
                Rectangle {
                    width: rightBar.visualPosition * parent.width
                    height: parent.height
                    color: Style.OverTarget
                }
            }
        }
        Rectangle {
            objectName: "targetMark"
            x: root.leftBarFraction * bars.width - width / 2
            width: 2
            height: bars.height
            color: "black"
            visible: root.targetIsValid
        }
        // Centred, unless that puts the mark through it: then beside the mark,
        // on the side with more room.
        Column {
            id: toTargetLabel
            objectName: "toTargetLabel"
            readonly property real markX: root.leftBarFraction * bars.width
            readonly property real centred: (bars.width - width) / 2
            readonly property real gap: 6
            readonly property bool clearOfMark: !root.targetIsValid || markX < centred - gap
                                                || markX > centred + width + gap
            anchors.verticalCenter: parent.verticalCenter
            x: clearOfMark ? centred
                           : Math.max(0, Math.min(bars.width - width,
                                                  markX > bars.width / 2 ? markX - gap - width : markX + gap))
            ZNRLabel {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "To target"
                pointSize: 8
                textWrap: Text.NoWrap
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 3
                ZNRValue {
                    objectName: "toTargetText"
                    value: root.toTargetPpm
                    unit: Unit.PPM
                    convertValue: false
                    pointSize: 10
                    textWrap: Text.NoWrap
                }
                ZNRUnit {
                    unit: Unit.PPM
                    pointSize: 10
                    textWrap: Text.NoWrap
                }
            }
        }
    }

    Item {
        width: root.width
        height: targetText.height
        visible: root.targetIsValid
        ZNRValue {
            id: targetText
            objectName: "targetText"
            x: root.leftBarFraction * bars.width - width / 2 + root.markLabelShift
            value: root.target
            unit: root.unit
            pointSize: 10
            textWrap: Text.NoWrap
        }
    }

    Grid {
        objectName: "displays"
        anchors.horizontalCenter: parent.horizontalCenter
        columns: root.displaysStacked ? 1 : 2
        columnSpacing: root.displaysSpacing
        rowSpacing: 10
        horizontalItemAlignment: Grid.AlignHCenter
        ValueDisplayer {
            id: valueDisplay
            objectName: "valueDisplay"
            value: root.value
            label: root.label
            unit: root.unit
            pointSize: 64
            sampleText: root.valueSample
            fitWidth: root.width
        }
        ValueDisplayer {
            id: toTargetDisplay
            objectName: "toTargetDisplay"
            value: root.toTargetPpm
            label: "To target"
            unit: Unit.PPM
            convertValue: false
            pointSize: 64
            sampleText: root.toTargetSample
            fitWidth: root.width
        }
    }
}
