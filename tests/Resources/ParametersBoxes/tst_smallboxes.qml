import QtQuick 2.15
import QtTest 1.15
import "qrc:///Resources/Widgets/ParametersBoxes"
import "BoxTesting.js" as BoxTesting

// The one-field boxes over their real parameter objects: what each edit
// writes and which call follows it.
Item {
    id: scene
    width: 300
    height: 500

    Component {
        id: driftComponent
        DriftParametersBox { width: 200 }
    }
    Component {
        id: referenceComponent
        ReferenceParametersBox { width: 200 }
    }
    Component {
        id: targetComponent
        TargetParametersBox { width: 200 }
    }
    Component {
        id: unshimmedComponent
        UnshimmedMagParametersBox { width: 200 }
    }
    Component {
        id: commentComponent
        CommentBox { width: 200 }
    }

    TestCase {
        name: "SmallBoxes"
        when: windowShown

        function cleanup() {
            ActiveOperation.SessionInProgress = false;
            Fixture.reset();
            var warnings = Fixture.takeWarnings();
            verify(warnings.length === 0, warnings.join("\n"));
        }
        function child(box, name) {
            var item = findChild(box, name);
            verify(item !== null, name);
            return item;
        }

        function test_driftSamples_data() {
            return [
                { tag: "1: written, no slope", typed: "1", stored: 1, slopeChanges: 0, valid: false },
                { tag: "2", typed: "2", stored: 2, slopeChanges: 1, valid: true },
                { tag: "3", typed: "3", stored: 3, slopeChanges: 1, valid: true }
            ];
        }
        function test_driftSamples(data) {
            var model = Fixture.drift();
            var box = createTemporaryObject(driftComponent, scene, { model: model });
            BoxTesting.settle(this, box);
            var field = child(box, "slopeSamplesField");
            BoxTesting.typeInto(this, field, data.typed);
            compare(model.SlopeCalculationSamples, data.stored);
            compare(ActivePageViewModel.slopeChanges, data.slopeChanges);
            compare(field.valueEditDone, false);
            compare(box.valid, data.valid);
        }

        function test_driftLabelWrapsInsideTheBox() {
            var box = createTemporaryObject(driftComponent, scene, { model: Fixture.drift() });
            BoxTesting.settle(this, box);
            var field = child(box, "slopeSamplesField");
            BoxTesting.verifyLabelInside(this, field, box);
            var label = findChild(field, "labelText");
            verify(label.lineCount > 1, "the label wraps");
            verify(!label.truncated, "the label is whole");
        }

        function test_reference_data() {
            return [
                { tag: "reference", field: "referenceField", typed: "64", property: "ReferenceFreq", stored: 64,
                  limitFmin: 64 - 64e-7, limitFmax: 64 + 64e-7, changes: 1 },
                { tag: "tolerance", field: "toleranceField", typed: "0.5", property: "RelativeRefFreqLimit",
                  stored: 0.5, limitFmin: 64 - 32e-6, limitFmax: 64 + 32e-6, changes: 1 },
                { tag: "standard deviation", field: "stdDevField", typed: "2", property: "RelativeStdDevLimit",
                  stored: 2, limitFmin: 64 - 64e-7, limitFmax: 64 + 64e-7, changes: 1 }
            ];
        }
        function test_reference(data) {
            var model = Fixture.reference();
            model.ReferenceFreq = 64;
            model.computeLimitFminFmax();
            var box = createTemporaryObject(referenceComponent, scene, { model: model });
            BoxTesting.settle(this, box);
            var changes = 0;
            model.referenceParmsChanged.connect(function() { ++changes; });
            // Editable during a session.
            ActiveOperation.SessionInProgress = true;
            BoxTesting.typeInto(this, child(box, data.field), data.typed);
            compare(model[data.property], data.stored);
            fuzzyCompare(model.LimitFmin, data.limitFmin, 1e-12);
            fuzzyCompare(model.LimitFmax, data.limitFmax, 1e-12);
            compare(changes, data.changes);
        }

        function test_referenceFieldsFollowEnableLimits() {
            var model = Fixture.reference();
            var box = createTemporaryObject(referenceComponent, scene, { model: model });
            BoxTesting.settle(this, box);
            var check = child(box, "enableLimitsCheck");
            mouseClick(check);
            compare(model.EnableLimits, false);
            for (var name of ["referenceField", "toleranceField", "stdDevField"])
                verify(!child(box, name).field.enabled, name);
            model.RelativeRefFreqLimit = -1;
            verify(!box.valid);
        }

        function test_target_data() {
            return [
                { tag: "inside", typed: "64", valid: true },
                { tag: "above the maximum", typed: "70", valid: false }
            ];
        }
        function test_target(data) {
            var model = Fixture.target();
            var box = createTemporaryObject(targetComponent, scene, { model: model, min: 60, max: 65 });
            BoxTesting.settle(this, box);
            ActiveOperation.SessionInProgress = true;
            BoxTesting.typeInto(this, child(box, "thresholdField"), data.typed);
            compare(model.Threshold, Number(data.typed));
            compare(box.valid, data.valid);
            // A bound that moves judges the stored value again.
            box.max = 80;
            verify(box.valid);
        }

        function test_unshimmed() {
            var model = Fixture.unshimmed();
            var box = createTemporaryObject(unshimmedComponent, scene, { model: model });
            BoxTesting.settle(this, box);
            var check = child(box, "unshimmedCheck");
            BoxTesting.verifyLabelInside(this, check, box);
            compare(check.toolTipText, "Enable it if you have unshimmed magnet \nwith high field gradient.\nThe search process will be more accurate.");
            mouseClick(check);
            compare(model.UnshimmedMagEnabled, true);
            model.UnshimmedMagEnabled = false;
            verify(!check.checked);
        }

        function test_comment() {
            var model = Fixture.comment();
            model.Text = "before";
            var box = createTemporaryObject(commentComponent, scene, { model: model });
            BoxTesting.settle(this, box);
            var area = child(box, "commentArea");
            compare(area.text, "before");
            compare(area.placeholderText, "Enter comment");
            ActiveOperation.SessionInProgress = true;
            area.forceActiveFocus();
            area.cursorPosition = area.length;
            area.insert(area.length, "!");
            compare(model.Text, "before!");
        }
    }
}
