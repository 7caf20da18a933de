#pragma once

// What the tests that drive the program's window share.

#include <QQuickItem>
#include <QString>

namespace ZNRTest
{
// Searched along the visual tree: items a Repeater made are not the QObject
// children of their parent.
inline QQuickItem* findItem(QQuickItem* pItem, const QString& rObjectName)
{
    if (pItem->objectName() == rObjectName)
        return pItem;
    for (QQuickItem* pChild : pItem->childItems())
    {
        if (QQuickItem* pFound = findItem(pChild, rObjectName))
            return pFound;
    }
    return nullptr;
}
} // namespace ZNRTest
