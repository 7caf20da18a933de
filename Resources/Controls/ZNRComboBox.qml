import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Utils/Style.js" as Style

// A label and a drop-down list. Items show the model's textRole entry, or the
// plain entry for a list of texts.
Row {
    id: root

    property alias text: labelText.text
    property alias currentText: combo.currentText
    property alias currentIndex: combo.currentIndex
    property alias model: combo.model
    property alias textRole: combo.textRole
    property alias count: combo.count
    property real comboboxWidth: Style.ComboBoxWidth
    property alias labelVisible: labelText.visible
    property alias labelPointSize: labelText.pointSize
    property real textPointSize: Style.ComboBoxTextFontSize
    property bool light: false
    property alias wheelEnable: combo.wheelEnabled
    property alias comboBox: combo

    signal activated(int index)

    spacing: 10

    ZNRLabel {
        id: labelText
        objectName: "labelText"
        pointSize: Style.ComboBoxLabelFontSize
        textWrap: Text.NoWrap
        anchors.verticalCenter: parent.verticalCenter
    }

    ComboBox {
        id: combo
        objectName: "comboBox"
        width: root.comboboxWidth
        height: Style.ComboBoxHeight
        wheelEnabled: false
        font.family: Style.FontFamily
        font.pointSize: root.textPointSize
        onActivated: root.activated(index)

        background: Rectangle {
            color: combo.pressed ? Style.ComboBoxPressed
                                 : (root.light ? Style.ComboBoxLightestColor : Style.ComboBoxDefaultColor)
            border.color: combo.visualFocus ? Style.TextFieldFocusBorder : Style.BordersColor
            border.width: Style.BorderWidth
        }
        contentItem: ZNRLabel {
            text: combo.displayText
            pointSize: root.textPointSize
            textColor: combo.enabled ? Style.TextDarkColor : Style.ActionButtonDisabledText
            verticalAlignment: Text.AlignVCenter
            textWrap: Text.NoWrap
            elide: Text.ElideRight
        }
        delegate: ItemDelegate {
            width: combo.width
            highlighted: combo.highlightedIndex === index
            contentItem: ZNRLabel {
                text: combo.textRole
                      ? (Array.isArray(combo.model) ? modelData[combo.textRole] : model[combo.textRole])
                      : modelData
                pointSize: root.textPointSize
                textWrap: Text.NoWrap
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.PointingHandCursor
        }
    }
}
