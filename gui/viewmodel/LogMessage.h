#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

// One entry of the in-window log. Registered in QML as LogMessageLevel for
// its level enumeration.
class CLogMessage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(eLevel Level READ getLevel WRITE setLevel NOTIFY LevelChanged)
    Q_PROPERTY(QDateTime Timestamp READ getTimestamp WRITE setTimestamp NOTIFY TimestampChanged)
    Q_PROPERTY(QString Message READ getMessage WRITE setMessage NOTIFY MessageChanged)

public:
    enum eLevel
    {
        DEBUG = 0,
        INFO = 1,
        WARNING = 2,
        CRITICAL = 3,
        FATAL = 4
    };
    Q_ENUM(eLevel)

    // Stamped with the time of construction.
    explicit CLogMessage(QObject* pParent = nullptr);
    // An entry whose time is known already (reading the clock in local time
    // is not cheap).
    CLogMessage(eLevel level, const QString& rMessage, const QDateTime& rTimestamp, QObject* pParent = nullptr);

    eLevel getLevel() const { return m_level; }
    QDateTime getTimestamp() const { return m_timestamp; }
    QString getMessage() const { return m_message; }

    // Each setter signals only a change.
    void setLevel(eLevel level);
    void setTimestamp(const QDateTime& rTimestamp);
    void setMessage(const QString& rMessage);

signals:
    void LevelChanged();
    void TimestampChanged();
    void MessageChanged();

private:
    eLevel m_level = DEBUG;
    QDateTime m_timestamp;
    QString m_message;
};
