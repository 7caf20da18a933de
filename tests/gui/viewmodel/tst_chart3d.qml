import QtQuick 2.15
import QtTest 1.15
import QtDataVisualization 1.15
import "qrc:///Resources/Controls"

// The 3D chart over the real list model of all probe results.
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
            var warnings = ChartFixture.takeWarnings();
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
            verify(chart.yAxis.max > chart.yAxis.min);
            // The slider's end follows new measurements (one second apart).
            ChartFixture.addMeasurement(model);
            ChartFixture.addMeasurement(model);
            compare(chart.rangeSlider.second.value, 2);
            compare(chart.xAxis.max - chart.xAxis.min, 2000);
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
                                              { dataModel: ChartFixture.allProbes(3, 8), useTimeAxis: false });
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
