/*
 * Holds the level, time and text of a log entry, and stores a new value before emitting its signal
 * so that a slot reading the getter sees the new state.
 */
#include "gui/viewmodel/LogMessage.h"

// Until the setters are called, the level stays DEBUG and the text empty.
CLogMessage::CLogMessage(QObject* pParent) : QObject(pParent), m_timestamp(QDateTime::currentDateTime()) {}

CLogMessage::CLogMessage(eLevel level, const QString& rMessage, const QDateTime& rTimestamp, QObject* pParent)
    : QObject(pParent), m_level(level), m_timestamp(rTimestamp), m_message(rMessage)
{
}

void CLogMessage::setLevel(eLevel level)
{
    if (m_level == level)
        return;
    m_level = level;
    emit LevelChanged();
}

void CLogMessage::setTimestamp(const QDateTime& rTimestamp)
{
    if (m_timestamp == rTimestamp)
        return;
    m_timestamp = rTimestamp;
    emit TimestampChanged();
}

void CLogMessage::setMessage(const QString& rMessage)
{
    if (m_message == rMessage)
        return;
    m_message = rMessage;
    emit MessageChanged();
}
