import QtQuick 2.15
import "../Utils/Style.js" as Style

// A titled section of the settings and instrument pages; children go under
// the title, indented.
Column {
    id: root

    property string title: ""
    property real titleSize: Style.SettingsTitleFontSize
    default property alias content: contentColumn.data
    property real contentSpacing: 5

    spacing: 10

    ZNRTitle {
        width: root.width
        title: root.title
        pointSize: root.titleSize
    }
    Item {
        width: root.width
        height: contentColumn.implicitHeight
        Column {
            id: contentColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: root.contentSpacing
        }
    }
}
