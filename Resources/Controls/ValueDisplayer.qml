import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../Utils/Style.js" as Style

// A large value with its unit, centred, and its label below.
ColumnLayout {
    id: root

    property alias value: valueText.value
    property alias ppmReference: valueText.ppmReference
    property alias pointSize: valueText.pointSize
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

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 5
        ZNRValue {
            id: valueText
            objectName: "valueText"
            pointSize: 72
            textWrap: Text.NoWrap
        }
        ZNRUnit {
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
