import QtQuick 2.15
import "../Utils/Style.js" as Style

// A title over a 2-px line.
Column {
    id: root

    property string title: ""
    property real pointSize: Style.SettingsTitleFontSize

    spacing: 2

    ZNRLabel {
        objectName: "titleText"
        width: root.width
        text: root.title
        pointSize: root.pointSize
    }
    Rectangle {
        width: root.width
        height: 2
        color: Style.LineSeparatorColor
    }
}
