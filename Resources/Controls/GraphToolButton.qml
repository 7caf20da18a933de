import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Utils/Style.js" as Style

// A picture button of the charts; its label is the tooltip.
Button {
    id: root

    property url image
    property string label: ""

    implicitWidth: 30
    implicitHeight: 30
    padding: 4
    hoverEnabled: true

    contentItem: Image {
        objectName: "picture"
        source: root.image
        sourceSize: Qt.size(width, height)
        fillMode: Image.PreserveAspectFit
        opacity: root.enabled ? 1.0 : 0.4
    }
    background: Rectangle {
        color: root.down ? Style.ActionButtonTextBgPressed : (root.hovered ? Style.lightColor : "transparent")
        border.color: root.hovered ? Style.BordersColor : "transparent"
    }

    ToolTip.visible: label !== "" && hovered
    ToolTip.delay: 1000
    ToolTip.text: label

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
}
