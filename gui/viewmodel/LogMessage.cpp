#include "gui/viewmodel/LogMessage.h"

CLogMessage::CLogMessage(QObject* pParent) : QObject(pParent), m_timestamp(QDateTime::currentDateTime()) {}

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
