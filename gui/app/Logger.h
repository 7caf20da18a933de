#pragma once

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTextStream>

#include <memory>
#include <mutex>

// The log file: one line per message, flushed at once so that the file is
// complete when the program ends abnormally. Any thread may write.
//
// Each run starts a new file, unless another running instance still writes
// it: every instance holds a shared lock on the file, and only the one that
// finds no other lock empties it. A file grown beyond 100000000 bytes is cut
// to its last 20000000 bytes before the next line.
class CLogger : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kRotationSize = 100000000;
    static constexpr qint64 kKeptTail = 20000000;

    // Creates the directory when it is missing. A file that cannot be opened
    // leaves the logger silent for the run.
    explicit CLogger(const QString& rDirectory, QObject* pParent = nullptr);
    ~CLogger() override;

    void write(QtMsgType type, const QMessageLogContext& rContext, const QString& rText);
    // With the time the caller took already: reading the local time costs a
    // look at the time-zone file each time.
    void write(QtMsgType type, const QString& rText, const QDateTime& rTimestamp);

    QString filePath() const { return m_path; }
    bool isOpen() const;

    // "DEBUG", "INFO", "WARN", "CRIT", "FATAL"; empty for an unknown type.
    static QString levelText(QtMsgType type);

private:
    bool openFile();
    void closeFile();
    void rotate();

    const QString m_path;
    const QString m_tmpPath;
    mutable std::mutex m_mutex;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QTextStream> m_stream;
    // Holds the shared lock that tells other instances the file is in use;
    // kept apart from m_file, which rotation closes and reopens.
    int m_lockFd = -1;
};
