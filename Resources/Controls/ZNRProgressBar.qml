import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Utils/Style.js" as Style

// A progress bar that can take a colour of its own once full.
ProgressBar {
    id: root

    property bool displayPercent: false
    property real percentPointSize: 18
    property bool colorOnFull: false
    // When set, the bar keeps the size its user gives it.
    property bool barCustom: false
    property real barWidth: 200
    property real barHeight: 50
    property color colorBar: Style.ProgressBarForegroundColor
    property color colorFullBar: Style.ValidState
    readonly property bool full: colorOnFull && value === to

    implicitWidth: barCustom ? 0 : barWidth
    implicitHeight: barCustom ? 0 : barHeight
    padding: 0

    background: Rectangle {
        implicitWidth: root.barCustom ? root.width : root.barWidth
        implicitHeight: root.barCustom ? root.height : root.barHeight
        color: Style.ProgressBarBackgroundColor
        border.color: Style.BordersColor
        border.width: Style.BorderWidth
    }
    contentItem: Item {
        Rectangle {
            objectName: "bar"
            width: root.visualPosition * parent.width
            height: parent.height
            color: root.full ? root.colorFullBar : root.colorBar
        }
        ZNRLabel {
            objectName: "percentText"
            anchors.centerIn: parent
            visible: root.displayPercent
            text: root.value + " %"
            pointSize: root.percentPointSize
            textWrap: Text.NoWrap
        }
    }
}
