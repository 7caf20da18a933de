import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Utils/Style.js" as Style

// A check box and its label; a click anywhere on the row toggles it.
Item {
    id: root

    property alias text: labelText.text
    property alias checked: box.checked
    property string toolTipText: ""
    property alias checkBox: box

    signal clicked()

    // The label's unwrapped width, so that a control given less wraps its
    // label instead of running past its edge.
    implicitWidth: box.implicitWidth + row.spacing + labelText.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        width: root.width
        spacing: 5

        CheckBox {
            id: box
            objectName: "checkBox"
            anchors.verticalCenter: parent.verticalCenter
        }
        ZNRLabel {
            id: labelText
            objectName: "labelText"
            width: Math.max(0, root.width - box.width - row.spacing)
            pointSize: 10
            anchors.verticalCenter: parent.verticalCenter
            textColor: root.enabled ? Style.TextDarkColor : Style.ActionButtonDisabledText
        }
    }

    MouseArea {
        id: area
        objectName: "clickArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            box.toggle();
            root.clicked();
        }
    }

    ToolTip.visible: toolTipText !== "" && area.containsMouse
    ToolTip.delay: 500
    ToolTip.text: toolTipText
}
