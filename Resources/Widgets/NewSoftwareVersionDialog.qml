import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Layouts 1.15
import "../Controls"
import "../Utils/Constants.js" as Constants
import "../Utils/Style.js" as Style

// Tells of a newer program version, with a link to the downloads page. The
// application object makes one at a time and destroys it once closed.
Window {
    id: root
    objectName: "newSoftwareVersionDialog"

    // The downloads page's text is the maker's web domain.
    readonly property string downloadsDomain: Constants.SoftwareUpdateWebsite.replace(/^[a-z]+:\/\//, "")
                                                                            .replace(/\/.*$/, "")

    title: "Software update available"
    flags: Qt.Dialog
    visible: true
    width: 550
    minimumWidth: 550
    height: Math.max(180, content.implicitHeight + 40)
    minimumHeight: 180
    color: "white"

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 20

        ZNRLabel {
            objectName: "newVersionText"
            Layout.fillWidth: true
            pointSize: Style.SettingsMainTextFontSize
            textFormat: Text.RichText
            text: "<b>The new " + AppName + " version V" + NewVersion + " is available.</b><br />"
                  + "Please visit <a href=\"" + Constants.SoftwareUpdateWebsite + "\">" + root.downloadsDomain
                  + "</a> to get the latest version."
            onLinkActivated: Qt.openUrlExternally(link)

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 10
            TextButton {
                objectName: "skipVersionButton"
                text: "Skip this version"
                Layout.preferredWidth: Style.ActionButtonWidthLong + 20
                Layout.preferredHeight: Style.ActionButtonHeightSingleBig
                onClicked: {
                    MainViewModel.ignoreSoftwareUpdate(NewVersion);
                    root.close();
                }
            }
            TextButton {
                objectName: "closeButton"
                text: "Close"
                Layout.preferredWidth: Style.ActionButtonWidthLong
                Layout.preferredHeight: Style.ActionButtonHeightSingleBig
                onClicked: root.close()
            }
        }
    }
}
