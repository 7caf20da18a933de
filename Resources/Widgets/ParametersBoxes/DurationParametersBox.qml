import QtQuick 2.15
import QtQuick.Controls 2.15
import ZNRGUI.CUnit 1.0
import "../../Controls"
import "../../Utils/Style.js" as Style

// How long a chronological run lasts (a duration or a count) and the least
// time between two measurements.
ParametersBox {
    id: root

    property var model: null

    readonly property bool stopCondition: model ? model.StopCondition : false
    readonly property bool stepByStep: model ? model.StepByStepMode : false
    readonly property bool durationEnabled: stopCondition && !stepByStep && childrenEnabled
    readonly property bool periodEnabled: !stepByStep && childrenEnabled
    readonly property bool valid:
        (!stopCondition || stepByStep || countRadio.checked
         || (durationHour.valid && durationMin.valid && durationSec.valid))
        && (!stopCondition || durationRadio.checked || countField.valid)
        && (stepByStep || (periodHour.valid && periodMin.valid && periodSec.valid))

    title: "Duration"
    childrenEnabled: !(ActiveOperation && ActiveOperation.SessionInProgress)

    // Takes a done edit of one split field into the model, then the total.
    function take(field, property) {
        if (!field.valueEditDone)
            return;
        if (root.model) {
            root.model[property] = field.valueInput;
            if (property.indexOf("MeasDuration") === 0)
                root.model.MeasurementDuration = Utils.roundAccordingToUnit(
                            root.model.MeasDurationHour + root.model.MeasDurationMin / 60
                            + root.model.MeasDurationSec / 3600, Unit.HOUR);
            else
                root.model.MinimalPeriod = Utils.roundAccordingToUnit(
                            root.model.MinimalPeriodHour * 60 + root.model.MinimalPeriodMin
                            + root.model.MinimalPeriodSec / 60, Unit.MINUTE);
        }
        field.valueEditDone = false;
    }

    ButtonGroup { id: stopGroup }

    Column {
        width: parent.width
        spacing: 5

        ZNRCheckBox {
            objectName: "stepByStepCheck"
            width: parent.width
            text: "Step-by-step mode"
            checked: root.stepByStep
            onCheckedChanged: {
                if (!root.model)
                    return;
                root.model.StepByStepMode = checked;
                // One measurement per start: only a count can end the run.
                if (checked)
                    root.model.StopConditionIsDuration = false;
            }
        }
        ZNRCheckBox {
            objectName: "stopConditionCheck"
            width: parent.width
            text: "Stop condition"
            checked: root.stopCondition
            onCheckedChanged: if (root.model) root.model.StopCondition = checked
        }

        Rectangle {
            width: parent.width
            height: durationGroup.height + 10
            color: root.durationEnabled ? "transparent" : Style.DisabledColor
            Row {
                id: durationGroup
                y: 5
                width: parent.width
                spacing: 2
                RadioButton {
                    id: durationRadio
                    objectName: "durationRadio"
                    ButtonGroup.group: stopGroup
                    enabled: root.durationEnabled
                    anchors.bottom: parent.bottom
                    checked: root.model ? root.model.StopConditionIsDuration : false
                    onClicked: if (root.model) root.model.StopConditionIsDuration = true
                }
                Column {
                    width: parent.width - durationRadio.width - 2
                    ZNRLabel {
                        text: "Measurement duration"
                        pointSize: 8
                        textColor: Style.TextLightColor
                    }
                    Row {
                        width: parent.width
                        spacing: 2
                        ZNRValueField {
                            id: durationHour
                            objectName: "durationHourField"
                            width: (parent.width - 4) / 3
                            labelVisible: false
                            borderVisible: false
                            enabled: root.durationEnabled
                            unit: Unit.HOUR_NODECIMAL
                            minValue: 0
                            maxValue: 24
                            value: root.model ? root.model.MeasDurationHour : NaN
                            onValueEditDoneChanged: root.take(durationHour, "MeasDurationHour")
                        }
                        ZNRValueField {
                            id: durationMin
                            objectName: "durationMinField"
                            width: (parent.width - 4) / 3
                            labelVisible: false
                            borderVisible: false
                            enabled: root.durationEnabled
                            unit: Unit.MINUTE_NODECIMAL
                            minValue: 0
                            maxValue: 59
                            value: root.model ? root.model.MeasDurationMin : NaN
                            onValueEditDoneChanged: root.take(durationMin, "MeasDurationMin")
                        }
                        ZNRValueField {
                            id: durationSec
                            objectName: "durationSecField"
                            width: (parent.width - 4) / 3
                            labelVisible: false
                            borderVisible: false
                            enabled: root.durationEnabled
                            unit: Unit.SECOND_NODECIMAL
                            minValue: 0
                            maxValue: 59
                            value: root.model ? root.model.MeasDurationSec : NaN
                            onValueEditDoneChanged: root.take(durationSec, "MeasDurationSec")
                        }
                    }
                }
            }
        }

        Rectangle {
            width: parent.width
            height: countGroup.height + 10
            color: root.stopCondition && root.childrenEnabled ? "transparent" : Style.DisabledColor
            Row {
                id: countGroup
                y: 5
                width: parent.width
                spacing: 2
                RadioButton {
                    id: countRadio
                    objectName: "countRadio"
                    ButtonGroup.group: stopGroup
                    enabled: root.stopCondition
                    anchors.bottom: parent.bottom
                    checked: root.model ? !root.model.StopConditionIsDuration : true
                    onClicked: if (root.model) root.model.StopConditionIsDuration = false
                }
                ZNRValueField {
                    id: countField
                    objectName: "countField"
                    width: parent.width - countRadio.width - 2
                    label: "Measurement count"
                    enabled: root.stopCondition
                    minValue: 1
                    value: root.model ? root.model.MeasurementCount : NaN
                    onValueEditDoneChanged: {
                        if (!valueEditDone)
                            return;
                        if (root.model)
                            root.model.MeasurementCount = valueInput;
                        valueEditDone = false;
                    }
                }
            }
        }

        Rectangle {
            width: parent.width
            height: periodGroup.height + 10
            color: root.periodEnabled ? "transparent" : Style.DisabledColor
            Column {
                id: periodGroup
                y: 5
                width: parent.width
                ZNRLabel {
                    text: "Minimal measurement period"
                    pointSize: 8
                    textColor: Style.TextLightColor
                }
                Row {
                    width: parent.width
                    spacing: 2
                    ZNRValueField {
                        id: periodHour
                        objectName: "periodHourField"
                        width: (parent.width - 4) / 3
                        labelVisible: false
                        borderVisible: false
                        enabled: root.periodEnabled
                        unit: Unit.HOUR_NODECIMAL
                        minValue: 0
                        maxValue: 999
                        value: root.model ? root.model.MinimalPeriodHour : NaN
                        onValueEditDoneChanged: root.take(periodHour, "MinimalPeriodHour")
                    }
                    ZNRValueField {
                        id: periodMin
                        objectName: "periodMinField"
                        width: (parent.width - 4) / 3
                        labelVisible: false
                        borderVisible: false
                        enabled: root.periodEnabled
                        unit: Unit.MINUTE_NODECIMAL
                        minValue: 0
                        maxValue: 59
                        value: root.model ? root.model.MinimalPeriodMin : NaN
                        onValueEditDoneChanged: root.take(periodMin, "MinimalPeriodMin")
                    }
                    ZNRValueField {
                        id: periodSec
                        objectName: "periodSecField"
                        width: (parent.width - 4) / 3
                        labelVisible: false
                        borderVisible: false
                        enabled: root.periodEnabled
                        unit: Unit.SECOND
                        minValue: 0
                        maxValue: 59.9
                        value: root.model ? root.model.MinimalPeriodSec : NaN
                        onValueEditDoneChanged: root.take(periodSec, "MinimalPeriodSec")
                    }
                }
            }
        }
    }
}
