import QtQuick 2.15
import ZNRGUI.CUnit 1.0
import "../Controls"
import "../Controls/InstantChart"
import "../Widgets/ParametersBoxes"

// The live readings of the array while the user moves it into place.
OperationPageFrame {
    id: root
    objectName: "positioningPage"

    readonly property var operation: ActiveOperation

    startEnabled: operation !== null && !operation.MeasurementInProgress && operation.ReadyToOperate
                  && rangeBox.valid
    stopEnabled: operation !== null && operation.MeasurementInProgress

    InstantChart {
        objectName: "instantChart"
        anchors.fill: parent
        dataModel: ActivePageViewModel ? ActivePageViewModel.Chart2DData : null
        unit: Services ? Services.Preferences.UserPreferences.PlotUnit : Unit.MHZ
    }

    parameters: [
        RangeParametersBox {
            id: rangeBox
            objectName: "rangeBox"
            width: parent ? parent.width : 0
            model: root.operation ? root.operation.RangeParameters : null
        }
    ]
}
