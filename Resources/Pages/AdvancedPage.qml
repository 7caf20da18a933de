import QtQuick 2.15
import "../Widgets"

// A time series with everything the run measured: the measurement index,
// the last traces and the 3D view of a probe-array run besides the time and
// slope charts, the table and the information.
ChronologicalOperationPage {
    objectName: "advancedPage"
    advanced: true
}
