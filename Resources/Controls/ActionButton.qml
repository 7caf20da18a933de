import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Utils/Style.js" as Style

// A picture square on the left and the text beside it.
Button {
    id: root

    property url image

    implicitWidth: 150
    implicitHeight: 50
    padding: 0

    contentItem: Row {
        Rectangle {
            width: root.height
            height: root.height
            color: root.down ? Style.ActionButtonImageBgPressed : Style.ActionButtonImageBg
            Image {
                objectName: "picture"
                anchors.centerIn: parent
                width: parent.width * 0.6
                height: width
                sourceSize: Qt.size(width, height)
                source: root.image
                fillMode: Image.PreserveAspectFit
            }
            // A white veil over the picture while disabled.
            Rectangle {
                anchors.fill: parent
                color: "white"
                opacity: 0.6
                visible: !root.enabled
            }
        }
        Rectangle {
            width: root.width - root.height
            height: root.height
            color: !root.enabled ? Style.ActionButtonDisabledBg
                                 : (root.down ? Style.ActionButtonTextBgPressed : Style.ActionButtonTextBg)
            ZNRLabel {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 4
                text: root.text
                pointSize: Style.ActionButtonFontSize
                textColor: root.enabled ? Style.TextDarkColor : Style.ActionButtonDisabledText
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
    }
    background: Item {}

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
}
