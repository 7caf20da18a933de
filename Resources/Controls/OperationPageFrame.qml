import QtQuick 2.15
import "../Utils/Style.js" as Style

// The frame of an operation page: the action bar with Start and Stop, the
// results below it on the left, the parameter boxes on the right.
Item {
    id: root

    property bool startEnabled: false
    property bool stopEnabled: false
    // A step-by-step session goes on one measurement at a time.
    property bool stepping: false
    property alias actions: actionBar.content
    default property alias results: resultsArea.data
    property alias parameters: panel.content

    ActionBar {
        id: actionBar
        objectName: "actionBar"
        anchors.left: parent.left
        anchors.top: parent.top

        ActionButton {
            objectName: "startButton"
            text: root.stepping ? "Step" : "Start"
            image: root.stepping ? "../Images/Step.svg" : "../Images/Play.svg"
            enabled: root.startEnabled
            onClicked: ActivePageViewModel.start()
        }
        ActionButton {
            objectName: "stopButton"
            text: "Stop"
            image: "../Images/Stop.svg"
            enabled: root.stopEnabled
            onClicked: ActivePageViewModel.stop()
        }
    }

    // Big displays wider than the area are cut, not drawn over the menu
    // and the panel.
    Item {
        id: resultsArea
        objectName: "resultsArea"
        clip: true
        anchors.left: parent.left
        anchors.right: panel.left
        anchors.rightMargin: 10
        anchors.top: actionBar.bottom
        anchors.topMargin: 10
        anchors.bottom: parent.bottom
    }

    ParametersPanel {
        id: panel
        objectName: "parametersPanel"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
    }
}
