#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class CDataset;
class CXmlResultsDeserializer;
class CXmlResultsSerializer;
class QLoggingCategory;

// The save and load steps the operations share; the operation picks the
// writer or reader of its kind of record and logs in its own category.
namespace RecordFiles
{
struct sSaveResult
{
    // The record file was written (the results are saved).
    bool recordSaved = false;
    // The record and, when one was due, the legacy file were written.
    bool ok = false;
};

// Saves the dataset under the name the user chose (its last extension
// replaced by XmlExtension), then, when a legacy layout is selected, the
// legacy file beside it (".qdv" removed, HOLExtension), asking before it
// replaces one. Failures are logged and shown; nothing replaces a file
// unless it was written whole.
sSaveResult saveDataset(CDataset& rDataset, const QString& rChosenPath, CXmlResultsSerializer& rSerializer,
                        const QLoggingCategory& rCategory);

// Reads a record file into a new dataset built for the instrument type.
// Null, after the log line and the failure box, when the file cannot be
// opened or read or holds a scenario not in rScenarios; what was read is then
// deleted. The caller takes the content over with copyFrom and lets the
// returned dataset go (destroying it forgets the measurements it handed on);
// one it refuses after all it clears first.
std::unique_ptr<CDataset> loadDataset(const QString& rPath, CXmlResultsDeserializer& rDeserializer,
                                      int instrumentType, const QStringList& rScenarios,
                                      const QLoggingCategory& rCategory);
} // namespace RecordFiles
