import QtQuick 2.15
import QtTest 1.15
import QtDataVisualization 1.15
import "qrc:///Resources/Controls"

// The 3D chart over the real list model of all probe results of a dataset
// read from a record file.
Item {
    id: window
    width: 900
    height: 600

    Component {
        id: chartComponent
        Chart3D { anchors.fill: parent }
    }

    TestCase {
        name: "Chart3D"
        when: windowShown

        function cleanup() {
            var warnings = QmlWarnings.take();
            verify(warnings.length === 0, warnings.join("\n"));
        }

        function test_timeAxis() {
            var model = ChartFixture.allProbes(1, 8);
            var chart = createTemporaryObject(chartComponent, window, { dataModel: model });
            verify(chart);
            // One measurement: a minute wide.
            compare(chart.xAxis.max - chart.xAxis.min, 60000);
            compare(chart.zAxis.min, 1);
            compare(chart.zAxis.max, ActiveOperation.OperationProbesCount);
            tryCompare(chart.scatterSeries.dataProxy, "itemCount", 8);
            // Shown once its renderer has set itself up, over the chart's area.
            tryCompare(chart.graph, "visible", true);
            verify(chart.graph.width > 0 && chart.graph.height > 0);
            verify(chart.yAxis.min < ChartFixture.frequency(1, 0));
            verify(chart.yAxis.max > ChartFixture.frequency(1, 7));
            // The slider's end follows new measurements (one second apart).
            ChartFixture.addMeasurement(model);
            ChartFixture.addMeasurement(model);
            compare(chart.rangeSlider.second.value, 2);
            compare(chart.xAxis.max - chart.xAxis.min, 2000);
            tryCompare(chart.scatterSeries.dataProxy, "itemCount", 24);
        }

        function test_largeRecordShowsTheExtremesOfEachCell() {
            // More results than the scatter draws at an interactive pace.
            var chart = createTemporaryObject(chartComponent, window, { dataModel: ChartFixture.allProbes(1700, 64) });
            verify(chart);
            // At most the lowest and the highest result per probe and cell
            // (300 cells along the time axis).
            tryVerify(function() { return chart.scatterSeries.dataProxy.itemCount > 0; });
            verify(chart.scatterSeries.dataProxy.itemCount <= 2 * 300 * 64,
                   "items " + chart.scatterSeries.dataProxy.itemCount);
            var note = findChild(chart, "thinnedNote");
            verify(note);
            verify(note.visible);
            compare(chart.scatterSeries.mesh, Abstract3DSeries.MeshPoint);
            // Narrowed with the slider, every result of the range is drawn.
            chart.rangeSlider.setValues(100, 110);
            chart.rangeSlider.second.moved();
            tryCompare(note, "visible", false);
            tryCompare(chart.scatterSeries.dataProxy, "itemCount", 11 * 64);
        }

        function test_positionAxis_data() {
            return [
                { tag: "8 positions", total: 8, min: 1, max: 8 },
                { tag: "43 positions", total: 43, min: 0, max: 45 }
            ];
        }
        function test_positionAxis(data) {
            ActiveOperation.TotalPositionsCount = data.total;
            var chart = createTemporaryObject(chartComponent, window,
                                              { dataModel: ChartFixture.allProbes(3, 8, true), useTimeAxis: false });
            tryCompare(chart.scatterSeries.dataProxy, "itemCount", 24);
            compare(chart.xAxis.min, data.min);
            compare(chart.xAxis.max, data.max);
            verify(!findChild(chart, "rangeSlider").visible);
            ActiveOperation.TotalPositionsCount = 8;
        }

        function test_cameraPresets() {
            var chart = createTemporaryObject(chartComponent, window, { dataModel: ChartFixture.allProbes(2, 8) });
            waitForRendering(chart);
            mouseClick(findChild(chart, "front"));
            compare(chart.graph.scene.activeCamera.cameraPreset, Camera3D.CameraPresetFront);
            mouseClick(findChild(chart, "side"));
            compare(chart.graph.scene.activeCamera.cameraPreset, Camera3D.CameraPresetRight);
            chart.graph.scene.activeCamera.zoomLevel = 300;
            mouseClick(findChild(chart, "resetZoom"));
            compare(chart.graph.scene.activeCamera.zoomLevel, 90);
        }
    }
}
