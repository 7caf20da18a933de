#pragma once

#include <QString>

class CDataset;
class CInstrumentProperties;
class CMeasurement;
class CResultsFile;
class QTextStream;

// The legacy multiple-measurement text file, in one of three fixed layouts
// (CUtils::eLegacyHolFormat 1 to 3). Write only. The text is Windows-1252,
// whatever the locale, so a file reads the same wherever it was written.
class CLegacyTextExporter
{
public:
    // The whole file into the handle's open device. False, with nothing
    // written and the old file kept, for a dataset without measurement, a
    // first measurement without probe result, a layout other than 1 to 3, or
    // a failed write.
    static bool write(const QString& rLineEnd, CDataset& rDataset, CResultsFile& rFile, const QString& rSrc,
                      int layout);

    static void writeMeasurementHolV9(const QString& rLineEnd, QTextStream& rStream, CDataset& rDataset,
                                      CMeasurement& rMeasurement, CInstrumentProperties& rInstrument);
    static void writeMeasurementHolV8(const QString& rLineEnd, QTextStream& rStream, CDataset& rDataset,
                                      CMeasurement& rMeasurement, CInstrumentProperties& rInstrument);
    static void writeMeasurementHol5107(const QString& rLineEnd, QTextStream& rStream, CDataset& rDataset,
                                        CMeasurement& rMeasurement, CInstrumentProperties& rInstrument);
    // The text count times, then the line end.
    static void writeRepeated(const QString& rLineEnd, QTextStream& rStream, const QString& rText, int count);
};
