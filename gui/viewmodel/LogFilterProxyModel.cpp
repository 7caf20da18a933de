/*
 * Lets a log row through when two conditions hold: the base class's text match on the message and
 * the minimum level tested here. Changing either makes the proxy filter its rows again.
 */
#include "gui/viewmodel/LogFilterProxyModel.h"

#include "gui/viewmodel/LogMessageList.h"

CLogFilterProxyModel::CLogFilterProxyModel(QObject* pParent) : QSortFilterProxyModel(pParent)
{
    setFilterRole(CLogMessageList::MessageRole);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    connect(this, &CLogFilterProxyModel::MinLevelChanged, this, &CLogFilterProxyModel::onMinLevelChanged);
}

void CLogFilterProxyModel::setMinLevel(int minLevel)
{
    if (m_minLevel == minLevel)
        return;
    m_minLevel = minLevel;
    emit MinLevelChanged();
}

void CLogFilterProxyModel::setFilterString(const QString& rText)
{
    setFilterRole(CLogMessageList::MessageRole);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    // The text is taken literally, so "a.b" needs a real dot between the letters.
    setFilterFixedString(rText);
}

bool CLogFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& rSourceParent) const
{
    if (!QSortFilterProxyModel::filterAcceptsRow(sourceRow, rSourceParent) || !sourceModel())
        return false;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, rSourceParent);
    if (!index.isValid())
        return false;
    // With the initial minimum of 1, a DEBUG row (0) is hidden and an INFO row (1) passes.
    const QVariant level = index.data(CLogMessageList::LevelRole);
    return level.isValid() && level.toInt() >= m_minLevel;
}

void CLogFilterProxyModel::onMinLevelChanged()
{
    invalidateFilter();
}
