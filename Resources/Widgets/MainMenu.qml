import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../Controls"
import "../Utils/Style.js" as Style

// The operation entries, then the settings, help and instrument-selection buttons.
Rectangle {
    id: root

    readonly property bool maintenanceMode: Services.Preferences.UserPreferences.MaintenanceModeEnabled
    readonly property bool switching: MainViewModel.LoaderSourceChanging

    function open(view) {
        switch (view) {
        case "FieldSearchOperation": MainViewModel.displayFieldSearchPage(); break;
        case "PositioningOperation": MainViewModel.displayPositioningPage(); break;
        case "FieldMappingOperation": MainViewModel.displayFieldMappingPage(); break;
        case "DriftOperation": MainViewModel.displayDriftPage(); break;
        case "FieldRampingOperation": MainViewModel.displayFieldRampingPage(); break;
        case "AdvancedOperation": MainViewModel.displayAdvancedPage(); break;
        case "NormalizationOperation": MainViewModel.displayNormalizationPage(); break;
        }
    }

    implicitWidth: Style.MainMenuWidth
    color: Style.lightColor

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: Style.BorderWidth
        color: Style.BordersColor
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: Style.BorderWidth
        spacing: 0

        Repeater {
            objectName: "menuEntries"
            model: [
                { text: "Search", picture: "FieldSearch.svg", view: "FieldSearchOperation" },
                { text: "Positioning", picture: "Positioning.svg", view: "PositioningOperation" },
                { text: "Mapping", picture: "FieldMapping.svg", view: "FieldMappingOperation" },
                { text: "Drift", picture: "Drift.svg", view: "DriftOperation" },
                { text: "Ramping", picture: "FieldRamping.svg", view: "FieldRampingOperation" },
                { text: "Advanced", picture: "Advanced.svg", view: "AdvancedOperation" },
                { text: "Normalization", picture: "Normalization.svg", view: "NormalizationOperation",
                  maintenance: true }
            ]
            delegate: MenuButton {
                objectName: "menu" + modelData.view
                Layout.preferredWidth: Style.MainMenuWidth
                Layout.preferredHeight: Style.MainMenuButtonHeight
                text: modelData.text
                imageSource: "../Images/Menu/" + modelData.picture
                isCurrentPage: MainViewModel.ActiveViewName === modelData.view
                visible: modelData.maintenance
                         ? (MainViewModel.MaintenanceModuleAvailable && root.maintenanceMode)
                         : !root.maintenanceMode
                enabled: !root.switching
                onClicked: if (!isCurrentPage) root.open(modelData.view)
            }
        }

        Item {
            Layout.fillHeight: true
            Layout.fillWidth: true
            Rectangle {
                anchors.right: parent.right
                width: Style.BorderWidth
                height: parent.height
                color: Style.BordersColor
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: Style.StatusBarHeight + Style.LogBarHeight
            color: Style.lightColor
            border.color: Style.BordersColor
            border.width: Style.BorderWidth

            Row {
                anchors.centerIn: parent
                spacing: 12
                StatusBarButton {
                    objectName: "settingsButton"
                    imageSource: "../Images/Settings.svg"
                    toolTipText: "Main settings"
                    onClicked: MainViewModel.displaySettingsPage()
                }
                StatusBarButton {
                    objectName: "helpButton"
                    imageSource: "../Images/Help.svg"
                    toolTipText: "Help"
                    onClicked: MainViewModel.displayHelp()
                }
                StatusBarButton {
                    objectName: "connectionButton"
                    imageSource: "../Images/Connection.svg"
                    toolTipText: "Instrument selection"
                    onClicked: MainViewModel.displayInstrumentSelectionPage()
                }
            }
        }
    }
}
