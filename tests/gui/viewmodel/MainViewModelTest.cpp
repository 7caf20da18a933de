/*
 * Drives CMainViewModel through opening and leaving pages, quitting, help and the ignored update,
 * and checks what it leaves in the QML root context, in the operations manager and in the recorded
 * message boxes. The fixture builds the view model from real services, a supervisor, an engine and
 * a manager, while small operations and page view models count calls and let a test set what would
 * be lost on leaving. Message boxes are answered from a list filled beforehand, and addresses for
 * the desktop are caught. Retired pages and operations are deleted later, so tests hold them in
 * QPointers and turn the event loop before expecting them to be gone.
 */
#include "gui/viewmodel/MainViewModel.h"

#include "gui/app/Services.h"
#include "gui/model/InstrumentModelSupport.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Operations/ChronologicalOperation.h"
#include "gui/model/Operations/FieldMappingOperation.h"
#include "gui/model/Operations/FieldRampingOperation.h"
#include "gui/model/Operations/FieldSearchOperation.h"
#include "gui/model/Operations/Operation.h"
#include "gui/model/Operations/OperationsManager.h"
#include "gui/model/Operations/PositioningOperation.h"
#include "gui/viewmodel/OperationViewModel.h"
#include "gui/support/GuiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QUrl>

#include <memory>

namespace
{
using ZNRTest::CMessageCapture;

// An operation whose leave-relevant state a test sets by hand.
class CTestOperation : public COperation
{
public:
    CTestOperation(CInstrument* pInstrument, QObject* pParent) : COperation(pInstrument, pParent)
    {
        setName(QStringLiteral("Test"));
    }

    // Answers from the flag alone, so a test can have unsaved results without a session in
    // progress, and the other way round.
    bool hasUnsavedResults() override { return m_unsaved; }
    void attach() override { ++m_attached; }

    bool m_unsaved = false;
    // A counter and not a flag, so that a second attach would show as 2.
    int m_attached = 0;
};

// The smallest operation page view model: counts its parameter loads.
class CTestOperationViewModel : public COperationViewModel
{
public:
    // The parameter order is the one openOperationPage() needs to build the page: the operation,
    // the root context, then the parent. The name set here is what getActiveViewName() is expected
    // to return.
    CTestOperationViewModel(CTestOperation* pOperation, QQmlContext* pRootContext, QObject* pParent)
        : COperationViewModel(pRootContext, pParent), m_pOperation(pOperation)
    {
        m_name = QStringLiteral("TestOperation");
    }

    QString pageId() const override { return s_pageId; }
    void loadParameters() override { ++m_loads; }

    // Static because openOperationPage() builds the view model itself: a test that wants another
    // identifier has to set it before the page exists. The value is shared by all pages of this
    // type, so a test that changes it puts "mapping" back.
    static inline QString s_pageId = QStringLiteral("mapping");
    CTestOperation* m_pOperation;
    int m_loads = 0;
};

// The fixed pages as the main view model builds them: from the supervisor,
// or from nothing.
class CTestConnectionViewModel : public CPageViewModel
{
public:
    // The supervisor comes before the parent because openFixedPage() is given it as an extra
    // argument; the settings page below has no such argument and takes the parent alone.
    CTestConnectionViewModel(CInstrumentSupervisor* pSupervisor, QObject* pParent)
        : CPageViewModel(pParent), m_pSupervisor(pSupervisor)
    {
        m_name = QStringLiteral("Connection");
    }
    QString pageId() const override { return QStringLiteral("connection"); }

    CInstrumentSupervisor* m_pSupervisor;
};

class CTestSettingsViewModel : public CPageViewModel
{
public:
    explicit CTestSettingsViewModel(QObject* pParent) : CPageViewModel(pParent)
    {
        m_name = QStringLiteral("Settings");
    }
    QString pageId() const override { return QStringLiteral("settings"); }
};

// Lets deferred deletions happen now. processEvents() called outside a running event loop does not
// carry out deleteLater(), so those events are sent explicitly first, for all receivers, and the
// remaining events follow.
void turnEventLoop()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
} // namespace

// Catches the addresses the program hands to the desktop: no browser starts.
class CUrlCatcher : public QObject
{
    Q_OBJECT

public:
    CUrlCatcher()
    {
        // Both schemes are needed: help beside the program is opened as a "file" address, help on
        // a web base as "https". Qt calls the handler by its name, which is why open() has to be a
        // slot.
        for (const char* pScheme : {"file", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(pScheme), this, "open");
    }
    ~CUrlCatcher() override
    {
        // URL handlers apply to the whole application, so they are given back when the catcher
        // leaves the scope of its test.
        for (const char* pScheme : {"file", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(pScheme));
    }

    QList<QUrl> m_urls;

public slots:
    void open(const QUrl& rUrl) { m_urls << rUrl; }
};

class MainViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the services are created, so that they do not start with values an earlier
        // test stored, such as the ignored version.
        ZNRTest::removeSettingsFiles();
        m_pServices = std::make_unique<CServices>();
        m_pSupervisor = std::make_unique<CInstrumentSupervisor>(m_catalog);
        m_pViewModel = std::make_unique<CMainViewModel>(m_engine.rootContext(), &m_manager,
                                                        m_pSupervisor->getInstrument(), m_pSupervisor.get());
    }

    void TearDown() override
    {
        // Runs while the engine, the manager and the supervisor still exist, because the view
        // model works on them. Some tests have already called stopOnQuit() themselves, so it has
        // to bear a second call. Turning the loop afterwards deletes what was only scheduled for
        // deletion.
        m_pViewModel->stopOnQuit();
        turnEventLoop();
    }

    void openOperationPage(const CMainViewModel::sOperationPage& rPage = CMainViewModel::kFieldMappingPage)
    {
        m_pViewModel->openOperationPage<CTestOperation, CTestOperationViewModel>(rPage);
    }
    void openSettingsPage() { m_pViewModel->openFixedPage<CTestSettingsViewModel>(CMainViewModel::kSettingsPage); }
    void openConnectionPage()
    {
        m_pViewModel->openFixedPage<CTestConnectionViewModel>(CMainViewModel::kInstrumentSelectionPage,
                                                              m_pSupervisor.get());
    }

    QObject* contextObject(const char* pName)
    {
        // Yields null both for a property that holds a null object and for one that was never set.
        // A test that needs to tell them apart must ask the context for isValid().
        return m_engine.rootContext()->contextProperty(QString::fromLatin1(pName)).value<QObject*>();
    }
    // The cast is unchecked and holds only while the current operation is a CTestOperation. The
    // typed tests further down open the program's own operations and therefore read the manager
    // directly.
    CTestOperation* currentOperation() { return static_cast<CTestOperation*>(m_manager.currentOperation()); }

    KSV::CInstrumentCatalog m_catalog;
    std::unique_ptr<CServices> m_pServices;
    std::unique_ptr<CInstrumentSupervisor> m_pSupervisor;
    QQmlEngine m_engine;
    COperationsManager m_manager;
    // Declared after the services, supervisor, engine and manager, so it is destroyed before them;
    // it was built with pointers into the last three.
    std::unique_ptr<CMainViewModel> m_pViewModel;
    ZNRTest::CMessageBoxRecorder m_boxes;
};

TEST_F(MainViewModelTest, PublishesItselfAndNoPageAtFirst)
{
    EXPECT_EQ(contextObject("MainViewModel"), m_pViewModel.get());
    for (const char* pName : {"ActivePageViewModel", "SettingsPageViewModel", "ConnectionPageViewModel", "ActiveOperation"})
    {
        // A valid property with a null object means the name is already known to QML, so a binding
        // reads null instead of failing on an undefined name.
        EXPECT_TRUE(m_engine.rootContext()->contextProperty(QString::fromLatin1(pName)).isValid()) << pName;
        EXPECT_EQ(contextObject(pName), nullptr) << pName;
    }
    EXPECT_FALSE(m_pViewModel->getMaintenanceModuleAvailable());
    EXPECT_EQ(m_pViewModel->getLogMessageProxy()->sourceModel(), m_pViewModel->getLogMessageList());
}

TEST_F(MainViewModelTest, OpeningAnOperationPagePublishesAFreshOperationAndItsPage)
{
    CMessageCapture log("ZNRGUI.ViewModel.CMainViewModel");
    // Created before the page is opened, so it records the whole change of page, with the new flag
    // value as the first argument of each signal.
    QSignalSpy changing(m_pViewModel.get(), &CMainViewModel::LoaderSourceChangingChanged);

    openOperationPage(CMainViewModel::kPositioningPage);

    CTestOperation* pOperation = currentOperation();
    ASSERT_NE(pOperation, nullptr);
    EXPECT_EQ(pOperation->m_attached, 1);
    auto* pPage = static_cast<CTestOperationViewModel*>(m_pViewModel->getActivePageViewModel());
    ASSERT_NE(pPage, nullptr);
    EXPECT_EQ(pPage->m_pOperation, pOperation);
    EXPECT_EQ(pPage->m_loads, 1) << "attached once, which loads the parameters";
    EXPECT_EQ(contextObject("ActiveOperation"), pOperation);
    EXPECT_EQ(contextObject("ActivePageViewModel"), pPage);
    EXPECT_EQ(m_pViewModel->getActiveViewName(), QStringLiteral("TestOperation"));
    EXPECT_EQ(m_pViewModel->getLoaderSource(), QStringLiteral("Pages/PositioningPage.qml"));
    // One change of page raises the flag and lowers it again: two signals, first true, then false.
    ASSERT_EQ(changing.count(), 2);
    EXPECT_TRUE(changing.at(0).at(0).toBool());
    EXPECT_FALSE(changing.at(1).at(0).toBool());
    // The positioning page's log word differs from its page identifier.
    EXPECT_TRUE(log.contains(QtInfoMsg, "Open position operation page."));
    EXPECT_TRUE(m_boxes.boxes.empty());
}

TEST_F(MainViewModelTest, OnePageViewModelAtATimeTheOldOneGoesWhenTheEventLoopTurns)
{
    openOperationPage();
    // A QPointer turns null when its object is destroyed, so the test can watch the old page and
    // operation go without touching freed memory.
    QPointer<CPageViewModel> pFirst = m_pViewModel->getActivePageViewModel();
    QPointer<COperation> pFirstOperation = m_manager.currentOperation();

    openOperationPage();
    EXPECT_NE(m_pViewModel->getActivePageViewModel(), pFirst.data()) << "the same page again: a fresh one";
    EXPECT_NE(m_manager.currentOperation(), pFirstOperation.data());
    EXPECT_FALSE(pFirst.isNull()) << "still there until the event loop turns";
    turnEventLoop();
    EXPECT_TRUE(pFirst.isNull());
    EXPECT_TRUE(pFirstOperation.isNull());
    EXPECT_EQ(contextObject("ActivePageViewModel"), m_pViewModel->getActivePageViewModel());
}

// One row of the leave table: what the operation would lose, the answer waiting in the recorder,
// and whether a box is expected and the page is left. With nothing to lose the answer plays no
// part, so that row holds Cancel and still expects to leave.
struct sLeaveCase
{
    const char* name;
    bool sessionInProgress;
    bool unsavedResults;
    QMessageBox::StandardButton answer;
    bool asks;
    bool leaves;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the bytes of the struct.
void PrintTo(const sLeaveCase& rCase, std::ostream* pOut)
{
    *pOut << rCase.name;
}

class MainViewModelLeaveTest : public MainViewModelTest, public ::testing::WithParamInterface<sLeaveCase>
{
};

// Leaving for another operation page and for a fixed page ask the same way.
TEST_P(MainViewModelLeaveTest, LeavingAnOperationWithDataAsksOnce)
{
    const sLeaveCase& rCase = GetParam();
    // The second round starts from the page the first one ended on: the drift page if it was left,
    // the mapping page if it was kept.
    for (bool toFixedPage : {false, true})
    {
        SCOPED_TRACE(toFixedPage ? "to the settings page" : "to an operation page");
        openOperationPage();
        // Clears away the page and operation of the round before, so that the deletions seen below
        // belong to this round alone.
        turnEventLoop();
        QPointer<CTestOperation> pOperation = currentOperation();
        QPointer<CPageViewModel> pPage = m_pViewModel->getActivePageViewModel();
        pOperation->setSessionInProgress(rCase.sessionInProgress);
        pOperation->m_unsaved = rCase.unsavedResults;
        // Boxes from earlier rounds are dropped and the answers replaced, so the count below
        // covers this one attempt to leave.
        m_boxes.boxes.clear();
        m_boxes.answers = {rCase.answer};

        if (toFixedPage)
            openSettingsPage();
        else
            openOperationPage(CMainViewModel::kDriftPage);
        turnEventLoop();

        ASSERT_EQ(m_boxes.boxes.size(), rCase.asks ? 1u : 0u);
        if (rCase.asks)
        {
            const sMessageBox& rBox = m_boxes.boxes.front();
            EXPECT_EQ(rBox.icon, QMessageBox::Warning);
            EXPECT_EQ(rBox.text, QStringLiteral("Are you sure you want to quit the current operation ?"));
            EXPECT_EQ(rBox.informativeText, QStringLiteral("All the mesured data will be lost"));
            EXPECT_EQ(rBox.defaultButton, QMessageBox::Cancel);
        }
        // Leaving must replace operation, page and loader source together. Staying must change
        // none of them: manager, context properties and source still name the same objects, and a
        // session that was in progress goes on.
        if (rCase.leaves)
        {
            EXPECT_TRUE(pOperation.isNull()) << "retired and deleted";
            EXPECT_TRUE(pPage.isNull());
            EXPECT_EQ(m_pViewModel->getLoaderSource(), QLatin1String(toFixedPage ? "Pages/SettingsPage.qml"
                                                                                  : "Pages/DriftPage.qml"));
        }
        else
        {
            EXPECT_FALSE(pOperation.isNull());
            EXPECT_FALSE(pPage.isNull());
            EXPECT_EQ(m_manager.currentOperation(), pOperation.data());
            EXPECT_EQ(m_pViewModel->getActivePageViewModel(), pPage.data());
            EXPECT_EQ(contextObject("ActiveOperation"), pOperation.data());
            EXPECT_EQ(contextObject("ActivePageViewModel"), pPage.data());
            EXPECT_EQ(m_pViewModel->getLoaderSource(), QStringLiteral("Pages/FieldMappingPage.qml"));
            EXPECT_TRUE(pOperation->getSessionInProgress() == rCase.sessionInProgress);
            // Leave without a question for the next round.
            pOperation->setSessionInProgress(false);
            pOperation->m_unsaved = false;
        }
        // Holds for both outcomes: a refused change must not leave the loader waiting, and a
        // finished one must have lowered the flag again.
        EXPECT_FALSE(m_pViewModel->getLoaderSourceChanging());
    }
}

// As an example, "UnsavedCancel" has no session but unsaved results: one box appears, Cancel is
// answered and the mapping page stays. "UnsavedOk" differs only in the answer and ends on the new
// page. The lambda turns the case names into test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainViewModelLeaveTest,
    ::testing::Values(sLeaveCase{"NothingToLose", false, false, QMessageBox::Cancel, false, true},
                      sLeaveCase{"SessionCancel", true, false, QMessageBox::Cancel, true, false},
                      sLeaveCase{"UnsavedCancel", false, true, QMessageBox::Cancel, true, false},
                      sLeaveCase{"SessionOk", true, false, QMessageBox::Ok, true, true},
                      sLeaveCase{"UnsavedOk", false, true, QMessageBox::Ok, true, true}),
    [](const ::testing::TestParamInfo<sLeaveCase>& rInfo) { return std::string(rInfo.param.name); });

// Follows two changes in a row, from an operation page to a fixed page and on to another fixed
// page. The operation leaves the manager and the context at once, while the old page's context
// property keeps its object until the event loop deletes it.
TEST_F(MainViewModelTest, AFixedPageRetiresTheOperationAndForgetsTheOldPage)
{
    CMessageCapture log("ZNRGUI.ViewModel.CMainViewModel");
    openOperationPage();
    QPointer<COperation> pOperation = m_manager.currentOperation();
    QPointer<CPageViewModel> pOperationPage = m_pViewModel->getActivePageViewModel();

    openConnectionPage();
    auto* pConnection = static_cast<CTestConnectionViewModel*>(m_pViewModel->getActivePageViewModel());
    EXPECT_EQ(pConnection->m_pSupervisor, m_pSupervisor.get());
    EXPECT_EQ(m_manager.currentOperation(), nullptr);
    EXPECT_EQ(contextObject("ActiveOperation"), nullptr);
    EXPECT_EQ(contextObject("ConnectionPageViewModel"), pConnection);
    EXPECT_EQ(m_pViewModel->getActiveViewName(), QStringLiteral("Connection"));
    EXPECT_EQ(m_pViewModel->getLoaderSource(), QStringLiteral("Pages/InstrumentSelectionPage.qml"));
    EXPECT_TRUE(log.contains(QtInfoMsg, "Open instrument selection page."));
    EXPECT_EQ(contextObject("ActivePageViewModel"), pOperationPage.data()) << "left as it was until deleted";

    turnEventLoop();
    EXPECT_TRUE(pOperation.isNull());
    EXPECT_TRUE(pOperationPage.isNull());
    EXPECT_EQ(contextObject("ActivePageViewModel"), nullptr);

    // With the second fixed page the first one's own property becomes null, so QML cannot reach a
    // deleted page through it.
    openSettingsPage();
    turnEventLoop();
    EXPECT_EQ(contextObject("ConnectionPageViewModel"), nullptr);
    EXPECT_EQ(contextObject("SettingsPageViewModel"), m_pViewModel->getActivePageViewModel());
    EXPECT_TRUE(log.contains(QtInfoMsg, "Open main ZNRTool settings page."));
}

TEST_F(MainViewModelTest, TheShownFixedPageAgainDoesNothingNotEvenAsk)
{
    openSettingsPage();
    CPageViewModel* pSettings = m_pViewModel->getActivePageViewModel();
    // An operation with a run behind the page's back: asking would show.
    auto* pOperation = new CTestOperation(m_pSupervisor->getInstrument(), nullptr);
    // Set straight on the manager, so that the settings page stays the current page while an
    // operation in progress exists. If the second opening went as far as the leave check, a box
    // would be recorded.
    m_manager.setCurrentOperation(pOperation);
    pOperation->setSessionInProgress(true);
    // Created after the first opening, so the expected count of 0 speaks for the second one only.
    QSignalSpy changing(m_pViewModel.get(), &CMainViewModel::LoaderSourceChangingChanged);

    openSettingsPage();
    turnEventLoop();

    EXPECT_TRUE(m_boxes.boxes.empty());
    EXPECT_EQ(changing.count(), 0);
    EXPECT_EQ(m_pViewModel->getActivePageViewModel(), pSettings);
    EXPECT_EQ(m_manager.currentOperation(), pOperation);
}

// Quitting treats the two objects differently: the page is destroyed inside stopOnQuit(), before
// any event loop turn, whereas the operation is merely detached and goes when the loop turns. The
// changing flag stays raised here, unlike after a normal change of page.
TEST_F(MainViewModelTest, StopOnQuitLeavesNoPageAndNoOperation)
{
    openOperationPage();
    QPointer<CPageViewModel> pPage = m_pViewModel->getActivePageViewModel();
    QPointer<COperation> pOperation = m_manager.currentOperation();

    m_pViewModel->stopOnQuit();

    EXPECT_TRUE(pPage.isNull()) << "deleted at once";
    EXPECT_EQ(m_pViewModel->getActivePageViewModel(), nullptr);
    EXPECT_EQ(m_manager.currentOperation(), nullptr);
    EXPECT_EQ(contextObject("ActiveOperation"), nullptr);
    EXPECT_EQ(contextObject("ActivePageViewModel"), nullptr);
    EXPECT_TRUE(m_pViewModel->getLoaderSourceChanging()) << "the loader lets the page go";
    turnEventLoop();
    EXPECT_TRUE(pOperation.isNull());
}

// Covers three calls. Without an operation, exit is allowed and no box appears; with a session in
// progress, Cancel refuses and Ok allows. The total of two boxes shows that the first call did not
// ask and that the operation was still in progress after Cancel.
TEST_F(MainViewModelTest, ExitIsAllowedOnlyAsLeavingIs)
{
    EXPECT_TRUE(m_pViewModel->exitApplicationAllowed());
    openOperationPage();
    currentOperation()->setSessionInProgress(true);
    m_boxes.answers = {QMessageBox::Cancel};
    EXPECT_FALSE(m_pViewModel->exitApplicationAllowed());
    m_boxes.answers = {QMessageBox::Ok};
    EXPECT_TRUE(m_pViewModel->exitApplicationAllowed());
    EXPECT_EQ(m_boxes.boxes.size(), 2u);
}

TEST_F(MainViewModelTest, NormalizationPageOnlyLogs)
{
    CMessageCapture log("ZNRGUI.ViewModel.CMainViewModel");
    // A page is opened first so that there is something the call could replace; its pointer must
    // be the same afterwards.
    openSettingsPage();
    CPageViewModel* pPage = m_pViewModel->getActivePageViewModel();
    m_pViewModel->displayNormalizationPage();
    EXPECT_TRUE(log.contains(QtInfoMsg, "No normalization operation page available."));
    EXPECT_EQ(m_pViewModel->getActivePageViewModel(), pPage);
}

TEST_F(MainViewModelTest, IgnoredSoftwareUpdateLandsInTheUserSettingsFile)
{
    CUserPreferences* pUser = m_pServices->Preferences()->getUserPreferences();
    QSignalSpy changed(pUser, &CUserPreferences::IgnoreSpecificVersionChanged);
    m_pViewModel->ignoreSoftwareUpdate(QStringLiteral("10.4.0"));
    // The same version again is not a change, so the signal count stays at 1.
    m_pViewModel->ignoreSoftwareUpdate(QStringLiteral("10.4.0"));
    EXPECT_EQ(changed.count(), 1);

    // SetUp() removed the settings files, so a file found here was written during this test. The
    // slash in the key below separates the INI group from the entry name.
    const QString file = ZNRTest::userSettingsDirectory() + QStringLiteral("/Kestrova/ZNRTool/ZNRToolUserSettings.ini");
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    QSettings written(file, QSettings::IniFormat);
    EXPECT_EQ(written.value(QStringLiteral("Version/IgnoreSpecificVersion")).toString(), QStringLiteral("10.4.0"));
}

// One row of the help table: the configured base address, the identifier of the open page, the
// address expected at the desktop, and whether an error box is expected in its place.
struct sHelpCase
{
    const char* name;
    const char* base;
    const char* pageId;
    // The address handed to the desktop, relative to the program's folder
    // unless it is absolute; empty: none.
    const char* opened;
    bool box;
};

void PrintTo(const sHelpCase& rCase, std::ostream* pOut)
{
    *pOut << rCase.name;
}

class MainViewModelHelpTest : public MainViewModelTest, public ::testing::WithParamInterface<sHelpCase>
{
};

TEST_P(MainViewModelHelpTest, OpensTheHelpOfTheCurrentPage)
{
    const sHelpCase& rCase = GetParam();
    CUrlCatcher urls;
    // Base and page identifier are set before the page is opened, so whatever reads them, at
    // opening or in displayHelp(), sees the values of this case.
    m_pServices->Preferences()->getSystemPreferences()->setHelpUrlBase(QString::fromLatin1(rCase.base));
    CTestOperationViewModel::s_pageId = QString::fromLatin1(rCase.pageId);
    openOperationPage();
    // Starts only after the page is open. Otherwise the message logged for opening it would
    // already satisfy the check at the end that something was logged.
    CMessageCapture log("ZNRGUI.ViewModel.CMainViewModel");

    m_pViewModel->displayHelp();

    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString opened = QString::fromLatin1(rCase.opened);
    // Relative results are resolved against the program's folder: base "help/" and page "mapping"
    // give that folder, a slash and "help//mapping.html" as a local file address. An empty result
    // also yields an address here, but it is not compared.
    const QUrl expected = opened.startsWith(QLatin1String("https:"))
                              ? QUrl(opened)
                              : QUrl::fromLocalFile(programFolder + QLatin1Char('/') + opened);
    if (opened.isEmpty())
    {
        EXPECT_TRUE(urls.m_urls.isEmpty());
    }
    else
    {
        ASSERT_EQ(urls.m_urls.size(), 1);
        EXPECT_EQ(urls.m_urls.front(), expected);
    }
    ASSERT_EQ(m_boxes.boxes.size(), rCase.box ? 1u : 0u);
    // The box names the missing file as a complete file address, with the doubled slash kept, so
    // for page "nothere" the text ends in "/help//nothere.html".
    if (rCase.box)
    {
        const sMessageBox& rBox = m_boxes.boxes.front();
        EXPECT_EQ(rBox.icon, QMessageBox::Critical);
        EXPECT_EQ(rBox.text, QStringLiteral("Could not open help"));
        EXPECT_EQ(rBox.informativeText,
                  QStringLiteral("Could not find file : ")
                      + QUrl::fromLocalFile(programFolder + QStringLiteral("/help//") + QLatin1String(rCase.pageId)
                                            + QStringLiteral(".html"))
                            .toString());
    }
    EXPECT_FALSE(log.messages().empty()) << "the address is logged";
    // The static identifier outlives this test, and other tests open the same page type.
    CTestOperationViewModel::s_pageId = QStringLiteral("mapping");
}

// The first case needs a help/mapping.html beside the test program, since a missing file brings up
// the box. The web case uses the same unknown page as the missing one, which shows that an https
// address is passed on without looking for a file.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainViewModelHelpTest,
    ::testing::Values(
        // The base's own "/" and the appended one stay doubled.
        sHelpCase{"PageBesideTheProgram", "help/", "mapping", "help//mapping.html", false},
        sHelpCase{"MissingPage", "help/", "nothere", "", true},
        sHelpCase{"WebBaseWithoutFileCheck", "https://help.kestrova.example/znrtool", "nothere",
                  "https://help.kestrova.example/znrtool/nothere.html", false}),
    [](const ::testing::TestParamInfo<sHelpCase>& rInfo) { return std::string(rInfo.param.name); });

// No page has been opened, so there is no identifier to build an address from, and the call must
// end without address or box.
TEST_F(MainViewModelTest, HelpWithoutAPageDoesNothing)
{
    CUrlCatcher urls;
    m_pViewModel->displayHelp();
    EXPECT_TRUE(urls.m_urls.isEmpty());
    EXPECT_TRUE(m_boxes.boxes.empty());
}

// The program's own operations behind a page view model of the test.
template <class Operation>
class CPlainOperationViewModel : public COperationViewModel
{
public:
    // Takes the operation by its exact type, so the page compiles only with the operation type it
    // was opened for.
    CPlainOperationViewModel(Operation* pOperation, QQmlContext* pRootContext, QObject* pParent)
        : COperationViewModel(pRootContext, pParent), m_pOperation(pOperation)
    {
        m_name = QStringLiteral("PlainOperation");
    }
    QString pageId() const override { return QStringLiteral("plain"); }

    Operation* m_pOperation;
};

template <class Operation>
class MainViewModelOperationTest : public MainViewModelTest
{
protected:
    // The page constant is the same for all operation types: the template arguments decide which
    // operation and view model are built, not the constant.
    void open() { m_pViewModel->openOperationPage<Operation, CPlainOperationViewModel<Operation>>(CMainViewModel::kDriftPage); }
};

using tOperations = ::testing::Types<CAdvancedOperation, CDriftOperation, CFieldMappingOperation, CFieldSearchOperation,
                                     CPositioningOperation, CFieldRampingOperation>;
// Runs the test below once for each type in the list. Inherited members depend on the template
// parameter there, hence the "this->" in front of them.
TYPED_TEST_SUITE(MainViewModelOperationTest, tOperations);

// Each operation of the program: a run in progress is asked about once; Cancel
// keeps it, Ok retires it and a fresh one of the same kind takes its place.
TYPED_TEST(MainViewModelOperationTest, ARunInProgressIsAskedAboutOnce)
{
    this->open();
    QPointer<COperation> pFirst = this->m_manager.currentOperation();
    // Checks the real class through Qt's meta-object, and also fails if there is no current
    // operation. The page a few lines below needs a static_cast, because a class template cannot
    // have a meta-object of its own.
    ASSERT_NE(qobject_cast<TypeParam*>(pFirst.data()), nullptr);
    EXPECT_FALSE(pFirst->getName().isEmpty());
    auto* pPage = static_cast<CPlainOperationViewModel<TypeParam>*>(this->m_pViewModel->getActivePageViewModel());
    EXPECT_EQ(pPage->m_pOperation, pFirst.data());
    pFirst->setSessionInProgress(true);

    this->m_boxes.answers = {QMessageBox::Cancel};
    this->open();
    turnEventLoop();
    // The boxes are not cleared in this test: 1 after Cancel and 2 after Ok mean one question for
    // each attempt.
    EXPECT_EQ(this->m_boxes.boxes.size(), 1u);
    ASSERT_FALSE(pFirst.isNull());
    EXPECT_EQ(this->m_manager.currentOperation(), pFirst.data());
    EXPECT_TRUE(pFirst->getSessionInProgress());

    this->m_boxes.answers = {QMessageBox::Ok};
    this->open();
    EXPECT_EQ(this->m_boxes.boxes.size(), 2u);
    // Read before the event loop turns, because the retired operation still exists only until
    // then.
    EXPECT_FALSE(pFirst->getSessionInProgress()) << "stopped when retired";
    turnEventLoop();
    EXPECT_TRUE(pFirst.isNull());
    EXPECT_NE(qobject_cast<TypeParam*>(this->m_manager.currentOperation()), nullptr);
    EXPECT_EQ(this->contextObject("ActiveOperation"), this->m_manager.currentOperation());

    this->m_pViewModel->stopOnQuit();
    EXPECT_EQ(this->m_manager.currentOperation(), nullptr);
    EXPECT_EQ(this->contextObject("ActiveOperation"), nullptr);
}

#include "MainViewModelTest.moc"
