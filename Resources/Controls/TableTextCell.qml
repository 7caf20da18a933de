import QtQuick 2.15
import "../Utils/Style.js" as Style

// A table cell: centred text, an optional separator on its right.
ZNRLabel {
    id: root

    property bool rightSeparator: false

    width: 50
    pointSize: Style.TableTextSize
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    textWrap: Text.NoWrap
    elide: Text.ElideRight

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Style.LineSeparatorColor
        visible: root.rightSeparator
    }
}
