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
    // Made while loading and dropped at once after: a stopped indicator fades
    // out for a quarter of a second, and every frame of the fade waits for the
    // render thread, which is then drawing the part just loaded.
    Loader {
        anchors.horizontalCenter: parent.horizontalCenter
        active: root.animateLoading
        sourceComponent: BusyIndicator {
            objectName: "busyIndicator"
        }
    }
}
