#pragma once

// What the tests that drive the program's window share.

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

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

// A left click at the item's centre, as a user gives it; false without an item.
inline bool click(QQuickItem* pItem)
{
    if (!pItem || !pItem->window())
        return false;
    const QPointF centre = pItem->mapToScene(QPointF(pItem->width() / 2, pItem->height() / 2));
    QTest::mouseClick(pItem->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QCoreApplication::processEvents();
    return true;
}
} // namespace ZNRTest
