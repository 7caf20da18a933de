import QtQuick 2.15
import QtQuick.Layouts 1.15
import ZNRGUI.CUnit 1.0
import "../Controls"
import "../Utils/Style.js" as Style

// The connected instrument at a glance, whatever the page.
Rectangle {
    id: root

    readonly property var instrument: InstrumentSupervisor ? InstrumentSupervisor.Instrument : null
    readonly property var properties: instrument ? instrument.InstrumentProperties : null

    color: Style.lightColor
    border.color: Style.BordersColor
    border.width: Style.BorderWidth

    function orDefault(text, fallback) {
        return (text === undefined || text === null || text === "") ? fallback : text;
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 20

        Column {
            ZNRLabel {
                objectName: "muModelText"
                text: root.orDefault(root.properties ? root.properties.MUModel : "", "Main unit")
                pointSize: 10
                textWrap: Text.NoWrap
            }
            ZNRLabel {
                objectName: "muSerialText"
                text: root.orDefault(root.properties ? root.properties.MUSerialNum : "", "-")
                pointSize: 8
                textWrap: Text.NoWrap
            }
        }
        Column {
            ZNRLabel {
                objectName: "paModelText"
                text: root.orDefault(root.properties ? root.properties.PAModel : "", "Probe array")
                pointSize: 10
                textWrap: Text.NoWrap
            }
            ZNRLabel {
                objectName: "paSerialText"
                text: root.orDefault(root.properties ? root.properties.PASerialNum : "", "-")
                pointSize: 8
                textWrap: Text.NoWrap
            }
        }
        InlineValueDisplayer {
            objectName: "freqMinDisplay"
            Layout.preferredWidth: 130
            label: "Min"
            value: root.properties ? root.properties.FreqMin : NaN
            unit: Services ? Services.Preferences.UserPreferences.FieldUnit : Unit.MHZ
        }
        InlineValueDisplayer {
            objectName: "freqMaxDisplay"
            Layout.preferredWidth: 130
            label: "Max"
            value: root.properties ? root.properties.FreqMax : NaN
            unit: Services ? Services.Preferences.UserPreferences.FieldUnit : Unit.MHZ
        }
        Column {
            ZNRLabel {
                text: "Probes"
                pointSize: 10
                textColor: Style.TextLightColor
                textWrap: Text.NoWrap
            }
            ZNRLabel {
                objectName: "probesCountText"
                text: root.properties ? root.properties.ProbesCount : 0
                textWrap: Text.NoWrap
            }
        }
        InlineValueDisplayer {
            objectName: "angleDisplay"
            label: "Angle"
            value: root.instrument ? root.instrument.Angle : NaN
            unit: Unit.DEGREE
            convertValue: false
        }
        Column {
            ZNRLabel {
                text: "Status"
                pointSize: 10
                textColor: Style.TextLightColor
                textWrap: Text.NoWrap
            }
            ZNRLabel {
                objectName: "statusText"
                text: root.instrument ? root.instrument.StatusString : "-"
                textWrap: Text.NoWrap
            }
        }
        Item { Layout.fillWidth: true }
        Column {
            spacing: 4
            ZNRLabel {
                text: "Search Progress"
                pointSize: 10
                textColor: Style.TextLightColor
                textWrap: Text.NoWrap
            }
            ZNRProgressBar {
                objectName: "searchProgressBar"
                barWidth: 80
                barHeight: 10
                from: 0
                to: 100
                value: ActiveOperation ? ActiveOperation.ProgressPercent : 0
                colorOnFull: true
            }
        }
    }
}
