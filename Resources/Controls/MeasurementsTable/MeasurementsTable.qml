import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import ZNRGUI.CUnit 1.0
import "../../Utils/Style.js" as Style
import ".."

// The probe results of a dataset list model, one row each: index or probe,
// time, frequency, standard deviation, optional slope, valid acquisitions.
// Values outside the limits show red; the columns share the spare width.
Table {
    id: root

    // Probe numbers instead of measurement indexes (the one-measurement table).
    property bool showProbeNumber: false
    property bool showSlope: false
    // The measurement pages have a slightly wider first column.
    property bool measurementPage: false
    // Follows the last row (a single-probe run).
    property bool singleProbeMode: false
    // Limits: frequencies in the plot unit, the standard deviation in ppm.
    property bool limitsEnabled: false
    property real frequencyMinLimit: NaN
    property real frequencyMaxLimit: NaN
    property real stdDevLimit: NaN
    property int averaging: 1
    // Field mapping: per row, whether its probe is measured at the current
    // position (a row past the list is not); the rows not measured show
    // light. Null when every row is measured.
    property var measuredProbes: null

    readonly property int plotUnit: Services ? Services.Preferences.UserPreferences.PlotUnit : Unit.MHZ
    readonly property string unitLabel: Utils ? Utils.unitToText(plotUnit) : ""
    readonly property int narrowColumnWidth: measurementPage ? 55 : 50
    property real wideColumnWidth: 105

    objectName: "measurementsTable"

    function decimals(unit) {
        return Utils ? Utils.getDecimalPlacesForUnit(unit) : 0;
    }
    function fixed(value, unit) {
        return isNaN(value) ? "NaN" : Number(value).toFixed(decimals(unit));
    }
    function frequencyOutOfLimits(value) {
        if (isNaN(value))
            return true;
        if (!limitsEnabled)
            return false;
        var rounded = Utils ? Utils.roundAccordingToUnit(value, plotUnit) : value;
        return rounded < frequencyMinLimit || rounded > frequencyMaxLimit;
    }
    // Without averaging a single acquisition has no deviation: NaN is then no alarm.
    function stdDevAlarm(value) {
        if (isNaN(value))
            return !limitsEnabled || averaging > 1;
        return limitsEnabled && Math.abs(Utils ? Utils.roundAccordingToUnit(value, Unit.PPM) : value) > stdDevLimit;
    }
    function acquisitionsText(valid) {
        if (isNaN(valid) || averaging < 1)
            return "";
        var text = Math.round(valid * 100 / averaging) + "%";
        if (valid < averaging)
            text += " (" + valid + "/" + averaging + ")";
        return text;
    }
    function acquisitionsColor(valid) {
        if (valid >= averaging)
            return Style.TextDarkColor;
        return valid > 0 ? "darkorange" : "red";
    }
    function measured(row) {
        return measuredProbes === null || measuredProbes === undefined
               || (row < measuredProbes.length && measuredProbes[row] === true);
    }
    // A probe not measured yet has no value to raise an alarm.
    function cellColor(row, alarm) {
        if (!measured(row))
            return Style.TextLightColor;
        return alarm ? "red" : Style.TextDarkColor;
    }

    // Shares the width left beside the narrow column among the others.
    function updateColumnWidths() {
        var wide = 0;
        for (var i = 0; i < columnCount; ++i)
            if (getColumn(i).visible && getColumn(i) !== indexColumn && getColumn(i) !== probeColumn)
                ++wide;
        var spare = viewport.width - narrowColumnWidth - wide * 105;
        wideColumnWidth = 105 + (wide > 0 && spare > 0 ? Math.floor(spare / wide) : 0);
    }
    Timer {
        id: widthTimer
        // The second pass catches the scroll bar that the first one may bring.
        property int passes: 0
        interval: 100
        onTriggered: {
            root.updateColumnWidths();
            if (++passes < 2)
                restart();
        }
    }
    function scheduleColumnWidths() {
        widthTimer.passes = 0;
        widthTimer.restart();
    }
    onWidthChanged: scheduleColumnWidths()
    onShowSlopeChanged: scheduleColumnWidths()
    onShowProbeNumberChanged: scheduleColumnWidths()
    onRowCountChanged: {
        scheduleColumnWidths();
        if (singleProbeMode && rowCount > 0)
            positionViewAtRow(rowCount - 1, ListView.End);
    }
    Connections {
        target: root.model
        ignoreUnknownSignals: true
        function onDataReloaded() { root.scheduleColumnWidths(); }
    }
    Component.onCompleted: scheduleColumnWidths()

    C1.TableViewColumn {
        id: indexColumn
        role: "Index"
        title: "Index"
        visible: !root.showProbeNumber
        width: root.narrowColumnWidth
        movable: false
        resizable: false
    }
    C1.TableViewColumn {
        id: probeColumn
        role: "ProbeNumber"
        title: "Probe"
        visible: root.showProbeNumber
        width: root.narrowColumnWidth
        movable: false
        resizable: false
    }
    C1.TableViewColumn {
        role: "DateTime"
        title: "Time"
        width: root.wideColumnWidth
        movable: false
        resizable: false
        delegate: TableTextCell {
            text: (styleData.value instanceof Date && !isNaN(styleData.value))
                  ? " " + Qt.formatTime(styleData.value, "hh:mm:ss.zzz") + " " : " 00:00:00.000 "
            textColor: root.cellColor(styleData.row, false)
        }
    }
    C1.TableViewColumn {
        role: "Frequency"
        title: "NMR f. [" + root.unitLabel + "]"
        width: root.wideColumnWidth
        movable: false
        resizable: false
        delegate: TableTextCell {
            text: styleData.value === undefined ? "  " : root.fixed(styleData.value, root.plotUnit)
            textColor: root.cellColor(styleData.row,
                                      styleData.value !== undefined && root.frequencyOutOfLimits(styleData.value))
        }
    }
    C1.TableViewColumn {
        role: "StdDev"
        title: "Std. dev. [" + (Utils ? Utils.unitToText(Unit.PPM) : "") + "]"
        width: root.wideColumnWidth
        movable: false
        resizable: false
        delegate: TableTextCell {
            text: styleData.value === undefined ? "  " : root.fixed(styleData.value, Unit.PPM)
            textColor: root.cellColor(styleData.row, styleData.value !== undefined && root.stdDevAlarm(styleData.value))
        }
    }
    C1.TableViewColumn {
        role: "Slope"
        title: "Slope [" + (Utils ? Utils.unitToText(Unit.PPM_HOUR) : "") + "]"
        visible: root.showSlope
        width: root.wideColumnWidth
        movable: false
        resizable: false
        delegate: TableTextCell {
            text: styleData.value === undefined ? "  " : root.fixed(styleData.value, Unit.PPM_HOUR)
            textColor: root.cellColor(styleData.row, false)
        }
    }
    C1.TableViewColumn {
        role: "NbValidAcquisitions"
        title: root.wideColumnWidth > 120 ? "Valid acquisitions" : "Valid acq."
        width: root.wideColumnWidth
        movable: false
        resizable: false
        delegate: TableTextCell {
            text: styleData.value === undefined ? "  " : root.acquisitionsText(styleData.value)
            textColor: root.measured(styleData.row) ? root.acquisitionsColor(styleData.value) : Style.TextLightColor
        }
    }
}
