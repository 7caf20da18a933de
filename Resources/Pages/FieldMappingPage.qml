import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import ZNRGUI.CUnit 1.0
import "../Controls"
import "../Controls/Chart2D"
import "../Controls/MeasurementsTable"
import "../Widgets"
import "../Widgets/ParametersBoxes"
import "../Utils/Style.js" as Style

// The mapping of a magnet over the rotation positions of the probe array:
// one measurement per press, the positions and their state, the results of
// the whole turn.
OperationPageFrame {
    id: root
    objectName: "fieldMappingPage"

    readonly property var operation: ActiveOperation
    readonly property var pageViewModel: ActivePageViewModel
    readonly property var dataset: operation ? operation.Dataset : null
    readonly property var reference: operation ? operation.ReferenceParameters : null
    readonly property int plotUnit: Services ? Services.Preferences.UserPreferences.PlotUnit : Unit.MHZ
    readonly property int currentPosition: operation ? operation.CurrentIndexPosition : 0
    readonly property int totalPositions: operation ? operation.TotalPositionsCount : 0
    readonly property bool anyPositionMeasured: operation !== null && operation.IsPositionMeasured.indexOf(true) >= 0
    // The dataset's increment once it holds a series (a run or a file); before
    // that, the one being set up, which the dataset takes only at the start.
    readonly property var positions: dataset && (sessionOpen || anyPositionMeasured)
                                     ? dataset.PositionsParameters
                                     : (operation ? operation.PositionsParameters : null)
    readonly property real angleIncrement: positions ? positions.AngleIncrement : NaN
    readonly property bool measuring: operation !== null && operation.MeasurementInProgress
    readonly property bool sessionOpen: operation !== null && operation.SessionInProgress
    readonly property bool isZNR8181: operation !== null && operation.isZNR8181
    readonly property bool limitsEnabled: reference !== null && reference.EnableLimits
    readonly property real gyroRatio: operation ? operation.OperationGyroRatio : NaN
    readonly property bool resultsExpanded: resultsBox.expanded

    function limitInPlotUnit(valueMHz) {
        return Utils.convertFromMHzTo(valueMHz, plotUnit, gyroRatio, 0);
    }

    // Unsets the loader's table and sets it again on the next turn of the
    // event loop; clears in between are ignored.
    function reloadTable(loader, component) {
        if (loader.reloading)
            return;
        loader.reloading = true;
        loader.sourceComponent = null;
        Qt.callLater(function () {
            loader.sourceComponent = component;
            loader.reloading = false;
        });
    }

    startEnabled: operation !== null && !measuring && operation.ReadyToOperate && rangeBox.valid
                  && positionsBox.valid
    stopEnabled: sessionOpen
    stepping: sessionOpen

    actions: [
        RecordFileActions {
            saveEnabled: root.operation !== null && !root.measuring
            loadEnabled: root.operation !== null && !root.sessionOpen
        }
    ]

    // Side by side above the results; one above the other, filling the page,
    // while the results are folded away. Big figures wider than the area
    // shrink rather than being cut.
    Item {
        id: displays
        objectName: "positionDisplays"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: root.resultsExpanded ? displayGrid.implicitHeight : resultsBox.y - 10

        Grid {
            id: displayGrid
            anchors.centerIn: parent
            columns: root.resultsExpanded ? 2 : 1
            columnSpacing: 50
            horizontalItemAlignment: Grid.AlignHCenter

            ValueDisplayer {
                objectName: "positionDisplay"
                label: "Position"
                unit: Unit.UNKNOWN
                value: root.currentPosition + 1
                convertValue: false
                pointSize: root.resultsExpanded ? Style.FontSizeBig : 120
                fitWidth: root.resultsExpanded ? (displays.width - displayGrid.columnSpacing) / 2 : displays.width
                sampleText: "360"
            }
            ValueDisplayer {
                objectName: "angleDisplay"
                label: "Angle"
                unit: Unit.DEGREE
                convertValue: false
                value: root.currentPosition * root.angleIncrement
                pointSize: root.resultsExpanded ? Style.FontSizeBig : 144
                fitWidth: root.resultsExpanded ? (displays.width - displayGrid.columnSpacing) / 2 : displays.width
                sampleText: "360.00"
            }
        }
    }

    ParametersBox {
        id: resultsBox
        objectName: "resultsBox"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: root.resultsExpanded ? displays.bottom : undefined
        anchors.topMargin: 10
        anchors.bottom: parent.bottom
        height: root.resultsExpanded ? undefined : implicitHeight
        title: "Results"
        invertArrow: true
        titleRightText: root.isZNR8181 && expanded
                        ? "ZNR8181: \tOdd-numbered probes are located at the current position.\n\tEven-numbered probes are positioned on a plane shifted by 180 degrees."
                        : ""
        leftMarginRightText: 70

        RowLayout {
            width: parent.width
            height: Math.max(0, resultsBox.height - 35 - resultsBox.contentTopMargin - 10)
            spacing: 10

            // The positions of the turn: each one's state, number and angle.
            ListView {
                id: rows
                objectName: "positionList"
                Layout.preferredWidth: 140
                Layout.preferredHeight: 350
                Layout.maximumHeight: parent.height
                Layout.alignment: Qt.AlignTop
                clip: true
                model: root.totalPositions
                boundsBehavior: Flickable.StopAtBounds

                readonly property real rowHeight: 30
                // Shown for as long as rows are out of sight.
                ScrollBar.vertical: ScrollBar {
                    id: positionBar
                    objectName: "positionScrollBar"
                    policy: rows.contentHeight > rows.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                // Brings the current row into view when it is above or below
                // what is shown.
                function keepCurrentInView() {
                    var total = root.totalPositions;
                    if (total <= 0)
                        return;
                    var shownRows = Math.max(1, Math.floor(height / rowHeight));
                    var top = Math.floor(positionBar.position * total);
                    var current = root.currentPosition;
                    if (current >= top + shownRows)
                        positionBar.position = (current + 1 - shownRows) / total;
                    else if (current < top)
                        positionBar.position = current < shownRows ? 0 : (current + 1 - shownRows) / total;
                }

                Component.onCompleted: keepCurrentInView()
                onHeightChanged: keepCurrentInView()
                Connections {
                    target: root
                    function onCurrentPositionChanged() { rows.keepCurrentInView(); }
                }

                delegate: Rectangle {
                    id: row
                    objectName: "positionRow" + index
                    readonly property bool isCurrent: index === root.currentPosition
                    readonly property bool measured: flagAt(root.operation ? root.operation.IsPositionMeasured : null, index)
                    readonly property bool warned: flagAt(root.operation ? root.operation.HasWarningResults : null, index)
                    readonly property bool listsKnown: hasEntries(root.operation ? root.operation.IsPositionMeasured : null)
                                                       && hasEntries(root.operation ? root.operation.HasWarningResults : null)
                    readonly property string status: !listsKnown || !measured ? "Refresh" : (warned ? "WarningSimple" : "Check")

                    function hasEntries(list) {
                        return list !== null && list !== undefined && list.length > 0;
                    }
                    function flagAt(list, i) {
                        return hasEntries(list) && i < list.length && list[i] === true;
                    }

                    width: rows.width - (positionBar.policy === ScrollBar.AlwaysOn ? positionBar.width : 0)
                    height: rows.rowHeight
                    color: isCurrent ? Style.SelectedRowColor : (index % 2 ? Style.AltRowColor : Style.RowColor)

                    Image {
                        id: statusPicture
                        objectName: "statusPicture"
                        anchors.left: parent.left
                        anchors.leftMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        sourceSize: Qt.size(width, height)
                        source: "../Images/" + row.status + ".svg"
                    }
                    // On a ZNR8181 the half-turn mirror may carry warnings before
                    // its own position is measured.
                    Image {
                        objectName: "mirrorWarning"
                        visible: root.isZNR8181 && !row.measured && row.warned
                        x: statusPicture.x + statusPicture.width - width / 2
                        y: statusPicture.y + statusPicture.height - height
                        width: 10
                        height: 10
                        sourceSize: Qt.size(width, height)
                        source: "../Images/WarningSimple.svg"
                    }
                    ZNRLabel {
                        objectName: "positionNumber"
                        anchors.left: statusPicture.right
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        text: index + 1
                        pointSize: 10
                        textWrap: Text.NoWrap
                    }
                    ZNRLabel {
                        objectName: "positionAngle"
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignRight
                        text: Number(index * root.angleIncrement).toLocaleString(Qt.locale(), 'f',
                                  Utils.getDecimalPlacesForUnit(Unit.DEGREE)) + "°"
                        pointSize: 10
                        textWrap: Text.NoWrap
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            if (root.operation && !root.operation.MeasurementInProgress)
                                root.operation.CurrentIndexPosition = index;
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 495
                Layout.fillHeight: true
                spacing: 0

                TabBar {
                    id: viewTabs
                    objectName: "viewTabs"
                    Layout.fillWidth: true
                    background: Item {}
                    ZNRTabButton { objectName: "angularTab"; text: "Angular"; light: true }
                    ZNRTabButton { objectName: "chart3DTab"; text: "3D"; light: true }
                    ZNRTabButton { objectName: "tableTab"; text: "Table"; light: true }
                    ZNRTabButton { objectName: "statisticsTab"; text: "Statistics"; light: true }
                    ZNRTabButton { objectName: "informationTab"; text: "Information"; light: true }
                }

                StackLayout {
                    id: views
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    currentIndex: viewTabs.currentIndex

                    Loader {
                        objectName: "angularLoader"
                        asynchronous: true
                        sourceComponent: angularChart
                    }
                    Item {
                        Chart3D {
                            objectName: "mappingChart3D"
                            anchors.fill: parent
                            dataModel: root.pageViewModel ? root.pageViewModel.Chart3DData : null
                            unit: root.plotUnit
                            useTimeAxis: false
                        }
                    }
                    Loader {
                        id: tableLoader
                        objectName: "tableLoader"
                        property bool reloading: false
                        asynchronous: true
                        // Built only while it is to be seen.
                        active: viewTabs.currentIndex === 2 && root.resultsExpanded
                        sourceComponent: measurementsTable
                    }
                    Loader {
                        id: statisticsLoader
                        objectName: "statisticsLoader"
                        property bool reloading: false
                        asynchronous: true
                        // Built only while it is to be seen.
                        active: viewTabs.currentIndex === 3 && root.resultsExpanded
                        sourceComponent: statisticsTable
                    }
                    MeasurementsInfo {
                        objectName: "mappingInformation"
                        dataModel: root.dataset
                        isMappingOperation: true
                        dataVisible: root.dataset !== null && root.dataset.InstrumentProperties !== null
                                     && root.dataset.InstrumentProperties.PAModel !== ""
                    }
                }
            }
        }
    }

    Component {
        id: angularChart
        Chart2D {
            objectName: "angularChart"
            dataModel: root.pageViewModel ? root.pageViewModel.Chart2DData : null
            verticalAxisLabel: "NMR f."
            horizontalAxisLabel: "Position"
            useProbeArray: true
            // Points: a line of one position would draw nothing.
            useOpenGlPreferLineChart: false
            unit: root.plotUnit
            enableLimit: root.limitsEnabled
            limitInUnitYmin: root.reference ? root.limitInPlotUnit(root.reference.LimitFmin) : NaN
            limitInUnitYmax: root.reference ? root.limitInPlotUnit(root.reference.LimitFmax) : NaN
        }
    }
    Component {
        id: measurementsTable
        MeasurementsTable {
            width: 495
            model: root.pageViewModel ? root.pageViewModel.TableData : null
            showProbeNumber: true
            showSlope: false
            averaging: root.dataset && root.dataset.RangeParameters ? root.dataset.RangeParameters.Averaging : 1
            measuredProbes: root.operation && root.currentPosition < root.operation.IsProbeMeasured.length
                            ? root.operation.IsProbeMeasured[root.currentPosition] : []
            limitsEnabled: root.limitsEnabled
            frequencyMinLimit: root.reference ? root.limitInPlotUnit(root.reference.LimitFmin) : NaN
            frequencyMaxLimit: root.reference ? root.limitInPlotUnit(root.reference.LimitFmax) : NaN
            stdDevLimit: root.reference ? root.reference.RelativeStdDevLimit : NaN
        }
    }
    Component {
        id: statisticsTable
        MeasurementsStatTable {
            width: 495
            model: root.pageViewModel ? root.pageViewModel.TableStatData : null
            showPosition: true
            currentRow: root.currentPosition
        }
    }

    // A cleared dataset leaves the tables' rows behind: each table is built
    // again from its emptied model on the next turn of the event loop.
    Connections {
        target: root.pageViewModel
        ignoreUnknownSignals: true
        function onDatasetCleared() {
            root.reloadTable(tableLoader, measurementsTable);
            root.reloadTable(statisticsLoader, statisticsTable);
        }
    }

    parameters: [
        PositionsParametersBox {
            id: positionsBox
            objectName: "positionsBox"
            width: parent ? parent.width : 0
            model: root.operation ? root.operation.PositionsParameters : null
            enableParms: !root.sessionOpen
            isZNR8181: root.isZNR8181
        },
        ProbeParametersBox {
            objectName: "probeBox"
            width: parent ? parent.width : 0
            model: root.operation ? root.operation.ProbeParameters : null
            onlyWRProbeVisible: true
        },
        RangeParametersBox {
            id: rangeBox
            objectName: "rangeBox"
            width: parent ? parent.width : 0
            model: root.operation ? root.operation.RangeParameters : null
        },
        ReferenceParametersBox {
            objectName: "referenceBox"
            width: parent ? parent.width : 0
            model: root.reference
            freqMinLimit: Number.MIN_VALUE
            freqMaxLimit: Number.MAX_VALUE
        },
        CommentBox {
            objectName: "commentBox"
            width: parent ? parent.width : 0
            model: root.operation ? root.operation.Comment : null
        }
    ]
}
