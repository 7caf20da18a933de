import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtGraphicalEffects 1.15
import ZNRTool.CLogMessage 1.0
import "../Controls"
import "../Utils/Style.js" as Style

// The in-window log: every listed message, filtered by text and level.
Dialog {
    id: root

    readonly property var proxy: MainViewModel.LogMessageProxy
    // The level and time columns keep the widest width met so far.
    property real levelWidth: 0
    property real timeWidth: 0

    title: "Log messages"
    modal: true
    width: 800
    height: 500
    anchors.centerIn: parent
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    standardButtons: Dialog.Close

    onOpened: logList.positionViewAtEnd()

    function levelText(level) {
        switch (level) {
        case LogMessageLevel.DEBUG: return "Debug";
        case LogMessageLevel.WARNING: return "Warning";
        case LogMessageLevel.CRITICAL: return "Critical";
        case LogMessageLevel.FATAL: return "Fatal";
        default: return "Info";
        }
    }
    function rowColor(level) {
        switch (level) {
        case LogMessageLevel.DEBUG: return "white";
        case LogMessageLevel.INFO: return "#DCDCDC";
        case LogMessageLevel.WARNING: return "#D3D3D3";
        case LogMessageLevel.CRITICAL: return "#C0C0C0";
        default: return "#A9A9A9";
        }
    }
    function iconSource(level) {
        if (level === LogMessageLevel.WARNING)
            return "../Images/LogWarning.svg";
        if (level === LogMessageLevel.CRITICAL || level === LogMessageLevel.FATAL)
            return "../Images/LogError.svg";
        return "../Images/LogInfo.svg";
    }
    function iconColor(level) {
        switch (level) {
        case LogMessageLevel.DEBUG: return "grey";
        case LogMessageLevel.INFO: return "black";
        case LogMessageLevel.WARNING: return "yellow";
        default: return "red";
        }
    }

    contentItem: ColumnLayout {
        spacing: 8

        RowLayout {
            spacing: 10
            ZNRLabel {
                text: "Search"
                pointSize: 10
                textWrap: Text.NoWrap
            }
            TextLineBox {
                objectName: "logSearchField"
                Layout.preferredWidth: 250
                placeholderText: ""
                onTextChanged: root.proxy.setFilterString(text)
            }
            Item { Layout.fillWidth: true }
            ZNRComboBox {
                objectName: "logLevelBox"
                text: "Min log level"
                comboboxWidth: Style.ComboBoxWidthLong
                model: DisplayAllLog ? ["Debug", "Info", "Warning", "Critical", "Fatal"]
                                     : ["", "Info", "Warning", "Critical", "Fatal"]
                currentIndex: root.proxy ? root.proxy.MinLevel : 1
                onActivated: root.proxy.MinLevel = index
            }
        }

        ListView {
            id: logList
            objectName: "logList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: root.proxy
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            delegate: Rectangle {
                width: logList.width - 12
                height: Math.max(messageText.implicitHeight, levelEdit.implicitHeight) + 6
                color: root.rowColor(model.level)

                Row {
                    anchors.fill: parent
                    anchors.margins: 3
                    spacing: 8

                    Item {
                        width: 16
                        height: 16
                        Image {
                            id: icon
                            anchors.fill: parent
                            source: root.iconSource(model.level)
                            sourceSize: Qt.size(16, 16)
                            visible: false
                        }
                        ColorOverlay {
                            anchors.fill: icon
                            source: icon
                            color: root.iconColor(model.level)
                        }
                    }
                    TextEdit {
                        id: levelEdit
                        width: root.levelWidth
                        text: root.levelText(model.level)
                        readOnly: true
                        selectByMouse: true
                        font.family: Style.FontFamily
                        font.pointSize: 10
                        Component.onCompleted: root.levelWidth = Math.max(root.levelWidth, implicitWidth)
                    }
                    TextEdit {
                        width: root.timeWidth
                        text: model.timestamp
                        readOnly: true
                        selectByMouse: true
                        font.family: Style.FontFamily
                        font.pointSize: 10
                        Component.onCompleted: root.timeWidth = Math.max(root.timeWidth, implicitWidth)
                    }
                    TextEdit {
                        id: messageText
                        objectName: "messageText"
                        width: parent.width - x
                        text: model.message
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.family: Style.FontFamily
                        font.pointSize: 10
                    }
                }
            }
        }
    }
}
