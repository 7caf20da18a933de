import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import ZNRGUI.CUnit 1.0
import "qrc:///Resources/Controls"

// The number field: what it shows, when it is red, and what it reports.
// TestCase itself is never visible: the items under test live in the scene.
Item {
    id: scene
    width: 400
    height: 200

    // Where the focus goes when a test leaves the field.
    TextField {
        id: elsewhere
        y: 100
    }

    TestCase {
        name: "ValueField"
        when: windowShown

        Component {
            id: fieldComponent
            ZNRValueField {
                width: 200
            }
        }
        function cleanup() {
            var warnings = QmlWarnings.take();
            verify(warnings.length === 0, warnings.join("\n"));
        }

        function make(properties) {
            var field = createTemporaryObject(fieldComponent, scene, properties);
            verify(field !== null);
            return field;
        }
        function isRed(field) {
            return Qt.colorEqual(field.field.color, "red");
        }
        // Types a text and ends the edit with Enter, or by leaving the field.
        function edit(field, text, how) {
            field.field.forceActiveFocus();
            field.field.text = text;
            if (how === "enter")
                keyClick(Qt.Key_Return);
            else
                elsewhere.forceActiveFocus();
        }

        function test_display_data() {
            return [
                { tag: "0 is below the default minimum", value: 0, text: "0.0000000", valid: false },
                { tag: "a positive value", value: 63.5, text: "63.5000000", valid: true },
                { tag: "a negative value", value: -1, text: "-1.0000000", valid: false },
                { tag: "above a given maximum", value: 91, maxValue: 90, text: "91.0000000", valid: false }
            ];
        }
        function test_display(data) {
            var properties = { value: data.value, unit: Unit.MHZ };
            if (data.maxValue !== undefined)
                properties.maxValue = data.maxValue;
            var field = make(properties);
            compare(field.field.text, data.text);
            compare(field.valid, data.valid);
            compare(isRed(field), !data.valid);
            field.enabled = false;
            verify(!isRed(field), "a disabled field is never red");
        }

        function test_edit_data() {
            return [
                { tag: "a number, Enter", typed: "64.25", how: "enter",
                  text: "64.2500000", reported: true, input: 64.25, valid: true },
                { tag: "a number, leaving", typed: "64.25", how: "leave",
                  text: "64.2500000", reported: true, input: 64.25, valid: true },
                { tag: "cut to the unit's decimals", typed: "64.123456789", how: "enter",
                  text: "64.1234568", reported: true, input: 64.1234568, valid: true },
                { tag: "not a number, Enter: restored, red, reported", typed: "abc", how: "enter",
                  text: "63.5000000", reported: true, input: 63.5, valid: false },
                { tag: "not a number, leaving: restored, red, nothing reported", typed: "abc", how: "leave",
                  text: "63.5000000", reported: false, valid: false },
                { tag: "unchanged, Enter: reported again", typed: "63.5000000", how: "enter",
                  text: "63.5000000", reported: true, input: 63.5, valid: true },
                { tag: "unchanged, leaving: nothing reported", typed: "63.5000000", how: "leave",
                  text: "63.5000000", reported: false, valid: true },
                { tag: "out of range", typed: "0", how: "enter",
                  text: "0.0000000", reported: true, input: 0, valid: false }
            ];
        }
        function test_edit(data) {
            var field = make({ value: 63.5, unit: Unit.MHZ });
            edit(field, data.typed, data.how);
            compare(field.field.text, data.text);
            compare(field.valueEditDone, data.reported);
            if (data.reported)
                fuzzyCompare(field.valueInput, data.input, 1e-9);
            compare(field.valid, data.valid);
            compare(isRed(field), !data.valid);
        }

        // After one entry that did not parse, a good entry equal to the model's
        // value makes the field valid again, though the model does not change.
        function test_goodEntryAfterABadOneIsValid() {
            var field = make({ value: 63.5, unit: Unit.MHZ });
            edit(field, "abc", "enter");
            verify(!field.valid);
            field.valueEditDone = false;
            edit(field, "63.5", "enter");
            verify(field.valid);
            verify(!isRed(field));
            verify(field.valueEditDone);
            compare(field.valueInput, 63.5);
        }

        function test_focusDropsGroupSeparators() {
            var field = make({ value: 1234.5, unit: Unit.MHZ });
            compare(field.field.text, "1,234.5000000");
            field.field.forceActiveFocus();
            compare(field.field.text, "1234.5000000");
            compare(field.field.selectedText, "1234.5000000");
        }

        function test_tesla_data() {
            // 1.5 T at this ratio is 63.866217777 MHz, beyond the maximum only
            // below the MHz decimals: it snaps to it.
            return [
                { tag: "snapped to the maximum", typed: "1.5", max: 63.8662177, input: 63.8662177, valid: true },
                { tag: "beyond the maximum", typed: "1.6", max: 63.8662177, input: 1.6 * 42.577478518, valid: false },
                { tag: "inside", typed: "1.2", max: 90, input: 1.2 * 42.577478518, valid: true }
            ];
        }
        function test_tesla(data) {
            var field = make({ value: 42.577478518, unit: Unit.TESLA, gyroRatio: 42.577478518, maxValue: data.max });
            compare(field.field.text, "1.00000000");
            edit(field, data.typed, "enter");
            verify(field.valueEditDone);
            fuzzyCompare(field.valueInput, data.input, 1e-9);
            compare(field.valid, data.valid);
            field.gyroRatio = 2 * 42.577478518;
            compare(field.field.text, "0.50000000", "a new ratio shows the model value anew");
        }

        function test_commaDecimalLocale() {
            var field = make({ unit: Unit.MHZ });
            field.locale = Qt.locale("de_DE");
            field.value = 1234.5;
            compare(field.field.text, "1.234,5000000");
            field.field.forceActiveFocus();
            compare(field.field.text, "1234,5000000");
            edit(field, "12,25", "enter");
            compare(field.field.text, "12,2500000");
            verify(field.valueEditDone);
            compare(field.valueInput, 12.25);
            verify(field.valid);
        }
    }
}
