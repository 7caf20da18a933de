import QtQuick 2.15
import QtTest 1.15
import "qrc:///Resources/Controls"

// Texts from outside (a record file's descriptions, an instrument's, a log
// line) fed to the controls that show them: drawn as written, and a picture
// tag in them fetches nothing. FetchRecorder is a local web server that
// records every request.
Item {
    id: scene
    width: 1300
    height: 400

    function outsideText(name) {
        return "<img src=\"" + FetchRecorder.url + name + ".png\"> <b>PA</b> &amp; more";
    }

    Component {
        id: labelComponent
        ZNRLabel { textWrap: Text.NoWrap }
    }
    Component {
        id: cellComponent
        TableTextCell { width: 600 }
    }
    Component {
        id: labelDisplayerComponent
        LabelDisplayer { width: 700; label: "PA - Desc:" }
    }
    Component {
        id: inlineTextComponent
        InLineTextValueDisplayer { width: 1200; label: "Description" }
    }
    Component {
        id: comboComponent
        ZNRComboBox { comboboxWidth: 600 }
    }
    Component {
        id: multiLineComponent
        MultiLineTextValueDisplayer { width: 700; height: 120; label: "Comment" }
    }
    // Markup the test writes itself: its picture is fetched, so a fetch by a
    // control above would have come by then.
    Component {
        id: richComponent
        Text { textFormat: Text.RichText }
    }
    TextMetrics {
        id: metrics
    }

    TestCase {
        name: "OutsideText"
        when: windowShown

        function cleanup() {
            var warnings = QmlWarnings.take();
            verify(warnings.length === 0, warnings.join("\n"));
        }

        // The text items under an item that show the given text.
        function textItems(item, text, out) {
            if (out === undefined)
                out = [];
            if (item.text === text && item.font !== undefined)
                out.push(item);
            for (var i = 0; i < item.children.length; ++i)
                textItems(item.children[i], text, out);
            if (item.contentItem && item.contentItem !== item && item.contentItem.parent !== item)
                textItems(item.contentItem, text, out);
            return out;
        }

        function test_drawnAsWrittenAndNothingFetched_data() {
            return [
                { tag: "label", component: labelComponent, property: "text" },
                { tag: "tableCell", component: cellComponent, property: "text" },
                { tag: "labelDisplayer", component: labelDisplayerComponent, property: "value" },
                { tag: "inlineText", component: inlineTextComponent, property: "text" },
                { tag: "comboBox", component: comboComponent, property: "model", list: true },
                { tag: "multiLine", component: multiLineComponent, property: "text" }
            ];
        }
        function test_drawnAsWrittenAndNothingFetched(data) {
            var text = scene.outsideText(data.tag);
            var properties = {};
            properties[data.property] = data.list ? [text] : text;
            var control = createTemporaryObject(data.component, scene, properties);
            verify(control !== null);
            var reference = "control-" + data.tag;
            createTemporaryObject(richComponent, scene, { text: scene.outsideText(reference) });
            tryVerify(function() { return FetchRecorder.paths().indexOf("/" + reference + ".png") >= 0; }, 5000,
                      "the recorder saw no fetch at all");
            compare(FetchRecorder.paths().indexOf("/" + data.tag + ".png"), -1, "the text's picture was fetched");

            var shown = textItems(control, text);
            verify(shown.length > 0, "no item shows the text");
            for (var i = 0; i < shown.length; ++i) {
                var item = shown[i];
                if (item.length !== undefined) {
                    // An editor holds each character as written.
                    compare(item.length, text.length);
                } else {
                    // Drawn character by character: as wide as the plain text.
                    metrics.font = item.font;
                    metrics.text = text;
                    fuzzyCompare(item.contentWidth, metrics.advanceWidth, 2);
                }
            }
        }
    }
}
