import QtQuick 2.15
import "../Utils/Style.js" as Style

// A foldable box of parameters under its title line.
Rectangle {
    id: root

    property alias title: titleLine.title
    property alias titleRightText: titleLine.titleRightText
    property alias leftMarginRightText: titleLine.leftMarginRightText
    default property alias content: boxContent.data
    property bool childrenEnabled: true
    property alias expanded: titleLine.expanded
    property alias invertArrow: titleLine.invertArrow
    property real contentTopMargin: 10

    color: Style.BoxBackgroundColor
    border.color: Style.BordersColor
    border.width: Style.BorderWidth
    implicitHeight: titleLine.height + (expanded ? boxContent.childrenRect.height + contentTopMargin + 10 : 0)

    ParametersBoxTitle {
        id: titleLine
        objectName: "boxTitle"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 35
    }
    Item {
        id: boxContent
        objectName: "boxContent"
        anchors.top: titleLine.bottom
        anchors.topMargin: root.contentTopMargin
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        height: childrenRect.height
        visible: root.expanded
        enabled: root.childrenEnabled
    }
}
