import QtQuick 2.15
import QtQuick.Controls 2.15
import ZNRGUI.CUnit 1.0
import "../Controls"
import "../Controls/Chart2D"
import "../Controls/InstantChart"
import "../Controls/MeasurementsTable"
import "ParametersBoxes"
import "../Utils/Style.js" as Style

// A time series page, the drift and the advanced page: the run's charts,
// table and information one tab at a time, and its parameters. The advanced
// page adds the measurement index, the instant traces and the 3D view of a
// probe-array run.
OperationPageFrame {
    id: root

    // The advanced page's own parts.
    property bool advanced: false

    readonly property var operation: ActiveOperation
    readonly property var viewModel: ActivePageViewModel
    readonly property var datasetViewModel: viewModel && viewModel.existDatasetViewModel
                                            ? viewModel.DatasetViewModel : null
    readonly property var dataset: operation ? operation.Dataset : null
    readonly property bool useProbeArray: dataset ? dataset.ProbeParameters.UseProbeArray : true
    readonly property bool stepByStep: dataset ? dataset.DurationParameters.StepByStepMode : false
    readonly property int plotUnit: Services ? Services.Preferences.UserPreferences.PlotUnit : Unit.MHZ
    // The tabs shown only for the array on the advanced page.
    readonly property bool arrayTabsShown: advanced && useProbeArray
    readonly property alias currentTab: tabBar.currentItem
    readonly property alias resultsLoader: loader

    startEnabled: operation !== null && !operation.MeasurementInProgress && operation.ReadyToOperate
                  && rangeBox.valid && durationBox.valid && driftBox.valid
    stopEnabled: operation !== null && operation.SessionInProgress
    stepping: operation !== null && operation.SessionInProgress

    actions: [
        RecordFileActions {
            saveEnabled: root.operation !== null && !root.operation.MeasurementInProgress
            loadEnabled: root.operation !== null && !root.operation.SessionInProgress
        }
    ]

    // The loaded view is made again from its component: a table then builds
    // its rows once, and no view keeps what a cleared dataset had.
    function reloadView() {
        var component = loader.sourceComponent;
        loader.active = false;
        loader.sourceComponent = undefined;
        loader.sourceComponent = component;
        loader.active = true;
    }
    function showTab(tab) {
        loader.active = false;
        loader.sourceComponent = tab ? tab.view : undefined;
        loader.active = true;
    }

    onArrayTabsShownChanged: {
        if (!arrayTabsShown && (tabBar.currentItem === instantTab || tabBar.currentItem === chart3DTab))
            tabBar.setCurrentIndex(timeTab.TabBar.index);
    }

    Connections {
        target: root.viewModel
        ignoreUnknownSignals: true
        function onDatasetChanged() {
            if (tabBar.currentItem === tableTab && loader.active)
                root.reloadView();
        }
        function onDatasetCleared() { root.reloadView(); }
    }

    ValueDisplayer {
        id: indexDisplay
        objectName: "indexDisplay"
        visible: root.advanced
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        label: "Index"
        pointSize: Style.FontSizeBig
        unit: Unit.UNKNOWN
        convertValue: false
        value: root.operation ? root.operation.MeasNumber : 0
        displayValue: root.operation !== null && root.operation.MeasNumber > 0
        hiddenText: " "
    }

    Rectangle {
        id: resultsBox
        objectName: "resultsBox"
        anchors.top: root.advanced ? indexDisplay.bottom : parent.top
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: tabBar.top
        color: Style.BoxBackgroundColor

        Loader {
            id: loader
            objectName: "resultsLoader"
            anchors.fill: parent
            anchors.margins: 10
            asynchronous: true
            // A view being made already stands in the page, half drawn
            // under the loading message.
            visible: status === Loader.Ready
        }
        LoadingMsg {
            objectName: "loadingMsg"
            anchors.centerIn: parent
            visible: loader.status !== Loader.Ready
            animateLoading: loader.status === Loader.Loading
        }
    }

    TabBar {
        id: tabBar
        objectName: "resultsTabs"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        height: 30
        spacing: 0
        background: Item {}
        // Before the page is complete the tabs' views are not bound yet.
        property bool ready: false
        onCurrentItemChanged: if (ready) root.showTab(currentItem)

        // A hidden tab keeps its place in the bar with no width.
        ZNRTabButton {
            id: instantTab
            objectName: "instantTab"
            readonly property Component view: instantView
            text: "Instant"
            visible: root.arrayTabsShown
            width: visible ? implicitWidth : 0
        }
        ZNRTabButton {
            id: timeTab
            objectName: "timeTab"
            readonly property Component view: timeView
            text: "Time"
            width: implicitWidth
        }
        ZNRTabButton {
            objectName: "slopeTab"
            readonly property Component view: slopeView
            text: "Slope"
            width: implicitWidth
        }
        ZNRTabButton {
            id: chart3DTab
            objectName: "chart3DTab"
            readonly property Component view: chart3DView
            text: "3D"
            visible: root.arrayTabsShown
            width: visible ? implicitWidth : 0
        }
        ZNRTabButton {
            id: tableTab
            objectName: "tableTab"
            readonly property Component view: tableView
            text: "Table"
            width: implicitWidth
        }
        ZNRTabButton {
            objectName: "informationTab"
            readonly property Component view: informationView
            text: "Information"
            width: implicitWidth
        }
    }

    // The first tab shown: "Instant" where the page has it, else "Time".
    Component.onCompleted: {
        tabBar.setCurrentIndex(arrayTabsShown ? instantTab.TabBar.index : timeTab.TabBar.index);
        tabBar.ready = true;
        showTab(tabBar.currentItem);
    }

    Component {
        id: instantView
        InstantChart {
            objectName: "instantChart"
            dataModel: root.datasetViewModel ? root.datasetViewModel.Chart2DData : null
            unit: root.plotUnit
        }
    }
    Component {
        id: timeView
        Chart2D {
            objectName: "timeChart"
            dataModel: root.datasetViewModel ? root.datasetViewModel.Chart2DDataDiff : null
            verticalAxisLabel: "NMR f."
            useProbeArray: root.useProbeArray
            selectedProbe: root.operation ? root.operation.ProbeParameters.SelectedProbeNumber : -1
            unit: root.plotUnit
            useTimeAxis: true
            useCustomYaxis: true
            useOpenGLForCharts: !root.stepByStep
            // An OpenGL line series draws no single point.
            useOpenGlPreferLineChart: root.stepByStep || (dataModel !== null && dataModel.useOpenGlSpecialChart)
        }
    }
    Component {
        id: slopeView
        Chart2D {
            objectName: "slopeChart"
            dataModel: root.datasetViewModel ? root.datasetViewModel.Chart2DSlopeData : null
            verticalAxisLabel: "Slope"
            useProbeArray: root.useProbeArray
            selectedProbe: root.operation ? root.operation.ProbeParameters.SelectedProbeNumber : -1
            unit: Unit.PPM_HOUR
            useTimeAxis: true
            useOpenGLForCharts: !root.stepByStep
            useOpenGlPreferLineChart: root.stepByStep || (dataModel !== null && dataModel.useOpenGlSpecialChart)
        }
    }
    Component {
        id: chart3DView
        Chart3D {
            objectName: "chart3D"
            dataModel: root.datasetViewModel ? root.datasetViewModel.Chart3DData : null
            unit: root.plotUnit
            useTimeAxis: true
        }
    }
    Component {
        id: tableView
        MeasurementsTable3D {
            objectName: "measurementsTable"
            datasetViewModel: root.datasetViewModel
            useProbeArray: root.useProbeArray
            // The shown results' own, a loaded record's included.
            averaging: root.dataset && root.dataset.RangeParameters ? root.dataset.RangeParameters.Averaging : 1
        }
    }
    Component {
        id: informationView
        MeasurementsInfo {
            objectName: "measurementsInfo"
            dataModel: root.dataset
            dataVisible: root.dataset !== null && root.dataset.InstrumentProperties.PAModel !== ""
        }
    }

    parameters: [
        DurationParametersBox {
            id: durationBox
            objectName: "durationBox"
            width: parent ? parent.width : 0
            model: root.operation ? root.operation.DurationParameters : null
        },
        ProbeParametersBox {
            id: probeBox
            objectName: "probeBox"
            width: parent ? parent.width : 0
            model: root.operation ? root.operation.ProbeParameters : null
        },
        RangeParametersBox {
            id: rangeBox
            objectName: "rangeBox"
            width: parent ? parent.width : 0
            model: root.operation ? root.operation.RangeParameters : null
            freqMinLimit: probeBox.selectedFreqMin
            freqMaxLimit: probeBox.selectedFreqMax
            useProbeArrayRangeForDefault: root.operation ? root.operation.ProbeParameters.UseProbeArray : true
        },
        DriftParametersBox {
            id: driftBox
            objectName: "driftBox"
            width: parent ? parent.width : 0
            model: root.operation ? root.operation.DriftParameters : null
        },
        CommentBox {
            objectName: "commentBox"
            width: parent ? parent.width : 0
            model: root.operation ? root.operation.Comment : null
        }
    ]
}
