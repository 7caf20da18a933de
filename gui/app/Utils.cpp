#include "gui/app/Utils.h"

#include <array>
#include <utility>

namespace
{
// Names indexed by their number, so the text is names[number].
const std::array<const char*, 4> kLegacyFormatNames = {"None", "HolV9", "HolV8", "Hol5107"};
const std::array<const char*, 3> kHandshakeNames = {"None", "Software", "Hardware"};
const std::array<const char*, 3> kParityNames = {"None", "Odd", "Even"};
const std::array<const char*, 2> kStopBitsNames = {"1", "2"};
const std::array<int, 8> kBaudRates = {2400, 4800, 9600, 19200, 28800, 38400, 57600, 115200};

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
    rLabel = unitTypeLabel(unit);
}

bool CUtils::legacyFormatToText(int format, QString& rText)
{
    return nameToText(kLegacyFormatNames, format, rText);
}

bool CUtils::baudRateToText(int baudRate, QString& rText)
{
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
