import QtQuick 2.15
import QtTest 1.15
import "qrc:///Resources/Controls/InstantChart"

// The instant chart over a real chart model: which rows its traces show,
// their greys, and the Swap and Mirror buttons.
Item {
    id: window
    width: 900
    height: 600

    Component {
        id: chartComponent
        InstantChart { anchors.fill: parent }
    }

    TestCase {
        name: "InstantChart"
        when: windowShown

        function cleanup() {
            var warnings = ChartFixture.takeWarnings();
            verify(warnings.length === 0, warnings.join("\n"));
        }

        function test_traceRows_data() {
            return [
                { tag: "none", measurements: 0, persistence: 3, rows: [0, 0, 0] },
                { tag: "3 of persistence 5", measurements: 3, persistence: 5, rows: [3, 2, 1, 1, 1] },
                { tag: "7 of persistence 3", measurements: 7, persistence: 3, rows: [7, 6, 5] }
            ];
        }
        function test_traceRows(data) {
            var chart = createTemporaryObject(chartComponent, window,
                                              { dataModel: ChartFixture.chart2D(data.measurements, 8),
                                                persistence: data.persistence });
            verify(chart);
            compare(chart.traceRows, data.rows);
            compare(chart.traces.length, data.persistence);
            // The newest is black and drawn last; the oldest the lightest.
            compare(String(chart.traces[0].series.color), "#000000");
            verify(chart.traces[data.persistence - 1].series.color.hslLightness > 0);
            if (data.measurements > 0)
                compare(chart.traces[0].series.count, 8);
        }

        function test_newMeasurementMovesTheTraces() {
            var model = ChartFixture.chart2D(3, 8);
            var chart = createTemporaryObject(chartComponent, window, { dataModel: model, persistence: 5 });
            ChartFixture.addMeasurement(model);
            compare(chart.traceRows, [4, 3, 2, 1, 1]);
        }

        function test_swapAndMirror() {
            var chart = createTemporaryObject(chartComponent, window, { dataModel: ChartFixture.chart2D(3, 8) });
            compare(chart.probeAxis.max, ActiveOperation.OperationProbesCount + 1);
            mouseClick(findChild(chart, "mirror"));
            verify(chart.probeAxis.reverse);
            mouseClick(findChild(chart, "swap"));
            verify(chart.swapped);
            compare(chart.traces[0].mapper.yRow, 0);
            compare(chart.traces[0].mapper.xRow, 3);
            verify(chart.valueAxis.reverse);
            verify(!chart.probeAxis.reverse);
        }
    }
}
