import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Utils/Style.js" as Style

// A coloured text button.
Button {
    id: root

    property bool light: false
    property real pointSize: Style.ActionButtonFontSize

    implicitWidth: Style.ActionButtonWidthLong
    implicitHeight: Style.ActionButtonHeightDouble

    contentItem: ZNRLabel {
        text: root.text
        pointSize: root.pointSize
        textColor: root.enabled ? Style.TextDarkColor : Style.ActionButtonDisabledText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textWrap: Text.WordWrap
    }
    background: Rectangle {
        color: root.down ? Style.ActionButtonTextBgPressed
                         : (root.light ? Style.ActionButtonLightTextBg : Style.ActionButtonTextBg)
        border.color: root.visualFocus ? Style.TextFieldFocusBorder : Style.BordersColor
        border.width: Style.BorderWidth
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
}
