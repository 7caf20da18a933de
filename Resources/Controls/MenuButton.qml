import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Utils/Style.js" as Style

// An entry of the main menu: picture over text. The current entry opens onto
// the page: its background is the page's and its right border is gone.
Button {
    id: root

    property url imageSource
    property bool isCurrentPage: false

    implicitWidth: Style.MainMenuWidth
    implicitHeight: Style.MainMenuButtonHeight
    padding: 0
    hoverEnabled: true

    contentItem: Column {
        spacing: 6
        topPadding: (root.height - picture.height - caption.height - spacing) / 2
        Image {
            id: picture
            objectName: "picture"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 55
            height: 55
            sourceSize: Qt.size(width, height)
            source: root.imageSource
            fillMode: Image.PreserveAspectFit
            opacity: root.enabled ? 1.0 : 0.4
        }
        ZNRLabel {
            id: caption
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.text
            pointSize: 10
            bold: root.isCurrentPage
            textColor: root.enabled ? Style.TextDarkColor : Style.ActionButtonDisabledText
            textWrap: Text.NoWrap
        }
    }
    background: Rectangle {
        color: (root.down || root.isCurrentPage) ? Style.ButtonFocusColor : Style.lightColor
        Rectangle {
            objectName: "rightBorder"
            anchors.right: parent.right
            width: Style.BorderWidth
            height: parent.height
            color: Style.BordersColor
            visible: !root.isCurrentPage
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: Style.BorderWidth
            color: Style.BordersColor
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
}
