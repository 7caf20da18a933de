import QtQuick 2.15

// The action buttons of a page, side by side from the left.
Item {
    id: root

    default property alias content: row.data

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        spacing: 5
        layoutDirection: Qt.LeftToRight
    }
}
