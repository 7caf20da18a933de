#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <memory>

namespace RecordFiles
{
// Passes writes on to a file in large blocks and remembers a write the file
// did not take whole: a file device reports a short write (a full disk, a
// size limit) only through the count it returns, which text and XML writers
// do not all check. The blocks also spare the file the many small writes of
// an XML writer.
class CCheckedWriteDevice : public QIODevice
{
public:
    explicit CCheckedWriteDevice(QIODevice& rTarget);
    // Hands the held block to the file; false once any write failed.
    bool flushBlock();
    bool hasFailed() const { return m_failed; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* pData, qint64 size) override;

private:
    QIODevice& m_target;
    QByteArray m_block;
    bool m_failed = false;
};
} // namespace RecordFiles

// The file a record, a recovery copy or a legacy export is written through;
// one handle per save.
//
// A whole-file write (open ... close) goes to a temporary file beside the
// target that close() commits, so a failed or dropped write leaves the old
// file as it was. Appends (reopenForAppend ... close) go in place: what the
// writers put on device() is kept until close(), which writes it, followed by
// the closing text that stood after the append position, in one write at that
// position. A program killed in between leaves the old or the new file whole.
class CResultsFile
{
public:
    explicit CResultsFile(const QString& rPath);
    ~CResultsFile();
    CResultsFile(const CResultsFile&) = delete;
    CResultsFile& operator=(const CResultsFile&) = delete;

    const QString& path() const { return m_path; }
    // Byte position just after the last written measurement; 0 after open().
    qint64 appendPosition() const { return m_appendPosition; }
    // Set by the writers once a measurement is complete on device().
    void markAppendPosition();

    // Starts a whole-file write; creates the directory with every missing parent.
    bool open();
    // Starts an append at the append position of the last write.
    bool reopenForAppend();
    // Finishes the write: commits the whole file, or writes the appends and
    // the closing text. False when anything could not be written; the target
    // then holds what it held before.
    bool close();
    // Drops what was written since open() or reopenForAppend().
    void discard();

    bool isOpen() const { return m_mode != eMode::Closed; }
    // Where the writers write; null when the handle is not open.
    QIODevice* device();
    QString errorString() const { return m_errorString; }

private:
    enum class eMode
    {
        Closed,
        Whole,
        Append
    };

    bool closeWhole();
    bool closeAppend();
    void fail(const QString& rReason);

    QString m_path;
    qint64 m_appendPosition = 0;
    eMode m_mode = eMode::Closed;
    std::unique_ptr<QSaveFile> m_wholeFile;
    std::unique_ptr<RecordFiles::CCheckedWriteDevice> m_wholeDevice;
    QFile m_file;
    // Appends wait here until close() writes them with the closing text.
    QBuffer m_pending;
    QByteArray m_closingText;
    QString m_errorString;
};
