import QtQuick 2.15
import QtTest 1.15
import ZNRGUI.CUnit 1.0
import "qrc:///Resources/Controls"

// The ramping bars: which bar shows, how far each is filled, where the mark is.
// TestCase itself is never visible: the items under test live in the scene.
Item {
    id: scene
    width: 800
    height: 400

    TestCase {
        name: "MirrorProgressBar"
        when: windowShown

        Component {
            id: barComponent
            ZNRMirrorProgressBar {
                width: 500
                unit: Unit.MHZ
                min: 40
                max: 90
            }
        }

        function cleanup() {
            var warnings = QmlWarnings.take();
            verify(warnings.length === 0, warnings.join("\n"));
        }

        function test_bars_data() {
            // left/right: shown, share of the width, filled part of the bar.
            return [
                { tag: "target inside, value under it", target: 60, value: 50, targetValid: true,
                  left: [true, 0.4, 0.5], right: [true, 0.6, 0], toTarget: -10 },
                { tag: "target inside, value over it", target: 60, value: 70, targetValid: true,
                  left: [true, 0.4, 0], right: [true, 0.6, 1 / 3], toTarget: 10 },
                { tag: "target below min", target: 30, value: 50, targetValid: false,
                  left: [false], right: [true, 1, 1 / 3], toTarget: 20 },
                { tag: "target above max", target: 100, value: 50, targetValid: false,
                  left: [true, 1, 0.8], right: [false], toTarget: -50 },
                { tag: "no value yet", target: 60, value: NaN, targetValid: true,
                  left: [true, 0.4, 0], right: [true, 0.6, 0], toTarget: NaN }
            ];
        }
        function test_bars(data) {
            var bar = createTemporaryObject(barComponent, scene, { target: data.target, value: data.value });
            verify(bar !== null);
            var leftBar = findChild(bar, "leftBar");
            var rightBar = findChild(bar, "rightBar");
            compare(bar.targetIsValid, data.targetValid);
            compare(findChild(bar, "targetMark").visible, data.targetValid);
            compare(leftBar.visible, data.left[0]);
            if (data.left[0]) {
                fuzzyCompare(leftBar.width, data.left[1] * 500, 1e-6);
                fuzzyCompare(leftBar.visualPosition, data.left[2], 1e-6);
            }
            compare(rightBar.visible, data.right[0]);
            if (data.right[0]) {
                fuzzyCompare(rightBar.width, data.right[1] * 500, 1e-6);
                fuzzyCompare(rightBar.visualPosition, data.right[2], 1e-6);
            }
            if (isNaN(data.toTarget))
                verify(isNaN(bar.toTarget));
            else
                fuzzyCompare(bar.toTarget, data.toTarget, 1e-9);
        }

        function test_markLabelMovesInwardsNearAnEnd_data() {
            return [
                { tag: "near min", target: 42, shift: 40 },
                { tag: "middle", target: 65, shift: 0 },
                { tag: "near max", target: 88, shift: -40 }
            ];
        }
        function test_markLabelMovesInwardsNearAnEnd(data) {
            var bar = createTemporaryObject(barComponent, scene, { target: data.target, value: 50 });
            compare(bar.markLabelShift, data.shift);
            fuzzyCompare(findChild(bar, "targetMark").x + 1, (data.target - 40) / 50 * 500, 1e-6);
        }

        // The mark never runs through the "To target" text above the bars.
        function test_toTargetTextClearOfTheMark_data() {
            return [42, 50, 60, 64, 65, 66, 70, 88].map(function (t) { return { tag: "target " + t, target: t }; });
        }
        function test_toTargetTextClearOfTheMark(data) {
            var bar = createTemporaryObject(barComponent, scene, { target: data.target, value: 50 });
            var label = findChild(bar, "toTargetLabel");
            var markX = findChild(bar, "targetMark").x + 1;
            verify(markX < label.x || markX > label.x + label.width,
                   "mark at " + markX + ", text from " + label.x + " to " + (label.x + label.width));
            verify(label.x >= 0 && label.x + label.width <= bar.width);
        }

        // Both big displays stay inside the bar's width: side by side when
        // there is room, one above the other on the narrowest page, with a
        // smaller font only when even one alone is too wide.
        function test_displaysFitTheWidth_data() {
            return [
                { tag: "wide page", width: 1300, stacked: false, fullSize: true },
                { tag: "page of the narrowest window", width: 665, stacked: true, fullSize: true },
                { tag: "very narrow", width: 300, stacked: true, fullSize: false }
            ];
        }
        function test_displaysFitTheWidth(data) {
            var bar = createTemporaryObject(barComponent, scene,
                                            { width: data.width, target: 63.9, value: 63.8662179 });
            var valueDisplay = findChild(bar, "valueDisplay");
            var toTargetDisplay = findChild(bar, "toTargetDisplay");
            compare(bar.displaysStacked, data.stacked);
            compare(valueDisplay.mapToItem(bar, 0, 0).y === toTargetDisplay.mapToItem(bar, 0, 0).y, !data.stacked);
            [valueDisplay, toTargetDisplay].forEach(function (display) {
                var left = display.mapToItem(bar, 0, 0).x;
                verify(left >= 0 && left + display.width <= data.width,
                       display.objectName + " from " + left + " to " + (left + display.width));
                compare(findChild(display, "valueText").font.pointSize === 64, data.fullSize);
            });
            // The size holds as the value changes.
            var pointSize = findChild(valueDisplay, "valueText").font.pointSize;
            bar.value = 41.5;
            compare(findChild(valueDisplay, "valueText").font.pointSize, pointSize);
        }
    }
}
