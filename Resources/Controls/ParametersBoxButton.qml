import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Utils/Style.js" as Style

// The small buttons inside parameter boxes (Preset, Default, ...).
Button {
    id: root

    implicitWidth: 80
    implicitHeight: 30

    contentItem: ZNRLabel {
        text: root.text
        pointSize: 8
        textColor: root.enabled ? Style.TextDarkColor : Style.ActionButtonDisabledText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textWrap: Text.NoWrap
        elide: Text.ElideRight
    }
    background: Rectangle {
        color: root.down ? Style.ParametersBoxButtonDownColor : Style.ParametersBoxButtonColor
        border.color: root.visualFocus ? Style.TextFieldFocusBorder : Style.BordersColor
        border.width: Style.BorderWidth
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
}
