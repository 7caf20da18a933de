import QtQuick 2.15
import ZNRGUI.CUnit 1.0
import "../../Controls"

// Whole probe array or one probe, and the frequency range that choice gives.
ParametersBox {
    id: root

    property var model: null
    property var viewModel: ActivePageViewModel
    property var instrument: ActiveOperation ? ActiveOperation.Instrument : null
    // The mapping page's form: only the central wide-range probe option.
    property bool onlyWRProbeVisible: false
    property alias currentIndex: probeCombo.currentIndex

    readonly property var instrumentProperties: instrument ? instrument.InstrumentProperties : null
    readonly property var probes: (viewModel && viewModel.ProbeProperties) ? viewModel.ProbeProperties : []
    readonly property var selectedProbe: probeAt(probeCombo.currentIndex)
    readonly property bool useProbeArray: model ? model.UseProbeArray : true
    readonly property real selectedFreqMin: useProbeArray
                                            ? (instrumentProperties ? instrumentProperties.FreqMin : NaN)
                                            : (selectedProbe ? selectedProbe.FreqMin : NaN)
    readonly property real selectedFreqMax: useProbeArray
                                            ? (instrumentProperties ? instrumentProperties.FreqMax : NaN)
                                            : (selectedProbe ? selectedProbe.FreqMax : NaN)
    readonly property int fieldUnit: Services ? Services.Preferences.UserPreferences.FieldUnit : Unit.MHZ
    readonly property int wrProbeNumber: instrumentProperties ? instrumentProperties.WRProbeNumber : 0

    title: "Probe"

    function probeAt(index) {
        return (index >= 0 && index < probes.length) ? probes[index] : null;
    }
    // The number of the probe shown in the list; 1 while none is. Taken only
    // when the list's choice changes: a page without a list (the mapping
    // page) leaves the stored choice as it is.
    function takeSelectedProbe() {
        var probe = probeAt(probeCombo.currentIndex);
        if (model)
            model.SelectedProbeNumber = probe ? probe.ProbeNumber : 1;
    }
    childrenEnabled: !(ActiveOperation && ActiveOperation.SessionInProgress)

    Column {
        width: parent.width
        spacing: 5

        ZNRCheckBox {
            objectName: "probeArrayCheck"
            visible: !root.onlyWRProbeVisible
            width: parent.width
            text: "Probe-Array"
            checked: root.useProbeArray
            onCheckedChanged: if (root.model) root.model.UseProbeArray = checked
        }
        ZNRComboBox {
            id: probeCombo
            objectName: "probeCombo"
            visible: !root.onlyWRProbeVisible
            text: "Probe #"
            enabled: !root.useProbeArray
            model: root.probes
            textRole: "ProbeNumber"
            currentIndex: root.viewModel ? root.viewModel.SelectedProbeIndex : -1
            onActivated: if (root.viewModel) root.viewModel.SelectedProbeIndex = index
            onCurrentIndexChanged: root.takeSelectedProbe()
        }
        // One above the other: a frequency with its decimals fills the width.
        Column {
            visible: !root.onlyWRProbeVisible
            width: parent.width
            spacing: 5
            InlineValueDisplayer {
                objectName: "minDisplay"
                width: parent.width
                label: "Min"
                unit: root.fieldUnit
                value: root.selectedFreqMin
            }
            InlineValueDisplayer {
                objectName: "maxDisplay"
                width: parent.width
                label: "Max"
                unit: root.fieldUnit
                value: root.selectedFreqMax
            }
        }
        ZNRCheckBox {
            objectName: "wrProbeCheck"
            visible: root.onlyWRProbeVisible
            width: parent.width
            text: root.wrProbeNumber > 0 ? "Enable central probe\n( probe WR " + root.wrProbeNumber + " )"
                                         : "Enable central probe (none)"
            checked: root.model ? root.model.UseCntrWRProbe : false
            onCheckedChanged: if (root.model) root.model.UseCntrWRProbe = checked
        }
    }
}
