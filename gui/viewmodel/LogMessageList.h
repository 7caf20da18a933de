#pragma once

#include "gui/viewmodel/LogMessage.h"

#include <QAbstractListModel>

#include <memory>
#include <vector>

// The in-window log, oldest entry first. Entries are only appended.
class CLogMessageList : public QAbstractListModel
{
    Q_OBJECT

public:
    enum eRole
    {
        TimestampRole = 1, // ISO 8601 with milliseconds
        LevelRole = 2,     // CLogMessage::eLevel as an integer
        MessageRole = 3
    };

    explicit CLogMessageList(QObject* pParent = nullptr) : QAbstractListModel(pParent) {}

    void append(std::shared_ptr<CLogMessage> pMessage);
    // Several rows in one insertion: a filter over the list pays per
    // insertion, not per row.
    void append(std::vector<std::shared_ptr<CLogMessage>> messages);

    int rowCount(const QModelIndex& rParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& rIndex, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<std::shared_ptr<CLogMessage>> m_messages;
};
