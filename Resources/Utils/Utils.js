.pragma library
// Checks for the integer-only fields (angle increments, position counts).

// True for a whole number, given as a number or as its text ("12", " 12 ").
function isInt(value) {
    return !isNaN(value)
            && parseInt(Number(value)) == value
            && !isNaN(parseInt(value, 10));
}
