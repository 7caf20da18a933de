import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Controls"
import "Widgets"
import "Utils/Style.js" as Style

// The fixed frame: menu on the left, the exchangeable page, the status bar
// and the log line below it.
ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"

    visible: true
    width: Style.MainWindowWidth
    height: Style.MainWindowHeight
    minimumWidth: Style.MainWindowWidth
    minimumHeight: Style.MainWindowHeight - Style.MicrosoftTitleBarHeight
    title: "Kestrova " + AppNameVersion

    background: Rectangle {
        color: "white"
        border.color: Style.WindowBorderColor
        border.width: Style.BorderWidth
    }

    // Leaving a run or unsaved results is confirmed first.
    onClosing: close.accepted = MainViewModel.exitApplicationAllowed()

    GridLayout {
        anchors.fill: parent
        anchors.margins: Style.BorderWidth
        columns: 2
        columnSpacing: 0
        rowSpacing: 0

        MainMenu {
            objectName: "mainMenu"
            Layout.fillHeight: true
            Layout.preferredWidth: Style.MainMenuWidth
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Loader {
                id: pageLoader
                objectName: "pageLoader"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 10
                active: !MainViewModel.LoaderSourceChanging
                source: MainViewModel.LoaderSource
            }
            StatusBar {
                objectName: "statusBar"
                Layout.fillWidth: true
                Layout.preferredHeight: Style.StatusBarHeight
            }
            StatusLogBar {
                objectName: "statusLogBar"
                Layout.fillWidth: true
                Layout.preferredHeight: Style.LogBarHeight
                onOpenLogMessage: logDialog.open()
            }
        }
    }

    PopupOnDemand {
        id: logDialog
        owner: mainWindow
        popupComponent: LogDialog {
            objectName: "logDialog"
            parent: mainWindow.contentItem
        }
    }
}
