// The settings page and the version check in the program's real window
// against the simulated instruments, driven through objectName. The version
// document is a file of the test folder, named by the VersionsURL file beside
// this test program (which has a folder of its own). Each case starts the
// application itself, so ctest runs every case in its own process.

#include "gui/app/Application.h"

#include "gui/app/WindowTestSupport.h"
#include "gui/app/ModalDialogs.h"
#include "gui/app/VersionChecker.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/viewmodel/ConnectionPageViewModel.h"
#include "gui/viewmodel/MainViewModel.h"
#include "gui/viewmodel/SettingsPageViewModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QMap>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QUrl>

namespace
{
using ZNRTest::findItem;
using ZNRTest::waitFor;
// Reads one key of the user settings file through a QSettings of its own, apart from the program's
// settings object. A missing key gives an invalid QVariant, so toString() is empty and toBool() is
// false: an expected empty text does not tell a removed key from an empty one.
QVariant fileValue(const char* pKey)
{
    QSettings file(ZNRTest::userSettingsFile(), QSettings::IniFormat);
    return file.value(QLatin1String(pKey));
}

// The receiver of the links the program opens: no browser starts.
class CLinkCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by the name "open" given to setUrlHandler, so it has to stay a
    // slot that takes a single QUrl.
    void open(const QUrl& rUrl) { opened.append(rUrl); }
};

// The versions document the checks read.
QString versionDocument()
{
    return ZNRTest::testRoot() + QStringLiteral("/versions/Versions.xml");
}
void writeVersionDocument(const QString& rSoftware, const QString& rFirmware)
{
    // QFile::open does not create folders, so the folder has to exist first.
    QDir().mkpath(ZNRTest::testRoot() + QStringLiteral("/versions"));
    QFile file(versionDocument());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Both texts go in with one arg() call, so a place marker inside the first is not filled by
    // the second. The file is closed by the destructor of QFile, so it is complete when the
    // function returns.
    file.write(QStringLiteral("<?xml version=\"1.0\"?>\n<Root><Header><Version>1.0</Version></Header><Products>"
                              "<ZNRTool><Software>%1</Software></ZNRTool>"
                              "<RQ6713><Firmware>%2</Firmware></RQ6713></Products></Root>\n")
                   .arg(rSoftware, rFirmware)
                   .toUtf8());
}
} // namespace

// The running program, the link catcher and the request count are static, because they must
// outlive the test object until TearDownTestSuite ends the program. A case calls startProgram
// first; item(), inside() and page() then look into that program.
class SettingsWindowTest : public ::testing::Test
{
protected:
    // The program with the teslameter as its default instrument and the
    // start-up check as given.
    static void startProgram(bool checkAtStart)
    {
        ZNRTest::sProgramStart start;
        // This work sits in the callback because applicationDirPath() needs a constructed
        // application object, while the setting, the document and the URL file have to be in place
        // before the program reads them.
        start.beforeStart = [checkAtStart] {
            QSettings user(ZNRTest::userSettingsFile(), QSettings::IniFormat);
            user.setValue(QStringLiteral("Version/CheckForNewVersion"), checkAtStart);
            user.sync();

            // The cases depend on these values: 10.4 appears in the dialog and as the skipped
            // version, and arm1.40 becomes the firmware numbers 1 and 40.
            writeVersionDocument(QStringLiteral("10.4"), QStringLiteral("RQ-2.5.0-arm1.40"));
            QFile urlFile(QCoreApplication::applicationDirPath() + QStringLiteral("/VersionsURL"));
            // A failed assertion leaves the lambda and not the case. The cases therefore wrap
            // startProgram in ASSERT_NO_FATAL_FAILURE, which stops them as well.
            ASSERT_TRUE(urlFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
            // A file URL lets the check read the document from disk without a server.
            urlFile.write(QUrl::fromLocalFile(versionDocument()).toString().toUtf8() + "\n");
            urlFile.close();

            // Links are caught, no browser starts.
            s_pLinks = new CLinkCatcher();
            QDesktopServices::setUrlHandler(QStringLiteral("https"), s_pLinks, "open");
        };
        // Counts the network replies below the version checker at the moment the window is found:
        // 0 with the check off, 1 with it on. findChildren searches recursively, so replies owned
        // by an object below the checker count too. A later count could differ, as replies come
        // and go.
        start.windowFound = [](QQuickWindow*) {
            s_requestsAtStart = CApplication::instance()->versionChecker()->findChildren<QNetworkReply*>().size();
        };
        ZNRTest::startProgram(s_program, start);
    }

    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp and keeps the test body from running, so no second application
        // object is attempted.
        if (!ZNRTest::firstProgramOfProcess())
            GTEST_SKIP() << "the application object is one per process: run this case alone";
    }
    static void TearDownTestSuite()
    {
        // The program ends first, while its URL file and link handler still exist. The handler is
        // then unregistered before its object is deleted, so QDesktopServices keeps no dangling
        // pointer. If no case started a program, s_pLinks is null and the delete does nothing.
        ZNRTest::quitProgram(s_program);
        QFile::remove(QCoreApplication::applicationDirPath() + QStringLiteral("/VersionsURL"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        delete s_pLinks;
        s_pLinks = nullptr;
    }

    static CMainViewModel* mainViewModel() { return CApplication::instance()->mainViewModel(); }
    // The settings object the program itself works with. The cases compare it with fileValue() to
    // tell a change in memory from one that was saved.
    static CUserPreferences* user()
    {
        return CApplication::instance()->Services()->Preferences()->getUserPreferences();
    }
    // Searches anew at each call, because pages are created and removed while the program runs and
    // a kept pointer could dangle. Null means that there is no window or no such item, which the
    // waits use to see a page come or go.
    static QQuickItem* item(const char* pObjectName)
    {
        return s_program.pWindow ? findItem(s_program.pWindow->contentItem(), QString::fromLatin1(pObjectName)) : nullptr;
    }
    // Names such as "comboBox" or "valueText" occur in several controls, so the search starts at
    // the named control around them.
    static QQuickItem* inside(const char* pParent, const char* pObjectName)
    {
        QQuickItem* pParentItem = item(pParent);
        return pParentItem ? findItem(pParentItem, QString::fromLatin1(pObjectName)) : nullptr;
    }
    static void click(QQuickItem* pItem)
    {
        // This assertion ends click() and not the calling case, which goes on with a failure
        // recorded.
        ASSERT_NE(pItem, nullptr);
        QQuickWindow* pWindow = pItem->window();
        // The mouse event needs window coordinates, so the middle of the item is mapped to the
        // scene: for an item of 80 by 20 the local point is (40, 10).
        const QPointF centre = pItem->mapToScene(QPointF(pItem->width() / 2, pItem->height() / 2));
        QTest::mouseClick(pWindow, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        // Lets queued signals and events run, so that the caller can check the effect of the click
        // right away.
        QCoreApplication::processEvents();
    }
    // Scrolled into view first: the page is taller than the window.
    static void clickOnPage(QQuickItem* pItem)
    {
        ASSERT_NE(pItem, nullptr);
        QQuickItem* pScroll = item("settingsScroll");
        ASSERT_NE(pScroll, nullptr);
        QObject* pFlickable = pScroll->property("contentItem").value<QObject*>();
        ASSERT_NE(pFlickable, nullptr);
        // Mapped to the content that moves inside the flickable, the position does not depend on
        // how far the page is scrolled at the moment.
        const QPointF inContent = pItem->mapToItem(pFlickable->property("contentItem").value<QQuickItem*>(),
                                                   QPointF(0, 0));
        const double visible = pScroll->height();
        // Puts the top of the item a third of the visible height below the upper edge. With y =
        // 900 and a height of 600 contentY becomes 700; with y = 100 the result of -100 is raised
        // to 0, the top of the page.
        pFlickable->setProperty("contentY", std::max(0.0, inContent.y() - visible / 3));
        QCoreApplication::processEvents();
        click(pItem);
    }
    // Chooses a row of a ZNRComboBox as a user does.
    static void choose(const char* pCombo, int index)
    {
        QQuickItem* pBox = inside(pCombo, "comboBox");
        ASSERT_NE(pBox, nullptr);
        // Setting currentIndex from code does not emit activated, which a ComboBox sends for a
        // user's choice. The signal is therefore emitted by hand after the index is set, so that
        // its handlers find the new row.
        pBox->setProperty("currentIndex", index);
        QMetaObject::invokeMethod(pBox, "activated", Q_ARG(int, index));
    }
    // Through the menu's Settings button, as the user opens it.
    static void openSettings()
    {
        click(item("settingsButton"));
        ASSERT_TRUE(waitFor([] { return item("settingsPage") != nullptr; }));
    }
    // Fetches the view model under the name QML knows it by. A missing property or an object of
    // another class gives null.
    static CSettingsPageViewModel* page()
    {
        return qobject_cast<CSettingsPageViewModel*>(CApplication::instance()
                                                         ->engine()
                                                         ->rootContext()
                                                         ->contextProperty(QStringLiteral("SettingsPageViewModel"))
                                                         .value<QObject*>());
    }
    // Hidden windows are left out, so a dialog that was closed but not yet destroyed does not
    // count.
    static QList<QWindow*> versionDialogs()
    {
        QList<QWindow*> found;
        for (QWindow* pWindow : QGuiApplication::topLevelWindows())
            if (pWindow->title() == QStringLiteral("Software update available") && pWindow->isVisible())
                found.append(pWindow);
        return found;
    }

    static inline ZNRTest::sRunningProgram s_program;
    // -1 means that the window was not found yet, which differs from 0 requests counted.
    static inline int s_requestsAtStart = -1;
    static inline CLinkCatcher* s_pLinks = nullptr;
};

// Edits every kind of field on the page, saves once and checks the file and the status bar.
TEST_F(SettingsWindowTest, SaveWritesTheUnitsTheFoldersAndTheLegacyLayout)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(false));
    EXPECT_EQ(s_requestsAtStart, 0);
    // The tesla display needs the connected teslameter's gyromagnetic ratio.
    ASSERT_TRUE(waitFor([] { return item("statusText") && item("statusText")->property("text") == "Ready"; }));
    openSettings();
    ASSERT_NE(page(), nullptr);

    // Kept for the end of the case, where the numbers must have changed along with the unit.
    QMap<QString, QString> valuesInMHz;
    for (const char* pDisplay : {"freqMinDisplay", "freqMaxDisplay"})
    {
        ASSERT_EQ(inside(pDisplay, "unitText")->property("text").toString(), QStringLiteral("MHz"));
        valuesInMHz[pDisplay] = inside(pDisplay, "valueText")->property("text").toString();
    }
    // The combo boxes' texts fit beside their arrows.
    for (const char* pCombo : {"fieldUnitCombo", "plotUnitCombo", "legacyFormatCombo"})
    {
        QObject* pText = inside(pCombo, "comboBox")->property("contentItem").value<QObject*>();
        ASSERT_NE(pText, nullptr);
        EXPECT_FALSE(pText->property("truncated").toBool()) << pCombo;
    }
    // Row 1 is tesla and row 0 is MHz.
    choose("fieldUnitCombo", 1);
    EXPECT_EQ(user()->getFieldUnit(), CUnit::MHZ) << "nothing reaches the settings before Save";

    // The folder dialog answers a name with a space.
    const QString chosen = ZNRTest::testRoot() + QStringLiteral("/my exports");
    // The space shows whether the URL is turned into a plain path: an encoded one would be stored
    // with "my%20exports".
    QDir().mkpath(chosen);
    CModalDialogs::setFolderAnswerer([chosen](const QString&, const QString&) { return QUrl::fromLocalFile(chosen); });
    clickOnPage(inside("exportFolder", "browseButton"));
    // An empty function takes the prepared answer away again.
    CModalDialogs::setFolderAnswerer({});
    choose("legacyFormatCombo", 2);

    // Recovery off hides its fields; their values stay for the Save.
    page()->setRecoveryPath(QStringLiteral("/kept/recovery"));
    clickOnPage(inside("recoveryCheck", "clickArea"));
    EXPECT_FALSE(page()->getRecoveryEnabled());
    EXPECT_FALSE(item("recoveryFields")->isVisible());

    click(item("saveButton"));
    EXPECT_EQ(fileValue("Units/FieldUnit").toString(), QStringLiteral("T"));
    EXPECT_EQ(fileValue("Storage/ExportPath").toString(), chosen);
    EXPECT_TRUE(QDir::isAbsolutePath(fileValue("Storage/ExportPath").toString()));
    EXPECT_EQ(fileValue("Storage/LegacyExportFormatHol").toString(), QStringLiteral("HolV8"));
    EXPECT_EQ(fileValue("Storage/RecoveryEnabled").toBool(), false);
    EXPECT_EQ(fileValue("Storage/RecoveryPath").toString(), QStringLiteral("/kept/recovery"));
    // The status bar's Min and Max turn to tesla.
    for (const char* pDisplay : {"freqMinDisplay", "freqMaxDisplay"})
    {
        SCOPED_TRACE(pDisplay);
        EXPECT_TRUE(waitFor([pDisplay] {
            QQuickItem* pUnit = inside(pDisplay, "unitText");
            return pUnit && pUnit->property("text").toString() == QStringLiteral("Tesla");
        }));
        // The number has to differ too, since a display that changed just its unit text would pass
        // the check above.
        EXPECT_NE(inside(pDisplay, "valueText")->property("text").toString(), valuesInMHz.value(pDisplay));
    }
}

// Goes through the page twice, first leaving without Save and then with it, and reopens the page
// each time to see what it shows.
TEST_F(SettingsWindowTest, LeavingUnsavedLosesTheEditsAndASavedLayoutIsShownAgain)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(false));
    openSettings();
    choose("legacyFormatCombo", 2);
    choose("fieldUnitCombo", 1);
    click(item("connectionButton"));
    // Waits for the old page to be gone as well. Otherwise openSettings() could find the page that
    // is about to disappear and the checks would read its edited controls.
    ASSERT_TRUE(waitFor([] { return item("instrumentSelectionPage") && !item("settingsPage"); }));
    openSettings();
    EXPECT_EQ(inside("legacyFormatCombo", "comboBox")->property("currentText").toString(), QStringLiteral("None"));
    EXPECT_EQ(inside("fieldUnitCombo", "comboBox")->property("currentIndex").toInt(), 0);
    // The program's own settings object must be untouched too, not just the reopened page.
    EXPECT_EQ(user()->getFieldUnit(), CUnit::MHZ);

    choose("legacyFormatCombo", 2);
    click(item("saveButton"));
    click(item("connectionButton"));
    ASSERT_TRUE(waitFor([] { return item("instrumentSelectionPage") && !item("settingsPage"); }));
    openSettings();
    EXPECT_EQ(inside("legacyFormatCombo", "comboBox")->property("currentText").toString(), QStringLiteral("HolV8"));
}

TEST_F(SettingsWindowTest, APpmFieldUnitShowsNoChoiceAndSaveKeepsIt)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(false));
    // Set before the page opens, so that the combo box starts with a unit for which it has no row.
    user()->setFieldUnit(CUnit::PPM);
    user()->save();
    openSettings();
    EXPECT_EQ(inside("fieldUnitCombo", "comboBox")->property("currentIndex").toInt(), -1);
    EXPECT_EQ(inside("fieldUnitCombo", "comboBox")->property("displayText").toString(), QString());
    click(item("saveButton"));
    // The index of -1 must not be taken for a choice when saving: the unit in the file stays ppm.
    EXPECT_EQ(fileValue("Units/FieldUnit").toString(), QStringLiteral("ppm"));
}

TEST_F(SettingsWindowTest, RestoreDefaultsAsksFirst)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(false));
    // Values other than the defaults, so that a restore is visible in the file and on the page.
    user()->setFieldUnit(CUnit::TESLA);
    user()->setRecoveryMaxUnsavedMeasurements(77);
    user()->save();
    openSettings();
    ASSERT_EQ(inside("fieldUnitCombo", "comboBox")->property("currentIndex").toInt(), 1);

    ZNRTest::CMessageBoxRecorder boxes;
    // The recorder gives the queued answers in order. After Cancel the box has been asked for
    // once, and neither the file nor the page may have changed.
    boxes.answers.push_back(QMessageBox::Cancel);
    click(item("restoreDefaultsButton"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(fileValue("Units/FieldUnit").toString(), QStringLiteral("T"));
    EXPECT_EQ(inside("fieldUnitCombo", "comboBox")->property("currentIndex").toInt(), 1);

    boxes.answers.push_back(QMessageBox::Ok);
    click(item("restoreDefaultsButton"));
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(fileValue("Units/FieldUnit").toString(), QStringLiteral("MHz"));
    // startProgram wrote false here, so true can come from the restored defaults alone.
    EXPECT_EQ(fileValue("Version/CheckForNewVersion").toBool(), true);
    EXPECT_EQ(inside("fieldUnitCombo", "comboBox")->property("currentIndex").toInt(), 0);
    EXPECT_TRUE(inside("autoCheckBox", "checkBox")->property("checked").toBool());
    EXPECT_EQ(inside("exportFolder", "pathText")->property("text").toString(), user()->getExportPath());
    EXPECT_NE(inside("recoveryMaxField", "textField")->property("text").toString(), QStringLiteral("77"));
}

TEST_F(SettingsWindowTest, CheckNowShowsOneDialogSkipAndClear)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(false));
    EXPECT_EQ(s_requestsAtStart, 0);
    ASSERT_TRUE(waitFor([] { return item("statusText") && item("statusText")->property("text") == "Ready"; }));
    // The connection page's view model, with the simulated teslameter's ARM 1.30.
    CConnectionPageViewModel connectionPage(CApplication::instance()->supervisor());
    EXPECT_FALSE(connectionPage.getNewRQ6713FwAvailable());
    openSettings();
    EXPECT_FALSE(item("ignoredVersionRow")->isVisible());

    clickOnPage(item("checkNowButton"));
    ASSERT_TRUE(waitFor([] { return versionDialogs().size() == 1; }));
    // The firmware of the document reached the supervisor.
    EXPECT_EQ(CApplication::instance()->supervisor()->getLastRQ6713ArmFwVerMaj(), 1u);
    EXPECT_EQ(CApplication::instance()->supervisor()->getLastRQ6713ArmFwVerMin(), 40u);
    // Its hint shows for the document's ARM 1.40.
    EXPECT_TRUE(connectionPage.getNewRQ6713FwAvailable());

    // The first dialog is still open, so a second check must not add another.
    clickOnPage(item("checkNowButton"));
    // A dialog that stays away gives no condition to wait for, so the case waits a fixed time and
    // then looks.
    QTest::qWait(300);
    EXPECT_EQ(versionDialogs().size(), 1);

    auto* pDialog = qobject_cast<QQuickWindow*>(versionDialogs().front());
    ASSERT_NE(pDialog, nullptr);
    // The dialog is a window of its own, which item() does not search, since that starts at the
    // main window.
    QQuickItem* pText = findItem(pDialog->contentItem(), QStringLiteral("newVersionText"));
    ASSERT_NE(pText, nullptr);
    EXPECT_TRUE(pText->property("text").toString().contains(QStringLiteral("The new ZNRTool version V10.4 is available.")));
    // Emits the signal of the text directly instead of hitting the link with the mouse. The URL
    // ends up in the catcher through the https handler.
    QMetaObject::invokeMethod(pText, "linkActivated", Q_ARG(QString, QStringLiteral("https://www.kestrova.example/downloads")));
    ASSERT_EQ(s_pLinks->opened.size(), 1);

    click(findItem(pDialog->contentItem(), QStringLiteral("skipVersionButton")));
    EXPECT_EQ(fileValue("Version/IgnoreSpecificVersion").toString(), QStringLiteral("10.4"));
    // Waits for the window to close and for the application to drop its pointer to it, so that the
    // next check starts without a dialog.
    ASSERT_TRUE(waitFor([] { return versionDialogs().isEmpty() && !CApplication::instance()->versionDialog(); }));
    EXPECT_TRUE(item("ignoredVersionRow")->isVisible());
    EXPECT_EQ(item("ignoredVersionText")->property("text").toString(),
              QStringLiteral("Ignore update for this specific version: 10.4"));

    // A new report of the skipped version opens nothing.
    clickOnPage(item("checkNowButton"));
    QTest::qWait(300);
    EXPECT_TRUE(versionDialogs().isEmpty());

    clickOnPage(item("clearIgnoredVersionButton"));
    EXPECT_FALSE(item("ignoredVersionRow")->isVisible());
    // The cleared version reaches the file without a click on Save.
    EXPECT_EQ(fileValue("Version/IgnoreSpecificVersion").toString(), QString());

    // On the connection page the firmware hint shows.
    click(item("connectionButton"));
    ASSERT_TRUE(waitFor([] { return item("instrumentSelectionPage") && !item("settingsPage"); }));
    EXPECT_TRUE(waitFor([] { return item("firmwareHint") && item("firmwareHint")->isVisible(); }));
}

// With the check on, a request is already under way when the window is found, and the dialog
// appears without a click.
TEST_F(SettingsWindowTest, TheDocumentIsReadAtStartWhenTheCheckIsOn)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(true));
    EXPECT_EQ(s_requestsAtStart, 1);
    EXPECT_TRUE(waitFor([] { return versionDialogs().size() == 1; }));
}

#include "SettingsWindowTest.moc"
