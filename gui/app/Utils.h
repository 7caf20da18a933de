#pragma once

#include "gui/app/Unit.h"

#include <QObject>
#include <QString>

#include <string>

// Shared operations of the GUI side: unit conversions and roundings, the text
// forms of the enumerations that the settings store as text (units, legacy
// export layout, serial-line settings), the standard message boxes, record
// file names, firmware version texts and whole text files. CUtils keeps no
// state; the conversions, roundings and texts may run on any thread, the boxes
// and files on the GUI thread only.
class CUtils : public QObject
{
    Q_OBJECT

public:
    // Layout of the legacy multiple-measurement text export. A fixed
    // underlying type: a number outside the list (from a settings file or QML)
    // must stay a valid value of the type.
    enum eLegacyHolFormat : int
    {
        KNone = 0,
        KHolV9 = 1,
        KHolV8 = 2,
        KHol5107 = 3
    };
    Q_ENUM(eLegacyHolFormat)

    enum eRoundType
    {
        KRound = 0, // halves away from zero
        KCeil = 1,
        KFloor = 2
    };
    Q_ENUM(eRoundType)

    // Where the decimals configured per unit come from: the lookup gets the
    // name of the system setting (group Units) that holds them. This target
    // sits below the settings, so the settings' owner installs the lookup;
    // without one every unit has 0 decimals. It is called at each use, so a
    // changed setting takes effect at once, and may run on any thread.
    using tDecimalPlacesLookup = int (*)(const char* pSettingName);
    static void setDecimalPlacesLookup(tDecimalPlacesLookup lookup);

    explicit CUtils(QObject* pParent = nullptr) : QObject(pParent) {}

    // Label of a unit ("MHz", "T", ...); empty for a unit without label or an unknown code.
    Q_INVOKABLE QString unitToText(int unit) const;
    // Whole-text, case-insensitive; every text not known gives UNKNOWN.
    Q_INVOKABLE CUnit::UnitType textToUnit(const QString& rText) const;

    // Frequencies between MHz and the display units. The gyromagnetic factor
    // is in MHz per tesla, the ppm reference in MHz; PPM is the whole value in
    // millionths of the reference. Other units pass unchanged, as does NaN.
    Q_INVOKABLE static double convertToMHzFrom(double value, int unit, double gyromagneticFactor = 0,
                                               double ppmReference = 0);
    Q_INVOKABLE static double convertFromMHzTo(double value, int unit, double gyromagneticFactor = 0,
                                               double ppmReference = 0);

    // The nearer multiple of multipleNum (a tie goes to the lower one); with
    // minIsMultiplepNum, never less than multipleNum.
    Q_INVOKABLE static double roundToNearMultipleNum(double value, double multipleNum,
                                                     bool minIsMultiplepNum = false);
    // A value outside [min, max] only by less than half a unit of the last
    // decimal is taken as the bound; any other value comes back unchanged.
    Q_INVOKABLE static double limitIntoRangeWithinDecimals(double value, double min, double max, int decimals);
    Q_INVOKABLE static double roundToDecimalPlaces(double value, int decimals, eRoundType l_roundType = KRound);
    Q_INVOKABLE static double roundAccordingToUnit(double value, int unit);
    Q_INVOKABLE static int getDecimalPlacesForUnit(int unit);
    Q_INVOKABLE static double calculatePpm(double value, double referenceValue);

    // Whole text files, UTF-8 both ways. A file that cannot be read or written
    // is reported in a critical box; loading it then gives an empty text.
    Q_INVOKABLE static void saveFile(const QString& rPath, const QString& rText);
    Q_INVOKABLE static QString loadFile(const QString& rPath);

    // The folder dialog of the folder settings: the chosen folder's local
    // path, empty when none was chosen.
    Q_INVOKABLE static QString selectFolder(const QString& rTitle, const QString& rStartFolder);

    static int decimalPlacesForUnit(int unit);

    // Adapter firmware word: major in the high byte, minor in the low one.
    static void splitVersionWord(quint16 word, int& rMajor, int& rMinor);
    // A duration in hours as whole hours, whole minutes and seconds with their
    // fraction. A duration that is not finite, or too long for whole hours to
    // count, gives 0 h 0 min and NaN seconds.
    static void splitHoursMinutesSeconds(double hours, qint64& rHours, qint64& rMinutes, double& rSeconds);
    // Finds "<label><major>.<minor>" (one to three digits each; the label is a
    // regular expression) in a one-line text; the last occurrence counts. No
    // occurrence, a text holding a line break, or a label that is not a valid
    // expression give false with 0.0.
    static bool parseFirmwareVersion(const std::string& rText, const std::string& rLabel, unsigned int& rMajor,
                                     unsigned int& rMinor);
    // "<model without ZNR>_<serial>_<yyyy-MM-dd_HH.mm.ss>_<suffix><extension>";
    // characters that are unsafe in a file name become "_" in the two texts
    // that come from the instrument.
    static QString defaultRecordFileName(int instrumentType, const QString& rModel, const QString& rSerialNumber,
                                         const QString& rSuffix, int fileKind);

    // The standard boxes; the booleans are true when the box closed with Ok.
    static void showCriticalMessage(const QString& rText, const QString& rInformativeText);
    static bool askWarningOkCancel(const QString& rText, const QString& rInformativeText);
    static bool askStopConfirmation();
    static bool showMeasurementCompleteMessage();
    static bool showPresetsSavedMessage(const QString& rDetails);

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
