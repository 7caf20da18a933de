import QtQuick 2.15
import ZNRGUI.CUnit 1.0
import "../../Controls"

// Reference frequency and tolerances of the mapping; editable during a
// session (the page view model saves them at once).
ParametersBox {
    id: root

    property var model: null
    property real freqMinLimit: Number.MIN_VALUE
    property real freqMaxLimit: Number.MAX_VALUE
    readonly property int fieldUnit: Services ? Services.Preferences.UserPreferences.FieldUnit : Unit.MHZ
    readonly property bool limitsEnabled: model ? model.EnableLimits : false
    readonly property bool valid: toleranceField.valid

    title: "Reference & limits"

    // Takes a done edit into the model property, then the model's follow-up.
    function take(field, property, followUp) {
        if (!field.valueEditDone)
            return;
        if (root.model) {
            root.model[property] = field.valueInput;
            root.model[followUp]();
        }
        field.valueEditDone = false;
    }

    Column {
        width: parent.width
        spacing: 5

        ZNRCheckBox {
            objectName: "enableLimitsCheck"
            width: parent.width
            text: "Enable limits"
            checked: root.limitsEnabled
            onCheckedChanged: if (root.model) root.model.EnableLimits = checked
        }
        ZNRValueField {
            id: referenceField
            objectName: "referenceField"
            width: parent.width
            label: "Reference frequency"
            unit: root.fieldUnit
            enabled: root.limitsEnabled
            value: root.model ? root.model.ReferenceFreq : NaN
            minValue: root.freqMinLimit
            maxValue: root.freqMaxLimit
            onMinValueChanged: refresh()
            onMaxValueChanged: refresh()
            onValueEditDoneChanged: root.take(referenceField, "ReferenceFreq", "computeLimitFminFmax")
        }
        ZNRValueField {
            id: toleranceField
            objectName: "toleranceField"
            width: parent.width
            label: "Relative reference tolerance +/-"
            unit: Unit.PPM
            enabled: root.limitsEnabled
            value: root.model ? root.model.RelativeRefFreqLimit : NaN
            minValue: 0
            onValueEditDoneChanged: root.take(toleranceField, "RelativeRefFreqLimit", "computeLimitFminFmax")
        }
        ZNRValueField {
            id: stdDevField
            objectName: "stdDevField"
            width: parent.width
            label: "Std-Dev maximal value"
            unit: Unit.PPM
            enabled: root.limitsEnabled
            value: root.model ? root.model.RelativeStdDevLimit : NaN
            minValue: 0
            onValueEditDoneChanged: root.take(stdDevField, "RelativeStdDevLimit", "emitRefParmsChanged")
        }
    }
}
