import QtQuick 2.15
import QtTest 1.15
import QtCharts 2.15
import "qrc:///Resources/Controls/InstantChart"

// The instant chart over a real chart model of a dataset read from a record
// file: which rows its traces show, their points and greys, the persistence
// drop-down, and the Swap and Mirror buttons.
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
            var warnings = QmlWarnings.take();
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
            if (data.measurements === 0)
                return;
            // Each trace holds its measurement's values over the probe numbers.
            for (var k = 0; k < data.persistence; ++k) {
                var series = chart.traces[k].series;
                compare(series.count, 8);
                compare(series.at(2).x, 3);
                fuzzyCompare(series.at(2).y, ChartFixture.frequency(data.rows[k], 2), 1e-9);
            }
            verify(chart.valueAxis.min <= ChartFixture.frequency(1, 0));
            verify(chart.valueAxis.max >= ChartFixture.frequency(data.measurements, 7));
        }

        // The drop-down shows the persistence however it was set, and a
        // choice in it sets the persistence.
        function test_persistenceBox() {
            var chart = createTemporaryObject(chartComponent, window,
                                              { dataModel: ChartFixture.chart2D(3, 8), persistence: 5 });
            var box = findChild(chart, "persistence");
            compare(box.currentText, "5");
            box.comboBox.forceActiveFocus();
            keyClick(Qt.Key_Down);
            compare(chart.persistence, 10);
            compare(chart.traces.length, 10);
            chart.persistence = 2;
            compare(box.currentText, "2");
            keyClick(Qt.Key_Up);
            compare(chart.persistence, 1);
            compare(box.currentText, "1");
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
            // A tick on each probe number.
            compare(chart.probeAxis.tickType, ValueAxis.TicksDynamic);
            compare(chart.probeAxis.tickAnchor, 0);
            compare(chart.probeAxis.tickInterval, 1);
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
