import QtQuick 2.15
import QtTest 1.15
import "qrc:///Resources/Widgets/ParametersBoxes"
import "BoxTesting.js" as BoxTesting

// The duration box over real duration parameters: which groups the two
// check boxes disable, the box's validity, and the totals each split field
// writes.
Item {
    id: scene
    width: 300
    height: 600

    Component {
        id: boxComponent
        DurationParametersBox { width: 200 }
    }

    TestCase {
        name: "DurationParametersBox"
        when: windowShown

        property var box: null
        property var model: null

        function init() {
            model = Fixture.duration();
            box = createTemporaryObject(boxComponent, scene, { model: model });
            BoxTesting.settle(this, box);
            verify(box);
        }
        function cleanup() {
            box = null;
            model = null;
            Fixture.reset();
            var warnings = Fixture.takeWarnings();
            verify(warnings.length === 0, warnings.join("\n"));
        }
        function child(name) {
            var item = findChild(box, name);
            verify(item !== null, name);
            return item;
        }
        function click(name) {
            mouseClick(child(name));
        }

        // Both on: the count ends the run, whatever the duration fields hold.
        function test_stepByStepWithStopCondition_data() {
            return [
                { tag: "valid duration", hour: "1", min: "30", sec: "0" },
                { tag: "hours above 24", hour: "30", min: "0", sec: "0" },
                { tag: "minutes above 59", hour: "0", min: "99", sec: "0" },
                { tag: "not a number", hour: "abc", min: "0", sec: "75" }
            ];
        }
        function test_stepByStepWithStopCondition(data) {
            model.MeasurementCount = 5;
            click("stopConditionCheck");
            model.StopConditionIsDuration = true;
            BoxTesting.typeInto(this, child("durationHourField"), data.hour);
            BoxTesting.typeInto(this, child("durationMinField"), data.min);
            BoxTesting.typeInto(this, child("durationSecField"), data.sec);
            click("stepByStepCheck");

            compare(model.StepByStepMode, true);
            compare(model.StopCondition, true);
            compare(model.StopConditionIsDuration, false);
            verify(child("countRadio").checked);
            verify(!child("durationRadio").checked);
            for (var name of ["durationHourField", "durationMinField", "durationSecField",
                              "periodHourField", "periodMinField", "periodSecField"])
                verify(!child(name).field.enabled, name);
            verify(child("countField").field.enabled);
            verify(box.valid);
        }

        function test_validity_data() {
            return [
                { tag: "no stop condition", stop: false, step: false, isDuration: true,
                  hour: 30, count: 0, periodSec: 1, valid: true },
                { tag: "duration chosen, bad hours", stop: true, step: false, isDuration: true,
                  hour: 30, count: 5, periodSec: 1, valid: false },
                { tag: "duration chosen, bad count ignored", stop: true, step: false, isDuration: true,
                  hour: 1, count: 0, periodSec: 1, valid: true },
                { tag: "count chosen, bad hours ignored", stop: true, step: false, isDuration: false,
                  hour: 30, count: 5, periodSec: 1, valid: true },
                { tag: "count chosen, count 0", stop: true, step: false, isDuration: false,
                  hour: 1, count: 0, periodSec: 1, valid: false },
                { tag: "period seconds above 59.9", stop: false, step: false, isDuration: false,
                  hour: 1, count: 5, periodSec: 60, valid: false },
                { tag: "step by step ignores the period", stop: false, step: true, isDuration: false,
                  hour: 1, count: 5, periodSec: 60, valid: true }
            ];
        }
        function test_validity(data) {
            model.MeasDurationHour = data.hour;
            model.MeasurementCount = data.count;
            model.MinimalPeriodSec = data.periodSec;
            model.StopCondition = data.stop;
            model.StepByStepMode = data.step;
            model.StopConditionIsDuration = data.isDuration;
            compare(box.valid, data.valid);
        }

        // Each split field writes itself, then the total in the total's unit.
        function test_totals_data() {
            return [
                { tag: "duration 1 h 30 min 0 s", fields: ["durationHourField", "durationMinField", "durationSecField"],
                  typed: ["1", "30", "0"], total: "MeasurementDuration", expected: 1.5 },
                { tag: "duration 0 h 0 min 36 s", fields: ["durationHourField", "durationMinField", "durationSecField"],
                  typed: ["0", "0", "36"], total: "MeasurementDuration", expected: 0.01 },
                { tag: "period 0 h 2 min 30 s", fields: ["periodHourField", "periodMinField", "periodSecField"],
                  typed: ["0", "2", "30"], total: "MinimalPeriod", expected: 2.5 },
                { tag: "period 1 h 0 min 0.5 s", fields: ["periodHourField", "periodMinField", "periodSecField"],
                  typed: ["1", "0", "0.5"], total: "MinimalPeriod", expected: 60.008 }
            ];
        }
        function test_totals(data) {
            click("stopConditionCheck");
            model.StopConditionIsDuration = true;
            for (var i = 0; i < 3; ++i) {
                var field = child(data.fields[i]);
                BoxTesting.typeInto(this, field, data.typed[i]);
                compare(field.valueEditDone, false, "edit flag cleared");
            }
            fuzzyCompare(model[data.total], data.expected, 1e-9);
            verify(box.valid);
        }

        function test_radiosChooseTheStopCondition() {
            click("stopConditionCheck");
            verify(child("countRadio").checked);
            mouseClick(child("durationRadio"));
            compare(model.StopConditionIsDuration, true);
            verify(child("durationHourField").field.enabled);
            mouseClick(child("countRadio"));
            compare(model.StopConditionIsDuration, false);
            verify(!child("durationRadio").checked);
        }

        function test_sessionDisablesTheBox() {
            ActiveOperation.SessionInProgress = true;
            verify(!child("boxContent").enabled);
            verify(!child("periodHourField").field.enabled);
            ActiveOperation.SessionInProgress = false;
            verify(child("periodHourField").field.enabled);
        }
    }
}
