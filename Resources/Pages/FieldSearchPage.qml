import QtQuick 2.15
import QtQuick.Controls 2.15
import ZNRGUI.CUnit 1.0
import "../Controls"
import "../Widgets/ParametersBoxes"

// The search for the field: its progress, and the field found once the
// search is complete, which may become the preset range.
OperationPageFrame {
    id: root
    objectName: "fieldSearchPage"

    readonly property var operation: ActiveOperation
    readonly property var result: operation ? operation.Result : null
    readonly property int fieldUnit: Services ? Services.Preferences.UserPreferences.FieldUnit : Unit.MHZ

    startEnabled: operation !== null && !operation.MeasurementInProgress && operation.ReadyToOperate
                  && rangeBox.valid
    stopEnabled: operation !== null && operation.MeasurementInProgress

    Column {
        anchors.fill: parent
        spacing: 10

        ZNRLabel {
            text: "Search progress"
        }
        ZNRProgressBar {
            objectName: "searchProgress"
            from: 0
            to: 100
            value: root.operation ? root.operation.ProgressPercent : 0
            displayPercent: true
            colorOnFull: true
        }
        // A partial search has no meaningful field yet.
        Column {
            objectName: "searchResult"
            spacing: 10
            visible: root.operation !== null && root.operation.ProgressPercent === 100

            ValueDisplayer {
                objectName: "resultField"
                displayLabel: false
                value: root.result ? root.result.Frequency : NaN
                unit: root.fieldUnit
                pointSize: 64
            }
            ValueDisplayer {
                objectName: "resultOtherUnit"
                label: "Field strength"
                value: root.result ? root.result.Frequency : NaN
                unit: root.fieldUnit === Unit.MHZ ? Unit.TESLA : Unit.MHZ
                pointSize: 28
            }
            ValueDisplayer {
                objectName: "resultSpread"
                label: "Peak-to-peak field discrepancy"
                value: root.result ? root.result.StdDev : NaN
                unit: Unit.PPM
                // The spread is already in ppm of the mean.
                convertValue: false
                ppmReference: root.operation ? root.operation.RangeParameters.Fcentral : NaN
                pointSize: 64
            }
        }
        TextButton {
            objectName: "saveAsPresetButton"
            text: "Save as preset"
            visible: root.result !== null && root.result.Frequency > 0
            enabled: root.operation !== null && !root.operation.SavedAsPreset
                     && !root.operation.MeasurementInProgress
            ToolTip.visible: hovered
            ToolTip.text: "Save results as preset for future measurement range parameter."
            onClicked: root.operation.saveAsPreset()
        }
    }

    parameters: [
        RangeParametersBox {
            id: rangeBox
            objectName: "rangeBox"
            width: parent ? parent.width : 0
            title: "Search Range"
            model: root.operation ? root.operation.RangeParameters : null
            Component.onCompleted: {
                averagingInput.visible = false;
                useResultsButton.visible = false;
            }
        },
        UnshimmedMagParametersBox {
            objectName: "unshimmedBox"
            width: parent ? parent.width : 0
            expanded: true
            model: root.operation ? root.operation.UnshimmedMagParameters : null
        }
    ]
}
