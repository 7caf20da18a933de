import QtQuick 2.15
import QtTest 1.15
import "qrc:///Resources/Controls/Chart2D"

// The 2D chart over a real chart model: its series, axes, zoom and probe
// panel, with and without OpenGL.
Item {
    id: window
    width: 900
    height: 600

    Component {
        id: chartComponent
        Chart2D {
            anchors.fill: parent
            verticalAxisLabel: "NMR f."
            horizontalAxisLabel: "Position"
        }
    }

    TestCase {
        name: "Chart2D"
        when: windowShown

        function cleanup() {
            var warnings = ChartFixture.takeWarnings();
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
                { tag: "plain", openGL: false },
                { tag: "OpenGL", openGL: true }
            ];
        }
        function test_series(data) {
            var model = ChartFixture.chart2D(5, 8);
            var chart = makeChart({ dataModel: model, useOpenGLForCharts: data.openGL });
            compare(chart.probeSeries.length, 8);
            compare(chart.probeSeries[0].main.name, "Probe 1");
            compare(chart.probeSeries[7].main.name, "Probe 8");
            compare(chart.probeSeries[3].main.count, 5);
            compare(chart.probeSeries[3].main.useOpenGL, data.openGL);
            // A new measurement adds one point to each series.
            ChartFixture.addMeasurement(model);
            compare(chart.probeSeries[3].main.count, 6);
        }

        function test_positionAxis_data() {
            return [
                { tag: "8 positions", total: 8, min: 1, max: 8, ticks: 8, minor: 0 },
                { tag: "23 positions", total: 23, min: 0, max: 25, ticks: 6, minor: 4 }
            ];
        }
        function test_positionAxis(data) {
            ActiveOperation.TotalPositionsCount = data.total;
            var chart = makeChart({ dataModel: ChartFixture.chart2D(3, 8) });
            var axis = chart.positionAxis;
            compare(axis.min, data.min);
            compare(axis.max, data.max);
            compare(axis.tickCount, data.ticks);
            compare(axis.minorTickCount, data.minor);
            ActiveOperation.TotalPositionsCount = 8;
        }

        function test_dragZoomAndRightClick() {
            ActiveOperation.TotalPositionsCount = 8;
            var chart = makeChart({ dataModel: ChartFixture.chart2D(8, 8) });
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

        function test_hoverFades() {
            var chart = makeChart({ dataModel: ChartFixture.chart2D(3, 4) });
            mouseClick(child(chart, "probesButton"));
            var entry = child(chart, "probeEntry1");
            waitForRendering(chart);
            mouseMove(entry, entry.width / 2, entry.height / 2);
            tryCompare(chart.probeSeries[0].main, "opacity", 0.1);
            compare(chart.probeSeries[1].main.opacity, 1);
            compare(chart.probeSeries[3].main.opacity, 0.1);
            mouseMove(chart, 5, 5);
            tryCompare(chart.probeSeries[0].main, "opacity", 1);
            compare(chart.probeSeries[3].main.opacity, 1);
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
