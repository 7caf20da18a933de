import QtQuick 2.15
import QtTest 1.15
import "qrc:///Resources/Widgets/ParametersBoxes"
import "BoxTesting.js" as BoxTesting

// The positions box over real positions parameters: which counts and angle
// increments it accepts, on a ZNR8181 and otherwise, and the option rules.
Item {
    id: scene
    width: 300
    height: 400

    Component {
        id: boxComponent
        PositionsParametersBox { width: 200 }
    }

    TestCase {
        name: "PositionsParametersBox"
        when: windowShown

        property var box: null
        property var model: null

        function makeBox(isZNR8181) {
            model = Fixture.positions();
            box = createTemporaryObject(boxComponent, scene, { model: model, isZNR8181: isZNR8181 });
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

        function test_positionsPerTurn_data() {
            return [
                { tag: "7: the angle would need more decimals", typed: "7", znr8181: false, accepted: false },
                { tag: "8", typed: "8", znr8181: false, accepted: true, angle: 45 },
                { tag: "9 elsewhere", typed: "9", znr8181: false, accepted: true, angle: 40 },
                { tag: "9 on a ZNR8181: odd", typed: "9", znr8181: true, accepted: false },
                { tag: "8 on a ZNR8181", typed: "8", znr8181: true, accepted: true, angle: 45 },
                { tag: "0: below the range", typed: "0", znr8181: false, accepted: false },
                { tag: "720: above the range", typed: "720", znr8181: false, accepted: false }
            ];
        }
        function test_positionsPerTurn(data) {
            makeBox(data.znr8181);
            var field = child("positionsField");
            BoxTesting.typeInto(this, field, data.typed);
            compare(field.valueEditDone, false, "edit flag cleared");
            compare(model.PositionsCount, Number(data.typed));
            compare(box.valid, data.accepted);
            compare(box.positionsAccepted, data.accepted);
            compare(String(field.field.color), data.accepted ? "#000000" : "#ff0000");
            if (data.accepted)
                compare(model.AngleIncrement, data.angle);
        }

        function test_angleIncrement_data() {
            return [
                { tag: "11.25: 32 positions", typed: "11.25", znr8181: false, accepted: true, count: 32 },
                { tag: "11.255: three decimals", typed: "11.255", znr8181: false, accepted: false },
                { tag: "7: 360 / 7 is no whole number", typed: "7", znr8181: false, accepted: false },
                { tag: "40: 9 positions", typed: "40", znr8181: false, accepted: true, count: 9 },
                { tag: "40 on a ZNR8181: 9 is odd", typed: "40", znr8181: true, accepted: false },
                { tag: "0.5: below the range", typed: "0.5", znr8181: false, accepted: false }
            ];
        }
        function test_angleIncrement(data) {
            makeBox(data.znr8181);
            var field = child("angleField");
            BoxTesting.typeInto(this, field, data.typed);
            compare(field.valueEditDone, false, "edit flag cleared");
            compare(box.valid, data.accepted);
            compare(box.angleAccepted, data.accepted);
            if (data.accepted)
                compare(model.PositionsCount, data.count);
        }

        function test_options_data() {
            return [
                { tag: "elsewhere", znr8181: false, enableParms: true, repeatEnabled: true, tip: false },
                { tag: "on a ZNR8181", znr8181: true, enableParms: true, repeatEnabled: false, tip: true },
                { tag: "during a session", znr8181: false, enableParms: false, repeatEnabled: false, tip: false }
            ];
        }
        function test_options(data) {
            makeBox(data.znr8181);
            box.enableParms = data.enableParms;
            compare(child("repeatFirstCheck").enabled, data.repeatEnabled);
            compare(child("positionsField").field.enabled, data.enableParms);
            compare(child("angleField").field.enabled, data.enableParms);
            compare(child("positionsField").tooltipVisible, data.tip);
            compare(child("repeatFirstCheck").toolTipText !== "", data.tip);
            // Keeping the position stays open in every case.
            var keep = child("keepPositionCheck");
            verify(keep.enabled);
            mouseClick(keep);
            compare(model.KeepPosition, false);
        }

        function test_longLabelsWrapInsideTheBox() {
            makeBox(false);
            ["repeatFirstCheck", "keepPositionCheck"].forEach(function (name) {
                BoxTesting.verifyLabelInside(this, child(name), box);
                verify(findChild(child(name), "labelText").lineCount > 1, name + " wraps");
            }, this);
        }
    }
}
