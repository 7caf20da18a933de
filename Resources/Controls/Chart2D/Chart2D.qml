import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import QtCharts 2.15
import ZNRGUI.Component.CXYSeriesFiller 1.0
import ZNRGUI.CUnit 1.0
import "../../Utils/Style.js" as Style
import "ChartAxes.js" as Axes
import ".."

// The 2D chart of a dataset: one series per probe over time or over the
// mapping positions, with zoom, scroll, limit lines and a probe panel.
Item {
    id: root

    property var dataModel: null
    property string verticalAxisLabel: "Value"
    property string horizontalAxisLabel: "Index"
    property bool useProbeArray: true
    property int selectedProbe: -1
    property int unit: 0
    property bool hasToolbar: true
    property bool useTimeAxis: false
    property bool useCustomYaxis: false
    property bool useOpenGLForCharts: false
    property bool useOpenGlWithDoubleCharts: false
    property bool useOpenGlPreferLineChart: true
    property bool enableLimit: false
    property real limitInUnitYmin: NaN
    property real limitInUnitYmax: NaN

    readonly property var operation: typeof ActiveOperation !== "undefined" ? ActiveOperation : null
    readonly property var pageViewModel: typeof ActivePageViewModel !== "undefined" ? ActivePageViewModel : null
    readonly property int totalPositions: operation && operation.TotalPositionsCount !== undefined
                                          ? operation.TotalPositionsCount : 1
    readonly property real gyroRatio: operation && operation.OperationGyroRatio !== undefined
                                      ? operation.OperationGyroRatio : NaN
    // The unit's decimals; OpenGL draws in 32-bit floats, so its value axis
    // shows one fewer (the difference labels keep them all).
    readonly property int unitDecimals: Utils.getDecimalPlacesForUnit(unit)
    readonly property int decimals: Math.max(0, unitDecimals - (useOpenGLForCharts ? 1 : 0))
    property alias chartView: chart
    property alias valueAxis: valueAxis
    property alias positionAxis: positionAxis
    property alias timeAxis: timeAxis
    property bool probePanelVisible: false
    // Series in probe order, and the entries of the probe panel.
    property var probeSeries: []
    property int hoveredProbe: -1

    visible: dataModel ? dataModel.Visible : true

    // A difference chart's labels, top first, in the display unit.
    readonly property var customLegendTexts: {
        if (!useCustomYaxis || !dataModel)
            return [];
        var values = Axes.customLegendValues(dataModel.YminCustomAxisLegend, dataModel.YmaxCustomAxisLegend);
        return values.map(function (value) { return Number(toUnit(value)).toFixed(unitDecimals); });
    }

    function toUnit(value) {
        return Utils.convertFromMHzTo(value, unit, gyroRatio, 0);
    }
    function isTeslaWithoutRatio() {
        return unit === Unit.TESLA && !(gyroRatio > 0);
    }

    function seriesName(index) {
        if (!dataModel || dataModel.rowCount() === 0)
            return "Probe " + (index + 1);
        return "Probe " + dataModel.data(dataModel.index(0, 2 + index));
    }

    function rebuildSeries() {
        filler.clearSeries();
        chart.removeAllSeries();
        probeSeries = [];
        if (!dataModel)
            return;
        var count = useProbeArray ? dataModel.ProbeArraySize : 1;
        var created = [];
        for (var i = 0; i < count; ++i) {
            var kind = useOpenGlPreferLineChart ? ChartView.SeriesTypeLine : ChartView.SeriesTypeScatter;
            var series = chart.createSeries(kind, seriesName(i), xAxis(), valueAxis);
            series.useOpenGL = useOpenGLForCharts;
            series.color = Axes.probeColor(i, count);
            if (kind === ChartView.SeriesTypeScatter) {
                series.markerSize = 6;
                series.borderColor = series.color;
            }
            filler.addSeries(series, 2 + i);
            var entry = { main: series, second: null, shown: true };
            if (useOpenGLForCharts && useOpenGlWithDoubleCharts) {
                var kind2 = kind === ChartView.SeriesTypeLine ? ChartView.SeriesTypeScatter : ChartView.SeriesTypeLine;
                var second = chart.createSeries(kind2, seriesName(i) + "b", xAxis(), valueAxis);
                second.useOpenGL = true;
                second.color = series.color;
                filler.addSeries(second, 2 + i);
                entry.second = second;
            }
            created.push(entry);
        }
        probeSeries = created;
        rebuildLimitLines();
    }

    function xAxis() {
        return useTimeAxis ? timeAxis : positionAxis;
    }

    function limitsVisible() {
        return enableLimit && !useCustomYaxis;
    }

    function rebuildLimitLines() {
        var old = chart.series("limitMinSerie");
        if (old)
            chart.removeSeries(old);
        old = chart.series("limitMaxSerie");
        if (old)
            chart.removeSeries(old);
        if (!limitsVisible())
            return;
        var xFrom = useTimeAxis ? timeAxis.min.getTime() : 0;
        var xTo = useTimeAxis ? timeAxis.max.getTime() + 1000 : totalPositions + 10;
        var names = ["limitMinSerie", "limitMaxSerie"];
        var values = [limitInUnitYmin, limitInUnitYmax];
        for (var i = 0; i < 2; ++i) {
            if (!isFinite(values[i]))
                continue;
            var line = chart.createSeries(ChartView.SeriesTypeLine, names[i], xAxis(), valueAxis);
            line.color = "dimgrey";
            line.style = Qt.DashLine;
            line.append(xFrom, values[i]);
            line.append(xTo, values[i]);
        }
    }

    // The full view of the data.
    function resetView() {
        chart.zoomReset();
        if (useTimeAxis && dataModel) {
            timeAxis.min = dataModel.XminDateTime;
            timeAxis.max = dataModel.XmaxDateTime;
        } else {
            var positions = Axes.positionAxis(totalPositions);
            setPositions(positions.min, positions.max);
        }
        refreshValueAxis();
    }

    function setPositions(min, max) {
        positionAxis.min = min;
        positionAxis.max = max;
        var ticks = Axes.positionTicks(min, max);
        positionAxis.tickCount = ticks.tickCount;
        positionAxis.minorTickCount = ticks.minorTickCount;
    }

    function refreshValueAxis() {
        if (!dataModel)
            return;
        if (useCustomYaxis) {
            valueAxis.min = dataModel.DiffYmin;
            valueAxis.max = dataModel.DiffYmax;
            return;
        }
        var min = isTeslaWithoutRatio() ? 0 : toUnit(dataModel.Ymin);
        var max = isTeslaWithoutRatio() ? 10 : toUnit(dataModel.Ymax);
        var range = Axes.valueAxis(min, max, enableLimit, limitInUnitYmin, limitInUnitYmax);
        valueAxis.min = range.min;
        valueAxis.max = range.max;
    }

    // Zoom into a rectangle of the plot area (chart coordinates).
    function zoomToRect(x1, y1, x2, y2) {
        var p1 = chart.mapToValue(Qt.point(x1, y1), probeSeries.length ? probeSeries[0].main : null);
        var p2 = chart.mapToValue(Qt.point(x2, y2), probeSeries.length ? probeSeries[0].main : null);
        var values = Axes.zoomValueRange(p1.y, p2.y);
        if (useTimeAxis) {
            var lo = Math.min(p1.x, p2.x);
            var hi = Math.max(p1.x, p2.x);
            if (hi - lo < 1)
                hi = lo + 1;
            timeAxis.min = new Date(lo);
            timeAxis.max = new Date(hi);
        } else {
            var positions = Axes.clipPositions(Math.min(p1.x, p2.x), Math.max(p1.x, p2.x), totalPositions);
            setPositions(positions.min, positions.max);
        }
        valueAxis.min = values.min;
        valueAxis.max = values.max;
    }

    function zoomIn() {
        if (useTimeAxis) {
            chart.zoomIn();
            return;
        }
        var quarter = (positionAxis.max - positionAxis.min) / 4;
        var positions = Axes.clipPositions(positionAxis.min + quarter, positionAxis.max - quarter, totalPositions);
        setPositions(positions.min, positions.max);
        var vq = (valueAxis.max - valueAxis.min) / 4;
        valueAxis.min += vq;
        valueAxis.max -= vq;
    }

    function zoomOut() {
        if (useTimeAxis) {
            if (dataModel && (timeAxis.min > dataModel.XminDateTime || timeAxis.max < dataModel.XmaxDateTime))
                chart.zoomOut();
            return;
        }
        var half = (positionAxis.max - positionAxis.min) / 2;
        var positions = Axes.clipPositions(positionAxis.min - half, positionAxis.max + half, totalPositions);
        setPositions(positions.min, positions.max);
        var vh = (valueAxis.max - valueAxis.min) / 2;
        valueAxis.min -= vh;
        valueAxis.max += vh;
    }

    function scrollBy(steps) {
        if (useTimeAxis) {
            if (dataModel && timeAxis.max < dataModel.XmaxDateTime)
                chart.scrollRight(steps * chart.plotArea.width / 10);
            return;
        }
        var visible = positionAxis.max - positionAxis.min;
        var step = (visible > 10 ? 5 : 1) * steps;
        if (positionAxis.min + step < 0 || positionAxis.max + step > Axes.positionAxis(totalPositions).max)
            return;
        setPositions(positionAxis.min + step, positionAxis.max + step);
    }

    function resetZoom() {
        resetView();
        if (dataModel)
            dataModel.forceRefreshLimitAxis();
    }

    // A series is drawn when chosen in the panel and not hidden by a hover
    // (OpenGL series ignore their opacity, so hovering hides the others).
    function applyVisible(index) {
        var entry = probeSeries[index];
        var hidden = useOpenGLForCharts && hoveredProbe >= 0 && index !== hoveredProbe;
        entry.main.visible = entry.shown && !hidden;
        if (entry.second)
            entry.second.visible = entry.main.visible;
    }

    function setSeriesVisible(index, shown) {
        probeSeries[index].shown = shown;
        applyVisible(index);
        probeSeriesChanged();
    }

    function setAllVisible(shown) {
        for (var i = 0; i < probeSeries.length; ++i)
            setSeriesVisible(i, shown);
    }

    function hoverProbe(index) {
        hoveredProbe = index;
        for (var i = 0; i < probeSeries.length; ++i) {
            var faded = index >= 0 && i !== index;
            var entry = probeSeries[i];
            if (useOpenGLForCharts) {
                applyVisible(i);
            } else {
                entry.main.opacity = faded ? 0.1 : 1;
                if (entry.second)
                    entry.second.opacity = faded ? 0.1 : 1;
            }
        }
    }

    // The series hold a few points per pixel column of the visible range,
    // whatever the length of the run.
    XYSeriesFiller {
        id: filler
        objectName: "seriesFiller"
        model: root.dataModel
        xColumn: root.useTimeAxis ? 1 : 0
        firstRow: 1
        xMin: root.useTimeAxis ? timeAxis.min.getTime() : positionAxis.min
        xMax: root.useTimeAxis ? timeAxis.max.getTime() : positionAxis.max
        pixelColumns: Math.ceil(chart.plotArea.width * Screen.devicePixelRatio)
    }

    Connections {
        target: root.dataModel
        ignoreUnknownSignals: true
        function onReloadCharts() { root.rebuildSeries(); }
        function onClearCharts() { root.resetView(); filler.clearSeries(); chart.removeAllSeries(); root.probeSeries = []; }
    }
    // Followed through bindings: a Connections handler never hears a change
    // signal whose name begins with a capital.
    readonly property real dataYmin: dataModel && dataModel.Ymin !== undefined ? dataModel.Ymin : NaN
    readonly property real dataYmax: dataModel && dataModel.Ymax !== undefined ? dataModel.Ymax : NaN
    readonly property var dataXminDateTime: dataModel ? dataModel.XminDateTime : undefined
    readonly property var dataXmaxDateTime: dataModel ? dataModel.XmaxDateTime : undefined
    // A difference chart's axis follows the differences, which the model
    // recomputes after Ymin and Ymax.
    readonly property real dataDiffYmin: dataModel && dataModel.DiffYmin !== undefined ? dataModel.DiffYmin : NaN
    readonly property real dataDiffYmax: dataModel && dataModel.DiffYmax !== undefined ? dataModel.DiffYmax : NaN
    onDataYminChanged: refreshValueAxis()
    onDataYmaxChanged: refreshValueAxis()
    onDataDiffYminChanged: if (useCustomYaxis) refreshValueAxis()
    onDataDiffYmaxChanged: if (useCustomYaxis) refreshValueAxis()
    onDataXmaxDateTimeChanged: if (useTimeAxis && dataXmaxDateTime !== undefined) timeAxis.max = dataXmaxDateTime
    onDataXminDateTimeChanged: if (useTimeAxis && dataXminDateTime !== undefined) timeAxis.min = dataXminDateTime
    Connections {
        target: root.pageViewModel
        ignoreUnknownSignals: true
        function onResetChartZoom() { root.resetZoom(); }
        function onUpdateLimitCharts() { root.refreshValueAxis(); root.rebuildLimitLines(); }
    }

    onDataModelChanged: { rebuildSeries(); resetView(); }
    onEnableLimitChanged: { refreshValueAxis(); rebuildLimitLines(); }
    onLimitInUnitYminChanged: { refreshValueAxis(); rebuildLimitLines(); }
    onLimitInUnitYmaxChanged: { refreshValueAxis(); rebuildLimitLines(); }
    Component.onCompleted: { rebuildSeries(); resetView(); }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Row {
            objectName: "toolbar"
            visible: root.hasToolbar
            Layout.alignment: Qt.AlignRight
            GraphToolButton { objectName: "zoomIn"; label: qsTr("Zoom in"); image: "ZoomIn.svg"; onClicked: root.zoomIn() }
            GraphToolButton { objectName: "zoomOut"; label: qsTr("Zoom out"); image: "ZoomOut.svg"; onClicked: root.zoomOut() }
            GraphToolButton { objectName: "resetZoom"; label: qsTr("Reset zoom"); image: "ZoomReset.svg"; onClicked: root.resetZoom() }
            GraphToolButton {
                objectName: "probesButton"
                label: qsTr("Probes")
                image: "Probes.svg"
                onClicked: root.probePanelVisible = !root.probePanelVisible
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ChartView {
                id: chart
                objectName: "chartView"
                Layout.fillWidth: true
                Layout.fillHeight: true
                antialiasing: !root.useOpenGLForCharts
                legend.visible: false
                margins.top: 4
                margins.bottom: 4

                DateTimeAxis {
                    id: timeAxis
                    objectName: "timeAxis"
                    visible: root.useTimeAxis
                    format: "yyyy-MM-dd<br>hh:mm:ss.zzz"
                    // A label needs about 90 px: fewer ticks on a narrow
                    // plot, or the times run into each other.
                    tickCount: Math.max(2, Math.min(5, Math.floor(chart.plotArea.width / 110) + 1))
                    titleText: qsTr("Date & Time [Y-M-D, h:m:s]")
                }
                ValueAxis {
                    id: positionAxis
                    objectName: "positionAxis"
                    visible: !root.useTimeAxis
                    titleText: root.horizontalAxisLabel
                    labelFormat: "%d"
                }
                ValueAxis {
                    id: valueAxis
                    objectName: "valueAxis"
                    tickCount: 5
                    labelsVisible: !root.useCustomYaxis
                    // Hidden labels still take their width beside the plot:
                    // on a difference chart that is where its own labels go,
                    // so the hidden ones are padded with zeros to their width.
                    labelFormat: (root.customLegendTexts.length ? "%0" + Axes.longest(root.customLegendTexts) : "%")
                                 + "." + root.decimals + "f"
                    titleText: root.verticalAxisLabel + " [" + Utils.unitToText(root.unit) + "]"
                    onRangeChanged: {
                        if (root.useCustomYaxis && root.dataModel)
                            root.dataModel.refreshCustomLegendAxisY(min, max);
                    }
                }

                // The difference chart's own labels, at the axis' ticks: the
                // axis runs in the model's units, the labels in the display
                // unit.
                Item {
                    objectName: "customLegend"
                    visible: root.useCustomYaxis
                    anchors.fill: parent
                    // Five labels made once: a model that changes with the
                    // texts would make them again at every range change, and
                    // the axis changes its range while they are being made.
                    Repeater {
                        model: root.useCustomYaxis ? 5 : 0
                        Text {
                            objectName: "legendLabel" + index
                            x: chart.plotArea.x - width - 4
                            y: chart.plotArea.y + index * chart.plotArea.height / 4 - height / 2
                            text: index < root.customLegendTexts.length ? root.customLegendTexts[index] : ""
                            font: valueAxis.labelsFont
                            color: valueAxis.labelsColor
                        }
                    }
                }

                Rectangle {
                    id: zoomRect
                    objectName: "zoomRect"
                    visible: false
                    color: "#40808080"
                    border.color: "grey"
                }

                MouseArea {
                    id: mouse
                    objectName: "chartMouse"
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    property point start
                    function clampX(x) { return Math.max(chart.plotArea.x, Math.min(x, chart.plotArea.x + chart.plotArea.width)); }
                    function clampY(y) { return Math.max(chart.plotArea.y, Math.min(y, chart.plotArea.y + chart.plotArea.height)); }
                    onPressed: {
                        if (mouse.button === Qt.RightButton) {
                            root.resetZoom();
                            return;
                        }
                        start = Qt.point(clampX(mouse.x), clampY(mouse.y));
                        zoomRect.x = start.x;
                        zoomRect.y = start.y;
                        zoomRect.width = 0;
                        zoomRect.height = 0;
                        zoomRect.visible = true;
                    }
                    onPositionChanged: {
                        if (!zoomRect.visible)
                            return;
                        var x = clampX(mouse.x);
                        var y = clampY(mouse.y);
                        zoomRect.x = Math.min(start.x, x);
                        zoomRect.y = Math.min(start.y, y);
                        zoomRect.width = Math.abs(x - start.x);
                        zoomRect.height = Math.abs(y - start.y);
                    }
                    onReleased: {
                        if (!zoomRect.visible)
                            return;
                        zoomRect.visible = false;
                        root.zoomToRect(zoomRect.x, zoomRect.y, zoomRect.x + zoomRect.width,
                                        zoomRect.y + zoomRect.height);
                    }
                    onWheel: root.scrollBy(wheel.angleDelta.y > 0 ? -1 : 1)
                }
            }

            // The probes: each entry toggles its series; hovering one fades
            // the others.
            Rectangle {
                objectName: "probePanel"
                visible: root.probePanelVisible
                Layout.preferredWidth: visible ? 85 : 0
                Layout.fillHeight: true
                color: Style.lightColor
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 2
                    TextButton {
                        objectName: "selectAll"
                        text: qsTr("Select all")
                        Layout.fillWidth: true
                        onClicked: root.setAllVisible(true)
                    }
                    TextButton {
                        objectName: "selectNone"
                        text: qsTr("Select none")
                        Layout.fillWidth: true
                        onClicked: root.setAllVisible(false)
                    }
                    ListView {
                        objectName: "probeList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        // Entries only while the panel is shown: a chart in
                        // a page being left must not still be making them
                        // (deleting a list view while it makes a delegate
                        // corrupts the heap).
                        model: root.probePanelVisible ? root.probeSeries.length : 0
                        delegate: Rectangle {
                            objectName: "probeEntry" + index
                            width: ListView.view.width
                            height: 20
                            readonly property var entry: root.probeSeries[index]
                            color: entry && entry.main.visible ? entry.main.color : "lightgrey"
                            Text {
                                anchors.centerIn: parent
                                text: entry ? entry.main.name : ""
                                font.family: Style.FontFamily
                                font.pointSize: 8
                            }
                            MouseArea {
                                anchors.fill: parent
                                hoverEnabled: true
                                onEntered: root.hoverProbe(index)
                                onExited: root.hoverProbe(-1)
                                onClicked: root.setSeriesVisible(index, !entry.shown)
                            }
                        }
                    }
                }
            }
        }
    }
}
