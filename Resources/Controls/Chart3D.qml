import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import QtDataVisualization 1.15
import ZNRGUI.Component.CDate3DAxisFormatter 1.0
import ZNRGUI.Component.CScatter3DFiller 1.0
import "../Utils/Style.js" as Style
import "Chart2D/ChartAxes.js" as Axes

// Every probe result of a dataset as a 3D scatter: over time (a range of
// measurements chosen with the slider) or over the mapping positions, the
// frequency up, the probes in depth.
Item {
    id: root

    property var dataModel: null
    property int unit: 0
    property bool useTimeAxis: true

    readonly property var operation: typeof ActiveOperation !== "undefined" ? ActiveOperation : null
    readonly property int probesCount: operation && operation.OperationProbesCount !== undefined
                                       ? operation.OperationProbesCount : 0
    readonly property int totalPositions: operation && operation.TotalPositionsCount !== undefined
                                          ? operation.TotalPositionsCount : 1
    readonly property real gyroRatio: operation && operation.OperationGyroRatio !== undefined
                                      ? operation.OperationGyroRatio : NaN
    readonly property int measurementsCount: dataModel ? dataModel.MeasurementsCount : 0
    property alias graph: graph
    property alias xAxis: xAxis
    property alias yAxis: yAxis
    property alias zAxis: zAxis
    property alias rangeSlider: slider
    property alias scatterSeries: series
    property alias filler: filler
    property string selectedText: ""
    // The slider's end follows new measurements while it is at the end.
    property bool followEnd: true
    // The graph is shown after the first frame that has it in the window,
    // the frame in which its renderer sets itself up and asks for another.
    // The frame that then first draws it, the slow one in which the shaders
    // are built, carries no such request, which would hold the GUI thread
    // until it is drawn.
    property bool graphShown: false

    Connections {
        target: root.Window.window
        enabled: !root.graphShown && graph.parent === graphArea
        function onFrameSwapped() {
            if (!filler.building)
                root.graphShown = true;
        }
    }

    function toUnit(value) {
        return Utils.convertFromMHzTo(value, unit, gyroRatio, 0);
    }

    function refreshTimeAxis() {
        if (!useTimeAxis || !dataModel)
            return;
        if (!formatter) {
            formatter = formatterComponent.createObject(xAxis);
            xAxis.formatter = formatter;
        }
        formatter.originMeasDateTime = dataModel.getDateTimeAt(0);
        var first = Math.max(0, Math.round(slider.first.value));
        var last = Math.max(first, Math.round(slider.second.value));
        var from = dataModel.getMiliSecAt(first);
        var to = dataModel.getMiliSecAt(last);
        if (!(to > from))
            to = from + 60000;
        setRange(xAxis, from, to);
    }

    // Qt moves the other end when a new end would cross it.
    function setRange(axis, min, max) {
        if (min >= axis.max) {
            axis.max = max;
            axis.min = min;
        } else {
            axis.min = min;
            axis.max = max;
        }
    }

    function refreshPositionAxis() {
        if (useTimeAxis)
            return;
        if (totalPositions < 40) {
            setRange(xAxis, 1, Math.max(totalPositions, 2));
        } else {
            setRange(xAxis, 0, Math.ceil(totalPositions / 5) * 5);
        }
    }

    function refreshValueAxis() {
        if (!dataModel)
            return;
        var min = toUnit(dataModel.Ymin - dataModel.Range / 10);
        var max = toUnit(dataModel.Ymax + dataModel.Range / 10);
        var range = Axes.minimumSpan(Math.min(min, max), Math.max(min, max));
        setRange(yAxis, range.min, range.max);
        setRange(zAxis, 1, Math.max(probesCount, 2));
    }

    function resetSlider() {
        slider.from = 0;
        slider.to = Math.max(measurementsCount - 1, 1);
        slider.setValues(0, slider.to);
        followEnd = true;
        refreshTimeAxis();
    }

    function refreshAll() {
        resetSlider();
        refreshPositionAxis();
        refreshValueAxis();
    }

    onDataModelChanged: refreshAll()
    onUseTimeAxisChanged: refreshAll()
    onTotalPositionsChanged: refreshPositionAxis()
    onProbesCountChanged: refreshValueAxis()
    onMeasurementsCountChanged: {
        var atEnd = followEnd;
        slider.to = Math.max(measurementsCount - 1, 1);
        if (atEnd)
            slider.second.value = slider.to;
        refreshTimeAxis();
    }
    Component.onCompleted: {
        graph.parent = graphArea;
        refreshAll();
    }
    // Followed through bindings: a Connections handler never hears a change
    // signal whose name begins with a capital.
    readonly property real dataYmin: dataModel && dataModel.Ymin !== undefined ? dataModel.Ymin : NaN
    readonly property real dataYmax: dataModel && dataModel.Ymax !== undefined ? dataModel.Ymax : NaN
    onDataYminChanged: refreshValueAxis()
    onDataYmaxChanged: refreshValueAxis()

    Connections {
        target: root.dataModel
        ignoreUnknownSignals: true
        function onDataReloaded() { root.refreshAll(); }
        function onClearCharts() { root.selectedText = ""; root.refreshAll(); }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "selectedText"
                Layout.fillWidth: true
                text: root.selectedText
                font.family: Style.FontFamily
                font.pointSize: 9
                elide: Text.ElideRight
            }
            Text {
                objectName: "thinnedNote"
                visible: filler.thinned
                text: qsTr("Extremes shown: lowest and highest result of each probe per cell")
                font.family: Style.FontFamily
                font.pointSize: 9
                color: "dimgrey"
            }
            GraphToolButton {
                objectName: "resetZoom"
                label: qsTr("Reset zoom")
                image: "Chart2D/ZoomReset.svg"
                onClicked: graph.scene.activeCamera.zoomLevel = 90
            }
            GraphToolButton {
                objectName: "perspective"
                label: qsTr("Perspective")
                image: "Chart3D/Perspective.svg"
                onClicked: graph.scene.activeCamera.cameraPreset = Camera3D.CameraPresetIsometricRight
            }
            GraphToolButton {
                objectName: "front"
                label: qsTr("Front")
                image: "Chart3D/Front.svg"
                onClicked: graph.scene.activeCamera.cameraPreset = Camera3D.CameraPresetFront
            }
            GraphToolButton {
                objectName: "side"
                label: qsTr("Side")
                image: "Chart3D/Side.svg"
                onClicked: graph.scene.activeCamera.cameraPreset = Camera3D.CameraPresetRight
            }
        }

        // Where the graph goes once the chart is made.
        Item {
            id: graphArea
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        RangeSlider {
            id: slider
            objectName: "rangeSlider"
            visible: root.useTimeAxis
            Layout.fillWidth: true
            stepSize: 1
            snapMode: RangeSlider.SnapAlways
            first.onMoved: {
                if (second.value - first.value < 1)
                    first.value = Math.max(from, second.value - 1);
                root.refreshTimeAxis();
            }
            second.onMoved: {
                if (second.value - first.value < 1)
                    second.value = Math.min(to, first.value + 1);
                root.followEnd = second.value >= to;
                root.refreshTimeAxis();
            }
        }
    }

    // The graph joins the window only once the whole chart is made, so that
    // its renderer starts from the chart's theme, axes and series, not from
    // defaults that are changed while the page part is being made.
    property Scatter3D graphItem: Scatter3D {
        id: graph
        objectName: "graph"
        anchors.fill: parent
        visible: root.graphShown
        shadowQuality: AbstractGraph3D.ShadowQualityNone
        // One buffer for the whole scatter instead of an object per item.
        optimizationHints: AbstractGraph3D.OptimizationStatic
        theme: Theme3D {
            type: Theme3D.ThemeQt
            colorStyle: Theme3D.ColorStyleUniform
            baseColors: [ThemeColor { color: "black" }]
            labelBorderEnabled: false
            font.family: Style.FontFamily
            font.pointSize: 30
        }

        axisX: ValueAxis3D {
            id: xAxis
            title: root.useTimeAxis ? qsTr("Date & Time") : qsTr("Position")
            titleVisible: true
            labelFormat: root.useTimeAxis ? "yy-MM-dd, hh:mm:ss.zzz" : "%d"
        }
        axisY: ValueAxis3D {
            id: yAxis
            title: qsTr("NMR f.") + " [" + Utils.unitToText(root.unit) + "]"
            titleVisible: true
            labelFormat: "%." + Utils.getDecimalPlacesForUnit(root.unit) + "f"
        }
        axisZ: ValueAxis3D {
            id: zAxis
            title: qsTr("Probe")
            titleVisible: true
            labelFormat: "%d"
        }

        Scatter3DSeries {
            id: series
            itemSize: 0.05 * Math.min(1, 100 / Math.max(graph.scene.activeCamera.zoomLevel, 1))
            // Points for large series: a sphere per item is too much to draw.
            mesh: filler.large ? Abstract3DSeries.MeshPoint : Abstract3DSeries.MeshSphere
            itemLabelFormat: filler.thinned
                             ? qsTr("Extremes of a cell: @xLabel, @yLabel, probe @zLabel")
                             : "@xLabel, @yLabel, @zLabel"
            onSelectedItemChanged: root.selectedText = selectedItem >= 0 && root.dataModel
                                   ? root.dataModel.getSelectedItemInfo(filler.rowOfItem(selectedItem),
                                                                        root.useTimeAxis) : ""
        }
    }

    Scatter3DFiller {
        id: filler
        series: series
        model: root.dataModel
        timeAxis: root.useTimeAxis
        firstMeasurement: root.useTimeAxis ? Math.max(0, Math.round(slider.first.value)) : 0
        lastMeasurement: root.useTimeAxis ? Math.round(slider.second.value) : -1
    }

    // The axis owns its formatter and deletes the one it replaces, so the
    // time formatter is made for it once; a page keeps its mode.
    property var formatter: null
    Component {
        id: formatterComponent
        Date3DAxisFormatter {}
    }
}
