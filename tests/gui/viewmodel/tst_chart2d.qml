import QtQuick 2.15
import QtTest 1.15
import ZNRGUI.CUnit 1.0
import "qrc:///Resources/Controls/Chart2D"

// The 2D chart over a real chart model of a dataset read from a record file:
// its series, axes, zoom, scroll and probe panel, with and without OpenGL.
Item {
    id: window
    width: 900
    height: 600

    Component {
        id: chartComponent
        Chart2D {
            anchors.fill: parent
            unit: Unit.MHZ
            verticalAxisLabel: "NMR f."
            horizontalAxisLabel: "Position"
        }
    }

    TestCase {
        name: "Chart2D"
        when: windowShown

        function cleanup() {
            var warnings = QmlWarnings.take();
            verify(warnings.length === 0, warnings.join("\n"));
        }

        function makeChart(properties) {
            var chart = createTemporaryObject(chartComponent, window, properties);
            verify(chart);
            waitForRendering(chart);
            return chart;
        }

        function child(chart, name) {
            var item = findChild(chart, name);
            verify(item, name);
            return item;
        }

        function test_series_data() {
            return [
                { tag: "positions", openGL: false, time: false },
                { tag: "positions, OpenGL", openGL: true, time: false },
                { tag: "time", openGL: false, time: true }
            ];
        }
        function test_series(data) {
            var model = ChartFixture.chart2D(5, 8, !data.time);
            var chart = makeChart({ dataModel: model, useOpenGLForCharts: data.openGL, useTimeAxis: data.time });
            compare(chart.probeSeries.length, 8);
            compare(chart.probeSeries[0].main.name, "Probe 1");
            compare(chart.probeSeries[7].main.name, "Probe 8");
            var series = chart.probeSeries[3].main;
            compare(series.count, 5);
            compare(series.useOpenGL, data.openGL);
            compare(chart.timeAxis.visible, data.time);
            compare(chart.positionAxis.visible, !data.time);
            // The values read from the file, in MHz (the factory plot unit).
            fuzzyCompare(series.at(4).y, ChartFixture.frequency(5, 3), 1e-9);
            if (data.time) {
                // One second apart, all within the axis.
                compare(series.at(4).x - series.at(0).x, 4000);
                verify(series.at(0).x >= chart.timeAxis.min.getTime());
                verify(series.at(4).x <= chart.timeAxis.max.getTime());
            } else {
                compare(series.at(0).x, 1);
                compare(series.at(4).x, 5);
            }
            verify(chart.valueAxis.min <= ChartFixture.frequency(1, 0));
            verify(chart.valueAxis.max >= ChartFixture.frequency(5, 7));
            // A new measurement adds one point to each series, once the
            // event loop has had the row.
            ChartFixture.addMeasurement(model);
            tryCompare(series, "count", 6);
            fuzzyCompare(series.at(5).y, ChartFixture.frequency(6, 3), 1e-9);
        }

        function test_positionAxis_data() {
            return [
                { tag: "8 positions", total: 8, min: 1, max: 8, ticks: 8, minor: 0 },
                { tag: "23 positions", total: 23, min: 0, max: 25, ticks: 6, minor: 4 }
            ];
        }
        function test_positionAxis(data) {
            ActiveOperation.TotalPositionsCount = data.total;
            var chart = makeChart({ dataModel: ChartFixture.chart2D(3, 8, true) });
            var axis = chart.positionAxis;
            compare(axis.min, data.min);
            compare(axis.max, data.max);
            compare(axis.tickCount, data.ticks);
            compare(axis.minorTickCount, data.minor);
            ActiveOperation.TotalPositionsCount = 8;
        }

        // The visible part of the view, as shares of the full view's spans.
        function viewOf(chart) {
            var x = chart.useTimeAxis
                    ? { min: chart.timeAxis.min.getTime(), max: chart.timeAxis.max.getTime() }
                    : { min: chart.positionAxis.min, max: chart.positionAxis.max };
            return { xMin: x.min, xMax: x.max, yMin: chart.valueAxis.min, yMax: chart.valueAxis.max };
        }
        function span(min, max) { return max - min; }

        // 23 positions (the full view 0 to 25) or 23 s of a time series.
        function zoomChart(time) {
            ActiveOperation.TotalPositionsCount = 23;
            var chart = makeChart({ dataModel: ChartFixture.chart2D(23, 8, !time), useTimeAxis: time });
            return chart;
        }

        function test_zoomButtons_data() {
            return [
                { tag: "positions: in", time: false, clicks: ["zoomIn"], positions: [5, 20], share: 0.5 },
                { tag: "positions: in, in", time: false, clicks: ["zoomIn", "zoomIn"], positions: [9, 16], share: 0.25 },
                { tag: "positions: in, out", time: false, clicks: ["zoomIn", "zoomOut"], positions: [0, 25], share: 1 },
                { tag: "positions: in, in, reset", time: false, clicks: ["zoomIn", "zoomIn", "resetZoom"],
                  positions: [0, 25], share: 1 },
                { tag: "time: in", time: true, clicks: ["zoomIn"], share: 0.5 },
                { tag: "time: in, out", time: true, clicks: ["zoomIn", "zoomOut"], share: 1 },
                { tag: "time: out of the full view", time: true, clicks: ["zoomOut"], share: 1 },
                { tag: "time: in, in, reset", time: true, clicks: ["zoomIn", "zoomIn", "resetZoom"], share: 1 }
            ];
        }
        function test_zoomButtons(data) {
            var chart = zoomChart(data.time);
            var full = viewOf(chart);
            for (var i = 0; i < data.clicks.length; ++i)
                mouseClick(child(chart, data.clicks[i]));
            var view = viewOf(chart);
            if (data.time) {
                // The chart's own zoom, about the middle of the plot.
                fuzzyCompare(span(view.xMin, view.xMax) / span(full.xMin, full.xMax), data.share, 0.01);
                fuzzyCompare((view.xMin + view.xMax) / 2, (full.xMin + full.xMax) / 2, span(full.xMin, full.xMax) * 0.01);
            } else {
                compare([view.xMin, view.xMax], data.positions);
            }
            fuzzyCompare(span(view.yMin, view.yMax) / span(full.yMin, full.yMax), data.share, 0.01);
            fuzzyCompare((view.yMin + view.yMax) / 2, (full.yMin + full.yMax) / 2, span(full.yMin, full.yMax) * 0.01);
            ActiveOperation.TotalPositionsCount = 8;
        }

        // The wheel scrolls the horizontal axis: a time series only while
        // data lie beyond the visible end, positions by one (five when more
        // than ten are shown), never past the axis' ends.
        function test_wheel_data() {
            return [
                { tag: "positions: 15 shown, down", time: false, zoomIns: 1, wheel: [-120], positions: [10, 25] },
                { tag: "positions: 15 shown, up", time: false, zoomIns: 1, wheel: [120], positions: [0, 15] },
                { tag: "positions: not past the end", time: false, zoomIns: 1, wheel: [-120, -120], positions: [10, 25] },
                { tag: "positions: not before the start", time: false, zoomIns: 1, wheel: [120, 120], positions: [0, 15] },
                { tag: "positions: 7 shown", time: false, zoomIns: 2, wheel: [-120], positions: [10, 17] },
                { tag: "positions: the full view", time: false, zoomIns: 0, wheel: [-120], positions: [0, 25] },
                { tag: "time: the full view", time: true, zoomIns: 0, wheel: [-120], shift: 0 },
                { tag: "time: zoomed in", time: true, zoomIns: 1, wheel: [-120], shift: 0.1 }
            ];
        }
        function test_wheel(data) {
            var chart = zoomChart(data.time);
            for (var i = 0; i < data.zoomIns; ++i)
                mouseClick(child(chart, "zoomIn"));
            var before = viewOf(chart);
            var mouse = child(chart, "chartMouse");
            var plot = chart.chartView.plotArea;
            for (var w = 0; w < data.wheel.length; ++w)
                mouseWheel(mouse, plot.x + plot.width / 2, plot.y + plot.height / 2, 0, data.wheel[w]);
            var after = viewOf(chart);
            if (data.time) {
                var visible = span(before.xMin, before.xMax);
                fuzzyCompare((after.xMin - before.xMin) / visible, data.shift, 0.01);
                fuzzyCompare(span(after.xMin, after.xMax), visible, visible * 0.01);
            } else {
                compare([after.xMin, after.xMax], data.positions);
            }
            // The values stay as they were.
            compare([after.yMin, after.yMax], [before.yMin, before.yMax]);
            ActiveOperation.TotalPositionsCount = 8;
        }

        function test_dragZoomAndRightClick() {
            ActiveOperation.TotalPositionsCount = 8;
            var chart = makeChart({ dataModel: ChartFixture.chart2D(8, 8, true) });
            var axis = chart.valueAxis;
            var positions = chart.positionAxis;
            var mouse = child(chart, "chartMouse");
            var plot = chart.chartView.plotArea;
            var fullMin = axis.min;
            var fullMax = axis.max;
            // A drag two pixels high over the middle of the plot.
            var x0 = plot.x + plot.width * 0.3;
            var y0 = plot.y + plot.height * 0.5;
            mousePress(mouse, x0, y0);
            mouseMove(mouse, x0 + plot.width * 0.3, y0 + 2);
            mouseRelease(mouse, x0 + plot.width * 0.3, y0 + 2);
            verify(axis.max - axis.min >= 1e-6 - 1e-12, "span " + (axis.max - axis.min));
            verify(axis.max - axis.min < fullMax - fullMin);
            verify(positions.min >= 1 && positions.max <= 8);
            // A drag beyond the plot is held to it.
            mousePress(mouse, 1, 1);
            mouseMove(mouse, chart.width - 1, chart.height - 1);
            mouseRelease(mouse, chart.width - 1, chart.height - 1);
            // A right click restores the whole view.
            mouseClick(mouse, x0, y0, Qt.RightButton);
            compare(axis.min, fullMin);
            compare(axis.max, fullMax);
            compare(positions.min, 1);
            compare(positions.max, 8);
        }

        // Hovering an entry fades the other series; OpenGL series ignore
        // their opacity, so there they are hidden and their entries greyed.
        // A series switched off in the panel stays off after the hover.
        function test_hoverFades_data() {
            return [
                { tag: "lines", openGL: false, double: false },
                { tag: "OpenGL", openGL: true, double: false },
                { tag: "OpenGL, scatter and line", openGL: true, double: true }
            ];
        }
        function test_hoverFades(data) {
            var chart = makeChart({ dataModel: ChartFixture.chart2D(3, 4), useOpenGLForCharts: data.openGL,
                                    useOpenGlWithDoubleCharts: data.double });
            // The hidden panel holds no entries.
            compare(findChild(chart, "probeEntry1"), null);
            mouseClick(child(chart, "probesButton"));
            tryVerify(function() { return findChild(chart, "probeEntry1") !== null; });
            waitForRendering(chart);
            mouseClick(child(chart, "probeEntry3"));
            var entry = child(chart, "probeEntry1");
            mouseMove(entry, entry.width / 2, entry.height / 2);
            tryCompare(chart, "hoveredProbe", 1);
            function drawn(i) {
                var series = chart.probeSeries[i];
                var shown = series.main.visible && series.main.opacity === 1;
                if (series.second)
                    verify(series.second.visible === series.main.visible, "probe " + i);
                return shown;
            }
            function greyed(i) { return Qt.colorEqual(child(chart, "probeEntry" + i).color, "lightgrey"); }
            compare([drawn(0), drawn(1), drawn(2), drawn(3)], [false, true, false, false]);
            compare([greyed(0), greyed(1), greyed(2), greyed(3)], [data.openGL, false, data.openGL, true]);
            if (!data.openGL)
                compare([chart.probeSeries[0].main.opacity, chart.probeSeries[2].main.opacity], [0.1, 0.1]);
            mouseMove(chart, 5, 5);
            tryCompare(chart, "hoveredProbe", -1);
            compare([drawn(0), drawn(1), drawn(2), drawn(3)], [true, true, true, false]);
            compare([greyed(0), greyed(1), greyed(2), greyed(3)], [false, false, false, true]);
        }

        // A difference chart's own labels stand at the ticks, right beside
        // the plot, where the axis' hidden labels keep their room.
        // The labels keep the unit's decimals (7 for MHz in the factory
        // settings); only the value axis shows one fewer with OpenGL.
        function test_customLegend_data() {
            return [
                { tag: "lines", openGL: false, axisDecimals: 7 },
                { tag: "OpenGL", openGL: true, axisDecimals: 6 }
            ];
        }
        function test_customLegend(data) {
            var model = ChartFixture.chart2DDiff(5, 8);
            var chart = makeChart({ dataModel: model, useTimeAxis: true, useCustomYaxis: true,
                                    useOpenGLForCharts: data.openGL });
            var view = child(chart, "chartView");
            var plot = view.plotArea;
            verify(model.YmaxCustomAxisLegend > model.YminCustomAxisLegend);
            for (var k = 0; k <= 4; ++k) {
                var label = child(chart, "legendLabel" + k);
                var value = model.YmaxCustomAxisLegend - k * (model.YmaxCustomAxisLegend - model.YminCustomAxisLegend) / 4;
                compare(label.text, value.toFixed(7));
                var at = label.mapToItem(view, 0, 0);
                var right = at.x + label.width;
                verify(right <= plot.x && right >= plot.x - 10, "label " + k + " ends at " + right + ", the plot starts at " + plot.x);
                verify(at.x > 0);
                fuzzyCompare(at.y + label.height / 2, plot.y + k * plot.height / 4, 1);
            }
            verify(chart.valueAxis.labelFormat.endsWith("." + data.axisDecimals + "f"), chart.valueAxis.labelFormat);
        }

        // Each measurement that widens the data moves the difference axis and
        // its labels with it: the axis runs over the model's differences, the
        // labels from Ymax down to Ymin.
        function test_differenceAxisFollowsEachMeasurement_data() {
            return [
                { tag: "lines", openGL: false },
                { tag: "OpenGL", openGL: true }
            ];
        }
        function test_differenceAxisFollowsEachMeasurement(data) {
            var model = ChartFixture.chart2DDiff(1, 4);
            var chart = makeChart({ dataModel: model, useTimeAxis: true, useCustomYaxis: true,
                                    useOpenGLForCharts: data.openGL });
            var widenings = 0;
            for (var n = 2; n <= 8; ++n) {
                var before = model.DiffYmax;
                ChartFixture.addMeasurement(model);
                if (model.DiffYmax !== before)
                    ++widenings;
                var step = "measurement " + n;
                compare([chart.valueAxis.min, chart.valueAxis.max], [model.DiffYmin, model.DiffYmax], step);
                compare(child(chart, "legendLabel0").text, model.Ymax.toFixed(7), step);
                compare(child(chart, "legendLabel4").text, model.Ymin.toFixed(7), step);
            }
            // Each new measurement lies above the last.
            compare(widenings, 7);
        }

        // A reload rebuilds the series and keeps the user's view; a reset of
        // the view returns to the whole data.
        function test_reloadKeepsTheZoom_data() {
            return [
                { tag: "positions", time: false },
                { tag: "time", time: true }
            ];
        }
        function test_reloadKeepsTheZoom(data) {
            var chart = zoomChart(data.time);
            var full = viewOf(chart);
            mouseClick(child(chart, "zoomIn"));
            var zoomed = viewOf(chart);
            verify(span(zoomed.yMin, zoomed.yMax) < span(full.yMin, full.yMax));
            var oldSeries = chart.probeSeries[0].main;
            chart.dataModel.reloadData();
            verify(chart.probeSeries[0].main !== oldSeries, "series rebuilt");
            // Filled from the zoomed range, a turn of the event loop later.
            tryVerify(function() { return chart.probeSeries[0].main.count > 0; }, 2000, "rebuilt series filled");
            compare(viewOf(chart), zoomed);
            mouseClick(child(chart, "resetZoom"));
            compare(viewOf(chart), full);
            ActiveOperation.TotalPositionsCount = 8;
        }

        // Tesla needs the gyromagnetic ratio: without a known one (not a
        // positive number) the axis shows 0 to 10.
        function test_teslaAxis_data() {
            return [
                { tag: "MHz", unit: Unit.MHZ, ratio: 42.577, divisor: 1 },
                { tag: "tesla", unit: Unit.TESLA, ratio: 42.577, divisor: 42.577 },
                { tag: "tesla, no ratio", unit: Unit.TESLA, ratio: NaN, divisor: 0 },
                { tag: "tesla, negative ratio", unit: Unit.TESLA, ratio: -42.577, divisor: 0 }
            ];
        }
        function test_teslaAxis(data) {
            ActiveOperation.OperationGyroRatio = data.ratio;
            var model = ChartFixture.chart2D(3, 8);
            var chart = makeChart({ dataModel: model, unit: data.unit });
            if (data.divisor === 0) {
                compare([chart.valueAxis.min, chart.valueAxis.max], [0, 10]);
            } else {
                fuzzyCompare(chart.valueAxis.min, model.Ymin / data.divisor, 1e-12);
                fuzzyCompare(chart.valueAxis.max, model.Ymax / data.divisor, 1e-12);
            }
            ActiveOperation.OperationGyroRatio = 42.577;
        }

        function test_nanLimitsLeaveAFiniteAxis() {
            var chart = makeChart({ dataModel: ChartFixture.chart2D(3, 8), enableLimit: true,
                                    limitInUnitYmin: NaN, limitInUnitYmax: NaN });
            var axis = chart.valueAxis;
            verify(isFinite(axis.min) && isFinite(axis.max));
            verify(axis.max > axis.min);
            compare(chart.chartView.series("limitMinSerie"), null);
            compare(chart.chartView.series("limitMaxSerie"), null);
            // Finite limits widen the axis and draw their lines.
            chart.limitInUnitYmin = 63.0;
            chart.limitInUnitYmax = 65.0;
            verify(axis.min <= 63.0 - 0.1 + 1e-9);
            verify(axis.max >= 65.0 + 0.1 - 1e-9);
            verify(chart.chartView.series("limitMinSerie") !== null);
        }
    }
}
