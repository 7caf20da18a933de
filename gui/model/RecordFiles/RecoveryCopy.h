#pragma once

#include "gui/model/RecordFiles/ResultsFile.h"
#include "gui/model/RecordFiles/ResultsSerializer.h"

#include <QDateTime>
#include <QString>

class CDataset;
class CMeasurement;

// The copy of a time series that a chronological run keeps on disk while it
// measures: the whole file at the first measurement, then the measurements
// not yet in it appended once more than RecoveryMaxUnsavedMeasurements of
// them wait. Between writes the file is always a whole record file.
class CRecoveryCopy
{
public:
    // RecoveryPath/<operation name>_yyyy-MM-dd_HH-mm-ss.qdv.xml
    static QString pathFor(const QString& rRecoveryPath, const QString& rOperationName, const QDateTime& rStart);

    explicit CRecoveryCopy(const QString& rPath);

    const QString& path() const { return m_file.path(); }

    // One more measurement accepted by the run, already in the dataset.
    // Writes when a write is due (RecoveryEnabled, and the measurement has
    // probe results); a failed write shows the recovery failure box, unless
    // one is open already, and the run goes on. False only for a failed write.
    bool addMeasurement(CDataset& rDataset, CMeasurement& rMeasurement);

    // Deletes the copy from the disk.
    void remove();

private:
    bool writeWhole(CDataset& rDataset);
    bool writeAppends(CDataset& rDataset);
    // Touches no member: the copy may be gone when the box closes.
    static void reportFailure();

    CResultsFile m_file;
    CXmlResultsSerializer m_serializer;
    // Accepted measurements that are not in the file yet.
    int m_unsaved = 0;
    // Until a whole write succeeded there is nothing to append to.
    bool m_wholeWritten = false;
    // The data lines of the appends follow the headings of the whole write.
    bool m_withSlope = false;
};
