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

// Waits until the rows and columns inside the item have placed their
// children: until then they overlap, and a click lands on the wrong one.
function settle(testCase, item) {
    for (var i = 0; i < item.children.length; ++i) {
        testCase.waitForItemPolished(item.children[i]);
        settle(testCase, item.children[i]);
    }
}
