import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Controls"
import "../Utils/Constants.js" as Constants
import "../Utils/Style.js" as Style

// The user settings that no operation owns, edited on the page view model's
// mirrors; only Save writes them (Clear of a skipped version saves at once).
Item {
    id: root
    objectName: "settingsPage"

    readonly property var viewModel: SettingsPageViewModel
    readonly property var userPreferences: Services.Preferences.UserPreferences

    ScrollView {
        id: scroll
        objectName: "settingsScroll"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: buttonStrip.top
        clip: true
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        Column {
            id: sections
            width: Math.min(scroll.availableWidth - 20, Style.SectionSettingsWidth)
            x: (scroll.availableWidth - width) / 2
            spacing: 10
            topPadding: 10
            bottomPadding: 10

            ZNRSettingsSection {
                objectName: "unitsSection"
                width: parent.width
                title: "Units"
                ZNRComboBox {
                    objectName: "fieldUnitCombo"
                    text: "Field unit"
                    comboboxWidth: Style.ComboBoxWidthMedium
                    model: root.viewModel ? root.viewModel.UnitsLabels : []
                    currentIndex: root.viewModel ? root.viewModel.SelectedFieldUnitIndex : -1
                    onActivated: root.viewModel.SelectedFieldUnitIndex = index
                }
                ZNRComboBox {
                    objectName: "plotUnitCombo"
                    text: "Plot unit"
                    comboboxWidth: Style.ComboBoxWidthMedium
                    model: root.viewModel ? root.viewModel.UnitsLabels : []
                    currentIndex: root.viewModel ? root.viewModel.SelectedPlotUnitIndex : -1
                    onActivated: root.viewModel.SelectedPlotUnitIndex = index
                }
            }

            ZNRSettingsSection {
                objectName: "storageSection"
                width: parent.width
                title: "Storage"
                ZNRFolderSelector {
                    id: exportFolder
                    objectName: "exportFolder"
                    width: parent.width
                    label: "Default location"
                    onPathChanged: if (root.viewModel) root.viewModel.ExportPath = path
                    // A Binding, as the selector assigns its own path when a folder is chosen.
                    Binding on path { value: root.viewModel ? root.viewModel.ExportPath : "" }
                }
                ZNRComboBox {
                    objectName: "legacyFormatCombo"
                    text: "Export a copy to legacy format file"
                    comboboxWidth: Style.ComboBoxWidthMedium
                    model: root.viewModel ? root.viewModel.LegacyFormatHolList : []
                    currentIndex: root.viewModel ? root.viewModel.SelectedLegacyFormatHolIndex : -1
                    onActivated: if (index >= 0) root.viewModel.SelectedLegacyFormatHolIndex = index
                }
                ZNRCheckBox {
                    objectName: "recoveryCheck"
                    width: parent.width
                    text: "Measurements recovery"
                    checked: root.viewModel ? root.viewModel.RecoveryEnabled : false
                    onClicked: root.viewModel.RecoveryEnabled = checked
                }
                Column {
                    objectName: "recoveryFields"
                    visible: root.viewModel ? root.viewModel.RecoveryEnabled : false
                    x: 15
                    width: parent.width - 15
                    spacing: 5
                    ZNRFolderSelector {
                        objectName: "recoveryFolder"
                        width: parent.width
                        label: "Storage location"
                        onPathChanged: if (root.viewModel) root.viewModel.RecoveryPath = path
                        Binding on path { value: root.viewModel ? root.viewModel.RecoveryPath : "" }
                    }
                    ZNRValueField {
                        objectName: "recoveryMaxField"
                        width: 250
                        label: "Max. number of unsaved measurements"
                        minValue: 0
                        value: root.viewModel ? root.viewModel.RecoveryMaxUnsavedMeasurements : 0
                        onValueEditDoneChanged: {
                            if (!valueEditDone)
                                return;
                            valueEditDone = false;
                            if (valid)
                                root.viewModel.RecoveryMaxUnsavedMeasurements = Math.round(valueInput);
                        }
                    }
                }
                ZNRCheckBox {
                    objectName: "defaultFileNameCheck"
                    width: parent.width
                    text: "Custom default measurement file name"
                    checked: root.viewModel ? root.viewModel.UseDefaultUserFileName : false
                    onClicked: root.viewModel.UseDefaultUserFileName = checked
                }
                TextLineBox {
                    id: defaultFileNameField
                    objectName: "defaultFileNameField"
                    x: 15
                    width: 250
                    placeholderText: "Enter default name ..."
                    lightTextColor: root.viewModel ? !root.viewModel.UseDefaultUserFileName : true
                    text: root.viewModel ? root.viewModel.DefaultUserFileName : ""
                    Connections {
                        target: defaultFileNameField.field
                        function onTextEdited() { root.viewModel.DefaultUserFileName = defaultFileNameField.text; }
                    }
                }
            }

            ZNRSettingsSection {
                objectName: "updateSection"
                width: parent.width
                title: "Software & Firmware update"
                ZNRCheckBox {
                    objectName: "autoCheckBox"
                    width: parent.width
                    text: "Auto check update at startup."
                    checked: root.viewModel ? root.viewModel.CheckForNewVersion : false
                    onClicked: root.viewModel.CheckForNewVersion = checked
                }
                RowLayout {
                    spacing: 10
                    ZNRLabel {
                        text: "Manually check update "
                        pointSize: Style.SettingsMainTextFontSize
                        textWrap: Text.NoWrap
                    }
                    TextButton {
                        objectName: "checkNowButton"
                        text: "Check now"
                        pointSize: Style.ActionButtonFontSizeSmall
                        Layout.preferredWidth: Style.ActionButtonWidthMedium
                        Layout.preferredHeight: Style.ActionButtonHeightSingle
                        onClicked: MainViewModel.checkForUpdate()
                    }
                }
                RowLayout {
                    objectName: "ignoredVersionRow"
                    visible: root.userPreferences.IgnoreSpecificVersion !== ""
                    spacing: 10
                    ZNRLabel {
                        objectName: "ignoredVersionText"
                        text: "Ignore update for this specific version: " + root.userPreferences.IgnoreSpecificVersion
                        pointSize: Style.SettingsMainTextFontSize
                        textWrap: Text.NoWrap
                    }
                    TextButton {
                        objectName: "clearIgnoredVersionButton"
                        text: "Clear"
                        pointSize: Style.ActionButtonFontSizeSmall
                        Layout.preferredWidth: Style.ActionButtonWidthShort
                        Layout.preferredHeight: Style.ActionButtonHeightSingle
                        onClicked: MainViewModel.ignoreSoftwareUpdate("")
                    }
                }
            }

            ZNRSettingsSection {
                objectName: "aboutSection"
                width: parent.width
                title: "About"
                RowLayout {
                    width: parent.width
                    spacing: 15
                    Image {
                        objectName: "programIcon"
                        source: "../Images/ProgramIcon.svg"
                        sourceSize: Qt.size(64, 64)
                        Layout.preferredWidth: 64
                        Layout.preferredHeight: 64
                    }
                    ZNRLabel {
                        objectName: "appNameVersionText"
                        text: AppNameVersion
                        pointSize: Style.SettingsTitleFontSize - 2
                        textWrap: Text.NoWrap
                        Layout.fillWidth: true
                    }
                    Image {
                        objectName: "makerLogo"
                        source: "../Images/MakerLogo.svg"
                        sourceSize: Qt.size(200, 48)
                        Layout.preferredWidth: 200
                        Layout.preferredHeight: 48
                    }
                }
                Repeater {
                    model: [
                        { name: "userManualLink", title: "User's manual", address: Constants.UserManualZNRTool },
                        { name: "contactLink", title: "Contact", address: "mailto:" + Constants.OrganizationEmail },
                        { name: "websiteLink", title: "Web site", address: Constants.OrganizationWebsite }
                    ]
                    delegate: ZNRLabel {
                        objectName: modelData.name
                        pointSize: Style.SettingsMainTextFontSize
                        textFormat: Text.RichText
                        textWrap: Text.NoWrap
                        text: modelData.title + ": <a href=\"" + modelData.address + "\">"
                              + modelData.address.replace(/^mailto:/, "") + "</a>"
                        onLinkActivated: Qt.openUrlExternally(link)
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.NoButton
                            cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: buttonStrip
        objectName: "buttonStrip"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Style.ActionButtonHeightSingleBig + 20
        color: "white"

        TextButton {
            objectName: "restoreDefaultsButton"
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: Style.ActionButtonWidthLong + 20
            height: Style.ActionButtonHeightSingleBig
            text: "Restore defaults"
            onClicked: root.viewModel.restoreDefaults()
        }
        TextButton {
            objectName: "saveButton"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: Style.ActionButtonWidthLong
            height: Style.ActionButtonHeightSingleBig
            text: "Save"
            onClicked: root.viewModel.save()
        }
    }
}
