import QtQuick 2.15

// Save and Load of a page whose runs go to record files; they sit in the
// action bar after Start and Stop.
Row {
    id: root

    property bool saveEnabled: false
    property bool loadEnabled: false

    spacing: 5

    ActionButton {
        objectName: "saveButton"
        text: "Save"
        image: "../Images/Save.svg"
        enabled: root.saveEnabled
        onClicked: ActivePageViewModel.save()
    }
    ActionButton {
        objectName: "loadButton"
        text: "Load"
        image: "../Images/Load.svg"
        enabled: root.loadEnabled
        onClicked: ActivePageViewModel.load()
    }
}
