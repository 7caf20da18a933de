#pragma once

// What the tests that drive the program's window share.

#include "gui/app/Application.h"
#include "gui/app/ApplicationTestSupport.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "simulator/Simulator.h"
#include "tests/support/QuickWindowSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QString>
#include <QTest>

#include <functional>
#include <memory>

namespace ZNRTest
{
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

// A popup or dialog stands centred in the window.
inline void expectCentred(const QObject* pPopup, const QQuickWindow* pWindow)
{
    ASSERT_NE(pPopup, nullptr);
    EXPECT_NEAR(pPopup->property("x").toDouble() + pPopup->property("width").toDouble() / 2, pWindow->width() / 2.0,
                1.0);
    EXPECT_NEAR(pPopup->property("y").toDouble() + pPopup->property("height").toDouble() / 2,
                pWindow->height() / 2.0, 1.0);
}

// With ZNR_SCREENSHOT_DIR set, the window is saved there as <name>.png.
inline void screenshot(QQuickWindow* pWindow, const char* pName)
{
    const QString dir = qEnvironmentVariable("ZNR_SCREENSHOT_DIR");
    if (!dir.isEmpty() && pWindow)
        pWindow->grabWindow().save(dir + QLatin1Char('/') + QLatin1String(pName) + QStringLiteral(".png"));
}

// How a window test starts the program; the defaults suit most.
struct sProgramStart
{
    // Adjusts the simulated instruments before they start.
    std::function<void(KSV::Simulator::sSimulatorConfig&)> adjustSimulator;
    // The teslameter is the default instrument, connected once it is found.
    bool teslameterAsDefault = true;
    // Last before the application starts: further settings, files, handlers.
    std::function<void()> beforeStart;
    // The window just found, before any event is handled: what shows before
    // the first catalog news.
    std::function<void(QQuickWindow*)> windowFound;
};

// The simulated instruments and the program started against them as main
// starts it, its main window shown. The application object is one per
// process, so a process holds one of these.
struct sRunningProgram
{
    std::unique_ptr<KSV::Simulator::CSimulator> simulator;
    QQuickWindow* pWindow = nullptr;
    bool started = false;
};

// True only on the first call in the process: cases that start the program
// themselves skip when ctest did not run them alone.
inline bool firstProgramOfProcess()
{
    static bool s_used = false;
    const bool first = !s_used;
    s_used = true;
    return first;
}

// Wrap the call in ASSERT_NO_FATAL_FAILURE: a failed step ends it.
inline void startProgram(sRunningProgram& rProgram, const sProgramStart& rStart = {})
{
    rProgram.simulator = startSimulator(rStart.adjustSimulator);
    ASSERT_TRUE(rProgram.simulator);
    disableStartUpVersionCheck();
    if (rStart.teslameterAsDefault)
    {
        QSettings user(userSettingsFile(), QSettings::IniFormat);
        user.setValue(QStringLiteral("Instrument/DefaultInstrument"),
                      QString::fromStdString(rProgram.simulator->Resources().front().name));
        user.sync();
        ASSERT_EQ(user.status(), QSettings::NoError);
    }
    if (rStart.beforeStart)
        rStart.beforeStart();
    if (::testing::Test::HasFatalFailure())
        return;
    QCoreApplication::setOrganizationName(AppConstants::kOrganizationName);
    QCoreApplication::setApplicationName(AppConstants::kApplicationName);
    rProgram.started = true;
    CApplication::instance()->start();
    const QList<QObject*> roots = CApplication::instance()->engine()->rootObjects();
    ASSERT_EQ(roots.size(), 1);
    rProgram.pWindow = qobject_cast<QQuickWindow*>(roots.front());
    ASSERT_NE(rProgram.pWindow, nullptr);
    if (rStart.windowFound)
        rStart.windowFound(rProgram.pWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rProgram.pWindow));
}

// Quits as main quits, if the program started, then stops the instruments.
inline void quitProgram(sRunningProgram& rProgram)
{
    if (rProgram.started)
    {
        CApplication* pApplication = CApplication::instance();
        pApplication->onAboutToQuit();
        pApplication->shutdown();
        rProgram.started = false;
    }
    rProgram.pWindow = nullptr;
    rProgram.simulator.reset();
}
} // namespace ZNRTest
