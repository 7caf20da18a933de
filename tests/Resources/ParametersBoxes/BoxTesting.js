.pragma library
// Entering text into the boxes' value fields.

// Replaces the field's text by the given one and finishes the edit as Enter
// does. The text is set, not typed: the suites share one X display, where
// another suite's window may take the keyboard focus at any moment.
function typeInto(testCase, valueField, text) {
    var field = valueField.field;
    field.forceActiveFocus();
    field.text = text;
    field.textEdited();
    field.editingFinished();
}
