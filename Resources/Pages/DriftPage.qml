import QtQuick 2.15
import "../Widgets"

// The drift of the field over time: the time and slope charts, the table
// and the information.
ChronologicalOperationPage {
    objectName: "driftPage"
}
