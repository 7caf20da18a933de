import QtQuick 2.15
import "../Utils/Style.js" as Style

// A small light label over a value and its unit.
Column {
    id: root

    property alias value: valueText.value
    property alias pointSize: valueText.pointSize
    property alias ppmReference: valueText.ppmReference
    property alias label: labelText.text
    property alias unitPointSize: unitText.pointSize
    property alias unit: valueText.unit
    property alias gyroRatio: valueText.gyroRatio
    property alias convertValue: valueText.convertValue
    property alias displayValue: valueText.displayValue

    spacing: 0

    ZNRLabel {
        id: labelText
        objectName: "labelText"
        pointSize: 10
        textColor: Style.TextLightColor
        textWrap: Text.NoWrap
    }
    Row {
        spacing: 4
        ZNRValue {
            id: valueText
            objectName: "valueText"
            textWrap: Text.NoWrap
        }
        ZNRUnit {
            id: unitText
            objectName: "unitText"
            unit: valueText.unit
            pointSize: 10
            textWrap: Text.NoWrap
            anchors.baseline: valueText.baseline
        }
    }
}
