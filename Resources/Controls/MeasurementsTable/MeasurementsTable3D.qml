import QtQuick 2.15
import "../../Utils/Style.js" as Style
import ".."

// The measurement selector above the table of the selected measurement's
// probes (probe-array runs), or the table of every measurement alone.
Column {
    id: root

    // The dataset view model: TableIndexData feeds the selector, TableData the table.
    property var datasetViewModel: null
    property bool useProbeArray: true
    // While the newest entry is selected, a new measurement selects the new newest.
    property bool followsNewest: true
    property alias table: table
    // What the table's colours depend on (see MeasurementsTable).
    property alias averaging: table.averaging
    property alias limitsEnabled: table.limitsEnabled
    property alias frequencyMinLimit: table.frequencyMinLimit
    property alias frequencyMaxLimit: table.frequencyMaxLimit
    property alias stdDevLimit: table.stdDevLimit
    property alias selector: selector

    readonly property var tableData: datasetViewModel ? datasetViewModel.TableData : null
    readonly property var indexData: datasetViewModel ? datasetViewModel.TableIndexData : null

    spacing: 5

    function choose(index) {
        if (!tableData || index < 0)
            return;
        if (useProbeArray)
            tableData.selectMeasurement(index + 1);
        tableData.reloadData();
    }

    ZNRComboBox {
        id: selector
        objectName: "measurementSelector"
        visible: root.useProbeArray
        text: "Selected measurement" + ":"
        model: root.indexData
        textRole: "IndexAndTime"
        // Wide enough for "# 1234   (hh:mm:ss)   ! ".
        comboboxWidth: Style.ComboBoxWidthVeryLong
        onActivated: {
            root.followsNewest = index === count - 1;
            root.choose(index);
        }
        onCountChanged: {
            if (root.followsNewest && count > 0) {
                currentIndex = count - 1;
                root.choose(currentIndex);
            }
        }
    }

    MeasurementsTable {
        id: table
        width: root.width
        height: root.height - (selector.visible ? selector.height + root.spacing : 0)
        model: root.tableData
        showProbeNumber: selector.visible
        measurementPage: true
        singleProbeMode: !root.useProbeArray
    }
}
