#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <deque>
#include <vector>

// The bytes of a record file as the XML reader should see them, with the
// content of each plain data block taken out: the measurements' data lines
// are nearly all of a long record, and the XML reader would turn every byte
// of them into a character of a text of its own before the reader splits
// it again. A data element whose content is plain (printable ASCII, tabs and
// line feeds, no markup, no reference) reaches the XML reader as
// <data><?target n?></data>, the block kept here under the number n, with as
// many line feeds inside as the content had, so that line numbers
// stay those of the file. Anything else passes unchanged: a data element
// with other content, one not closed before the end of the file (a file cut
// short breaks where it broke), comments, CDATA sections, processing
// instructions, and the whole of a file that is not UTF-8 or has a DOCTYPE.
class CDataBlockDevice : public QIODevice
{
public:
    // The source stays open and owned by the caller.
    explicit CDataBlockDevice(QIODevice* pSource);

    bool isSequential() const override { return true; }
    bool atEnd() const override;
    qint64 bytesAvailable() const override;

    // The target of the processing instructions that stand for blocks; made
    // anew for each device, so no file can name it.
    const QString& target() const { return m_target; }

    // The content of block n as the file holds it, which is the text the
    // XML reader would give. Blocks before n are dropped. False when there is
    // no such block.
    bool block(qulonglong number, const char*& rBegin, const char*& rEnd);

protected:
    qint64 readData(char* pData, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    struct sBlock
    {
        qulonglong number;
        std::size_t begin;
        std::size_t end;
    };

    // Reads more of the source; m_sourceEnded at its end.
    void fill();
    // Turns as much of the input into output as can be decided now.
    void translate();
    // Passes the rest of the input unchanged.
    void passRest();
    // Handles the markup at m_position; false when more input is needed.
    bool translateMarkup();
    // Passes the markup at the position up to just after its terminator (the
    // whole input at the end of the source); false when more is needed.
    bool passThrough(int openerSize, const char* pTerminator);
    bool takeBlock();
    void decideEncoding();

    QIODevice* m_pSource;
    QString m_target;
    QByteArray m_targetBytes;
    QByteArray m_input;
    int m_position = 0;
    QByteArray m_output;
    int m_outputPosition = 0;
    bool m_sourceEnded = false;
    bool m_encodingKnown = false;
    bool m_passAll = false;

    std::vector<char> m_blockBytes;
    std::deque<sBlock> m_blocks;
    qulonglong m_nextNumber = 0;
};
