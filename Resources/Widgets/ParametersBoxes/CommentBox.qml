import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../Controls"
import "../../Utils/Style.js" as Style

// The run's free comment; every change is written to the model at once, so
// the comment can be edited during a session.
ParametersBox {
    id: root

    property var model: null

    title: "Comment"

    Rectangle {
        width: parent.width
        height: 150
        color: "white"
        border.color: Style.BordersColor
        border.width: Style.BorderWidth

        ScrollView {
            anchors.fill: parent
            clip: true
            TextArea {
                id: area
                objectName: "commentArea"
                text: root.model ? root.model.Text : ""
                font.family: Style.FontFamily
                font.pointSize: 8
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                placeholderText: "Enter comment"
                onTextChanged: if (root.model) root.model.Text = text
            }
        }
    }
}
