#pragma once

#include "gui/model/RecordFiles/RecordText.h"

#include <QString>
#include <QtGlobal>

class CDataset;
class CMeasurement;
class CResultsFile;
class QXmlStreamWriter;

// Writes a dataset as an XML record file.
class CResultsSerializer
{
public:
    virtual ~CResultsSerializer() = default;

    // The whole document into the file's open device. False, with nothing
    // written and the old file kept, for a dataset without measurement, a
    // first measurement without probe result, or a failed write.
    virtual bool serialize(CDataset& rDataset, CResultsFile& rFile, const QString& rSrc) = 0;
    virtual void writeMeasurement(QXmlStreamWriter& rWriter, CMeasurement& rMeasurement, bool withSlope,
                                  quint64 reference) = 0;
    virtual void writeHeadings(QXmlStreamWriter& rWriter, bool withSlope) = 0;
};

// The time-series record file.
class CXmlResultsSerializer : public CResultsSerializer
{
public:
    CXmlResultsSerializer();

    bool serialize(CDataset& rDataset, CResultsFile& rFile, const QString& rSrc) override;
    void writeMeasurement(QXmlStreamWriter& rWriter, CMeasurement& rMeasurement, bool withSlope,
                          quint64 reference) override;
    void writeHeadings(QXmlStreamWriter& rWriter, bool withSlope) override;

    // One more measurement at the append position of a file reopened for
    // appending; it reaches the disk when the file is closed. False when the
    // file is not open for appending or the writer failed.
    bool appendMeasurement(CMeasurement& rMeasurement, CResultsFile& rFile, bool withSlope, quint64 reference);
    void writeInstrument(QXmlStreamWriter& rWriter, CDataset& rDataset);
    void writeParameters(QXmlStreamWriter& rWriter, CDataset& rDataset);

    // Whether the data lines carry the slope: a slope is calculated at all.
    static bool hasSlopeColumn(CDataset& rDataset);

protected:
    explicit CXmlResultsSerializer(const QString& rDatasetType);

    // Milliseconds since the reference; no negative times in the format, so
    // a measurement before the reference is written at 0.
    static quint64 relativeTimestamp(quint64 timestamp, quint64 reference);
    // A text element whose text is first rid of what XML cannot carry.
    static void writeTextElement(QXmlStreamWriter& rWriter, const QString& rName, const QString& rText);

    // Taken at the start of each write.
    RecordFiles::sDecimals m_decimals;

private:
    QString m_datasetType;
};

// The field-mapping record file: one measurement per position, values per
// probe in space-separated lists, no headings.
class CXmlMappingResultsSerializer : public CXmlResultsSerializer
{
public:
    CXmlMappingResultsSerializer();

    void writeMeasurement(QXmlStreamWriter& rWriter, CMeasurement& rMeasurement, bool withSlope,
                          quint64 reference) override;
    void writeHeadings(QXmlStreamWriter& rWriter, bool withSlope) override;
};
