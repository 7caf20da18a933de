/*
 * Writes a record file either whole, through a QSaveFile that replaces the old file on commit, or
 * by putting new text in front of the closing tags of a file it wrote before. open() or
 * reopenForAppend() sets the mode, the caller writes to device() and calls markAppendPosition()
 * where later text should go, and close() brings it to the disk. The append position outlives
 * close(), so appends need an earlier successful whole write by the same object.
 */
#include "gui/model/RecordFiles/ResultsFile.h"

#include <QDir>
#include <QFileInfo>

namespace
{
// The closing text is a handful of end tags; anything longer means the file
// changed under us since the last write, and appending there would break it.
constexpr qint64 kMaxClosingText = 64 * 1024;
constexpr int kWriteBlock = 1024 * 1024;
} // namespace

RecordFiles::CCheckedWriteDevice::CCheckedWriteDevice(QIODevice& rTarget) : m_target(rTarget)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    m_block.reserve(kWriteBlock);
}

bool RecordFiles::CCheckedWriteDevice::flushBlock()
{
    // A short write counts as a failure. The flag is not cleared again, so closeWhole() learns of
    // a failure even if the writer ignored it.
    if (!m_failed && !m_block.isEmpty() && m_target.write(m_block) != m_block.size())
    {
        m_failed = true;
        setErrorString(m_target.errorString());
    }
    m_block.clear();
    return !m_failed;
}

qint64 RecordFiles::CCheckedWriteDevice::writeData(const char* pData, qint64 size)
{
    if (m_failed)
        return -1;
    m_block.append(pData, static_cast<int>(size));
    if (m_block.size() >= kWriteBlock && !flushBlock())
        return -1;
    // Success here only means the bytes were taken into the block; the last part reaches the
    // target when closeWhole() flushes.
    return size;
}

CResultsFile::CResultsFile(const QString& rPath) : m_path(rPath), m_file(rPath) {}

CResultsFile::~CResultsFile()
{
    // An uncommitted whole-file write is dropped by QSaveFile itself; pending
    // appends are simply not written.
    discard();
}

void CResultsFile::fail(const QString& rReason)
{
    m_errorString = rReason;
}

bool CResultsFile::open()
{
    discard();
    // Until the new write marks a position, reopenForAppend() refuses.
    m_appendPosition = 0;
    m_errorString.clear();
    const QString directory = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(directory))
    {
        fail(QStringLiteral("Cannot create the directory %1").arg(directory));
        return false;
    }
    m_wholeFile = std::make_unique<QSaveFile>(m_path);
    if (!m_wholeFile->open(QIODevice::WriteOnly))
    {
        fail(m_wholeFile->errorString());
        m_wholeFile.reset();
        return false;
    }
    m_wholeDevice = std::make_unique<RecordFiles::CCheckedWriteDevice>(*m_wholeFile);
    m_mode = eMode::Whole;
    return true;
}

bool CResultsFile::reopenForAppend()
{
    discard();
    m_errorString.clear();
    if (m_appendPosition <= 0)
    {
        fail(QStringLiteral("Nothing has been written to %1 to append to").arg(m_path));
        return false;
    }
    // Unbuffered, so that close() reaches the file in one write.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
    {
        fail(m_file.errorString());
        return false;
    }
    const qint64 size = m_file.size();
    // With position 5000 and size 5040, the last 40 bytes are the closing text; a size of 4990
    // means the file was cut.
    if (size < m_appendPosition || size - m_appendPosition > kMaxClosingText || !m_file.seek(m_appendPosition))
    {
        fail(QStringLiteral("%1 changed since it was last written").arg(m_path));
        m_file.close();
        return false;
    }
    // Kept in memory because the append overwrites it in the file.
    m_closingText = m_file.read(size - m_appendPosition);
    if (m_closingText.size() != size - m_appendPosition)
    {
        fail(m_file.errorString());
        m_file.close();
        return false;
    }
    m_pending.setData(QByteArray());
    m_pending.open(QIODevice::WriteOnly);
    m_mode = eMode::Append;
    return true;
}

QIODevice* CResultsFile::device()
{
    switch (m_mode)
    {
    case eMode::Whole:
        return m_wholeDevice.get();
    case eMode::Append:
        return &m_pending;
    case eMode::Closed:
        break;
    }
    return nullptr;
}

void CResultsFile::markAppendPosition()
{
    switch (m_mode)
    {
    case eMode::Whole:
        // Counts the bytes accepted so far, including those still waiting in the block, so no
        // flush is needed first.
        m_appendPosition = m_wholeDevice->pos();
        break;
    case eMode::Append:
        // Takes effect once close() has written the appends.
        break;
    case eMode::Closed:
        break;
    }
}

bool CResultsFile::close()
{
    switch (m_mode)
    {
    case eMode::Whole:
        return closeWhole();
    case eMode::Append:
        return closeAppend();
    case eMode::Closed:
        break;
    }
    return false;
}

bool CResultsFile::closeWhole()
{
    // Every write whole, the buffer on the disk, then the rename.
    const bool written = m_wholeDevice->flushBlock() && m_wholeFile->flush();
    // Makes the commit below fail, so the previous file stays in place.
    if (!written)
        m_wholeFile->cancelWriting();
    const bool committed = m_wholeFile->commit() && written;
    if (!committed)
    {
        fail(m_wholeDevice->hasFailed() ? m_wholeDevice->errorString() : m_wholeFile->errorString());
        m_appendPosition = 0;
    }
    m_wholeDevice.reset();
    m_wholeFile.reset();
    m_mode = eMode::Closed;
    return committed;
}

bool CResultsFile::closeAppend()
{
    const QByteArray appended = m_pending.data();
    m_pending.close();
    m_pending.setData(QByteArray());
    bool written = true;
    if (!appended.isEmpty())
    {
        // With position 100, 50 new bytes and 20 of closing text, 70 bytes go in at 100; the
        // position becomes 150 and the file ends at 170.
        const QByteArray block = appended + m_closingText;
        written = m_file.seek(m_appendPosition) && m_file.write(block) == block.size() && m_file.flush();
        if (written)
        {
            m_appendPosition += appended.size();
        }
        else
        {
            // Taken before the repair, whose own calls could replace the error text. The append
            // position does not move, so a later append can start from the same place.
            fail(m_file.errorString());
            // A short write may have cut the closing text: put it back, so
            // the file ends where it ended before.
            if (m_file.seek(m_appendPosition))
                m_file.write(m_closingText);
            m_file.resize(m_appendPosition + m_closingText.size());
        }
    }
    m_file.close();
    m_closingText.clear();
    m_mode = eMode::Closed;
    return written;
}

void CResultsFile::discard()
{
    switch (m_mode)
    {
    case eMode::Whole:
        m_wholeFile->cancelWriting();
        // The device holds a reference to the file, so it goes first.
        m_wholeDevice.reset();
        m_wholeFile.reset();
        m_appendPosition = 0;
        break;
    case eMode::Append:
        // The file has not been touched yet, so the append position stays valid.
        m_pending.close();
        m_pending.setData(QByteArray());
        m_file.close();
        m_closingText.clear();
        break;
    case eMode::Closed:
        break;
    }
    m_mode = eMode::Closed;
}
