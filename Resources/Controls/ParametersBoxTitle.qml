import QtQuick 2.15
import "../Utils/Style.js" as Style

// The title line of a parameter box; a click folds or unfolds the box.
MouseArea {
    id: root

    property bool expanded: true
    property string title: ""
    property string titleRightText: ""
    property real leftMarginRightText: 10
    property bool invertArrow: false

    implicitHeight: 35
    cursorShape: Qt.PointingHandCursor
    onClicked: expanded = !expanded

    ZNRLabel {
        id: titleText
        objectName: "titleText"
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        pointSize: 10.5
        capitalization: Font.AllUppercase
        textWrap: Text.NoWrap
    }
    ZNRLabel {
        objectName: "rightText"
        anchors.left: titleText.right
        anchors.leftMargin: root.leftMarginRightText
        anchors.right: arrow.left
        anchors.rightMargin: 5
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(500, implicitWidth)
        text: root.titleRightText
        pointSize: 7
        textColor: Style.TextLightColor
        textWrap: Text.NoWrap
        elide: Text.ElideRight
        visible: text !== ""
    }
    Image {
        id: arrow
        objectName: "arrow"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        sourceSize: Qt.size(width, height)
        source: "../Images/BoxArrow.svg"
        // The picture points up: up while unfolded, down while folded.
        rotation: (root.expanded !== root.invertArrow) ? 0 : 180
    }
}
