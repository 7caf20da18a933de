/*
 * Keeps log entries in a vector of shared pointers and serves them as a flat list model. Both
 * append() overloads drop null pointers before announcing rows, which lets data() dereference an
 * entry without a test. New rows go to the end, so the numbers of existing rows stay valid.
 */
#include "gui/viewmodel/LogMessageList.h"

#include <algorithm>
#include <iterator>

void CLogMessageList::append(std::shared_ptr<CLogMessage> pMessage)
{
    if (!pMessage)
        return;
    const int row = static_cast<int>(m_messages.size());
    beginInsertRows(QModelIndex(), row, row);
    m_messages.push_back(std::move(pMessage));
    endInsertRows();
}

void CLogMessageList::append(std::vector<std::shared_ptr<CLogMessage>> messages)
{
    messages.erase(std::remove(messages.begin(), messages.end(), nullptr), messages.end());
    // With nothing left, the last row computed below would lie before the first, a range
    // beginInsertRows() does not accept.
    if (messages.empty())
        return;
    const int first = static_cast<int>(m_messages.size());
    // The last row is inclusive: 3 new messages after 10 stored ones take rows 10 to 12.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(messages.size()) - 1);
    m_messages.insert(m_messages.end(), std::make_move_iterator(messages.begin()),
                      std::make_move_iterator(messages.end()));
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
