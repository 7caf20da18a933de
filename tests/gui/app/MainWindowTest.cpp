// The program in a real window against the simulated instruments: the
// application object started as main starts it, its main window found and
// driven through objectName. One application per process.

#include "gui/app/Application.h"

#include "gui/app/WindowTestSupport.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Operations/Operation.h"
#include "gui/model/Operations/OperationsManager.h"
#include "gui/viewmodel/MainViewModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace
{
using ZNRTest::waitFor;
// A run in progress, as far as leaving it is concerned.
class CRunningOperation : public COperation
{
public:
    // Adds only a name to the base class and measures nothing; the case that uses it sets the
    // session flag by hand.
    explicit CRunningOperation(CInstrument* pInstrument) : COperation(pInstrument, nullptr)
    {
        setName(QStringLiteral("Running"));
    }
};
} // namespace

// The cases share one started program through the static members, so whatever a case changes in
// the window, the preferences or the current operation is still there for the next. Each case
// therefore puts back what it switched on.
class MainWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The callback has to be in place before startProgram gets the struct, as it is the one
        // chance to read the texts this early.
        ZNRTest::sProgramStart start;
        // What the status bar shows before the first catalog news.
        start.windowFound = [](QQuickWindow*) {
            s_startTexts =
                QStringList{text("muModelText"), text("muSerialText"), text("paModelText"), text("paSerialText")};
        };
        // A fatal assertion inside a helper only leaves that helper; the wrapper makes it end the
        // setup here too.
        ASSERT_NO_FATAL_FAILURE(ZNRTest::startProgram(s_program, start));
    }

    static void TearDownTestSuite() { ZNRTest::quitProgram(s_program); }

    static QQuickItem* item(const char* pObjectName)
    {
        // Gives null without a window, so a failed start shows as a missing item and not as a
        // crash.
        return s_program.pWindow ? ZNRTest::findItem(s_program.pWindow->contentItem(), QString::fromLatin1(pObjectName)) : nullptr;
    }
    static QString text(const char* pObjectName)
    {
        QQuickItem* pItem = item(pObjectName);
        // A missing item gives a readable text such as "<no statusText>", which fails the
        // comparison and names the item at once.
        return pItem ? pItem->property("text").toString() : QStringLiteral("<no %1>").arg(QLatin1String(pObjectName));
    }
    // The item must not be null. The press goes to the window at the item's centre in scene
    // coordinates: an item of 100 x 20 whose corner lies at (10, 40) is clicked at (60, 50).
    static void click(QQuickItem* pItem)
    {
        const QPointF centre = pItem->mapToScene(QPointF(pItem->width() / 2, pItem->height() / 2));
        QTest::mouseClick(s_program.pWindow, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    static inline ZNRTest::sRunningProgram s_program;
    static inline QStringList s_startTexts;
};

TEST_F(MainWindowTest, TitleAndMinimumSize)
{
    EXPECT_EQ(s_program.pWindow->title(), QStringLiteral("Kestrova ZNRTool v10.3.6"));
    EXPECT_EQ(s_program.pWindow->minimumWidth(), 1024);
    EXPECT_EQ(s_program.pWindow->minimumHeight(), 738);
    EXPECT_TRUE(s_program.pWindow->isVisible());
}

TEST_F(MainWindowTest, SixOperationEntriesNoneInMaintenanceMode)
{
    const char* const kEntries[] = {"menuFieldSearchOperation", "menuPositioningOperation",
                                    "menuFieldMappingOperation", "menuDriftOperation",
                                    "menuFieldRampingOperation", "menuAdvancedOperation"};
    for (const char* pEntry : kEntries)
    {
        // Stops the case before the next line dereferences a null item.
        ASSERT_NE(item(pEntry), nullptr) << pEntry;
        EXPECT_TRUE(item(pEntry)->isVisible()) << pEntry;
    }
    ASSERT_NE(item("menuNormalizationOperation"), nullptr);
    EXPECT_FALSE(item("menuNormalizationOperation")->isVisible());

    CUserPreferences* pUser = CApplication::instance()->Services()->Preferences()->getUserPreferences();
    pUser->setMaintenanceModeEnabled(true);
    // Visibility is read straight after the switch, without waiting, so the menu has to follow the
    // preference at once. EXPECT rather than ASSERT lets a failure still reach the line that turns
    // the mode off.
    for (const char* pEntry : kEntries)
        EXPECT_FALSE(item(pEntry)->isVisible()) << pEntry;
    EXPECT_FALSE(item("menuNormalizationOperation")->isVisible()) << "no normalization module in this program";
    pUser->setMaintenanceModeEnabled(false);
    for (const char* pButton : {"settingsButton", "helpButton", "connectionButton"})
        EXPECT_TRUE(item(pButton) && item(pButton)->isVisible()) << pButton;
}

TEST_F(MainWindowTest, StatusBarFollowsTheDefaultInstrument)
{
    // Compares the texts kept at startup, in the order they were collected there.
    EXPECT_EQ(s_startTexts, (QStringList{"Main unit", "-", "Probe array", "-"}));
    // The texts below are read once, without waiting, so the status has to reach Ready first; on a
    // timeout the message shows the status it stood at.
    ASSERT_TRUE(waitFor([] { return text("statusText") == QLatin1String("Ready"); }, 30000)) << text("statusText").toStdString();
    EXPECT_EQ(text("muModelText"), QStringLiteral("RQ6713"));
    EXPECT_EQ(text("muSerialText"), QStringLiteral("1234567"));
    EXPECT_EQ(text("paModelText"), QStringLiteral("ZNR8081"));
    EXPECT_EQ(text("probesCountText"), QStringLiteral("8"));
    // No operation page: the search progress stands at 0.
    ASSERT_NE(item("searchProgressBar"), nullptr);
    EXPECT_EQ(item("searchProgressBar")->property("value").toDouble(), 0.0);
}

TEST_F(MainWindowTest, LogLineTurnsRedOnAWarningAndOpensTheLogAtItsNewestEntry)
{
    QQuickItem* pLine = item("logMessageText");
    ASSERT_NE(pLine, nullptr);
    qCInfo(lcMainViewModel) << "An ordinary line";
    // Compares only the end of the line, which leaves room for a prefix before the message.
    ASSERT_TRUE(waitFor([&] { return text("logMessageText").endsWith(QLatin1String("An ordinary line")); }));
    EXPECT_EQ(pLine->property("color").value<QColor>(), QColor(Qt::black));
    // Enough entries that the newest lies below the first screenful.
    for (int i = 0; i < 60; ++i)
        qCInfo(lcMainViewModel) << "Line" << i;
    // Logged last, so it is both the text of the status line and the newest entry of the list.
    qCWarning(lcMainViewModel) << "Something went wrong";
    ASSERT_TRUE(waitFor([&] { return text("logMessageText").endsWith(QLatin1String("Something went wrong")); }));
    EXPECT_EQ(pLine->property("color").value<QColor>(), QColor(Qt::red));

    // The log dialog is made at its first opening, centred in the window.
    EXPECT_EQ(s_program.pWindow->findChild<QObject*>(QStringLiteral("logDialog")), nullptr);
    click(item("statusLogBar"));
    // Looked up as a plain QObject, since item() finds only QQuickItems.
    QObject* pDialog = s_program.pWindow->findChild<QObject*>(QStringLiteral("logDialog"));
    ASSERT_NE(pDialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return pDialog->property("opened").toBool(); }));
    ZNRTest::expectCentred(pDialog, s_program.pWindow);
    QQuickItem* pList = item("logList");
    ASSERT_NE(pList, nullptr);
    // At the end and not at the beginning together prove that the list scrolled: one that fits its
    // view would be at both.
    ASSERT_TRUE(waitFor([&] { return pList->property("atYEnd").toBool(); }));
    EXPECT_FALSE(pList->property("atYBeginning").toBool());
    // An open dialog would stay over the window that the other cases use.
    QMetaObject::invokeMethod(pDialog, "close");
}

TEST_F(MainWindowTest, ClosingDuringARunAndAnsweringCancelKeepsTheWindow)
{
    CApplication* pApplication = CApplication::instance();
    COperationsManager* pManager = pApplication->operationsManager();
    auto* pOperation = new CRunningOperation(pApplication->supervisor()->getInstrument());
    pManager->setCurrentOperation(pOperation);
    pOperation->setSessionInProgress(true);

    ZNRTest::CMessageBoxRecorder boxes;
    // The answer is queued before the close, which asks its question while it is being handled.
    boxes.answers = {QMessageBox::Cancel};
    s_program.pWindow->close();
    QCoreApplication::processEvents();
    // Has to be an ASSERT, as front() on an empty container is undefined.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes.front().text, QStringLiteral("Are you sure you want to quit the current operation ?"));
    EXPECT_TRUE(s_program.pWindow->isVisible());

    // The session ends before the operation is cleared, so that neither the clearing nor the quit
    // after the last case meets a run in progress.
    pOperation->setSessionInProgress(false);
    pManager->clearCurrentOperation();
}
