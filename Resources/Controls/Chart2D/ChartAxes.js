.pragma library
// Axis ranges and ticks of the 2D charts, apart from the chart so that they
// can be checked on their own.

// Positions snap outward: a short span is shown two wide, a long one on
// multiples of 5 (below 50) or 10, never starting below position 0.
function nicePositionLimits(min, max) {
    var span = max - min;
    if (span <= 2)
        return { min: min, max: min + 2 };
    if (span > 10) {
        var step = span < 50 ? 5 : 10;
        min = Math.floor(min / step) * step;
        if (min < 1)
            min = 0;
        max = Math.ceil(max / step) * step;
    }
    return { min: min, max: max };
}

// The whole position axis of a series of total positions.
function positionAxis(total) {
    return nicePositionLimits(total > 10 ? 0 : 1, Math.max(total, 1));
}

// One tick per position up to 10, then every 5 (up to 50) or 10 with four
// minor ticks between.
function positionTicks(min, max) {
    var span = max - min;
    if (span <= 10)
        return { tickCount: Math.round(span) + 1, minorTickCount: 0 };
    var step = span <= 50 ? 5 : 10;
    return { tickCount: Math.round(span / step) + 1, minorTickCount: 4 };
}

// Positions clipped to 1..total and made nice.
function clipPositions(min, max, total) {
    min = Math.max(1, Math.round(min));
    max = Math.min(Math.max(total, 1), Math.round(max));
    if (max < min)
        max = min;
    return nicePositionLimits(min, max);
}

// A span too small to draw is widened around its centre.
function minimumSpan(min, max) {
    var eps = Math.max(Math.abs(min), Math.abs(max), 1) * 1e-6;
    if (max - min <= eps) {
        var centre = (min + max) / 2;
        var half = Math.max(eps, 1e-5);
        return { min: centre - half, max: centre + half };
    }
    return { min: min, max: max };
}

// The value axis over the data, widened to show the limit lines with a
// twentieth of their span around them. A limit that is not a number (no
// reference frequency) neither widens the axis nor draws a line.
function valueAxis(min, max, enableLimit, limitMin, limitMax) {
    if (!isFinite(min) || !isFinite(max)) {
        min = 0;
        max = 10;
    }
    if (enableLimit) {
        var margin = (isFinite(limitMin) && isFinite(limitMax)) ? Math.abs(limitMax - limitMin) / 20 : 0;
        if (isFinite(limitMin)) {
            min = Math.min(min, limitMin - margin);
            max = Math.max(max, limitMin + margin);
        }
        if (isFinite(limitMax)) {
            min = Math.min(min, limitMax - margin);
            max = Math.max(max, limitMax + margin);
        }
    }
    return minimumSpan(min, max);
}

// The value range of a drag zoom: at least 1e-6 wide around its middle;
// widening a drag that lay at or above 0 does not take it below 0.
function zoomValueRange(a, b) {
    var lo = Math.min(a, b);
    var hi = Math.max(a, b);
    if (hi - lo < 1e-6) {
        var middle = (lo + hi) / 2;
        var widened = middle - 5e-7;
        if (lo >= 0 && widened < 0)
            widened = 0;
        lo = widened;
        hi = widened + 1e-6;
    }
    return { min: lo, max: hi };
}

// The five labels beside a difference chart's axis, top first.
function customLegendValues(legendMin, legendMax) {
    var values = [];
    for (var k = 0; k <= 4; ++k)
        values.push(legendMax - k * (legendMax - legendMin) / 4);
    return values;
}

// The length of the longest of texts, 0 for none.
function longest(texts) {
    var length = 0;
    for (var i = 0; i < texts.length; ++i)
        length = Math.max(length, texts[i].length);
    return length;
}

// The series colour of probe index of count probes.
function probeColor(index, count) {
    return Qt.hsva(index / (count + 1), 1, 0.9, 1);
}
