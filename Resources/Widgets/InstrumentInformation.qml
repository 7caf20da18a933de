import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../Controls"
import "../Utils/Constants.js" as Constants
import "../Utils/Style.js" as Style

// The connection page's three sections: the serial settings of the camera,
// the instrument list with the default instrument, and what the connected
// instrument reports about itself.
ScrollView {
    id: root

    property var viewModel: null
    readonly property var info: viewModel ? viewModel.InstrumentInfo : null
    readonly property real sectionWidth: Math.min(Style.SectionInstrumentInfoWidth, availableWidth - 20)

    clip: true
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    function dateText(date) {
        return (date && !isNaN(date.getTime())) ? Qt.formatDateTime(date, "yyyy-MM-dd") : "";
    }

    Column {
        width: root.availableWidth
        spacing: 20

        // 1. Serial port settings
        ZNRSettingsSection {
            objectName: "serialSection"
            title: qsTr("Serial port settings")
            width: root.sectionWidth
            anchors.horizontalCenter: parent.horizontalCenter

            GridLayout {
                width: parent.width
                columns: 2
                columnSpacing: 40
                rowSpacing: 5
                LabelDisplayer {
                    objectName: "dataLengthValue"
                    Layout.fillWidth: true
                    label: qsTr("Data Length")
                    value: root.viewModel ? root.viewModel.SelectedDataBitsText : ""
                }
                LabelDisplayer {
                    objectName: "parityValue"
                    Layout.fillWidth: true
                    label: qsTr("Parity")
                    value: root.viewModel ? root.viewModel.SelectedParityText : ""
                }
                LabelDisplayer {
                    objectName: "stopBitsValue"
                    Layout.fillWidth: true
                    label: qsTr("Stop bits")
                    value: root.viewModel ? root.viewModel.SelectedStopBitsText : ""
                }
                LabelDisplayer {
                    objectName: "handshakeValue"
                    Layout.fillWidth: true
                    label: qsTr("Handshake")
                    value: root.viewModel ? root.viewModel.SelectedHandshakeText : ""
                }
                LabelDisplayer {
                    objectName: "baudrateValue"
                    Layout.fillWidth: true
                    label: qsTr("Baudrate")
                    value: root.viewModel ? root.viewModel.SelectedBaudrateText : ""
                }
                LabelDisplayer {
                    objectName: "delayValue"
                    Layout.fillWidth: true
                    label: qsTr("Wr/Rd delay ms")
                    value: root.viewModel ? root.viewModel.SerialWrRdDelayMs : ""
                }
            }
            TextButton {
                objectName: "configureButton"
                text: qsTr("Configure")
                implicitHeight: 30
                onClicked: serialDialog.open()
            }
        }

        // 2. Instrument list
        ZNRSettingsSection {
            objectName: "listSection"
            title: qsTr("Instrument list")
            width: root.sectionWidth
            anchors.horizontalCenter: parent.horizontalCenter

            ListView {
                id: instrumentList
                objectName: "instrumentList"
                width: parent.width
                height: 3 * 45
                clip: true
                model: root.viewModel ? root.viewModel.ConnectedInstruments : null
                // Shown for good while rows are hidden: a bar that only appears
                // while scrolling leaves a fourth instrument (the connected one,
                // say) out of sight with nothing telling it is there.
                ScrollBar.vertical: ScrollBar {
                    policy: instrumentList.contentHeight > instrumentList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                function centreActiveRow() {
                    var row = root.viewModel ? root.viewModel.ActiveInstrumentIndex : -1;
                    if (row >= 0 && row < count)
                        positionViewAtIndex(row, ListView.Center);
                }
                Component.onCompleted: centreActiveRow()
                onCountChanged: centreActiveRow()

                delegate: Rectangle {
                    id: row
                    objectName: "instrumentRow" + index
                    readonly property bool active: root.viewModel && index === root.viewModel.ActiveInstrumentIndex
                    width: instrumentList.width - 12
                    height: 45
                    color: index % 2 ? Style.AltRowColor : Style.RowColor

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 10
                        Image {
                            objectName: "interfacePicture"
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 32
                            sourceSize: Qt.size(32, 32)
                            source: model.Interface === 1 ? "../Images/Interfaces/USB.svg"
                                    : (model.Interface === 2 ? "../Images/Interfaces/Ethernet.svg"
                                                             : "../Images/Interfaces/Serial.svg")
                        }
                        ZNRLabel {
                            objectName: "instrumentLabel"
                            Layout.fillWidth: true
                            text: model.DisplayLabel
                            pointSize: 10
                            textWrap: Text.NoWrap
                            elide: Text.ElideRight
                        }
                        TextButton {
                            objectName: "connectButton"
                            implicitWidth: 110
                            implicitHeight: 30
                            text: row.active ? qsTr("Connected") : qsTr("Connect")
                            light: row.active
                            down: row.active || pressed
                            onClicked: {
                                if (row.active)
                                    root.viewModel.clearActiveInstrument();
                                else
                                    root.viewModel.setActiveInstrument(index);
                            }
                        }
                    }
                }
            }

            Row {
                spacing: 10
                ZNRComboBox {
                    id: defaultCombo
                    objectName: "defaultInstrumentCombo"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Default instrument")
                    comboboxWidth: 250
                    wheelEnable: true
                    model: root.viewModel ? root.viewModel.DefaultInstrumentsList : null
                    textRole: "DisplayDefaultLabel"
                    onActivated: if (root.viewModel) root.viewModel.SelectedDefaultInstrumentIndex = index

                    // The view model's choice, also after the list was rebuilt
                    // (a reset model leaves the combo box without a choice).
                    function showSelection() {
                        if (root.viewModel)
                            currentIndex = root.viewModel.SelectedDefaultInstrumentIndex;
                    }
                    readonly property int selection: root.viewModel ? root.viewModel.SelectedDefaultInstrumentIndex : -1
                    onSelectionChanged: showSelection()
                    Component.onCompleted: showSelection()
                    Connections {
                        target: defaultCombo.comboBox
                        function onCountChanged() { defaultCombo.showSelection(); }
                    }
                }
                TextButton {
                    objectName: "saveDefaultButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Save")
                    implicitWidth: 80
                    implicitHeight: 30
                    onClicked: root.viewModel.saveDefaultInstrument()
                }
            }
        }

        // 3. Connected instrument information
        ZNRSettingsSection {
            objectName: "infoSection"
            title: qsTr("Connected instrument information")
            width: root.sectionWidth
            anchors.horizontalCenter: parent.horizontalCenter

            LabelDisplayer {
                objectName: "muModel"
                width: parent.width
                label: qsTr("Main Unit model")
                value: root.info ? root.info.MUModel : ""
            }
            LabelDisplayer {
                objectName: "muSerialNumber"
                width: parent.width
                label: qsTr("Main Unit serial number")
                value: root.info ? root.info.MUSerialNum : ""
            }
            LabelDisplayer {
                objectName: "muCalibrationDate"
                width: parent.width
                label: qsTr("Main Unit last calibration date")
                value: root.info ? root.dateText(root.info.MUCalibrationDate) : ""
            }
            LabelDisplayer {
                objectName: "muCalibrationDueDate"
                width: parent.width
                label: qsTr("Main Unit calibration due date")
                readonly property bool expired: root.info ? root.info.MUCalibDateExpired : false
                value: expired ? qsTr("Expired! Calibration recommended.")
                               : (root.info ? root.dateText(root.info.MUCalibExpDate) : "")
                valueColor: expired ? "darkorange" : Style.TextDarkColor
            }
            LabelDisplayer {
                objectName: "muDescription"
                width: parent.width
                label: qsTr("Main Unit description")
                value: root.info ? root.info.MUDescription : ""
            }
            ZNRLabel {
                id: firmwareHint
                objectName: "firmwareHint"
                width: parent.width
                visible: root.viewModel ? root.viewModel.NewRQ6713FwAvailable : false
                horizontalAlignment: Text.AlignRight
                pointSize: 10
                textColor: "darkorange"
                textFormat: Text.StyledText
                linkColor: "darkorange"
                text: qsTr("New firmware available. Visit ") + "<a href=\"" + Constants.SoftwareUpdateWebsite
                      + "\">" + Constants.SoftwareUpdateWebsite + "</a>" + qsTr(" to update your main unit!")
                MouseArea {
                    objectName: "firmwareHintArea"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: Qt.openUrlExternally(Constants.SoftwareUpdateWebsite)
                }
            }
            LabelDisplayer {
                objectName: "paModel"
                width: parent.width
                label: qsTr("Probe Array model")
                value: root.info ? root.info.PAModel : ""
            }
            LabelDisplayer {
                objectName: "paSerialNumber"
                width: parent.width
                label: qsTr("Probe Array serial number")
                value: root.info ? root.info.PASerialNum : ""
            }
            LabelDisplayer {
                objectName: "paDescription"
                width: parent.width
                label: qsTr("Probe Array description")
                value: root.info ? root.info.PADescription : ""
            }
            LabelDisplayer {
                objectName: "paProbeCount"
                width: parent.width
                label: qsTr("Probe Array probe count")
                value: (root.info && root.info.ProbesCount > 0) ? root.info.ProbesCount : ""
            }
            LabelDisplayer {
                objectName: "paWideRangeProbe"
                width: parent.width
                label: qsTr("Probe Array wide range probe number")
                value: (root.info && root.info.WRProbeNumber > 0) ? root.info.WRProbeNumber : ""
            }
            LabelDisplayer {
                objectName: "paNormalizationDate"
                width: parent.width
                label: qsTr("Probe Array last normalization date")
                value: root.info ? root.dateText(root.info.PANormDate) : ""
            }
            LabelDisplayer {
                objectName: "paNormalizationDueDate"
                width: parent.width
                label: qsTr("Probe Array normalization due date")
                readonly property bool expired: root.info ? root.info.PANormDateExpired : false
                value: expired ? qsTr("Expired! Normalization recommended.")
                               : (root.info ? root.dateText(root.info.PANormExpDate) : "")
                valueColor: expired ? "darkorange" : Style.TextDarkColor
            }
            Column {
                width: parent.width
                spacing: 5
                visible: root.info ? root.info.TRVDescription !== "" : false
                LabelDisplayer {
                    objectName: "trvDescription"
                    width: parent.width
                    label: qsTr("TRV description")
                    value: root.info ? root.info.TRVDescription : ""
                }
                LabelDisplayer {
                    objectName: "trvSerialNumber"
                    width: parent.width
                    label: qsTr("TRV serial number")
                    value: root.info ? root.info.TRVSerialNum : ""
                }
                LabelDisplayer {
                    objectName: "trvFirmwareVersion"
                    width: parent.width
                    label: qsTr("TRV firmware version")
                    value: root.info ? root.info.TRVFwVer : ""
                }
            }
        }
        Item { width: 1; height: 10 }
    }

    PopupOnDemand {
        id: serialDialog
        owner: root
        popupComponent: SerialSettingsDialog {
            objectName: "serialSettingsDialog"
            viewModel: root.viewModel
        }
    }
}
