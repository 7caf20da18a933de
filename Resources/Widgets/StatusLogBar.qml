import QtQuick 2.15
import "../Controls"
import "../Utils/Style.js" as Style

// The newest status message along the bottom; a click opens the log.
Rectangle {
    id: root

    readonly property bool alert: MainViewModel.LastLogMessage.Level > 1

    signal openLogMessage()

    color: Style.BackgroundColor
    border.color: Style.BordersColor
    border.width: Style.BorderWidth

    ZNRLabel {
        id: messageText
        objectName: "logMessageText"
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.right: arrow.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        // The status text ends with a line feed; one line only.
        text: MainViewModel.LastLogMessageStr.trim()
        pointSize: 8
        textColor: root.alert ? "red" : "black"
        textWrap: Text.NoWrap
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Image {
        id: arrow
        objectName: "logArrow"
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        sourceSize: Qt.size(width, height)
        source: "../Images/ArrowUp.svg"
    }
    MouseArea {
        objectName: "logBarArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.openLogMessage()
    }
}
