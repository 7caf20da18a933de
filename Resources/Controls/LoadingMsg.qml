import QtQuick 2.15
import QtQuick.Controls 2.15

// A centred text over a busy indicator, shown while a page part loads.
Column {
    id: root

    property bool animateLoading: false
    property string textMessage: "Loading"

    spacing: 10

    ZNRLabel {
        objectName: "messageText"
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.textMessage
        textWrap: Text.NoWrap
    }
    BusyIndicator {
        objectName: "busyIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        running: root.animateLoading
    }
}
