#include "gui/model/RecordFiles/RecordText.h"

#include "gui/app/Utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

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

bool isPlainByte(char c, bool first)
{
    return (c >= '0' && c <= '9') || c == '.' || (c == '-' && first);
}

bool isDigit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

// The count of digits at the start of eight bytes (the first byte lowest):
// a byte flags itself when it is below '0' or above '9'; the first flagged
// byte is exact, as nothing below it carries or borrows.
int leadingDigits(std::uint64_t word)
{
    const std::uint64_t flagged =
        ((word + 0x4646464646464646ULL) | (word - 0x3030303030303030ULL)) & 0x8080808080808080ULL;
    if (flagged == 0)
        return 8;
#if defined(__GNUC__)
    return __builtin_ctzll(flagged) / 8;
#else
    int count = 0;
    while (!(flagged & (0x80ULL << (8 * count))))
        ++count;
    return count;
#endif
}

// The value of the first count (1 to 8) digits of the word.
std::uint64_t digitsValue(std::uint64_t word, int count)
{
    word -= 0x3030303030303030ULL;
    word <<= 8 * (8 - count); // the digits up, zeros in front
    word = word * 10 + (word >> 8);
    return (((word & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
            (((word >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
           32;
}

constexpr std::uint64_t kPowersOfTen[] = {1,       10,       100,       1000,      10000,
                                          100000,  1000000,  10000000,  100000000};

// Appends the digits from p on to rDigits, eight bytes at a time where the
// bytes up to pReadable may be read; returns the first byte that is not a
// digit. The caller checks the count: more than 19 digits overflow.
const char* accumulateDigits(const char* p, const char* pEnd, const char* pReadable, std::uint64_t& rDigits)
{
    std::uint64_t digits = rDigits;
    while (pReadable - p >= 8 && p < pEnd)
    {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        const int count = std::min(leadingDigits(word), static_cast<int>(std::min<std::ptrdiff_t>(pEnd - p, 8)));
        if (count == 0)
            break;
        digits = digits * kPowersOfTen[count] + digitsValue(word, count);
        p += count;
        if (count < 8)
        {
            rDigits = digits;
            return p;
        }
    }
    for (; p < pEnd && isDigit(*p); ++p)
        digits = digits * 10 + static_cast<unsigned>(*p - '0');
    rDigits = digits;
    return p;
}

// The common decimal of a record (up to 15 or so digits, few decimals) is its
// digits as an exact integer divided by an exact power of ten: one rounding,
// the value from_chars gives. Others are left to from_chars.
// The powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

const char* readDecimal(const char* pBegin, const char* pEnd, const char* pReadable, double& rValue)
{
    constexpr std::uint64_t kExact = std::uint64_t(1) << 53;
    constexpr std::ptrdiff_t kMaxDigits = 19; // no overflow of 64 bits
    const char* p = pBegin;
    const bool negative = p < pEnd && *p == '-';
    if (negative)
        ++p;
    std::uint64_t digits = 0;
    const char* pWhole = p;
    p = accumulateDigits(p, pEnd, pReadable, digits);
    std::ptrdiff_t count = p - pWhole;
    std::ptrdiff_t decimals = 0;
    if (p < pEnd && *p == '.')
    {
        const char* pFraction = ++p;
        p = accumulateDigits(p, pEnd, pReadable, digits);
        decimals = p - pFraction;
        count += decimals;
    }
    if (count == 0 || count > kMaxDigits || digits > kExact ||
        decimals >= static_cast<std::ptrdiff_t>(std::size(kExactPowers)))
        return nullptr;
    const double value = static_cast<double>(digits) / kExactPowers[decimals];
    rValue = negative ? -value : value;
    return p;
}

// Only plain decimal numbers take the fast way; anything else (spaces, signs,
// exponents, words) goes through Qt, so both give the same value.
template <typename T>
bool parsePlain(const char* pBegin, const char* pEnd, T& rValue)
{
    if (pBegin == pEnd || pEnd - pBegin > kPlainMax)
        return false;
    if constexpr (std::is_same_v<T, double>)
    {
        if (readDecimal(pBegin, pEnd, pEnd, rValue) == pEnd)
            return true;
    }
    for (const char* p = pBegin; p < pEnd; ++p)
    {
        if (!isPlainByte(*p, p == pBegin))
            return false;
    }
    const std::from_chars_result result = std::from_chars(pBegin, pEnd, rValue);
    return result.ec == std::errc() && result.ptr == pEnd;
}

template <typename T>
bool parsePlain(const QStringRef& rText, T& rValue)
{
    if (rText.isEmpty() || rText.size() > kPlainMax)
        return false;
    char latin1[kPlainMax];
    const QChar* pText = rText.unicode();
    for (int i = 0; i < rText.size(); ++i)
    {
        const ushort c = pText[i].unicode();
        if (c > 0x7f || !isPlainByte(static_cast<char>(c), i == 0))
            return false;
        latin1[i] = static_cast<char>(c);
    }
    return parsePlain(latin1, latin1 + rText.size(), rValue);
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

double RecordFiles::toNumber(const char* pBegin, const char* pEnd)
{
    double value = 0;
    return parsePlain(pBegin, pEnd, value) ? value
                                           : QString::fromUtf8(pBegin, static_cast<int>(pEnd - pBegin)).toDouble();
}

int RecordFiles::toInteger(const char* pBegin, const char* pEnd)
{
    int value = 0;
    return parsePlain(pBegin, pEnd, value) ? value
                                           : QString::fromUtf8(pBegin, static_cast<int>(pEnd - pBegin)).toInt();
}

const char* RecordFiles::readPlainDecimal(const char* pBegin, const char* pEnd, const char* pReadable,
                                          double& rValue)
{
    return readDecimal(pBegin, pEnd, std::max(pEnd, pReadable), rValue);
}
