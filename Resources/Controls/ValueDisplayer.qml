import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../Utils/Style.js" as Style

// A large value with its unit, centred, and its label below.
ColumnLayout {
    id: root

    property alias value: valueText.value
    property alias ppmReference: valueText.ppmReference
    // The value's size while it fits.
    property real pointSize: 72
    // With a width given, the value's font shrinks (never grows) until the
    // wider of sampleText (the widest text the display expects) and the
    // shown value fits beside the unit, so the size holds still as the
    // value changes.
    property real fitWidth: 0
    property string sampleText: ""
    // The width at pointSize of the wider of the sample and the value.
    readonly property real fullWidth: Math.max(sampleMetrics.advanceWidth, shownMetrics.advanceWidth)
                                      + valueRow.spacing + unitText.implicitWidth
    property alias displayValue: valueText.displayValue
    property alias hiddenText: valueText.hiddenText
    property alias label: labelText.text
    property alias displayLabel: labelText.visible
    property alias unit: valueText.unit
    // Vertical place of the unit beside the value.
    property int unitAlignment: Qt.AlignBaseline
    property alias gyroRatio: valueText.gyroRatio
    property alias convertValue: valueText.convertValue

    spacing: 0

    TextMetrics {
        id: sampleMetrics
        font.family: valueText.font.family
        font.pointSize: root.pointSize
        text: root.sampleText
    }
    TextMetrics {
        id: shownMetrics
        font.family: valueText.font.family
        font.pointSize: root.pointSize
        text: valueText.text
    }

    RowLayout {
        id: valueRow
        Layout.alignment: Qt.AlignHCenter
        spacing: 5
        ZNRValue {
            id: valueText
            objectName: "valueText"
            // Rounded down a little: native glyphs do not scale quite evenly.
            pointSize: (root.fitWidth > 0 && root.fullWidth > root.fitWidth)
                       ? Math.max(8, Math.floor(root.pointSize * (root.fitWidth - valueRow.spacing - unitText.implicitWidth)
                                                / (root.fullWidth - valueRow.spacing - unitText.implicitWidth)) - 1)
                       : root.pointSize
            textWrap: Text.NoWrap
        }
        ZNRUnit {
            id: unitText
            objectName: "unitText"
            unit: valueText.unit
            textWrap: Text.NoWrap
            Layout.alignment: root.unitAlignment
        }
    }
    ZNRLabel {
        id: labelText
        objectName: "labelText"
        Layout.alignment: Qt.AlignHCenter
        textColor: Style.TextLightColor
        textWrap: Text.NoWrap
    }
}
