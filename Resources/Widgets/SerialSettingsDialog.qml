import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import ZNRGUI.CUnit 1.0
import "../Controls"
import "../Utils/Style.js" as Style

// The camera's serial-line settings. The combo boxes change only the view
// model's selections; Apply sends and stores them. Every other way out
// (Cancel, Escape) brings the selections back to the stored settings, so
// that abandoned choices never reach the next connection.
Dialog {
    id: root

    property var viewModel: null
    // Set by Apply just before it closes the dialog.
    property bool applied: false
    // What the user last typed into the delay field (an empty entry means 0).
    property string typedDelay: ""

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 300
    height: 380
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: qsTr("Serial Settings")

    onAboutToShow: {
        applied = false;
        delayField.refresh();
        typedDelay = delayField.field.text;
    }
    onClosed: {
        if (!applied && viewModel)
            viewModel.restoreUserSerialSettings();
    }

    component SerialCombo: ZNRComboBox {
        id: combo
        property string indexProperty: ""
        labelVisible: false
        comboboxWidth: 140
        onActivated: if (index >= 0 && root.viewModel) root.viewModel[indexProperty] = index
        Binding {
            target: combo.comboBox
            property: "currentIndex"
            value: root.viewModel ? root.viewModel[combo.indexProperty] : -1
        }
    }
    // Inline components do not see the file's script imports.
    readonly property real labelPointSize: Style.ComboBoxLabelFontSize
    component SerialLabel: ZNRLabel {
        pointSize: root.labelPointSize
        textWrap: Text.NoWrap
        Layout.alignment: Qt.AlignVCenter
    }

    contentItem: ColumnLayout {
        spacing: 8
        GridLayout {
            columns: 2
            columnSpacing: 15
            rowSpacing: 8
            SerialLabel { text: qsTr("Data length") }
            SerialCombo {
                objectName: "dataLengthCombo"
                model: root.viewModel ? root.viewModel.DataBitsList : []
                indexProperty: "SelectedDataBitsIndex"
            }
            SerialLabel { text: qsTr("Parity") }
            SerialCombo {
                objectName: "parityCombo"
                model: root.viewModel ? root.viewModel.ParityList : []
                indexProperty: "SelectedParityIndex"
            }
            SerialLabel { text: qsTr("Stop bit") }
            SerialCombo {
                objectName: "stopBitCombo"
                model: root.viewModel ? root.viewModel.StopBitsList : []
                indexProperty: "SelectedStopBitsIndex"
            }
            SerialLabel { text: qsTr("Handshake") }
            SerialCombo {
                objectName: "handshakeCombo"
                model: root.viewModel ? root.viewModel.HandshakeList : []
                indexProperty: "SelectedHandshakeIndex"
            }
            SerialLabel { text: qsTr("Baud rate") }
            SerialCombo {
                objectName: "baudRateCombo"
                model: root.viewModel ? root.viewModel.BaudratesList : []
                indexProperty: "SelectedBaudrateIndex"
            }
            SerialLabel { text: qsTr("Wr/Rd delay") }
            ZNRValueField {
                id: delayField
                objectName: "delayField"
                Layout.preferredWidth: 140
                label: qsTr("0-200")
                unit: Unit.MILLISECOND
                minValue: 0
                maxValue: 200
                value: root.viewModel ? root.viewModel.SerialWrRdDelayMs : 0
                onValueEditDoneChanged: {
                    if (!valueEditDone)
                        return;
                    valueEditDone = false;
                    var v = root.typedDelay.trim() === "" ? 0 : valueInput;
                    if (isNaN(v) || v < 0)
                        v = 0;
                    else if (v > 200)
                        v = 200;
                    var parsed = formatValid || root.typedDelay.trim() === "";
                    root.viewModel.SerialWrRdDelayMs = Math.round(v);
                    // A kept value changes nothing in the model: show it again
                    // unless the entry did not parse, which stays marked.
                    if (parsed)
                        refresh();
                }
                Connections {
                    target: delayField.field
                    function onTextEdited() { root.typedDelay = delayField.field.text; }
                }
            }
        }
        Item { Layout.fillHeight: true }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "factoryDefaultButton"
            text: qsTr("Factory Default")
            implicitWidth: 90
            implicitHeight: 40
            pointSize: 9
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: root.viewModel.restoreFactorySerialSettings()
        }
        TextButton {
            objectName: "cancelButton"
            text: qsTr("Cancel")
            implicitWidth: 80
            implicitHeight: 40
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: root.close()
        }
        TextButton {
            objectName: "applyButton"
            text: qsTr("Apply")
            implicitWidth: 80
            implicitHeight: 40
            enabled: delayField.valid
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: {
                root.viewModel.setSerialSettingsToInstrument();
                root.applied = true;
                root.close();
            }
        }
    }
}
