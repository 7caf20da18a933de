import QtQuick 2.15
import "../../Controls"

ParametersBox {
    id: root

    property var model: null

    title: "Unshimmed Magnet"
    childrenEnabled: !(ActiveOperation && ActiveOperation.SessionInProgress)

    ZNRCheckBox {
        objectName: "unshimmedCheck"
        width: parent.width
        text: "Is the magnet unshimmed?"
        toolTipText: "Enable it if you have unshimmed magnet \nwith high field gradient.\nThe search process will be more accurate."
        checked: root.model ? root.model.UnshimmedMagEnabled : false
        onCheckedChanged: if (root.model) root.model.UnshimmedMagEnabled = checked
    }
}
