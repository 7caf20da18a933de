/*
 * Turns the numbers and codes of the program into texts and rounded values, and texts back into
 * codes. Most enumeration texts go through two shared table helpers, where the position of a name
 * is its number. Frequencies are converted to and from MHz as the common unit. The decimals per
 * unit are fetched at each use through one shared function pointer, which leaves them at 0 until
 * it is installed. The message boxes all end in one helper that compares the result with Ok, and
 * the file functions report their failures through it.
 */
#include "gui/app/Utils.h"

#include "gui/app/Constants.h"
#include "gui/app/ModalDialogs.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <regex>
#include <utility>

namespace
{
// Names indexed by their number, so the text is names[number].
const std::array<const char*, 4> kLegacyFormatNames = {"None", "HolV9", "HolV8", "Hol5107"};
// The order is the stored number, so a new name may only be added at the end; inserting one would
// shift the meaning of the numbers after it.
const std::array<const char*, 3> kHandshakeNames = {"None", "Software", "Hardware"};
const std::array<const char*, 3> kParityNames = {"None", "Odd", "Even"};
// The number is the position and not the count of stop bits: 0 stands for "1" and 1 for "2".
const std::array<const char*, 2> kStopBitsNames = {"1", "2"};
const std::array<int, 8> kBaudRates = {2400, 4800, 9600, 19200, 28800, 38400, 57600, 115200};

// Bounds-checked table access. On a number outside the table rText is not touched, so a caller can
// preset it with a default.
template <std::size_t N>
bool nameToText(const std::array<const char*, N>& rNames, int value, QString& rText)
{
    if (value < 0 || static_cast<std::size_t>(value) >= N)
        return false;
    rText = QString::fromLatin1(rNames[static_cast<std::size_t>(value)]);
    return true;
}

// The first name, in table order, that the text contains gives the value.
template <std::size_t N>
bool textToName(const std::array<const char*, N>& rNames, const QString& rText, Qt::CaseSensitivity cs,
                int& rValue)
{
    // The test is "contains", so extra words around a name do no harm: "Hardware (RTS/CTS)" gives
    // 2 from the handshake table. The table order decides when a text holds several names.
    for (std::size_t i = 0; i < N; ++i)
    {
        if (rText.contains(QLatin1String(rNames[i]), cs))
        {
            rValue = static_cast<int>(i);
            return true;
        }
    }
    return false;
}
} // namespace

QString CUtils::unitToText(int unit) const
{
    return unitTypeLabel(unit);
}

CUnit::UnitType CUtils::textToUnit(const QString& rText) const
{
    // The whole text is compared, so "ppm" cannot capture "ppm/h" although it stands first. Blanks
    // are not trimmed: " ppm" gives UNKNOWN. The table is static and is built once, at the first
    // call.
    static const std::array<std::pair<const char*, CUnit::UnitType>, 8> kKnown = {{
        {"mhz", CUnit::MHZ},
        {"t", CUnit::TESLA},
        {"ppm", CUnit::PPM},
        {"ppm/h", CUnit::PPM_HOUR},
        {"h", CUnit::HOUR},
        {"min", CUnit::MINUTE},
        {"sec", CUnit::SECOND},
        {"deg", CUnit::DEGREE},
    }};
    for (const auto& rEntry : kKnown)
    {
        if (rText.compare(QLatin1String(rEntry.first), Qt::CaseInsensitive) == 0)
            return rEntry.second;
    }
    return CUnit::UNKNOWN;
}

QString CUtils::unitTypeLabel(int unit)
{
    // The units without decimals share the label of their normal form, so a label alone does not
    // tell HOUR from HOUR_NODECIMAL.
    switch (unit)
    {
    case CUnit::MHZ:
        return QStringLiteral("MHz");
    case CUnit::TESLA:
        return QStringLiteral("T");
    case CUnit::PPM:
        return QStringLiteral("ppm");
    case CUnit::HOUR:
    case CUnit::HOUR_NODECIMAL:
        return QStringLiteral("h");
    case CUnit::MINUTE:
    case CUnit::MINUTE_NODECIMAL:
        return QStringLiteral("min");
    case CUnit::SECOND:
    case CUnit::SECOND_NODECIMAL:
        return QStringLiteral("s");
    case CUnit::DHZ:
        return QStringLiteral("dHz");
    case CUnit::DEGREE:
        return QStringLiteral("deg");
    case CUnit::PPM_HOUR:
        return QStringLiteral("ppm/h");
    case CUnit::HZ:
        return QStringLiteral("Hz");
    default: // MILLISECOND, MHZ_TESLA, UNKNOWN and any other code
        return QString();
    }
}

void CUtils::assignUnitTypeLabel(int unit, QString& rLabel)
{
    // Unlike the number-to-text functions below, this one overwrites the target for an unknown
    // code too, with an empty text.
    rLabel = unitTypeLabel(unit);
}

bool CUtils::legacyFormatToText(int format, QString& rText)
{
    return nameToText(kLegacyFormatNames, format, rText);
}

bool CUtils::baudRateToText(int baudRate, QString& rText)
{
    // Only the listed rates have a text; 9600 gives "9600", while 9601 returns false.
    for (int known : kBaudRates)
    {
        if (known == baudRate)
        {
            rText = QString::number(baudRate);
            return true;
        }
    }
    return false;
}

bool CUtils::dataBitsToText(int dataBits, QString& rText)
{
    if (dataBits != 7 && dataBits != 8)
        return false;
    rText = QString::number(dataBits);
    return true;
}

bool CUtils::handshakeToText(int handshake, QString& rText)
{
    return nameToText(kHandshakeNames, handshake, rText);
}

bool CUtils::parityToText(int parity, QString& rText)
{
    return nameToText(kParityNames, parity, rText);
}

bool CUtils::stopBitsToText(int stopBits, QString& rText)
{
    return nameToText(kStopBitsNames, stopBits, rText);
}

bool CUtils::textToLegacyFormat(const QString& rText, int& rFormat)
{
    return textToName(kLegacyFormatNames, rText, Qt::CaseInsensitive, rFormat);
}

bool CUtils::textToDataBits(const QString& rText, int& rDataBits)
{
    // 7 is looked for first, so a text that holds both digits gives 7.
    if (rText.contains(QLatin1Char('7')))
        rDataBits = 7;
    else if (rText.contains(QLatin1Char('8')))
        rDataBits = 8;
    else
        return false;
    return true;
}

bool CUtils::textToHandshake(const QString& rText, int& rHandshake)
{
    return textToName(kHandshakeNames, rText, Qt::CaseInsensitive, rHandshake);
}

bool CUtils::textToParity(const QString& rText, int& rParity)
{
    return textToName(kParityNames, rText, Qt::CaseInsensitive, rParity);
}

bool CUtils::textToStopBits(const QString& rText, int& rStopBits)
{
    return textToName(kStopBitsNames, rText, Qt::CaseSensitive, rStopBits);
}

namespace
{
// Atomic because the lookup is installed by one thread while roundings may read it on others.
std::atomic<CUtils::tDecimalPlacesLookup> s_decimalPlacesLookup{nullptr};

// The system setting holding the decimals of a unit; null for a fixed 0.
const char* decimalPlacesSetting(int unit)
{
    // Compound units use the decimals of the unit they are built on: ppm/h those of ppm, MHz/T
    // those of MHz.
    switch (unit)
    {
    case CUnit::MHZ:
    case CUnit::MHZ_TESLA:
        return "MHzDecimalPlaces";
    case CUnit::TESLA:
        return "TeslaDecimalPlaces";
    case CUnit::PPM:
    case CUnit::PPM_HOUR:
        return "PpmDecimalPlaces";
    case CUnit::HOUR:
        return "HourDecimalPlaces";
    case CUnit::MINUTE:
        return "MinuteDecimalPlaces";
    case CUnit::SECOND:
        return "SecondDecimalPlaces";
    case CUnit::DHZ:
        return "DHzDecimalPlaces";
    case CUnit::DEGREE:
        return "DegreesDecimalPlaces";
    case CUnit::HZ:
        return "HzDecimalPlaces";
    default: // the *_NODECIMAL units, MILLISECOND, UNKNOWN, any other code
        return nullptr;
    }
}

// Round half up in double: Qt's 64-bit rounding would be undefined beyond
// the 64-bit range, where every double is a whole number anyway.
double roundHalfUp(double value)
{
    return std::floor(value + 0.5);
}

bool boxClosedWithOk(QMessageBox::Icon icon, const QString& rText, const QString& rInformativeText,
                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                     const QSize& rMinimumSize = QSize(200, 200))
{
    // A box that ends with anything but Ok counts as a no, so callers need not tell Cancel from a
    // closed window.
    sMessageBox box;
    box.icon = icon;
    box.text = rText;
    box.informativeText = rInformativeText;
    box.buttons = buttons;
    box.defaultButton = defaultButton;
    box.minimumSize = rMinimumSize;
    return CModalDialogs::showMessageBox(box) == QMessageBox::Ok;
}

// Characters that would change the folder or that common file systems refuse.
QString fileNameSafe(QString text)
{
    // The parameter is a copy, so the caller's text stays as it is. Each refused character is
    // replaced one for one, which keeps the length: "A/B:1" becomes "A_B_1".
    for (QChar& rChar : text)
    {
        if (rChar.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(rChar))
            rChar = QLatin1Char('_');
    }
    return text;
}
} // namespace

void CUtils::setDecimalPlacesLookup(tDecimalPlacesLookup lookup)
{
    s_decimalPlacesLookup.store(lookup);
}

double CUtils::convertToMHzFrom(double value, int unit, double gyromagneticFactor, double ppmReference)
{
    if (std::isnan(value))
        return value;
    // A value of 500 ppm at a reference of 300 MHz gives 500 * 300 / 1000000 = 0.15 MHz. The
    // factor and the reference default to 0, so TESLA and PPM need theirs passed; without it the
    // result is 0 for every finite value.
    switch (unit)
    {
    case CUnit::TESLA:
        return value * gyromagneticFactor;
    case CUnit::PPM:
        return value * ppmReference / 1000000.0;
    case CUnit::DHZ:
        return value / 10000000.0;
    case CUnit::HZ:
        return value / 1000000.0;
    default:
        return value;
    }
}

double CUtils::convertFromMHzTo(double value, int unit, double gyromagneticFactor, double ppmReference)
{
    if (std::isnan(value))
        return value;
    // The inverse of convertToMHzFrom: 0.15 MHz at a reference of 300 MHz gives 500 ppm. TESLA and
    // PPM divide by their factor or reference, which therefore must not be 0; the other units
    // ignore both.
    switch (unit)
    {
    case CUnit::TESLA:
        return value / gyromagneticFactor;
    case CUnit::PPM:
        return value * 1000000.0 / ppmReference;
    case CUnit::DHZ:
        return value * 10000000.0;
    case CUnit::HZ:
        return value * 1000000.0;
    default:
        return value;
    }
}

double CUtils::roundToNearMultipleNum(double value, double multipleNum, bool minIsMultiplepNum)
{
    if (std::isnan(value))
        return value;
    if (value == 0.0)
        return minIsMultiplepNum ? multipleNum : 0.0;
    // The two multiples around the value are compared by distance. For 7 and a multiple of 5 they
    // are 5 and 10, and 2 <= 3 selects 5; 7.5 is a tie and also gives 5. multipleNum must be
    // positive, since 0 turns both neighbours into NaN.
    const double lower = std::floor(value / multipleNum) * multipleNum;
    const double upper = std::ceil(value / multipleNum) * multipleNum;
    const double result = (value - lower <= upper - value) ? lower : upper;
    // Small values fall to the multiple 0, which the flag forbids: 2 with a multiple of 5 rounds
    // to 0 and is raised to 5.
    if (minIsMultiplepNum && multipleNum > result)
        return multipleNum;
    return result;
}

double CUtils::limitIntoRangeWithinDecimals(double value, double min, double max, int decimals)
{
    // A NaN bound means that there is nothing to limit against, so the value passes unchanged.
    if (std::isnan(min) || std::isnan(max) || (min <= value && value <= max))
        return value;
    const double bound = value > max ? max : min;
    const double excess = value > max ? value - max : min - value;
    // The excess itself is rounded, not the value. With max 10 and 2 decimals, 10.004 exceeds by
    // 0.004, which rounds to 0, and 10 is returned; 10.006 exceeds by 0.006, which rounds to 0.01,
    // and stays 10.006 for the caller to reject or show.
    if (excess == 0.0 || roundToDecimalPlaces(excess, decimals, KRound) == 0.0)
        return bound;
    return value;
}

double CUtils::roundToDecimalPlaces(double value, int decimals, eRoundType l_roundType)
{
    // NaN and the infinities have no digits to round and come back as they are.
    if (!std::isfinite(value) || value == 0.0)
        return value;
    if (decimals == 0)
    {
        switch (l_roundType)
        {
        case KCeil:
            return std::ceil(value);
        case KFloor:
            return std::floor(value);
        default:
            return roundHalfUp(value);
        }
    }
    // The value is shifted left by the wanted decimals, made whole and shifted back. 0.125 with 2
    // decimals becomes 12.5, then 13, then 0.13.
    const double scale = std::pow(10.0, decimals);
    const double scaled = scale * value;
    // A value that large already has no digits left at those decimals.
    if (!std::isfinite(scaled))
        return value;
    switch (l_roundType)
    {
    case KCeil:
        return std::trunc(std::ceil(scaled)) / scale;
    case KFloor:
        return std::trunc(std::floor(scaled)) / scale;
    default:
        // The half is added away from zero and trunc then cuts towards zero, so both signs round
        // alike: -0.125 with 2 decimals becomes -12.5, then -13, then -0.13.
        return std::trunc(value > 0 ? scaled + 0.5 : scaled - 0.5) / scale;
    }
}

double CUtils::roundAccordingToUnit(double value, int unit)
{
    // The result depends on the current settings, so the same value can round differently after
    // the user changes the decimals of the unit.
    return roundToDecimalPlaces(value, getDecimalPlacesForUnit(unit), KRound);
}

int CUtils::getDecimalPlacesForUnit(int unit)
{
    const char* pSetting = decimalPlacesSetting(unit);
    // The pointer is read once into a local. Testing and calling the shared variable separately
    // could call null if the lookup were removed in between.
    const tDecimalPlacesLookup lookup = s_decimalPlacesLookup.load();
    if (!pSetting || !lookup)
        return 0;
    return lookup(pSetting);
}

int CUtils::decimalPlacesForUnit(int unit)
{
    return getDecimalPlacesForUnit(unit);
}

double CUtils::calculatePpm(double value, double referenceValue)
{
    // The caller chooses the meaning through the value: a deviation of 0.0003 MHz at 300 MHz gives
    // 1 ppm, while the full 300 MHz gives 1000000. The reference must not be 0.
    return value * 1000000.0 / referenceValue;
}

void CUtils::splitVersionWord(quint16 word, int& rMajor, int& rMinor)
{
    // The word 0x010A gives major 1 and minor 10.
    rMajor = word >> 8;
    rMinor = word & 0xFF;
}

void CUtils::splitHoursMinutesSeconds(double hours, qint64& rHours, qint64& rMinutes, double& rSeconds)
{
    // Converting a double outside the 64-bit range to an integer is undefined.
    constexpr double kLimit = 9.0e18;
    // The limit lies below 2^63, about 9.22e18, so every hour count that passes fits into qint64.
    // All three outputs are set here too, and the NaN seconds are the only sign that the split
    // failed.
    if (!std::isfinite(hours) || std::fabs(hours) >= kLimit)
    {
        rHours = 0;
        rMinutes = 0;
        rSeconds = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    // Each step keeps the whole part and passes the fraction on, times 60. For 1.2625 h that is 1
    // h, then 15.75 min, of which 15 are kept, then about 45 s. Seconds are not rounded, so a
    // display that rounds them can reach 60.
    const double wholeHours = std::floor(hours);
    const double minutes = (hours - wholeHours) * 60.0;
    const double wholeMinutes = std::floor(minutes);
    rHours = static_cast<qint64>(wholeHours);
    rMinutes = static_cast<qint64>(wholeMinutes);
    rSeconds = (minutes - wholeMinutes) * 60.0;
}

bool CUtils::parseFirmwareVersion(const std::string& rText, const std::string& rLabel, unsigned int& rMajor,
                                  unsigned int& rMinor)
{
    rMajor = 0;
    rMinor = 0;
    // The text must be one line: "." matches no line break.
    if (rText.find_first_of("\r\n") != std::string::npos)
        return false;
    std::regex pattern;
    try
    {
        // Digits are limited to three per number, so the later stoul calls cannot overflow. The
        // label goes in unescaped and may bring groups of its own.
        pattern = std::regex("(" + rLabel + ")([0-9]{1,3})\\.([0-9]{1,3})", std::regex::ECMAScript);
    }
    catch (const std::regex_error&)
    {
        return false;
    }
    // A leading greedy "(.*)" would choose the last position where the
    // version begins; walking the matches gives that position without the
    // per-character recursion such a pattern costs.
    std::smatch last;
    bool found = false;
    auto from = rText.cbegin();
    while (from != rText.cend())
    {
        std::smatch match;
        // Past the first position the search starts inside the text. These flags tell the
        // expression that a character precedes it, so "^" or "\b" in a label do not match there by
        // mistake.
        const auto flags = from == rText.cbegin()
                               ? std::regex_constants::match_default
                               : std::regex_constants::match_prev_avail | std::regex_constants::match_not_bol;
        if (!std::regex_search(from, rText.cend(), match, pattern, flags))
            break;
        last = match;
        found = true;
        // The next search begins one character after the start of this match, not after its end,
        // so overlapping matches are found as well. A match is never empty, so the step stays
        // within the text. With label "V", "V1.2 V3.14" gives 3 and 14.
        from = match[0].first + 1;
    }
    if (!found)
        return false;
    // Counted from the end, because groups inside the label would shift the indexes from the
    // front. The match refers into rText, which outlives it here.
    rMajor = static_cast<unsigned int>(std::stoul(last[last.size() - 2].str()));
    rMinor = static_cast<unsigned int>(std::stoul(last[last.size() - 1].str()));
    return true;
}

QString CUtils::defaultRecordFileName(int instrumentType, const QString& rModel, const QString& rSerialNumber,
                                      const QString& rSuffix, int fileKind)
{
    QString model = rModel;
    model.remove(QStringLiteral("ZNR"), Qt::CaseSensitive);

    QString serial;
    // Types 1 and 2 pad the serial number to eight digits: "1234" becomes "00001234", and a text
    // that is no number becomes "00000000". Type 0 keeps the text as it is. Other types leave the
    // serial empty, so two underscores follow each other in the name.
    if (instrumentType == 0)
        serial = rSerialNumber;
    else if (instrumentType == 1 || instrumentType == 2)
        serial = QStringLiteral("%1").arg(rSerialNumber.toLongLong(), 8, 10, QLatin1Char('0'));

    // Dots separate the time because fileNameSafe is not applied to this part and a colon is
    // refused by some file systems.
    const QString date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH.mm.ss"));
    const char* pExtension = fileKind == 1 ? ".qdv.xml" : fileKind == 2 ? ".nrm.xml" : ".xml";
    return fileNameSafe(model) + QLatin1Char('_') + fileNameSafe(serial) + QLatin1Char('_') + date +
           QLatin1Char('_') + rSuffix + QLatin1String(pExtension);
}

void CUtils::showCriticalMessage(const QString& rText, const QString& rInformativeText)
{
    boxClosedWithOk(QMessageBox::Critical, rText, rInformativeText, QMessageBox::Ok, QMessageBox::Ok,
                    QSize(300, 200));
}

bool CUtils::askWarningOkCancel(const QString& rText, const QString& rInformativeText)
{
    // Cancel is the default button, so pressing Enter without reading does not confirm.
    return boxClosedWithOk(QMessageBox::Warning, rText, rInformativeText, QMessageBox::Ok | QMessageBox::Cancel,
                           QMessageBox::Cancel);
}

bool CUtils::askStopConfirmation()
{
    return boxClosedWithOk(QMessageBox::Question, tr("Are you sure you want to stop ?"),
                           tr("You cannot continue this operation once you stopped it."),
                           QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
}

bool CUtils::showMeasurementCompleteMessage()
{
    return boxClosedWithOk(QMessageBox::Information, tr("Measurement complete."), QString(), QMessageBox::Ok,
                           QMessageBox::Ok);
}

bool CUtils::showPresetsSavedMessage(const QString& rDetails)
{
    return boxClosedWithOk(
        QMessageBox::Information, tr("Presets saved for future measurement range parameters."),
        rDetails + tr("\n If you have Nan measurement, increasing the range measurement parameters could help you."),
        QMessageBox::Ok, QMessageBox::Ok);
}

void CUtils::saveFile(const QString& rPath, const QString& rText)
{
    // Written aside and renamed over the old file, so a failed write keeps it.
    QSaveFile file(rPath);
    if (file.open(QIODevice::WriteOnly))
    {
        file.write(rText.toUtf8());
        // commit() also fails when an earlier write failed, so the result of write() needs no
        // check of its own. Without a commit the destructor discards the temporary file.
        if (file.commit())
            return;
    }
    showCriticalMessage(AppConstants::translated(AppConstants::kTextCouldNotSaveFile), tr("Could not open file %1").arg(rPath));
}

QString CUtils::loadFile(const QString& rPath)
{
    QFile file(rPath);
    if (!file.open(QIODevice::ReadOnly))
    {
        showCriticalMessage(AppConstants::translated(AppConstants::kTextCouldNotLoadFile), tr("Could not open file %1").arg(rPath));
        return QString();
    }
    // An empty file gives an empty text as well, so the result alone does not tell it from a
    // failed read. Line ends are kept as stored.
    return QString::fromUtf8(file.readAll());
}

QString CUtils::selectFolder(const QString& rTitle, const QString& rStartFolder)
{
    return CModalDialogs::chooseFolder(rTitle, rStartFolder);
}
