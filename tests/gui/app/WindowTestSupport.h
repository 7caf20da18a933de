#pragma once

// What the tests that drive the program's window share.

#include "gui/app/Application.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"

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

// The connection page's row of that resource name; -1 while it is not listed.
inline int instrumentRow(const char* pResource)
{
    const QList<CConnectedInstrument>& rList = *CApplication::instance()->supervisor()->getConnectedInstruments();
    for (int i = 0; i < rList.size(); ++i)
        if (rList.at(i).resourceName() == QLatin1String(pResource))
            return i;
    return -1;
}
} // namespace ZNRTest
