#pragma once

// For the programs that draw in a window: finding an item by its name; for
// those that draw one control in a window of their own, without the whole
// program: waits on the event loop and on the window's frames, and
// the drift page's difference chart (Chart2D over time with its own value
// labels and OpenGL, as the page draws long runs) in the context it reads.

#include "gui/app/Unit.h"
#include "gui/viewmodel/Charts/XYSeriesFiller.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

namespace ZNRTest
{
// Searched along the visual tree: items a Repeater made are not the QObject
// children of their parent. Null for no item.
inline QQuickItem* findItem(QQuickItem* pItem, const QString& rObjectName)
{
    if (!pItem)
        return nullptr;
    if (pItem->objectName() == rObjectName)
        return pItem;
    for (QQuickItem* pChild : pItem->childItems())
    {
        if (QQuickItem* pFound = findItem(pChild, rObjectName))
            return pFound;
    }
    return nullptr;
}

// Loads the chart into the view (1000 x 600); the caller checks its status.
inline void loadDriftChart(QQuickView& rView, QObject* pUtils)
{
    static const bool s_registered = [] {
        qmlRegisterUncreatableType<CUnit>("ZNRGUI.CUnit", 1, 0, "Unit", QStringLiteral("Not creatable."));
        qmlRegisterType<CXYSeriesFiller>("ZNRGUI.Component.CXYSeriesFiller", 1, 0, "XYSeriesFiller");
        return true;
    }();
    Q_UNUSED(s_registered)
    rView.rootContext()->setContextProperty(QStringLiteral("Utils"), pUtils);
    rView.rootContext()->setContextProperty(QStringLiteral("ActiveOperation"), nullptr);
    rView.rootContext()->setContextProperty(QStringLiteral("ActivePageViewModel"), nullptr);
    rView.setResizeMode(QQuickView::SizeRootObjectToView);
    rView.resize(1000, 600);
    rView.setInitialProperties({{QStringLiteral("useTimeAxis"), true},
                                {QStringLiteral("useCustomYaxis"), true},
                                {QStringLiteral("useOpenGLForCharts"), true}});
    rView.setSource(QUrl(QStringLiteral("qrc:/Resources/Controls/Chart2D/Chart2D.qml")));
}

// Runs the event loop until it is about to wait for more events.
inline void runUntilIdle()
{
    QEventLoop loop;
    const QMetaObject::Connection idle = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(idle);
}

// Runs the event loop until the window has drawn a frame (at most 10 s).
inline void runUntilFrame(QQuickWindow& rWindow)
{
    QEventLoop loop;
    const QMetaObject::Connection swapped =
        QObject::connect(&rWindow, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(swapped);
}
} // namespace ZNRTest
