#include "gui/app/Logger.h"

#include "gui/app/Constants.h"

#include <QCalendar>
#include <QDir>
#include <QTextCodec>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
constexpr qint64 kCopyChunk = 1 << 20;

// Copies from the source's current position to its end; true only when
// every byte arrived.
bool copyRest(QFile& rFrom, QFile& rTo)
{
    QByteArray chunk;
    while (!rFrom.atEnd())
    {
        chunk = rFrom.read(kCopyChunk);
        if (chunk.isEmpty() || rTo.write(chunk) != chunk.size())
            return false;
    }
    return rTo.flush();
}
} // namespace

CLogger::CLogger(const QString& rDirectory, QObject* pParent)
    : QObject(pParent),
      m_path(rDirectory + QLatin1Char('/') + AppConstants::kLogFileName),
      m_tmpPath(m_path + QStringLiteral(".tmp"))
{
    // Qt builds the calendar that dates are formatted with on first use, and
    // two threads doing so at once get an empty date or crash. Build it here,
    // before any thread can write, so that no first line collides.
    QCalendar();
    QDir().mkpath(rDirectory);
    m_lockFd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_lockFd < 0)
        return;
    // An exclusive lock is granted only when no other instance holds the
    // file: then this run starts it afresh. Either way keep a shared lock.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
    {
        if (::ftruncate(m_lockFd, 0) != 0)
        {
            // An old file that cannot be emptied is appended to.
        }
    }
    ::flock(m_lockFd, LOCK_SH);
    openFile();
}

CLogger::~CLogger()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    closeFile();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool CLogger::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file != nullptr;
}

QString CLogger::levelText(QtMsgType type)
{
    switch (type)
    {
    case QtDebugMsg:
        return QStringLiteral("DEBUG");
    case QtInfoMsg:
        return QStringLiteral("INFO");
    case QtWarningMsg:
        return QStringLiteral("WARN");
    case QtCriticalMsg:
        return QStringLiteral("CRIT");
    case QtFatalMsg:
        return QStringLiteral("FATAL");
    }
    return QString();
}

void CLogger::write(QtMsgType type, const QMessageLogContext&, const QString& rText)
{
    write(type, rText, QDateTime::currentDateTime());
}

void CLogger::write(QtMsgType type, const QString& rText, const QDateTime& rTimestamp)
{
    const QString line =
        QStringLiteral("[%1] %2 - %3\n").arg(levelText(type), rTimestamp.toString(Qt::ISODateWithMs), rText);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_file)
        return;
    if (m_file->size() > kRotationSize)
    {
        rotate();
        if (!m_file)
            return;
    }
    *m_stream << line;
    m_stream->flush();
}

bool CLogger::openFile()
{
    auto pFile = std::make_unique<QFile>(m_path);
    if (!pFile->open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text))
        return false;
    m_file = std::move(pFile);
    m_stream = std::make_unique<QTextStream>(m_file.get());
    // The locale's encoding would depend on how the program was started.
    m_stream->setCodec(QTextCodec::codecForName("UTF-8"));
    return true;
}

void CLogger::closeFile()
{
    m_stream.reset();
    m_file.reset();
}

void CLogger::rotate()
{
    closeFile();
    // The tail goes aside first; the log is replaced only by a whole tail,
    // so a failed copy costs the rotation, never the log.
    {
        QFile log(m_path);
        QFile tail(m_tmpPath);
        const bool tailKept = log.open(QIODevice::ReadOnly) && log.seek(qMax<qint64>(0, log.size() - kKeptTail)) &&
                              tail.open(QIODevice::WriteOnly | QIODevice::Truncate) && copyRest(log, tail);
        log.close();
        tail.close();
        if (tailKept && tail.open(QIODevice::ReadOnly) && log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            copyRest(tail, log);
    }
    openFile();
}
