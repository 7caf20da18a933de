import QtQuick 2.15
import "../Utils/Style.js" as Style

// The one text item of the interface: the program's font, native rendering.
Text {
    id: root

    property real pointSize: 12
    property int capitalization: Font.MixedCase
    property bool bold: false
    property color textColor: Style.TextDarkColor
    // Font weight (Font.Light, Font.Normal, ...).
    property int fontType: Font.Normal
    property int textWrap: Text.WordWrap
    property bool monoLabel: false

    // Texts from outside (records, instruments, logs) are never markup;
    // a label whose markup the program writes itself says so.
    textFormat: Text.PlainText
    color: textColor
    wrapMode: textWrap
    renderType: Text.NativeRendering
    font.family: monoLabel ? Style.FontMonoFamily : Style.FontFamily
    font.pointSize: pointSize
    font.capitalization: capitalization
    font.bold: bold
    font.weight: bold ? Font.Bold : fontType
}
