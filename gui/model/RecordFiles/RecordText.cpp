#include "gui/model/RecordFiles/RecordText.h"

#include "gui/app/Utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace
{
bool allowedInXml(char32_t code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

constexpr int kBufferSize = 400; // a fixed double with up to 64 decimals

// Digits of the shortest form that reads back as the value: the mantissa's
// count and the decimal exponent.
void shortestDigits(double value, int& rMantissa, int& rExponent)
{
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const char* pE = std::find(static_cast<const char*>(buffer), static_cast<const char*>(result.ptr), 'e');
    rMantissa = static_cast<int>(
        std::count_if(static_cast<const char*>(buffer), pE, [](char c) { return c >= '0' && c <= '9'; }));
    std::from_chars(pE + 1 + (pE[1] == '+' ? 1 : 0), result.ptr, rExponent);
}

// An exact tie (a decimal ending in 5 just past the last digit written) is
// itself a decimal that short, so its shortest form is no longer.
bool mayBeTie(double value, std::chars_format format, int digits)
{
    int mantissa = 0;
    int exponent = 0;
    shortestDigits(value, mantissa, exponent);
    return format == std::chars_format::fixed ? mantissa - 1 - exponent <= digits + 1 : mantissa <= digits + 1;
}

// Rounds a fixed text of one decimal more than wanted to its last but one
// digit, which must not be 5: the rounding of the rounded text is then the
// rounding of the value.
void roundOffLastDigit(char* pBegin, char*& rEnd)
{
    const bool up = rEnd[-1] >= '6';
    --rEnd;
    if (rEnd[-1] == '.')
        --rEnd;
    if (!up)
        return;
    const std::ptrdiff_t first = *pBegin == '-' ? 1 : 0;
    std::ptrdiff_t i = rEnd - pBegin - 1;
    for (; i >= first; --i)
    {
        if (pBegin[i] == '.')
            continue;
        if (pBegin[i] != '9')
        {
            ++pBegin[i];
            return;
        }
        pBegin[i] = '0';
    }
    // Every digit was 9: one more in front.
    std::memmove(pBegin + first + 1, pBegin + first, static_cast<std::size_t>(rEnd - pBegin - first));
    pBegin[first] = '1';
    ++rEnd;
}

// The standard library rounds an exact tie to even, Qt away from zero; for
// such a tie, and for what is not finite, Qt's own conversion writes the
// number. Qt also writes an exact negative zero without its sign.
template <typename QtForm>
void appendNumber(QByteArray& rText, double value, std::chars_format format, int digits, QtForm qtForm)
{
    if (!std::isfinite(value))
    {
        rText += qtForm(value);
        return;
    }
    if (value == 0)
        value = 0.0;
    char buffer[kBufferSize];
    if (format == std::chars_format::general)
    {
        // The shortest form is quick to get: what is longer cannot be a tie.
        const std::to_chars_result result = std::to_chars(buffer, buffer + kBufferSize, value, format, digits);
        if (mayBeTie(value, format, digits) || result.ec != std::errc())
            rText += qtForm(value);
        else
            rText.append(buffer, static_cast<int>(result.ptr - buffer));
        return;
    }
    const std::to_chars_result finer = std::to_chars(buffer, buffer + kBufferSize - 1, value, format, digits + 1);
    if (finer.ec != std::errc())
    {
        rText += qtForm(value);
        return;
    }
    char* pEnd = finer.ptr;
    if (pEnd[-1] != '5')
    {
        roundOffLastDigit(buffer, pEnd);
        rText.append(buffer, static_cast<int>(pEnd - buffer));
        return;
    }
    if (mayBeTie(value, format, digits))
    {
        rText += qtForm(value);
        return;
    }
    const std::to_chars_result result = std::to_chars(buffer, buffer + kBufferSize, value, format, digits);
    if (result.ec != std::errc())
        rText += qtForm(value);
    else
        rText.append(buffer, static_cast<int>(result.ptr - buffer));
}

constexpr int kPlainMax = 64;

// Only plain decimal numbers take the fast way; anything else (spaces, signs,
// exponents, words) goes through Qt, so both give the same value.
bool isPlainDecimal(const QStringRef& rText, char (&rLatin1)[kPlainMax])
{
    if (rText.isEmpty() || rText.size() > kPlainMax)
        return false;
    const QChar* pText = rText.unicode();
    for (int i = 0; i < rText.size(); ++i)
    {
        const ushort c = pText[i].unicode();
        if (!((c >= '0' && c <= '9') || c == '.' || (c == '-' && i == 0)))
            return false;
        rLatin1[i] = static_cast<char>(c);
    }
    return true;
}

template <typename T>
bool parsePlain(const QStringRef& rText, T& rValue)
{
    char latin1[kPlainMax];
    if (!isPlainDecimal(rText, latin1))
        return false;
    const char* pEnd = latin1 + rText.size();
    const std::from_chars_result result = std::from_chars(latin1, pEnd, rValue);
    return result.ec == std::errc() && result.ptr == pEnd;
}
} // namespace

QString RecordFiles::cleanXmlText(const QString& rText)
{
    QString clean;
    clean.reserve(rText.size());
    for (int i = 0; i < rText.size(); ++i)
    {
        const QChar c = rText.at(i);
        if (c.isHighSurrogate() && i + 1 < rText.size() && rText.at(i + 1).isLowSurrogate())
        {
            clean.append(c);
            clean.append(rText.at(++i));
            continue;
        }
        if (!c.isSurrogate() && allowedInXml(c.unicode()))
            clean.append(c);
    }
    return clean;
}

RecordFiles::sDecimals RecordFiles::sDecimals::current()
{
    sDecimals decimals;
    decimals.mhz = CUtils::decimalPlacesForUnit(CUnit::MHZ);
    decimals.ppm = CUtils::decimalPlacesForUnit(CUnit::PPM);
    decimals.minute = CUtils::decimalPlacesForUnit(CUnit::MINUTE);
    decimals.degree = CUtils::decimalPlacesForUnit(CUnit::DEGREE);
    return decimals;
}

namespace
{
// Most values of a record are small with few decimals: scaled to an integer
// their rounding is decided far from the halfway point, which the error of
// the scaling (below 1e-7 under the limit) cannot cross.
bool appendFixedScaled(QByteArray& rText, double value, int decimals)
{
    constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    constexpr double kLimit = 1e9;
    if (decimals > 9)
        return false;
    const double scaled = std::fabs(value * kPowers[decimals]);
    if (!(scaled < kLimit))
        return false;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < 1e-6)
        return false;
    const auto rounded = static_cast<unsigned long long>(whole) + (fraction > 0.5 ? 1 : 0);
    // The digits, with zeros in front so that one stands before the point.
    char digits[32];
    const std::to_chars_result result = std::to_chars(digits + 10, digits + sizeof digits, rounded);
    char* pFirst = digits + 10;
    while (result.ptr - pFirst <= decimals)
        *--pFirst = '0';
    const int count = static_cast<int>(result.ptr - pFirst);
    if (value < 0)
        rText += '-';
    rText.append(pFirst, count - decimals);
    if (decimals > 0)
    {
        rText += '.';
        rText.append(result.ptr - decimals, decimals);
    }
    return true;
}
} // namespace

void RecordFiles::appendFixed(QByteArray& rText, double value, int decimals)
{
    decimals = std::min(std::max(0, decimals), 64);
    if (value != 0 && std::isfinite(value) && appendFixedScaled(rText, value, decimals))
        return;
    appendNumber(rText, value, std::chars_format::fixed, decimals,
                 [decimals](double v) { return QByteArray::number(v, 'f', decimals); });
}

QString RecordFiles::fixed(double value, int decimals)
{
    QByteArray text;
    appendFixed(text, value, decimals);
    return QString::fromLatin1(text);
}

void RecordFiles::appendShortest(QByteArray& rText, double value)
{
    appendNumber(rText, value, std::chars_format::general, 6, [](double v) { return QByteArray::number(v, 'g', 6); });
}

QString RecordFiles::shortest(double value)
{
    QByteArray text;
    appendShortest(text, value);
    return QString::fromLatin1(text);
}

double RecordFiles::toNumber(const QStringRef& rText)
{
    double value = 0;
    return parsePlain(rText, value) ? value : rText.toDouble();
}

int RecordFiles::toInteger(const QStringRef& rText)
{
    int value = 0;
    return parsePlain(rText, value) ? value : rText.toInt();
}
