import QtQuick 2.15

// A small vertical gap.
Item {
    width: 1
    height: 5
}
