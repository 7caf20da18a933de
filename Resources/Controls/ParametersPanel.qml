import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Utils/Style.js" as Style

// The right-hand panel of a page: parameter boxes in a vertical list.
Flickable {
    id: root

    default property alias content: boxes.data

    width: Style.ParametersPanelWidth
    contentWidth: width
    contentHeight: boxes.implicitHeight
    clip: true
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.StopAtBounds

    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
        width: Style.ParametersScrollBarWidth
    }

    Column {
        id: boxes
        width: root.width - Style.ParametersScrollBarWidth
        spacing: 10
    }
}
