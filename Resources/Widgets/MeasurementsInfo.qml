import QtQuick 2.15
import QtQuick.Layouts 1.15
import ZNRGUI.CUnit 1.0
import "../Controls"
import "../Utils/Style.js" as Style

// The information tab of the operation pages: instrument, parameters and
// comment of a dataset.
Rectangle {
    id: root

    property var dataModel: null
    property real titlePointSize: 11
    property real pointSize: 8
    property bool isMappingOperation: false
    property real mainMargin: 10
    property bool dataVisible: true

    readonly property var instrument: dataModel ? dataModel.InstrumentProperties : null
    readonly property var range: dataModel ? dataModel.RangeParameters : null
    readonly property int fieldUnit: Services ? Services.Preferences.UserPreferences.FieldUnit : Unit.MHZ

    function shownText(text) {
        return root.dataVisible ? text : "--";
    }

    color: Style.BackgroundColor

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: root.mainMargin
        spacing: 10

        ZNRLabel {
            text: "MEASUREMENT INFORMATION"
            pointSize: root.titlePointSize
            bold: true
            textWrap: Text.NoWrap
        }

        RowLayout {
            spacing: 30
            Layout.fillWidth: true

            Column {
                objectName: "instrumentSection"
                Layout.preferredWidth: root.width / 2 - 30
                Layout.alignment: Qt.AlignTop
                spacing: 4

                ZNRTitle { width: parent.width; title: "Instrument"; pointSize: root.titlePointSize }
                LabelDisplayer {
                    width: parent.width; textPointSize: root.pointSize; label: "Main Unit:"
                    value: root.shownText(root.instrument ? root.instrument.MUModel : "")
                }
                LabelDisplayer {
                    width: parent.width; textPointSize: root.pointSize; label: "Main Unit - serial number:"
                    value: root.shownText(root.instrument ? root.instrument.MUSerialNum : "")
                }
                LabelDisplayer {
                    width: parent.width; textPointSize: root.pointSize; label: "Probe Array:"
                    value: root.shownText(root.instrument ? root.instrument.PAModel : "")
                }
                LabelDisplayer {
                    width: parent.width; textPointSize: root.pointSize; label: "PA - serial number:"
                    value: root.shownText(root.instrument ? root.instrument.PASerialNum : "")
                }
                LabelDisplayer {
                    width: parent.width; textPointSize: root.pointSize; label: "PA - Desc:"
                    value: root.shownText(root.instrument ? root.instrument.PADescription : "")
                }
                AllOneLineValueDisplayer {
                    label: "PA - min freq.:"; labelPointSize: root.pointSize; pointSize: root.pointSize
                    value: root.instrument ? root.instrument.FreqMin : NaN
                    unit: root.fieldUnit; gyroRatio: root.instrument ? root.instrument.GyroRatio : NaN
                    displayValue: root.dataVisible
                }
                AllOneLineValueDisplayer {
                    label: "PA - max freq.:"; labelPointSize: root.pointSize; pointSize: root.pointSize
                    value: root.instrument ? root.instrument.FreqMax : NaN
                    unit: root.fieldUnit; gyroRatio: root.instrument ? root.instrument.GyroRatio : NaN
                    displayValue: root.dataVisible
                }
                AllOneLineValueDisplayer {
                    label: "PA - gyromag. ratio:"; labelPointSize: root.pointSize; pointSize: root.pointSize
                    value: root.instrument ? root.instrument.GyroRatio : NaN
                    unit: Unit.MHZ_TESLA; convertValue: false
                    displayValue: root.dataVisible
                }
                LabelDisplayer {
                    width: parent.width; textPointSize: root.pointSize; label: "PA - number of probes:"
                    value: root.shownText(root.instrument ? root.instrument.ProbesCount : "")
                }
                LabelDisplayer {
                    width: parent.width; textPointSize: root.pointSize; label: "PA - central wide range probe:"
                    visible: root.instrument ? root.instrument.WRProbeNumber > 0 : false
                    value: root.shownText(root.instrument ? root.instrument.WRProbeNumber : "")
                }
            }

            Column {
                objectName: "parametersSection"
                Layout.preferredWidth: root.width / 2 - 30
                Layout.alignment: Qt.AlignTop
                spacing: 4

                ZNRTitle { width: parent.width; title: "Parameters"; pointSize: root.titlePointSize }
                LabelDisplayer {
                    width: parent.width; textPointSize: root.pointSize; label: "Mode:"
                    value: root.shownText(root.dataModel ? root.dataModel.Scenario : "")
                }
                LabelDisplayer {
                    width: parent.width; textPointSize: root.pointSize; label: "Date:"
                    value: root.shownText(root.dataModel
                                          ? Qt.formatDateTime(root.dataModel.FirstMeasDateTime, "yyyy-MM-ddThh:mm:ss") : "")
                }
                LabelDisplayer {
                    width: parent.width; textPointSize: root.pointSize; label: "Number of used probes:"
                    value: root.shownText(root.dataModel ? root.dataModel.MeasProbesCount : "")
                }
                LabelDisplayer {
                    width: parent.width; textPointSize: root.pointSize; label: "used probe:"
                    visible: root.dataModel ? root.dataModel.MeasProbesCount === 1 : false
                    value: root.shownText(root.dataModel ? root.dataModel.ProbeParameters.SelectedProbeNumber : "")
                }
                AllOneLineValueDisplayer {
                    label: "Central Frequency:"; labelPointSize: root.pointSize; pointSize: root.pointSize
                    value: root.range ? root.range.Fcentral : NaN
                    unit: root.fieldUnit; gyroRatio: root.instrument ? root.instrument.GyroRatio : NaN
                    displayValue: root.dataVisible
                }
                AllOneLineValueDisplayer {
                    label: "Relative range: +/-"; labelPointSize: root.pointSize; pointSize: root.pointSize
                    value: root.range ? root.range.RelativeRange : NaN
                    unit: Unit.PPM; convertValue: false
                    displayValue: root.dataVisible
                }
                AllOneLineValueDisplayer {
                    label: "Min Freq.:"; labelPointSize: root.pointSize; pointSize: root.pointSize
                    value: root.range ? root.range.Fmin : NaN
                    unit: root.fieldUnit; gyroRatio: root.instrument ? root.instrument.GyroRatio : NaN
                    displayValue: root.dataVisible
                }
                AllOneLineValueDisplayer {
                    label: "Max Freq.:"; labelPointSize: root.pointSize; pointSize: root.pointSize
                    value: root.range ? root.range.Fmax : NaN
                    unit: root.fieldUnit; gyroRatio: root.instrument ? root.instrument.GyroRatio : NaN
                    displayValue: root.dataVisible
                }
                LabelDisplayer {
                    width: parent.width; textPointSize: root.pointSize; label: "Averaging:"
                    value: root.shownText(root.range ? root.range.Averaging : "")
                }
                LabelDisplayer {
                    width: parent.width; textPointSize: root.pointSize; label: "Drift:"
                    visible: !root.isMappingOperation
                    value: root.shownText(root.dataModel ? root.dataModel.DriftParameters.SlopeCalculationSamples : "")
                }
                LabelDisplayer {
                    width: parent.width; textPointSize: root.pointSize; label: "Number of positions:"
                    visible: root.isMappingOperation
                    value: root.shownText(root.dataModel
                                          ? root.dataModel.PositionsParameters.PositionsCount
                                            + (root.dataModel.PositionsParameters.RepeatFirstPosition ? 1 : 0)
                                          : "")
                }
            }
        }

        MultiLineTextValueDisplayer {
            objectName: "commentDisplay"
            Layout.fillWidth: true
            Layout.fillHeight: true
            label: "Comment"
            pointSize: root.pointSize
            text: root.shownText(root.dataModel ? root.dataModel.Comment : "")
        }
    }
}
