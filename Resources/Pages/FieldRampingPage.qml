import QtQuick 2.15
import ZNRGUI.CUnit 1.0
import "../Controls"
import "../Widgets/ParametersBoxes"

// The field of one probe (or the array) against the target the ramp is to
// reach.
OperationPageFrame {
    id: root
    objectName: "fieldRampingPage"

    readonly property var operation: ActiveOperation
    readonly property int fieldUnit: Services ? Services.Preferences.UserPreferences.FieldUnit : Unit.MHZ

    startEnabled: operation !== null && !operation.MeasurementInProgress && operation.ReadyToOperate
                  && rangeBox.valid && targetBox.valid
    stopEnabled: operation !== null && operation.SessionInProgress

    // The probe box's limits are the instrument's for the array, the chosen
    // probe's otherwise.
    ZNRMirrorProgressBar {
        objectName: "fieldStrengthBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        label: "Field strength"
        unit: root.fieldUnit
        min: probeBox.selectedFreqMin
        max: probeBox.selectedFreqMax
        value: root.operation ? root.operation.MainFrequency : NaN
        target: root.operation ? root.operation.TargetParameters.Threshold : NaN
    }

    parameters: [
        ProbeParametersBox {
            id: probeBox
            objectName: "probeBox"
            width: parent ? parent.width : 0
            model: root.operation ? root.operation.ProbeParameters : null
        },
        TargetParametersBox {
            id: targetBox
            objectName: "targetBox"
            width: parent ? parent.width : 0
            model: root.operation ? root.operation.TargetParameters : null
            min: probeBox.selectedFreqMin
            max: probeBox.selectedFreqMax
            unit: root.fieldUnit
        },
        RangeParametersBox {
            id: rangeBox
            objectName: "rangeBox"
            width: parent ? parent.width : 0
            model: root.operation ? root.operation.RangeParameters : null
            freqMinLimit: probeBox.selectedFreqMin
            freqMaxLimit: probeBox.selectedFreqMax
            useProbeArrayRangeForDefault: root.operation ? root.operation.ProbeParameters.UseProbeArray : true
        }
    ]
}
