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

// A check box's label ends inside the box's content (10 px margins) and
// inside the check box's own height, so that it neither runs past the box's
// edge nor over the next row.
function verifyLabelInside(testCase, check, box) {
    var label = testCase.findChild(check, "labelText");
    testCase.verify(label !== null, check.objectName + ": label");
    var right = label.mapToItem(box, 0, 0).x + Math.max(label.width, label.contentWidth);
    testCase.verify(right <= box.width - 10 + 0.5,
                    check.objectName + ": the label ends at " + right + " in a box " + box.width + " wide");
    testCase.verify(label.y + label.height <= check.height + 0.5,
                    check.objectName + ": the label is " + label.height + " high in a row " + check.height + " high");
}
