import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../Utils/Style.js" as Style

// A folder setting: its label, the folder, and a button that asks for
// another one. The dialog goes through the program's modal seam and gives a
// local path, so blanks and non-ASCII names arrive as they are.
ColumnLayout {
    id: root

    property string label: ""
    property string path: "-"
    property string buttonLabel: "Browse"
    property real buttonWidth: Style.ActionButtonWidthShort
    property real buttonHeight: Style.ActionButtonHeightSingle

    // Opens the folder dialog; a chosen folder becomes path.
    function browse() {
        var chosen = Utils.selectFolder(root.label, root.path === "-" ? "" : root.path);
        if (chosen !== "")
            root.path = chosen;
    }

    spacing: 4

    ZNRLabel {
        objectName: "labelText"
        text: root.label
        pointSize: Style.SettingsMainTextFontSize
        textWrap: Text.NoWrap
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        ZNRLabel {
            objectName: "pathText"
            Layout.fillWidth: true
            text: root.path
            pointSize: Style.SettingsMainTextFontSize
            textColor: Style.TextLightColor
            textWrap: Text.NoWrap
            elide: Text.ElideMiddle
        }
        TextButton {
            objectName: "browseButton"
            text: root.buttonLabel
            pointSize: Style.ActionButtonFontSizeSmall
            Layout.preferredWidth: root.buttonWidth
            Layout.preferredHeight: root.buttonHeight
            onClicked: root.browse()
        }
    }
}
