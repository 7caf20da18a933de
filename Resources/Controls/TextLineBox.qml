import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Utils/Style.js" as Style

// A one-line text field.
Row {
    id: root

    property alias text: field.text
    property bool borderVisible: true
    property bool lightTextColor: false
    property alias placeholderText: field.placeholderText
    property alias field: field

    signal editingFinished()

    TextField {
        id: field
        objectName: "textField"
        width: root.width
        placeholderText: "Enter text ..."
        font.family: Style.FontFamily
        font.pointSize: 8
        color: root.lightTextColor ? Style.TextLightColor : Style.TextDarkColor
        selectByMouse: true
        onEditingFinished: root.editingFinished()
        background: Rectangle {
            color: field.enabled ? Style.BackgroundColor : Style.DisabledColor
            border.width: root.borderVisible ? (field.activeFocus ? 2 : 1) : 0
            border.color: field.activeFocus ? Style.TextFieldFocusBorder : Style.BordersColor
        }
    }
}
