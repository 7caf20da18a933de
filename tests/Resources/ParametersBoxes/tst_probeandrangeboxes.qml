import QtQuick 2.15
import QtTest 1.15
import ZNRGUI.CUnit 1.0
import "qrc:///Resources/Widgets/ParametersBoxes"
import "BoxTesting.js" as BoxTesting

// The probe box and the range box together, as the advanced page holds them:
// the range box's limits are the probe box's selection. Over real probe and
// range parameters and a real instrument model with probes 1 to 3.
Item {
    id: scene
    width: 500
    height: 700

    Component {
        id: boxesComponent
        Column {
            property alias probeBox: probeBox
            property alias rangeBox: rangeBox
            property var probeModel
            property var rangeModel
            width: 200
            ProbeParametersBox {
                id: probeBox
                width: 200
                model: parent.probeModel
            }
            RangeParametersBox {
                id: rangeBox
                width: 200
                model: parent.rangeModel
                freqMinLimit: probeBox.selectedFreqMin
                freqMaxLimit: probeBox.selectedFreqMax
                useProbeArrayRangeForDefault: probeModel ? probeModel.UseProbeArray : true
            }
        }
    }
    Component {
        id: wrComponent
        ProbeParametersBox { width: 200; onlyWRProbeVisible: true }
    }

    TestCase {
        name: "ProbeAndRangeBoxes"
        when: windowShown

        property var boxes: null
        property var probe: null
        property var range: null
        readonly property var user: Services.Preferences.UserPreferences

        function init() {
            Fixture.setInstrument(60, 68, 64, 42.57747892, 0);
            ActivePageViewModel.setProbes([Fixture.probeProperties(1, 61, 62),
                                           Fixture.probeProperties(2, 63, 64),
                                           Fixture.probeProperties(5, 65, 66)]);
            ActivePageViewModel.SelectedProbeIndex = -1;
            user.Fcentral = 64;
            user.RelativeRange = 1000;
            user.PresetFcentral = NaN;
            user.PresetRelativeRange = NaN;
            probe = Fixture.probe();
            range = Fixture.range(1);
        }
        function makeBoxes() {
            boxes = createTemporaryObject(boxesComponent, scene, { probeModel: probe, rangeModel: range });
            BoxTesting.settle(this, boxes);
            verify(boxes);
        }
        function cleanup() {
            boxes = null;
            Fixture.reset();
            var warnings = Fixture.takeWarnings();
            verify(warnings.length === 0, warnings.join("\n"));
        }
        function child(item, name) {
            var found = findChild(item, name);
            verify(found !== null, name);
            return found;
        }

        function test_probeSelection_data() {
            return [
                // No change of the list's choice: the stored probe stays.
                { tag: "none chosen", index: -1, number: 7, min: NaN, max: NaN },
                { tag: "first", index: 0, number: 1, min: 61, max: 62 },
                { tag: "third", index: 2, number: 5, min: 65, max: 66 }
            ];
        }
        function test_probeSelection(data) {
            probe.UseProbeArray = false;
            probe.SelectedProbeNumber = 7;
            ActivePageViewModel.SelectedProbeIndex = data.index;
            makeBoxes();
            var probeBox = boxes.probeBox;
            compare(probeBox.currentIndex, data.index);
            compare(probe.SelectedProbeNumber, data.number);
            compare(probeBox.selectedFreqMin, data.min);
            compare(probeBox.selectedFreqMax, data.max);
            compare(range.FminLimit, data.min);
            compare(range.FmaxLimit, data.max);
            verify(child(probeBox, "probeCombo").enabled);
        }

        function test_probeComboWritesBack() {
            probe.UseProbeArray = false;
            makeBoxes();
            var combo = child(boxes.probeBox, "probeCombo").comboBox;
            combo.currentIndex = 1;
            combo.activated(1);
            compare(ActivePageViewModel.SelectedProbeIndex, 1);
            compare(probe.SelectedProbeNumber, 2);
            combo.currentIndex = -1;
            compare(probe.SelectedProbeNumber, 1);
        }

        // Only a change of the list's choice writes the probe: a box given
        // another model (the mapping page's, which has no list) keeps its.
        function test_aNewModelKeepsItsProbe() {
            probe.SelectedProbeNumber = 3;
            makeBoxes();
            compare(probe.SelectedProbeNumber, 3);
            var other = Fixture.probe();
            other.SelectedProbeNumber = 5;
            boxes.probeModel = other;
            compare(boxes.probeBox.model, other);
            compare(other.SelectedProbeNumber, 5);
        }

        function test_probeArrayCheck() {
            makeBoxes();
            var probeBox = boxes.probeBox;
            verify(!child(probeBox, "probeCombo").enabled);
            compare(probeBox.selectedFreqMin, 60);
            compare(probeBox.selectedFreqMax, 68);
            mouseClick(child(probeBox, "probeArrayCheck"));
            compare(probe.UseProbeArray, false);
            compare(probeBox.selectedFreqMin, NaN);
            verify(child(probeBox, "probeCombo").enabled);
        }

        // A single probe and none chosen: every frequency is out of range and
        // "Default" would load NaN over the stored window, so it is off.
        function test_singleProbeNoneChosen() {
            probe.UseProbeArray = false;
            makeBoxes();
            var rangeBox = boxes.rangeBox;
            var field = child(rangeBox, "centralField");
            BoxTesting.typeInto(this, field, "64");
            compare(range.Fcentral, 64);
            verify(!field.valid);
            verify(!child(rangeBox, "minField").valid);
            verify(!child(rangeBox, "maxField").valid);
            verify(!rangeBox.valid);
            var button = child(rangeBox, "defaultButton");
            verify(!button.enabled);
            mouseClick(button);
            compare(range.Fcentral, 64);
            compare(user.Fcentral, 64);
            compare(user.RelativeRange, 1000);
        }

        function test_defaultButton_data() {
            return [
                { tag: "probe array", useProbeArray: true, index: -1, enabled: true, fmin: 60, fmax: 68,
                  tip: "Probe Array range \nCentral value : 64.0000000 MHz\nMin value : 60.0000000 MHz\nMax value : 68.0000000 MHz\nGyromag. ratio: 42.5774789 MHz/T" },
                { tag: "probe 2", useProbeArray: false, index: 1, enabled: true, fmin: 63, fmax: 64,
                  tip: "Selected single probe range \nMin value : 63.0000000 MHz\nMax value : 64.0000000 MHz\nGyromag. ratio: 42.5774789 MHz/T" },
                { tag: "instrument without limits", useProbeArray: true, index: -1, enabled: false,
                  noLimits: true }
            ];
        }
        function test_defaultButton(data) {
            if (data.noLimits)
                Fixture.setInstrument(NaN, NaN, NaN, 42.57747892, 0);
            probe.UseProbeArray = data.useProbeArray;
            ActivePageViewModel.SelectedProbeIndex = data.index;
            makeBoxes();
            var rangeBox = boxes.rangeBox;
            var button = child(rangeBox, "defaultButton");
            compare(button.enabled, data.enabled);
            mouseClick(button);
            if (!data.enabled) {
                compare(user.Fcentral, 64);
                compare(user.RelativeRange, 1000);
                return;
            }
            compare(button.tip, data.tip);
            compare(range.Fmin, data.fmin);
            compare(range.Fmax, data.fmax);
            compare(range.Fcentral, (data.fmin + data.fmax) / 2);
            compare(Number(child(rangeBox, "minField").field.text), data.fmin);
            compare(user.Fcentral, (data.fmin + data.fmax) / 2);
            verify(rangeBox.valid);
        }

        function test_presetButton() {
            makeBoxes();
            var button = child(boxes.rangeBox, "presetButton");
            verify(!button.enabled);
            user.PresetFcentral = 62;
            user.PresetRelativeRange = 500;
            verify(button.enabled);
            compare(button.tip, "Preset range\nCentral value : 62.0000000 MHz\nRelative range : +/- 500 ppm");
            mouseClick(button);
            compare(range.Fcentral, 62);
            compare(range.RelativeRange, 500);
            fuzzyCompare(range.Fmin, 62 - 0.031, 1e-9);
            compare(Number(child(boxes.rangeBox, "centralField").field.text), 62);
        }

        // Each field writes its property, then the other pair follows.
        function test_rangeFields_data() {
            return [
                { tag: "central value", field: "centralField", typed: "64", property: "Fcentral",
                  fmin: 63.936, fmax: 64.064 },
                { tag: "relative range", field: "relativeRangeField", typed: "500", property: "RelativeRange",
                  fmin: 63.968, fmax: 64.032 },
                { tag: "minimal value", field: "minField", typed: "63", property: "Fmin", fmin: 63, fmax: 64.064,
                  fcentral: 63.532 },
                { tag: "maximal value", field: "maxField", typed: "65", property: "Fmax", fmin: 63.936, fmax: 65,
                  fcentral: 64.468 }
            ];
        }
        function test_rangeFields(data) {
            range.Fcentral = 64;
            range.RelativeRange = 1000;
            range.computeFminFmax();
            makeBoxes();
            var field = child(boxes.rangeBox, data.field);
            BoxTesting.typeInto(this, field, data.typed);
            compare(field.valueEditDone, false, "edit flag cleared");
            compare(range[data.property], Number(data.typed));
            fuzzyCompare(range.Fmin, data.fmin, 1e-9);
            fuzzyCompare(range.Fmax, data.fmax, 1e-9);
            if (data.fcentral !== undefined)
                fuzzyCompare(range.Fcentral, data.fcentral, 1e-9);
            verify(boxes.rangeBox.valid);
        }

        function test_averaging_data() {
            return [
                { tag: "0 below the minimum of 1", typed: "0", stored: 1 },
                { tag: "text", typed: "abc", stored: 1 },
                { tag: "above the maximum", typed: "2000", stored: 1500 },
                { tag: "inside", typed: "7", stored: 7 }
            ];
        }
        function test_averaging(data) {
            range.Averaging = 5;
            makeBoxes();
            compare(range.MinInstrAveraging, 1);
            var field = child(boxes.rangeBox, "averagingField");
            BoxTesting.typeInto(this, field, data.typed);
            compare(range.Averaging, data.stored);
            compare(Number.fromLocaleString(Qt.locale(), field.field.text), data.stored);
            verify(field.valid);
        }

        function test_centralProbeText_data() {
            return [
                { tag: "none", wr: 0, text: "Enable central probe (none)" },
                { tag: "probe 9", wr: 9, text: "Enable central probe\n( probe WR 9 )" }
            ];
        }
        function test_centralProbeText(data) {
            Fixture.setInstrument(60, 68, 64, 42.57747892, data.wr);
            var box = createTemporaryObject(wrComponent, scene, { model: probe });
            BoxTesting.settle(this, box);
            var check = child(box, "wrProbeCheck");
            verify(check.visible);
            verify(!child(box, "probeArrayCheck").visible);
            compare(check.text, data.text);
            mouseClick(check);
            compare(probe.UseCntrWRProbe, false);
        }
    }
}
