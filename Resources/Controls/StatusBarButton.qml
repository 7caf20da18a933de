import QtQuick 2.15
import QtQuick.Controls 2.15
import QtGraphicalEffects 1.15

// A small picture button: settings, help, instrument selection.
Button {
    id: root

    property url imageSource
    property string toolTipText: ""

    implicitWidth: 20
    implicitHeight: 20
    padding: 0
    hoverEnabled: true

    contentItem: Item {
        Image {
            id: picture
            objectName: "picture"
            anchors.fill: parent
            source: root.imageSource
            sourceSize: Qt.size(width, height)
            fillMode: Image.PreserveAspectFit
        }
        ColorOverlay {
            anchors.fill: picture
            source: picture
            color: "#80404040"
            visible: root.down
        }
    }
    background: Item {}

    ToolTip.visible: toolTipText !== "" && hovered
    ToolTip.delay: 1000
    ToolTip.timeout: 5000
    ToolTip.text: toolTipText

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
}
