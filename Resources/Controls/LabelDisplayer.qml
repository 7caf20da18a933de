import QtQuick 2.15
import QtQuick.Layouts 1.15

// A label on the left and its value right-aligned.
RowLayout {
    id: root

    property alias label: labelText.text
    property real labelMinWidth: 5
    property alias value: valueText.text
    property real textPointSize: 10
    property alias valueColor: valueText.textColor

    spacing: 5

    ZNRLabel {
        id: labelText
        objectName: "labelText"
        pointSize: root.textPointSize
        textWrap: Text.NoWrap
        Layout.minimumWidth: root.labelMinWidth
    }
    ZNRLabel {
        id: valueText
        objectName: "valueText"
        pointSize: root.textPointSize
        horizontalAlignment: Text.AlignRight
        textWrap: Text.NoWrap
        elide: Text.ElideRight
        Layout.fillWidth: true
    }
}
