import QtQuick 2.15
import QtTest 1.15
import "qrc:///Resources/Controls/Chart2D/ChartAxes.js" as Axes

// The 2D charts' axis arithmetic: position axes, value axes with limits, and
// the drag zoom's smallest span.
TestCase {
    name: "ChartAxes"

    function cleanup() {
        var warnings = QmlWarnings.take();
        verify(warnings.length === 0, warnings.join("\n"));
    }

    function test_positionAxis_data() {
        return [
            { tag: "1 position", total: 1, min: 1, max: 3, ticks: 3, minor: 0 },
            { tag: "8 positions", total: 8, min: 1, max: 8, ticks: 8, minor: 0 },
            { tag: "10 positions", total: 10, min: 1, max: 10, ticks: 10, minor: 0 },
            { tag: "23 positions", total: 23, min: 0, max: 25, ticks: 6, minor: 4 },
            { tag: "50 positions", total: 50, min: 0, max: 50, ticks: 11, minor: 4 },
            { tag: "73 positions", total: 73, min: 0, max: 80, ticks: 9, minor: 4 }
        ];
    }
    function test_positionAxis(data) {
        var axis = Axes.positionAxis(data.total);
        compare(axis.min, data.min);
        compare(axis.max, data.max);
        var ticks = Axes.positionTicks(axis.min, axis.max);
        compare(ticks.tickCount, data.ticks);
        compare(ticks.minorTickCount, data.minor);
    }

    function test_clipPositions() {
        // Zoom out past both ends of 8 positions comes back to 1..8.
        var axis = Axes.clipPositions(-3, 14, 8);
        compare(axis.min, 1);
        compare(axis.max, 8);
        // A narrow drag still shows two positions.
        axis = Axes.clipPositions(4.4, 4.6, 8);
        compare(axis.min, 4);
        compare(axis.max, 6);
    }

    function test_valueAxis_data() {
        return [
            { tag: "data only", min: 63.9, max: 64.1, on: false, lo: NaN, hi: NaN, emin: 63.9, emax: 64.1 },
            { tag: "limits widen", min: 63.95, max: 64.05, on: true, lo: 63.9, hi: 64.1, emin: 63.89, emax: 64.11 },
            { tag: "limits off", min: 63.95, max: 64.05, on: false, lo: 63.0, hi: 65.0, emin: 63.95, emax: 64.05 },
            { tag: "NaN limits", min: 63.95, max: 64.05, on: true, lo: NaN, hi: NaN, emin: 63.95, emax: 64.05 },
            { tag: "one NaN limit", min: 63.95, max: 64.05, on: true, lo: NaN, hi: 64.2, emin: 63.95, emax: 64.2 },
            { tag: "equal values", min: 64, max: 64, on: false, lo: NaN, hi: NaN, emin: 64 - 6.4e-5, emax: 64 + 6.4e-5 },
            { tag: "zero", min: 0, max: 0, on: false, lo: NaN, hi: NaN, emin: -1e-5, emax: 1e-5 },
            { tag: "no data", min: NaN, max: NaN, on: true, lo: NaN, hi: NaN, emin: 0, emax: 10 }
        ];
    }
    function test_valueAxis(data) {
        var axis = Axes.valueAxis(data.min, data.max, data.on, data.lo, data.hi);
        verify(isFinite(axis.min) && isFinite(axis.max));
        fuzzyCompare(axis.min, data.emin, 1e-9);
        fuzzyCompare(axis.max, data.emax, 1e-9);
    }

    // A drag narrower than 1e-6 is widened to 1e-6 around its middle, but a
    // drag at or above 0 is not taken below it.
    function test_zoomValueRange_data() {
        return [
            { tag: "narrow", a: 64.0000001, b: 64.0000002, min: 64.00000015 - 5e-7, max: 64.00000015 + 5e-7 },
            { tag: "wide, either order", a: 2, b: 1, min: 1, max: 2 },
            { tag: "narrow at 0", a: 0, b: 2e-7, min: 0, max: 1e-6 },
            { tag: "narrow just above 0", a: 3e-7, b: 1e-7, min: 0, max: 1e-6 },
            { tag: "narrow below 0", a: -3.0000002, b: -3.0000001, min: -3.00000015 - 5e-7, max: -3.00000015 + 5e-7 },
            { tag: "wide across 0", a: -1, b: 1, min: -1, max: 1 }
        ];
    }
    function test_zoomValueRange(data) {
        var range = Axes.zoomValueRange(data.a, data.b);
        fuzzyCompare(range.min, data.min, 1e-12);
        fuzzyCompare(range.max, data.max, 1e-12);
    }

    function test_customLegend() {
        compare(Axes.customLegendValues(-2, 2), [2, 1, 0, -1, -2]);
    }
}
