import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../Widgets"
import "../Utils/Style.js" as Style

// The instruments found, the default instrument, the serial settings and the
// connected instrument's information.
Item {
    id: root
    objectName: "instrumentSelectionPage"

    InstrumentInformation {
        objectName: "instrumentInformation"
        anchors.fill: parent
        implicitHeight: Style.SectionInstrumentInfoHeight
        viewModel: ConnectionPageViewModel
    }
}
