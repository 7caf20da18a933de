import QtQuick 2.15
import QtTest 1.15
import "qrc:///Resources/Utils/Utils.js" as Utils

TestCase {
    name: "IsInt"

    function cleanup() {
        var warnings = QmlWarnings.take();
        verify(warnings.length === 0, warnings.join("\n"));
    }

    function test_isInt_data() {
        return [
            { tag: "whole number", value: 12, expected: true },
            { tag: "negative", value: -3, expected: true },
            { tag: "zero", value: 0, expected: true },
            { tag: "whole number as text", value: "36", expected: true },
            { tag: "text with blanks", value: " 7 ", expected: true },
            { tag: "whole number with a point", value: "5.0", expected: true },
            { tag: "fraction", value: 11.25, expected: false },
            { tag: "fraction as text", value: "11.25", expected: false },
            { tag: "letters", value: "abc", expected: false },
            { tag: "number then letters", value: "12abc", expected: false },
            { tag: "empty text", value: "", expected: false },
            { tag: "blank text", value: "  ", expected: false },
            { tag: "null", value: null, expected: false },
            { tag: "undefined", value: undefined, expected: false },
            { tag: "NaN", value: NaN, expected: false },
            { tag: "infinity", value: Infinity, expected: false },
            { tag: "beyond the fixed notation", value: 1e21, expected: false }
        ];
    }

    function test_isInt(data) {
        compare(Utils.isInt(data.value), data.expected);
    }
}
