import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Utils/Style.js" as Style

// A label, a line, and a read-only, selectable, wrapping text.
Column {
    id: root

    property alias text: textArea.text
    property real pointSize: 12
    property alias label: labelText.text
    property alias labelpointSize: labelText.pointSize
    property alias labelcolor: labelText.textColor

    spacing: 2

    ZNRLabel {
        id: labelText
        objectName: "labelText"
        pointSize: 10
        textColor: Style.TextLightColor
    }
    Rectangle {
        width: root.width
        height: 1
        color: Style.LineSeparatorColor
    }
    ScrollView {
        width: Math.max(100, root.width)
        height: Math.max(50, root.height - labelText.height - 1 - 2 * root.spacing)
        clip: true
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        TextArea {
            id: textArea
            objectName: "textArea"
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: Style.FontFamily
            font.pointSize: root.pointSize
            renderType: Text.NativeRendering
        }
    }
}
