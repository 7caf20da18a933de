import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import QtQuick.Controls.Styles 1.4
import "../Utils/Style.js" as Style

// The measurement tables: fixed row height, alternating rows, bold headers.
C1.TableView {
    id: root

    property real titleHeight: Style.TableRowHeight

    frameVisible: false
    alternatingRowColors: true

    headerDelegate: Rectangle {
        height: root.titleHeight
        color: Style.BoxBackgroundColor
        border.color: Style.LineSeparatorColor
        border.width: Style.BorderWidth
        ZNRLabel {
            anchors.fill: parent
            text: styleData.value !== undefined ? styleData.value : ""
            pointSize: Style.TableTextSize
            bold: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            textWrap: Text.NoWrap
            elide: Text.ElideRight
        }
    }
    rowDelegate: Rectangle {
        height: Style.TableRowHeight
        color: styleData.selected ? Style.SelectedRowColor
                                  : (styleData.alternate ? Style.AltRowColor : Style.RowColor)
    }
    itemDelegate: TableTextCell {
        // Two spaces keep an empty cell as high as the others.
        text: (styleData.value === undefined || styleData.value === null || styleData.value === "")
              ? "  " : styleData.value
    }
}
