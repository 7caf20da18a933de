#pragma once

#include "gui/app/Unit.h"

#include <QObject>
#include <QString>

// Shared operations of the GUI side. This holds the text forms of the
// enumerations that the settings store as text (units, legacy export layout,
// serial-line settings); none of them keeps state, so they may run anywhere.
class CUtils : public QObject
{
    Q_OBJECT

public:
    // Layout of the legacy multiple-measurement text export.
    enum eLegacyHolFormat
    {
        KNone = 0,
        KHolV9 = 1,
        KHolV8 = 2,
        KHol5107 = 3
    };
    Q_ENUM(eLegacyHolFormat)

    explicit CUtils(QObject* pParent = nullptr) : QObject(pParent) {}

    // Label of a unit ("MHz", "T", ...); empty for a unit without label or an unknown code.
    Q_INVOKABLE QString unitToText(int unit) const;
    // Whole-text, case-insensitive; every text not known gives UNKNOWN.
    Q_INVOKABLE CUnit::UnitType textToUnit(const QString& rText) const;

    static QString unitTypeLabel(int unit);
    static void assignUnitTypeLabel(int unit, QString& rLabel);

    // Number to text: a known number writes its text and returns true; an
    // unknown one returns false and leaves the text as it was.
    static bool legacyFormatToText(int format, QString& rText);
    static bool baudRateToText(int baudRate, QString& rText);
    static bool dataBitsToText(int dataBits, QString& rText);
    static bool handshakeToText(int handshake, QString& rText);
    static bool parityToText(int parity, QString& rText);
    static bool stopBitsToText(int stopBits, QString& rText);

    // Text to number: the first known name the text contains selects the value;
    // no match returns false and leaves the number as it was.
    static bool textToLegacyFormat(const QString& rText, int& rFormat);
    static bool textToDataBits(const QString& rText, int& rDataBits);
    static bool textToHandshake(const QString& rText, int& rHandshake);
    static bool textToParity(const QString& rText, int& rParity);
    static bool textToStopBits(const QString& rText, int& rStopBits);
};
