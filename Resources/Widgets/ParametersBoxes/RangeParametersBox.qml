import QtQuick 2.15
import QtQuick.Controls 2.15
import ZNRGUI.CUnit 1.0
import "../../Controls"

// The frequency window of a run, as centre and relative range or as its two
// bounds, and the averaging; with the user's preset and the probe (array)
// range as quick choices.
ParametersBox {
    id: root

    property var model: null
    property var viewModel: ActivePageViewModel
    property var instrument: ActiveOperation ? ActiveOperation.Instrument : null
    property bool useProbeArrayRangeForDefault: true
    readonly property var instrumentProperties: instrument ? instrument.InstrumentProperties : null
    property real freqMinLimit: instrumentProperties ? instrumentProperties.FreqMin : NaN
    property real freqMaxLimit: instrumentProperties ? instrumentProperties.FreqMax : NaN
    property alias useResultsButton: presetButton
    property alias averagingInput: averagingField
    readonly property bool valid: centralField.valid && rangeField.valid && minField.valid && maxField.valid
                                  && averagingField.valid

    readonly property var userPreferences: Services ? Services.Preferences.UserPreferences : null
    readonly property int fieldUnit: userPreferences ? userPreferences.FieldUnit : Unit.MHZ
    readonly property real presetFcentral: userPreferences ? userPreferences.PresetFcentral : NaN
    readonly property real presetRelativeRange: userPreferences ? userPreferences.PresetRelativeRange : NaN
    readonly property real gyroRatio: instrumentProperties ? instrumentProperties.GyroRatio : NaN
    // The probe whose range "Default" loads for a single-probe run.
    readonly property var selectedProbe: {
        var index = viewModel ? viewModel.SelectedProbeIndex : -1;
        var probes = (viewModel && viewModel.ProbeProperties) ? viewModel.ProbeProperties : [];
        return (index >= 0 && index < probes.length) ? probes[index] : null;
    }
    readonly property real defaultFmin: useProbeArrayRangeForDefault
                                        ? (instrumentProperties ? instrumentProperties.FreqMin : NaN)
                                        : (selectedProbe ? selectedProbe.FreqMin : NaN)
    readonly property real defaultFmax: useProbeArrayRangeForDefault
                                        ? (instrumentProperties ? instrumentProperties.FreqMax : NaN)
                                        : (selectedProbe ? selectedProbe.FreqMax : NaN)

    title: "Measurement Range"
    childrenEnabled: !(ActiveOperation && ActiveOperation.SessionInProgress)

    function frequencyText(valueMHz) {
        return Number(Utils.convertFromMHzTo(valueMHz, fieldUnit, gyroRatio))
                .toLocaleString(Qt.locale(), 'f', Utils.getDecimalPlacesForUnit(fieldUnit))
                + " " + Utils.unitToText(fieldUnit);
    }
    function refreshFrequencies() {
        centralField.refresh();
        minField.refresh();
        maxField.refresh();
    }
    // Takes a done edit into the model property, then recomputes the other pair.
    function take(field, property, followUp) {
        if (!field.valueEditDone)
            return;
        if (root.model) {
            root.model[property] = field.valueInput;
            root.model[followUp]();
        }
        field.valueEditDone = false;
    }

    // The frequency fields judge their values again on their own bound changes.
    onFreqMinLimitChanged: if (model) model.FminLimit = freqMinLimit
    onFreqMaxLimitChanged: if (model) model.FmaxLimit = freqMaxLimit
    onModelChanged: {
        if (!model)
            return;
        model.FminLimit = freqMinLimit;
        model.FmaxLimit = freqMaxLimit;
    }

    Column {
        width: parent.width
        spacing: 5

        ZNRValueField {
            id: centralField
            objectName: "centralField"
            width: parent.width
            label: "Central value"
            unit: root.fieldUnit
            value: root.model ? root.model.Fcentral : NaN
            minValue: root.freqMinLimit
            maxValue: root.freqMaxLimit
            onMinValueChanged: refresh()
            onMaxValueChanged: refresh()
            onValueEditDoneChanged: root.take(centralField, "Fcentral", "computeFminFmax")
        }
        ZNRValueField {
            id: rangeField
            objectName: "relativeRangeField"
            width: parent.width
            label: "Relative range +/-"
            unit: Unit.PPM
            value: root.model ? root.model.RelativeRange : NaN
            minValue: 1
            onValueEditDoneChanged: root.take(rangeField, "RelativeRange", "computeFminFmax")
        }
        ZNRValueField {
            id: minField
            objectName: "minField"
            width: parent.width
            label: "Minimal value"
            unit: root.fieldUnit
            value: root.model ? root.model.Fmin : NaN
            minValue: root.freqMinLimit
            maxValue: root.freqMaxLimit
            onMinValueChanged: refresh()
            onMaxValueChanged: refresh()
            onValueEditDoneChanged: root.take(minField, "Fmin", "computeFcentralRelativeRange")
        }
        ZNRValueField {
            id: maxField
            objectName: "maxField"
            width: parent.width
            label: "Maximal value"
            unit: root.fieldUnit
            value: root.model ? root.model.Fmax : NaN
            minValue: root.freqMinLimit
            maxValue: root.freqMaxLimit
            onMinValueChanged: refresh()
            onMaxValueChanged: refresh()
            onValueEditDoneChanged: root.take(maxField, "Fmax", "computeFcentralRelativeRange")
        }
        ZNRValueField {
            id: averagingField
            objectName: "averagingField"
            width: parent.width
            label: "Averaging"
            value: root.model ? root.model.Averaging : NaN
            minValue: root.model ? root.model.MinInstrAveraging : 1
            maxValue: root.model ? root.model.MaxInstrAveraging : 1500
            onValueEditDoneChanged: {
                if (!valueEditDone)
                    return;
                if (root.model) {
                    var v = valueInput;
                    // Text that is no number counts as the least averaging.
                    if (!formatValid || isNaN(v) || v < minValue)
                        v = minValue;
                    else if (v > maxValue)
                        v = maxValue;
                    root.model.Averaging = v;
                }
                valueEditDone = false;
                refresh();
            }
        }

        Row {
            spacing: 10
            ParametersBoxButton {
                id: presetButton
                objectName: "presetButton"
                text: "Preset"
                enabled: !isNaN(root.presetFcentral)
                readonly property string tip: "Preset range\nCentral value : " + root.frequencyText(root.presetFcentral)
                              + "\nRelative range : +/- " + root.presetRelativeRange + " ppm"
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: tip
                onClicked: {
                    if (!root.model)
                        return;
                    root.model.loadFromPreset();
                    root.refreshFrequencies();
                    rangeField.refresh();
                }
            }
            ParametersBoxButton {
                id: defaultButton
                objectName: "defaultButton"
                text: "Default"
                // NaN limits would overwrite the stored window with NaN.
                enabled: root.instrument !== null && !isNaN(root.defaultFmin) && !isNaN(root.defaultFmax)
                readonly property string tip: (root.useProbeArrayRangeForDefault
                               ? "Probe Array range \nCentral value : "
                                 + root.frequencyText(root.instrumentProperties ? root.instrumentProperties.FreqCentral : NaN)
                                 + "\n"
                               : "Selected single probe range \n")
                              + "Min value : " + root.frequencyText(root.defaultFmin)
                              + "\nMax value : " + root.frequencyText(root.defaultFmax)
                              + "\nGyromag. ratio: " + Number(root.gyroRatio).toFixed(7) + " MHz/T"
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: tip
                onClicked: {
                    if (!root.model || !enabled)
                        return;
                    if (root.useProbeArrayRangeForDefault)
                        root.model.loadFromProbeArray(root.instrument);
                    else
                        root.model.loadFromPAFreqManual(root.instrument, root.defaultFmin, root.defaultFmax);
                    root.refreshFrequencies();
                    rangeField.refresh();
                    averagingField.refresh();
                }
            }
        }
    }
}
