import QtQuick 2.15
import ZNRGUI.CUnit 1.0
import "../../Controls"

// The ramping target; editable during a session.
ParametersBox {
    id: root

    property var model: null
    property real min: NaN
    property real max: NaN
    property int unit: Unit.MHZ
    readonly property bool valid: thresholdField.valid

    title: "Target"

    ZNRValueField {
        id: thresholdField
        objectName: "thresholdField"
        width: parent.width
        label: "Threshold"
        unit: root.unit
        value: root.model ? root.model.Threshold : NaN
        minValue: root.min
        maxValue: root.max
        // A moved bound judges the stored value again.
        onMinValueChanged: refresh()
        onMaxValueChanged: refresh()
        onValueEditDoneChanged: {
            if (!valueEditDone)
                return;
            if (root.model)
                root.model.Threshold = valueInput;
            valueEditDone = false;
        }
    }
}
