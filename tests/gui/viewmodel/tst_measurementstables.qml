import QtQuick 2.15
import QtTest 1.15
import "qrc:///Resources/Controls/MeasurementsTable"

// The measurement tables over datasets read from record files: titles, texts and cell
// colours as drawn, and the selector following the newest measurement.
Item {
    id: scene
    width: 900
    height: 500

    Component {
        id: tableComponent
        MeasurementsTable { width: 700; height: 400 }
    }
    Component {
        id: statComponent
        MeasurementsStatTable { width: 700; height: 300 }
    }
    Component {
        id: table3DComponent
        MeasurementsTable3D { width: 700; height: 450 }
    }

    TestCase {
        name: "MeasurementsTables"
        when: windowShown

        function cleanup() {
            var warnings = QmlWarnings.take();
            verify(warnings.length === 0, warnings.join("\n"));
        }

        // The drawn cells: every table text cell under the item.
        function cells(item, out) {
            if (out === undefined)
                out = [];
            if (item.rightSeparator !== undefined && item.visible)
                out.push(item);
            for (var i = 0; i < item.children.length; ++i)
                cells(item.children[i], out);
            if (item.contentItem && item.contentItem !== item && item.contentItem.parent !== item)
                cells(item.contentItem, out);
            return out;
        }
        function cellWithText(item, text) {
            var all = cells(item);
            for (var i = 0; i < all.length; ++i)
                if (all[i].text === text)
                    return all[i];
            return null;
        }
        function titles(table) {
            var result = [];
            for (var i = 0; i < table.columnCount; ++i)
                if (table.getColumn(i).visible)
                    result.push(table.getColumn(i).title);
            return result;
        }

        function test_titlesAndCells() {
            var table = createTemporaryObject(tableComponent, scene,
                                              { model: Fixture.probeArray.TableData, showProbeNumber: true, averaging: 10 });
            compare(table.rowCount, 8);
            // The spare width is shared once the table has its size.
            tryVerify(function() { return table.wideColumnWidth > 120; });
            compare(titles(table), ["Probe", "Time", "NMR f. [MHz]", "Std. dev. [ppm]", "Valid acquisitions"]);
            table.width = 500;
            tryVerify(function() { return table.wideColumnWidth < 120; });
            verify(titles(table).indexOf("Valid acq.") >= 0);
            table.showSlope = true;
            verify(titles(table).indexOf("Slope [ppm/h]") >= 0);

            var nan;
            tryVerify(function() { nan = cellWithText(table, "NaN"); return nan !== null; });
            verify(Qt.colorEqual(nan.color, "red"), nan.color);
            var partial = cellWithText(table, "90% (9/10)");
            verify(partial !== null);
            verify(Qt.colorEqual(partial.color, "darkorange"), partial.color);
            var none = cellWithText(table, "0% (0/10)");
            verify(none !== null);
            verify(Qt.colorEqual(none.color, "red"), none.color);
            // The record file keeps the first time to the second.
            verify(cellWithText(table, " 10:11:12.000 ") !== null);

            // Out of the frequency limits once they are on.
            var high = cellWithText(table, Number(100.2).toFixed(Utils.getDecimalPlacesForUnit(1)));
            verify(high !== null);
            verify(!Qt.colorEqual(high.color, "red"));
            table.frequencyMinLimit = 99.9;
            table.frequencyMaxLimit = 100.1;
            table.limitsEnabled = true;
            verify(Qt.colorEqual(high.color, "red"), high.color);
        }

        // Field mapping: the probes not yet measured at the current position
        // have no values to warn of, whatever the cells hold.
        function test_unmeasuredProbesShowLight_data() {
            return [
                { tag: "none measured", measured: [], light: true },
                { tag: "past the list", measured: [false, false], light: true },
                { tag: "all measured", measured: [true, true, true, true, true, true, true, true], light: false },
                { tag: "every row measured", measured: null, light: false }
            ];
        }
        function test_unmeasuredProbesShowLight(data) {
            var table = createTemporaryObject(tableComponent, scene,
                                              { model: Fixture.probeArray.TableData, showProbeNumber: true,
                                                averaging: 10, measuredProbes: data.measured });
            var texts = [["NaN", "red"], ["0% (0/10)", "red"], ["90% (9/10)", "darkorange"], [" 10:11:12.000 ", "black"]];
            // The rows are drawn one after the other.
            tryVerify(function() {
                return texts.every(function(text) { return cellWithText(table, text[0]) !== null; });
            });
            for (var i = 0; i < texts.length; ++i) {
                var cell = cellWithText(table, texts[i][0]);
                var expected = data.light ? "#828282" : texts[i][1];
                verify(Qt.colorEqual(cell.color, expected), texts[i][0] + " in " + cell.color);
            }
        }

        function test_statisticsTable() {
            var table = createTemporaryObject(statComponent, scene, { model: Fixture.statistics });
            compare(table.rowCount, 2);
            compare(titles(table)[2], "Mean f.<br />[MHz]");
            // The second measurement has no valid frequency: no probe for its extremes.
            tryVerify(function() { return cellWithText(table, "-") !== null; });
            verify(cellWithText(table, "4") !== null, "the probe of the maximum");
        }

        function test_selectorFollowsTheNewestMeasurement() {
            var view = createTemporaryObject(table3DComponent, scene, { datasetViewModel: Fixture.probeArray });
            var selector = view.selector;
            tryCompare(selector, "count", 2);
            compare(selector.currentIndex, 1);
            compare(view.table.rowCount, 8);
            tryVerify(function() { return selector.currentText.indexOf("# 2   (10:11:13)") === 0; });

            Fixture.addArrayMeasurement();
            compare(selector.count, 3);
            compare(selector.currentIndex, 2);

            // Choosing an older one stops the following.
            selector.currentIndex = 0;
            selector.activated(0);
            tryVerify(function() { return cellWithText(view.table, "NaN") !== null; });
            Fixture.addArrayMeasurement();
            compare(selector.count, 4);
            compare(selector.currentIndex, 0);
        }

        function test_singleProbeTableAlone() {
            var view = createTemporaryObject(table3DComponent, scene,
                                             { datasetViewModel: Fixture.singleProbe, useProbeArray: false });
            verify(!view.selector.visible);
            compare(view.table.rowCount, 3);
            verify(titles(view.table).indexOf("Index") === 0);
            Fixture.addProbeMeasurement();
            compare(view.table.rowCount, 4);
        }
    }
}
