#pragma once

#include "gui/app/Unit.h"

#include <QString>

// Text and number forms shared by the record file writers and the legacy export.
namespace RecordFiles
{
// The text without the characters XML 1.0 cannot carry (control characters
// other than tab, line feed and carriage return, U+FFFE, U+FFFF and unpaired
// surrogates). Qt's writer would otherwise flag the whole write as failed.
QString cleanXmlText(const QString& rText);

// Fixed notation, C locale, with the decimals of the unit in the system
// settings at the moment of writing; NaN is "nan".
QString fixedForUnit(double value, CUnit::UnitType unit);
// Fixed notation with the given decimals (negative counts as 0).
QString fixed(double value, int decimals);
// Shortest form with at most 6 significant digits, as a text stream writes a double.
QString shortest(double value);
} // namespace RecordFiles
