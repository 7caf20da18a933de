#pragma once

#include "gui/app/Unit.h"

#include <QByteArray>
#include <QString>
#include <QStringRef>

// Text and number forms shared by the record file writers, the readers and
// the legacy export. Numbers are written and read in the C locale, exactly as
// Qt's own conversions do; the fast paths below only save the time of the
// millions of numbers a long record holds.
namespace RecordFiles
{
// The text without the characters XML 1.0 cannot carry (control characters
// other than tab, line feed and carriage return, U+FFFE, U+FFFF and unpaired
// surrogates). Qt's writer would otherwise flag the whole write as failed.
QString cleanXmlText(const QString& rText);

// The decimals of the units a record uses, taken from the system settings
// once per write: the moment of writing counts.
struct sDecimals
{
    int mhz = 0;
    int ppm = 0;
    int minute = 0;
    int degree = 0;

    static sDecimals current();
};

// Fixed notation with the given decimals (negative counts as 0), as
// QString::number(value, 'f', decimals); NaN is "nan".
void appendFixed(QByteArray& rText, double value, int decimals);
QString fixed(double value, int decimals);
// At most 6 significant digits, as QString::number(value, 'g', 6) and a text
// stream write a double.
void appendShortest(QByteArray& rText, double value);
QString shortest(double value);

// Qt's C-locale conversions: what does not convert is 0, "nan" is NaN.
double toNumber(const QStringRef& rText);
int toInteger(const QStringRef& rText);
// The same of a field of UTF-8 bytes.
double toNumber(const char* pBegin, const char* pEnd);
int toInteger(const char* pBegin, const char* pEnd);
// A plain decimal ([-]digits[.digits]) at the start of the bytes, with the
// value toNumber gives it: returns where it ends, or nullptr when the bytes
// do not start with one short enough to read this way. The bytes up to
// pReadable (past pEnd, or nullptr) may be read, which is faster.
const char* readPlainDecimal(const char* pBegin, const char* pEnd, const char* pReadable, double& rValue);
} // namespace RecordFiles
