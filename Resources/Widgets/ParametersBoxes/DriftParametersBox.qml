import QtQuick 2.15
import "../../Controls"

ParametersBox {
    id: root

    property var model: null
    property var viewModel: ActivePageViewModel
    readonly property bool valid: samplesField.valid

    title: "Drift"
    childrenEnabled: !(ActiveOperation && ActiveOperation.SessionInProgress)

    ZNRValueField {
        id: samplesField
        objectName: "slopeSamplesField"
        width: parent.width
        label: "Number of measurements for drift calculation"
        value: root.model ? root.model.SlopeCalculationSamples : NaN
        minValue: 2
        onValueEditDoneChanged: {
            if (!valueEditDone)
                return;
            if (root.model)
                root.model.SlopeCalculationSamples = valueInput;
            // A slope needs two points at least.
            if (valueInput >= 2 && root.viewModel)
                root.viewModel.changeSlope();
            valueEditDone = false;
        }
    }
}
