import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtCharts 2.15
import "../../Utils/Style.js" as Style
import ".."

// The last traces of a probe-array run over the probes: the newest black,
// older ones lighter grey. Each trace is one row of the chart model.
Item {
    id: root

    property var dataModel: null
    property int unit: 0
    property int persistence: 10
    property bool swapped: false
    property bool mirrored: false
    // The model row each trace shows, newest first.
    property var traceRows: []
    property var traces: []

    readonly property var operation: typeof ActiveOperation !== "undefined" ? ActiveOperation : null
    readonly property var pageViewModel: typeof ActivePageViewModel !== "undefined" ? ActivePageViewModel : null
    readonly property int probesCount: operation && operation.OperationProbesCount !== undefined
                                       ? operation.OperationProbesCount : 0
    readonly property real gyroRatio: operation && operation.OperationGyroRatio !== undefined
                                      ? operation.OperationGyroRatio : NaN
    property alias chartView: chart
    // Swap exchanges the axes: each has a horizontal and a vertical form.
    readonly property var probeAxis: swapped ? probeAxisY : probeAxisX
    readonly property var valueAxis: swapped ? valueAxisX : valueAxisY

    // Row of trace k (0 the newest): row 1 while there are k measurements or
    // fewer, row 0 (the probe numbers) while there are none. A count the
    // model announces before its new row is held to the rows there are; the
    // row's insertion maps the trace again.
    function rowOf(k) {
        var count = dataModel ? Math.min(dataModel.MeasurementsCount, dataModel.rowCount() - 1) : 0;
        if (count <= 0)
            return 0;
        return count - k > 0 ? count - k : 1;
    }

    function rebuild() {
        chart.removeAllSeries();
        traces = [];
        traceRows = [];
        if (!dataModel)
            return;
        var created = [];
        // Oldest first, so that the newest is drawn on top.
        for (var k = persistence - 1; k >= 0; --k) {
            var series = chart.createSeries(ChartView.SeriesTypeScatter, "Trace " + k,
                                            swapped ? valueAxisX : probeAxisX, swapped ? probeAxisY : valueAxisY);
            var grey = k / persistence;
            series.color = Qt.hsla(0, 0, grey, 1);
            series.borderColor = series.color;
            series.markerSize = 10;
            // The rows before the series: a mapper given its series reads
            // the model at once, and a row not yet set is logged as invalid.
            var mapping = mappingOf(k);
            var mapper = mapperComponent.createObject(series, { xRow: mapping.xRow, yRow: mapping.yRow,
                                                               columnCount: mapping.columnCount, series: series });
            created.unshift({ series: series, mapper: mapper });
        }
        traces = created;
        remap();
        rebindAxes();
    }

    // The model rows and columns trace k reads; before the model has
    // columns, all it will have (a count of none is read as an error when
    // its first measurement resets it).
    function mappingOf(k) {
        var row = rowOf(k);
        var columns = dataModel ? dataModel.columnCount() - 2 : 0;
        return { row: row, xRow: swapped ? row : 0, yRow: swapped ? 0 : row, columnCount: columns > 0 ? columns : -1 };
    }

    function remap() {
        var rows = [];
        for (var k = 0; k < traces.length; ++k) {
            var mapping = mappingOf(k);
            var mapper = traces[k].mapper;
            mapper.xRow = mapping.xRow;
            mapper.yRow = mapping.yRow;
            mapper.columnCount = mapping.columnCount;
            rows.push(mapping.row);
        }
        traceRows = rows;
    }

    function rebindAxes() {
        for (var axis of [probeAxisX, probeAxisY]) {
            axis.min = 0;
            axis.max = probesCount + 1;
            // Ticks on whole probe numbers: evenly spread ones would carry
            // rounded labels beside the probes' points.
            axis.tickType = ValueAxis.TicksDynamic;
            axis.tickAnchor = 0;
            axis.tickInterval = probesCount <= 16 ? 1 : (probesCount <= 80 ? 5 : 10);
        }
        if (!dataModel)
            return;
        var min = Utils.convertFromMHzTo(dataModel.Ymin, unit, gyroRatio, 0);
        var max = Utils.convertFromMHzTo(dataModel.Ymax, unit, gyroRatio, 0);
        for (var value of [valueAxisX, valueAxisY]) {
            value.min = Math.min(min, max);
            value.max = Math.max(min, max);
        }
    }

    Component {
        id: mapperComponent
        HXYModelMapper {
            model: root.dataModel
            firstColumn: 2
        }
    }

    onDataModelChanged: rebuild()
    onPersistenceChanged: rebuild()
    onSwappedChanged: rebuild()
    onProbesCountChanged: rebindAxes()
    Component.onCompleted: rebuild()

    Connections {
        target: root.dataModel
        ignoreUnknownSignals: true
        function onRowsInserted() { root.remap(); }
        function onModelReset() { root.remap(); }
        function onClearCharts() { chart.removeAllSeries(); root.traces = []; root.traceRows = []; }
    }
    // Followed through bindings: a Connections handler never hears a change
    // signal whose name begins with a capital.
    readonly property int dataMeasurementsCount: dataModel && dataModel.MeasurementsCount !== undefined
                                                 ? dataModel.MeasurementsCount : 0
    readonly property real dataYmin: dataModel && dataModel.Ymin !== undefined ? dataModel.Ymin : NaN
    readonly property real dataYmax: dataModel && dataModel.Ymax !== undefined ? dataModel.Ymax : NaN
    onDataMeasurementsCountChanged: remap()
    onDataYminChanged: rebindAxes()
    onDataYmaxChanged: rebindAxes()
    Connections {
        target: root.pageViewModel
        ignoreUnknownSignals: true
        function onDatasetChanged() { root.rebuild(); }
        function onPaInfoChanged() { root.rebindAxes(); }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.alignment: Qt.AlignRight
            ZNRComboBox {
                id: persistenceBox
                objectName: "persistence"
                text: qsTr("Traces persistence")
                model: [1, 2, 3, 4, 5, 10, 15, 20]
                // Shows the persistence however it was set; a choice in the
                // list keeps the binding (the box sets its index itself).
                currentIndex: model.indexOf(root.persistence)
                onActivated: root.persistence = model[index]
            }
            TextButton {
                objectName: "swap"
                text: qsTr("Swap")
                onClicked: root.swapped = !root.swapped
            }
            TextButton {
                objectName: "mirror"
                text: qsTr("Mirror")
                onClicked: root.mirrored = !root.mirrored
            }
        }

        ChartView {
            id: chart
            objectName: "chartView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            legend.visible: false
            antialiasing: true

            ValueAxis {
                id: probeAxisX
                objectName: "probeAxis"
                visible: !root.swapped
                reverse: root.mirrored
                labelFormat: "%d"
                titleText: qsTr("Probe")
            }
            ValueAxis {
                id: valueAxisY
                visible: !root.swapped
                labelFormat: "%." + Utils.getDecimalPlacesForUnit(root.unit) + "f"
                titleText: qsTr("NMR f.") + " [" + Utils.unitToText(root.unit) + "]"
            }
            ValueAxis {
                id: valueAxisX
                visible: root.swapped
                reverse: root.mirrored
                labelFormat: "%." + Utils.getDecimalPlacesForUnit(root.unit) + "f"
                titleText: qsTr("NMR f.") + " [" + Utils.unitToText(root.unit) + "]"
            }
            ValueAxis {
                id: probeAxisY
                visible: root.swapped
                labelFormat: "%d"
                titleText: qsTr("Probe")
            }
        }
    }
}
