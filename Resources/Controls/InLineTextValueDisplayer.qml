import QtQuick 2.15
import "../Utils/Style.js" as Style

// A light label and a one-line text beside it.
Row {
    id: root

    property alias label: labelText.text
    property alias labelpointSize: labelText.pointSize
    property alias text: valueText.text
    property alias pointSize: valueText.pointSize
    property alias elide: valueText.elide

    spacing: 5

    ZNRLabel {
        id: labelText
        objectName: "labelText"
        pointSize: 10
        textColor: Style.TextLightColor
        textWrap: Text.NoWrap
        anchors.baseline: valueText.baseline
    }
    ZNRLabel {
        id: valueText
        objectName: "valueText"
        width: Math.max(0, root.width - labelText.width - root.spacing)
        textWrap: Text.NoWrap
        elide: Text.ElideRight
    }
}
