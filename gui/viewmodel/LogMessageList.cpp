#include "gui/viewmodel/LogMessageList.h"

void CLogMessageList::append(std::shared_ptr<CLogMessage> pMessage)
{
    if (!pMessage)
        return;
    const int row = static_cast<int>(m_messages.size());
    beginInsertRows(QModelIndex(), row, row);
    m_messages.push_back(std::move(pMessage));
    endInsertRows();
}

int CLogMessageList::rowCount(const QModelIndex& rParent) const
{
    return rParent.isValid() ? 0 : static_cast<int>(m_messages.size());
}

QVariant CLogMessageList::data(const QModelIndex& rIndex, int role) const
{
    if (!checkIndex(rIndex, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const CLogMessage& rMessage = *m_messages[static_cast<std::size_t>(rIndex.row())];
    switch (role)
    {
    case TimestampRole:
        return rMessage.getTimestamp().toString(Qt::ISODateWithMs);
    case LevelRole:
        return static_cast<int>(rMessage.getLevel());
    case MessageRole:
        return rMessage.getMessage();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> CLogMessageList::roleNames() const
{
    return {{TimestampRole, "timestamp"}, {LevelRole, "level"}, {MessageRole, "message"}};
}
