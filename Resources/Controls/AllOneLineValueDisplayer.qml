import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../Utils/Style.js" as Style

// Label, value and unit on one line.
ColumnLayout {
    id: root

    property alias value: valueText.value
    property alias ppmReference: valueText.ppmReference
    property alias pointSize: valueText.pointSize
    property alias labelPointSize: labelText.pointSize
    property alias displayValue: valueText.displayValue
    property alias label: labelText.text
    property alias labelColor: labelText.textColor
    property alias gyroRatio: valueText.gyroRatio
    property alias unit: valueText.unit
    property int unitAlignment: Qt.AlignBaseline
    property alias convertValue: valueText.convertValue

    spacing: 0

    RowLayout {
        spacing: 5
        ZNRLabel {
            id: labelText
            objectName: "labelText"
            pointSize: 10
            textColor: Style.TextLightColor
            textWrap: Text.NoWrap
            Layout.alignment: Qt.AlignBaseline
        }
        ZNRValue {
            id: valueText
            objectName: "valueText"
            textWrap: Text.NoWrap
            Layout.alignment: Qt.AlignBaseline
        }
        ZNRUnit {
            objectName: "unitText"
            unit: valueText.unit
            pointSize: valueText.pointSize
            textWrap: Text.NoWrap
            Layout.alignment: root.unitAlignment
        }
    }
}
