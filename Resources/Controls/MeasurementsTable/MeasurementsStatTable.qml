import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import ZNRGUI.CUnit 1.0
import "../../Utils/Style.js" as Style
import ".."

// The statistics of each measurement of a mapping run, one row per position:
// angle, mean, deviation, minimum and maximum with their probes.
Table {
    id: root

    property bool showPosition: true
    // Row of the current position, kept in view; -1 for none.
    property int currentRow: -1

    readonly property int plotUnit: Services ? Services.Preferences.UserPreferences.PlotUnit : Unit.MHZ
    readonly property string unitLabel: Utils ? Utils.unitToText(plotUnit) : ""
    readonly property string ppmLabel: Utils ? Utils.unitToText(Unit.PPM) : ""
    readonly property real positionWidth: 40
    readonly property real probeWidth: 53
    // The value columns share what the others leave, at least 91 each.
    readonly property real valueWidth: Math.max(91, Math.floor((viewport.width - (showPosition ? positionWidth : 0)
                                                                - 2 * probeWidth - angleWidth) / 4))
    readonly property real angleWidth: 53

    objectName: "measurementsStatTable"
    titleHeight: 2 * Style.TableRowHeight

    function fixed(value, unit) {
        return isNaN(value) ? "NaN" : Number(value).toFixed(Utils ? Utils.getDecimalPlacesForUnit(unit) : 0);
    }

    onCurrentRowChanged: if (currentRow >= 0 && currentRow < rowCount) positionViewAtRow(currentRow, ListView.Contain)
    onRowCountChanged: if (currentRow >= 0 && currentRow < rowCount) positionViewAtRow(currentRow, ListView.Contain)

    headerDelegate: Rectangle {
        height: root.titleHeight
        color: Style.BoxBackgroundColor
        border.color: Style.LineSeparatorColor
        border.width: Style.BorderWidth
        ZNRLabel {
            anchors.fill: parent
            text: styleData.value !== undefined ? styleData.value : ""
            textFormat: Text.RichText
            pointSize: Style.TableTextSize
            bold: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            textWrap: Text.NoWrap
        }
    }

    C1.TableViewColumn {
        role: "Index"
        title: width <= 55 ? "Pos.<br />" : "Position<br />"
        visible: root.showPosition
        width: root.positionWidth
        movable: false
        resizable: false
    }
    C1.TableViewColumn {
        role: "Angle"
        title: "Angle<br />[°]"
        width: root.angleWidth
        movable: false
        resizable: false
        delegate: TableTextCell { text: styleData.value === undefined ? "  " : root.fixed(styleData.value, Unit.DEGREE) }
    }
    C1.TableViewColumn {
        role: "MeanStatMeas"
        title: "Mean f.<br />[" + root.unitLabel + "]"
        width: root.valueWidth
        movable: false
        resizable: false
        delegate: TableTextCell { text: styleData.value === undefined ? "  " : root.fixed(styleData.value, root.plotUnit) }
    }
    C1.TableViewColumn {
        role: "StdDevStatMeas"
        title: "Std. dev.<br /> [" + root.ppmLabel + "]"
        width: root.valueWidth
        movable: false
        resizable: false
        delegate: TableTextCell { text: styleData.value === undefined ? "  " : root.fixed(styleData.value, Unit.PPM) }
    }
    C1.TableViewColumn {
        role: "MinFreqStatMeas"
        title: "Min f.<br />[" + root.unitLabel + "]"
        width: root.valueWidth
        movable: false
        resizable: false
        delegate: TableTextCell { text: styleData.value === undefined ? "  " : root.fixed(styleData.value, root.plotUnit) }
    }
    C1.TableViewColumn {
        role: "ProbNumAtMinStatMeas"
        title: "Min at<br />Probe"
        width: root.probeWidth
        movable: false
        resizable: false
        delegate: TableTextCell { text: styleData.value === undefined ? "  " : (styleData.value === 0 ? "-" : styleData.value) }
    }
    C1.TableViewColumn {
        role: "MaxFreqStatMeas"
        title: "Max f.<br />[" + root.unitLabel + "]"
        width: root.valueWidth
        movable: false
        resizable: false
        delegate: TableTextCell { text: styleData.value === undefined ? "  " : root.fixed(styleData.value, root.plotUnit) }
    }
    C1.TableViewColumn {
        role: "ProbNumAtMaxStatMeas"
        title: "Max at<br />Probe"
        width: root.probeWidth
        movable: false
        resizable: false
        delegate: TableTextCell { text: styleData.value === undefined ? "  " : (styleData.value === 0 ? "-" : styleData.value) }
    }
}
