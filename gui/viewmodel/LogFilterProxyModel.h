#pragma once

#include <QSortFilterProxyModel>

// The in-window log as the log dialog shows it: entries at MinLevel or above
// whose message holds the filter text (case-insensitive).
class CLogFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int MinLevel READ getMinLevel WRITE setMinLevel NOTIFY MinLevelChanged)

public:
    explicit CLogFilterProxyModel(QObject* pParent = nullptr);

    int getMinLevel() const { return m_minLevel; }
    void setMinLevel(int minLevel);

    // An empty text accepts every message.
    Q_INVOKABLE void setFilterString(const QString& rText);

signals:
    void MinLevelChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& rSourceParent) const override;

private slots:
    void onMinLevelChanged();

private:
    int m_minLevel = 1;
};
