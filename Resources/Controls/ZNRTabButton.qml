import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Utils/Style.js" as Style

// A tab of the result areas.
TabButton {
    id: root

    property bool light: false

    implicitWidth: Style.TabWidth
    implicitHeight: 30

    contentItem: ZNRLabel {
        text: root.text
        pointSize: 10
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textWrap: Text.NoWrap
        elide: Text.ElideRight
        opacity: root.enabled ? 1.0 : 0.4
    }
    background: Rectangle {
        color: (root.checked || root.down)
               ? (root.light ? Style.BackgroundColor : Style.BoxBackgroundColor)
               : Style.InactiveTabColor
        border.color: Style.BordersColor
        border.width: Style.BorderWidth
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
}
