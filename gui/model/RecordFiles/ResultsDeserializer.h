#pragma once

#include "gui/app/Utils.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class CDataBlockDevice;
class CDataset;
class CMeasurement;
class CProbeResult;
class QIODevice;
class QXmlStreamReader;

// Reads an XML record file back into a dataset.
class CResultsDeserializer
{
public:
    virtual ~CResultsDeserializer() = default;

    // The device is open for reading. False, with errorString() saying why,
    // for a file this program cannot take; the dataset then holds whatever
    // was read before the failure, for the caller to clear.
    virtual bool deserialize(QIODevice* pDevice, CDataset& rDataset) = 0;
    virtual bool readMeasurement(QXmlStreamReader& rReader, CMeasurement& rMeasurement,
                                 std::vector<int>& rChannels) = 0;
    virtual void postProcess(CDataset& rDataset) = 0;
};

// The tolerant reader of time-series record files (body versions 1.0 to
// 1.3): elements it does not know are skipped with their content, known
// elements may come in any order, except that the channel list comes before
// the first measurement. A file cut short gives the measurements read whole
// before the cut, with a warning in the log.
class CXmlResultsDeserializer : public CResultsDeserializer
{
public:
    // The records carry probe numbers 1 to 255; a longer channel list is not
    // a record of this system, and would make every measurement that large.
    static constexpr int kMaxChannels = 255;

    bool deserialize(QIODevice* pDevice, CDataset& rDataset) override;
    bool readMeasurement(QXmlStreamReader& rReader, CMeasurement& rMeasurement,
                         std::vector<int>& rChannels) override;
    void postProcess(CDataset& rDataset) override;

    QString errorString() const { return m_errorString; }

    bool readDataset(QXmlStreamReader& rReader, CDataset& rDataset);
    void readInstrument(QXmlStreamReader& rReader, CDataset& rDataset);
    // False only for an over-long channel list.
    bool readParameters(QXmlStreamReader& rReader, CDataset& rDataset, std::vector<int>& rChannels);
    // One data line, as UTF-8 bytes; those up to pReadable (at or past the
    // line's end) may be read, which is faster.
    bool readProbeResult(const char* pBegin, const char* pEnd, int channel, CProbeResult& rProbeResult,
                         const char* pReadable);

protected:
    // Sets the error text; returns false for the caller to pass on.
    bool fail(const QString& rError);
    enum class eChild
    {
        Read,
        Other,
        Failed
    };
    // The children every measurement form shares (timestamp, angle, comment,
    // stats); Other for any other element, Failed with the timestamp error
    // when its text is not a number.
    eChild readCommonMeasurementChild(QXmlStreamReader& rReader, CMeasurement& rMeasurement);
    // Sets the index, then reads every child: the common ones here, any other
    // through rReadOwnChild, which reads or skips it and returns false to fail.
    bool readMeasurementChildren(QXmlStreamReader& rReader, CMeasurement& rMeasurement,
                                 const std::function<bool()>& rReadOwnChild);
    QString channelListLengthError();
    // Reads the data element at the reader and hands its text, as UTF-8
    // bytes, to rReadLines.
    bool readData(QXmlStreamReader& rReader, const std::function<bool(const char*, const char*)>& rReadLines);
    // Date and time of a measurement: the first one's (whose time since the
    // epoch is firstMs) plus the difference of the timestamps, computed signed.
    static QDateTime offsetDateTime(const QDateTime& rFirst, qint64 firstMs, quint64 timestamp, quint64 reference);

private:
    QString m_errorString;
    int m_highestChannel = 0;
    CUtils m_utils;
    // The device of the load in progress, which holds the data blocks.
    CDataBlockDevice* m_pBlocks = nullptr;
    // The lines of the data element being read, kept for their room.
    std::vector<std::pair<const char*, const char*>> m_lines;
};

// The field-mapping reader: every measurement holds a result per channel,
// whatever the file gives for it.
class CXmlMappingResultsDeserializer : public CXmlResultsDeserializer
{
public:
    bool readMeasurement(QXmlStreamReader& rReader, CMeasurement& rMeasurement,
                         std::vector<int>& rChannels) override;
    void postProcess(CDataset& rDataset) override;
};
