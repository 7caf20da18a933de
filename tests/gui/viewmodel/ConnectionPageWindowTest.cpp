// The connection page in the program's real window against the simulated
// instruments, driven through objectName as a person drives it: the list,
// the default instrument, connecting the teslameter and the camera, the
// firmware hint and the serial settings dialog. One application per process.
// With ZNR_SCREENSHOT_DIR set, the window is saved there at two moments.

#include "gui/app/Application.h"
#include "gui/app/WindowTestSupport.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/viewmodel/ConnectionPageViewModel.h"
#include "gui/viewmodel/MainViewModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

namespace
{
using ZNRTest::waitFor;

// The predicate is never true, so waitFor runs to its time limit; that timeout is the expected
// end, and its result is dropped.
void settle(int milliseconds)
{
    waitFor([] { return false; }, milliseconds);
}

// Catches the addresses the page opens: no browser starts.
class CUrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Qt finds the handler by the name "open" and calls it as a slot with the QUrl, so the name
    // here and the slot below must stay the same. The https scheme alone is caught.
    CUrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    // Gives the scheme back when the catcher leaves its block, so that Qt is not left with a
    // handler whose object is gone.
    ~CUrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> urls;

public slots:
    void open(const QUrl& rUrl) { urls << rUrl; }
};

// Rows are looked up by resource name because their numbers depend on what else the machine lists.
// The serial number 1234567 in this name comes back in the row's label and in muSerialNumber.
const char* const kUsb = "USB0::0x2C5E::0x6B2C::1234567::INSTR";
const char* const kCamera = "ASRL101::INSTR";
} // namespace

// One running program is shared by all cases through static state, so settings and selections made
// in one case are still there for the next when they run in one process. The helpers look items up
// by objectName at each call and keep no item pointers between calls.
class ConnectionPageWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZNRTest::sProgramStart start;
        start.adjustSimulator = [](KSV::Simulator::sSimulatorConfig& rConfig) {
            // Case B depends on this string: the firmware hint is tried there against a version
            // with a higher ARM number and then against this same one.
            rConfig.teslameter.firmware = "RQ-2.4.0-arm1.30-dsp2.5-cpld0.17";
            // The camera keeps its own rate: the stored 9600 does not reach it.
            rConfig.camera.line.baudRate = 19200;
        };
        // The page starts with no default instrument.
        start.teslameterAsDefault = false;
        // A fatal failure inside startProgram returns from that function only; this wrapper ends
        // the setup too, before the window is used.
        ASSERT_NO_FATAL_FAILURE(ZNRTest::startProgram(s_program, start));
        // Keys (Escape among them) go to the active window, as at a desk.
        s_program.pWindow->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(s_program.pWindow));
        // Rows count from 0, so a label in row 2 means that at least three instruments are listed.
        // A row not yet there gives an empty label, which keeps the wait going.
        ASSERT_TRUE(waitFor([] { return rowLabel(2) != QString(); }));
    }

    static void TearDownTestSuite() { ZNRTest::quitProgram(s_program); }

    // From the window's content, which holds its popups too.
    static QQuickItem* item(const QString& rObjectName, QQuickItem* pFrom = nullptr)
    {
        // Without a window each lookup yields null, which the text helpers turn into a string and
        // click into a test failure.
        if (!s_program.pWindow)
            return nullptr;
        // Names such as valueText, connectButton and comboBox occur in more than one place, so
        // callers pass the enclosing item to narrow the search. A null pFrom means the whole
        // window, which is why value, rowLabel and rowButton check their own item first.
        return ZNRTest::findItem(pFrom ? pFrom : s_program.pWindow->contentItem(), rObjectName);
    }
    static QString text(QQuickItem* pItem) { return pItem ? pItem->property("text").toString() : QString(); }
    // The value shown by a label-and-value line.
    static QString value(const char* pName)
    {
        QQuickItem* pLine = item(QString::fromLatin1(pName));
        // A missing line gives "<no muModel>" and not an empty string, so a check for an empty
        // value, as at the end of case B, fails if the line itself is not found.
        return pLine ? text(item(QStringLiteral("valueText"), pLine)) : QStringLiteral("<no %1>").arg(pName);
    }
    static QQuickItem* row(int index) { return item(QStringLiteral("instrumentRow%1").arg(index)); }
    static QString rowLabel(int index)
    {
        QQuickItem* pRow = row(index);
        return pRow ? text(item(QStringLiteral("instrumentLabel"), pRow)) : QString();
    }
    static QString rowButton(int index)
    {
        QQuickItem* pRow = row(index);
        return pRow ? text(item(QStringLiteral("connectButton"), pRow)) : QString();
    }
    static void click(QQuickItem* pItem)
    {
        // This assertion returns from click alone; the calling case goes on, but is marked as
        // failed.
        ASSERT_NE(pItem, nullptr);
        // The centre is taken in the item's own coordinates and mapped to the scene, which the
        // window's mouse events use: an item 80 wide and 30 high is pressed at its (40, 15). The
        // position is that of the moment, so the item must be in view and at rest.
        const QPointF centre = pItem->mapToScene(QPointF(pItem->width() / 2, pItem->height() / 2));
        QTest::mouseClick(s_program.pWindow, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    // Scrolled into view first, as a person scrolls to it: three rows show.
    static void pressRow(int index)
    {
        QQuickItem* pList = item(QStringLiteral("instrumentList"));
        ASSERT_NE(pList, nullptr);
        const int contain = 4; // ListView.Contain
        // Called by name because the method belongs to the QML ListView, which has no public C++
        // class.
        QMetaObject::invokeMethod(pList, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, contain));
        settle(100);
        // Looked up after the scrolling, since a list view makes and drops its row items as they
        // come into and leave view.
        QQuickItem* pRow = row(index);
        ASSERT_NE(pRow, nullptr);
        click(item(QStringLiteral("connectButton"), pRow));
    }
    static int rowOf(const char* pResource) { return ZNRTest::instrumentRow(pResource); }
    static CConnectionPageViewModel* page()
    {
        // Gives null if the context property is not set or holds another type. It is read afresh
        // at each call, so case A can compare the pointer before and after a press.
        return qobject_cast<CConnectionPageViewModel*>(
            CApplication::instance()->engine()->rootContext()->contextProperty(QStringLiteral("ConnectionPageViewModel"))
                .value<QObject*>());
    }
    static CInstrument& instrument() { return *CApplication::instance()->supervisor()->getInstrument(); }
    static QString storedUserSetting(const char* pKey)
    {
        // A key that is not in the file reads as an empty string.
        QSettings user(ZNRTest::userSettingsFile(), QSettings::IniFormat);
        return user.value(QLatin1String(pKey)).toString();
    }
    static void screenshot(const char* pName) { ZNRTest::screenshot(s_program.pWindow, pName); }
    static void openDialog()
    {
        click(item(QStringLiteral("configureButton")));
        ASSERT_TRUE(waitFor([] {
            QQuickItem* pField = item(QStringLiteral("delayField"));
            // The order matters: the Apply button is dereferenced only once the delay field is
            // found and visible.
            return pField && pField->isVisible() && item(QStringLiteral("applyButton"))->isVisible();
        }));
        settle(300);
    }
    static void chooseBaudrate(const char* pText)
    {
        QQuickItem* pCombo = item(QStringLiteral("comboBox"), item(QStringLiteral("baudRateCombo")));
        ASSERT_NE(pCombo, nullptr);
        // The index comes from the view model's own list, so the text must match an entry exactly;
        // an unknown rate would give -1.
        const int index = page()->getBaudratesList().indexOf(QLatin1String(pText));
        pCombo->setProperty("currentIndex", index);
        // Setting currentIndex from code does not emit activated, which a combo box sends for a
        // user's choice, so it is sent by hand. The index is set first, so that a handler reading
        // it finds the new value.
        QMetaObject::invokeMethod(pCombo, "activated", Q_ARG(int, index));
    }
    static void typeDelay(const char* pText)
    {
        QQuickItem* pField = item(QStringLiteral("textField"), item(QStringLiteral("delayField")));
        ASSERT_NE(pField, nullptr);
        pField->forceActiveFocus();
        // The old text is selected and deleted first, so the field holds just what is typed next.
        // With an empty text the loop sends nothing, and Return is pressed on an empty field.
        QMetaObject::invokeMethod(pField, "selectAll");
        QTest::keyClick(s_program.pWindow, Qt::Key_Delete);
        for (const char* p = pText; *p; ++p)
            QTest::keyClick(s_program.pWindow, *p);
        QTest::keyClick(s_program.pWindow, Qt::Key_Return);
        settle(50);
    }
    static bool dialogOpen()
    {
        // The button does not exist before the first opening, and afterwards it counts as visible
        // only while its parents are, so both cases read as closed.
        QQuickItem* pApply = item(QStringLiteral("applyButton"));
        return pApply && pApply->isVisible();
    }

    static inline ZNRTest::sRunningProgram s_program;
};

// ctest runs each case in a process of its own; run directly, the binary runs
// them in this order, each leaving the page as it found it.
TEST_F(ConnectionPageWindowTest, A_StartsOnThePageWithEveryInstrumentAndTheDefaultList)
{
    ASSERT_NE(item(QStringLiteral("instrumentSelectionPage")), nullptr);
    ASSERT_NE(page(), nullptr);
    const int usbRow = rowOf(kUsb);
    const int cameraRow = rowOf(kCamera);
    ASSERT_GE(usbRow, 0);
    ASSERT_GE(cameraRow, 0);
    EXPECT_EQ(rowLabel(usbRow), "RQ6713 1234567 (USB)");
    EXPECT_EQ(rowLabel(cameraRow), "INSTR - COM101 (Serial)");
    // The machine's own serial ports are listed as well.
    const int count = CApplication::instance()->supervisor()->getConnectedInstruments()->size();
    ASSERT_GE(count, 3);
    bool ethernetSeen = false;
    for (int i = 0; i < count; ++i)
    {
        // The Ethernet entry is searched for over all rows, as its place in the list is not fixed.
        ethernetSeen = ethernetSeen || rowLabel(i) == "RQ6713-1234567 (Ethernet)";
        EXPECT_EQ(rowButton(i), "Connect") << i;
    }
    EXPECT_TRUE(ethernetSeen);

    QQuickItem* pCombo = item(QStringLiteral("comboBox"), item(QStringLiteral("defaultInstrumentCombo")));
    ASSERT_NE(pCombo, nullptr);
    // "None" stands at index 0 ahead of the instruments, so row n of the list is entry n + 1 here:
    // with three instruments there are four entries, and row 2 is entry 3.
    EXPECT_EQ(pCombo->property("count").toInt(), count + 1);
    EXPECT_EQ(pCombo->property("currentIndex").toInt(), 0);
    EXPECT_EQ(pCombo->property("currentText").toString(), "None");

    // Save stores the chosen row's resource name; "None" an empty name.
    pCombo->setProperty("currentIndex", cameraRow + 1);
    QMetaObject::invokeMethod(pCombo, "activated", Q_ARG(int, cameraRow + 1));
    click(item(QStringLiteral("saveDefaultButton")));
    EXPECT_EQ(storedUserSetting("Instrument/DefaultInstrument"), kCamera);
    EXPECT_EQ(pCombo->property("currentText").toString(), "INSTR - COM101 (Serial)");
    pCombo->setProperty("currentIndex", 0);
    QMetaObject::invokeMethod(pCombo, "activated", Q_ARG(int, 0));
    click(item(QStringLiteral("saveDefaultButton")));
    EXPECT_EQ(storedUserSetting("Instrument/DefaultInstrument"), "");

    // Choosing the page while it is shown changes nothing.
    CConnectionPageViewModel* pPage = page();
    click(item(QStringLiteral("connectionButton")));
    settle(200);
    EXPECT_EQ(page(), pPage);
}

TEST_F(ConnectionPageWindowTest, B_TeslameterOnUsbConnectsShowsItsInformationAndDisconnects)
{
    const int usbRow = rowOf(kUsb);
    // Read before connecting, to show afterwards that a USB connection leaves the stored serial
    // settings alone.
    const QString baudBefore = storedUserSetting("SerialCommunication/Baudrate");
    pressRow(usbRow);
    // The button's text and the probe count are awaited together, so the checks below do not start
    // on a connected row whose information is still to come.
    ASSERT_TRUE(waitFor([&] { return rowButton(usbRow) == "Connected" && value("paProbeCount") == "8"; }))
        << rowButton(usbRow).toStdString();
    ASSERT_TRUE(waitFor([] { return instrument().getStatusString() == "Ready"; }));
    const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    EXPECT_EQ(value("muModel"), "RQ6713");
    EXPECT_EQ(value("muSerialNumber"), "1234567");
    EXPECT_TRUE(date.match(value("muCalibrationDate")).hasMatch()) << value("muCalibrationDate").toStdString();
    const QString due = value("muCalibrationDueDate");
    // The line shows a date or the expiry notice, and either is accepted.
    EXPECT_TRUE(date.match(due).hasMatch() || due == "Expired! Calibration recommended.") << due.toStdString();
    EXPECT_EQ(value("paModel"), "ZNR8081");
    EXPECT_FALSE(value("paSerialNumber").isEmpty());
    EXPECT_TRUE(date.match(value("paNormalizationDate")).hasMatch()) << value("paNormalizationDate").toStdString();
    EXPECT_EQ(storedUserSetting("SerialCommunication/Baudrate"), baudBefore);
    settle(300);
    screenshot("connection-page-teslameter");

    // The firmware hint: shown for a newer ARM firmware, and a press opens the
    // software-update address; hidden for equal versions.
    CInstrumentSupervisor& rSupervisor = *CApplication::instance()->supervisor();
    QQuickItem* pHint = item(QStringLiteral("firmwareHint"));
    ASSERT_NE(pHint, nullptr);
    // The item is there but hidden, so its appearance below is due to the version reported next.
    EXPECT_FALSE(pHint->isVisible());
    // The version is handed straight to the supervisor, with no lookup needed: arm1.31 against the
    // simulated arm1.30, with the dsp and cpld parts equal.
    rSupervisor.onRQ6713FwVerAvailable(QStringLiteral("RQ-2.5.0-arm1.31-dsp2.5-cpld0.17"));
    ASSERT_TRUE(waitFor([&] { return pHint->isVisible(); }));
    EXPECT_EQ(pHint->property("color").value<QColor>(), QColor("darkorange"));
    settle(200);
    screenshot("connection-page-firmware-hint");
    {
        CUrlCatcher catcher;
        click(pHint);
        // Must be fatal, since at(0) on an empty list would abort the process.
        ASSERT_EQ(catcher.urls.size(), 1);
        EXPECT_EQ(catcher.urls.at(0), QUrl(QStringLiteral("https://www.kestrova.example/downloads")));
    }
    rSupervisor.onRQ6713FwVerAvailable(QStringLiteral("RQ-2.4.0-arm1.30-dsp2.5-cpld0.17"));
    ASSERT_TRUE(waitFor([&] { return !pHint->isVisible(); }));

    // The same button disconnects when its row is connected.
    pressRow(usbRow);
    ASSERT_TRUE(waitFor([&] { return rowButton(usbRow) == "Connect"; }));
    settle(1500); // the following lists keep it so
    EXPECT_EQ(rowButton(usbRow), "Connect");
    EXPECT_EQ(value("muModel"), "");
}

TEST_F(ConnectionPageWindowTest, C_TheDialogClampsTheDelayAndRestoresOnCancelAndEscape)
{
    // Made at its first opening, centred in the window.
    const auto dialog = [] { return s_program.pWindow->findChild<QObject*>(QStringLiteral("serialSettingsDialog")); };
    // Holds because cases A and B do not open the dialog; a case that does must come after this
    // one when all share a process.
    EXPECT_EQ(dialog(), nullptr);
    openDialog();
    ASSERT_NE(dialog(), nullptr);
    ZNRTest::expectCentred(dialog(), s_program.pWindow);
    settle(200);
    screenshot("serial-settings-dialog");
    typeDelay("250");
    // 250 is above the upper limit and becomes 200; the emptied field below counts as 0.
    EXPECT_EQ(page()->getSerialWrRdDelayMs(), 200);
    typeDelay("");
    EXPECT_EQ(page()->getSerialWrRdDelayMs(), 0);
    typeDelay("abc");
    EXPECT_EQ(page()->getSerialWrRdDelayMs(), 0);
    // Text that is not a number leaves the value at 0 and blocks Apply until a number is typed.
    // The 30 typed next also differs from the factory delay of 10, so the reset further down is
    // visible.
    EXPECT_FALSE(item(QStringLiteral("applyButton"))->isEnabled());
    typeDelay("30");
    EXPECT_TRUE(item(QStringLiteral("applyButton"))->isEnabled());

    // Factory Default asks; Cancel of the box changes nothing, Ok only the selections.
    chooseBaudrate("57600");
    {
        ZNRTest::CMessageBoxRecorder boxes;
        // The answers are used in turn: the first press gets Cancel and keeps 57600, the second
        // gets Ok and goes to 9600 with a delay of 10.
        boxes.answers = {QMessageBox::Cancel, QMessageBox::Ok};
        click(item(QStringLiteral("factoryDefaultButton")));
        EXPECT_EQ(page()->getSelectedBaudrateIndex(), page()->getBaudratesList().indexOf("57600"));
        click(item(QStringLiteral("factoryDefaultButton")));
        ASSERT_EQ(boxes.boxes.size(), 2u);
        EXPECT_EQ(boxes.boxes[0].text, "Are you sure you want to restore the factory serial settings ?");
        EXPECT_EQ(page()->getSelectedBaudrateIndex(), page()->getBaudratesList().indexOf("9600"));
        EXPECT_EQ(page()->getSerialWrRdDelayMs(), 10);
        EXPECT_TRUE(dialogOpen());
    }

    // Escape: the abandoned choice does not stay behind.
    chooseBaudrate("115200");
    QTest::keyClick(s_program.pWindow, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([] { return !dialogOpen(); }));
    // The text, the selected index and the page's own line are checked separately, because the
    // index could keep the abandoned 115200 while the others show 9600.
    EXPECT_EQ(page()->getSelectedBaudrateText(), "9600");
    EXPECT_EQ(page()->getBaudratesList().value(page()->getSelectedBaudrateIndex()), "9600");
    EXPECT_EQ(value("baudrateValue"), "9600");

    openDialog();
    chooseBaudrate("115200");
    click(item(QStringLiteral("cancelButton")));
    ASSERT_TRUE(waitFor([] { return !dialogOpen(); }));
    EXPECT_EQ(page()->getBaudratesList().value(page()->getSelectedBaudrateIndex()), "9600");
    // No step of this case pressed Apply, so the file still holds the rate from before.
    EXPECT_EQ(storedUserSetting("SerialCommunication/Baudrate"), "9600");
}

TEST_F(ConnectionPageWindowTest, D_TheCameraConnectsOnceItsOwnRateIsChosen)
{
    const int cameraRow = rowOf(kCamera);
    pressRow(cameraRow);
    // A fixed wait, since a connection that must not come about gives no event to wait for. The
    // simulated camera listens at 19200 while the host still uses 9600.
    settle(4000);
    EXPECT_EQ(rowButton(cameraRow), "Connect");
    EXPECT_NE(instrument().getStatusString(), "Ready");

    openDialog();
    chooseBaudrate("19200");
    // Applied with nothing connected, the rate is stored and shown on the page; the camera is
    // tried again only when its row is pressed.
    click(item(QStringLiteral("applyButton")));
    ASSERT_TRUE(waitFor([] { return !dialogOpen(); }));
    EXPECT_EQ(value("baudrateValue"), "19200");
    EXPECT_EQ(storedUserSetting("SerialCommunication/Baudrate"), "19200");
    pressRow(cameraRow);
    ASSERT_TRUE(waitFor([&] { return rowButton(cameraRow) == "Connected" && instrument().getStatusString() == "Ready"; },
                        40000))
        << instrument().getStatusString().toStdString();
    EXPECT_EQ(value("muModel"), "ZNR5170");

    // Apply while connected: the unit takes the new rate and comes back Ready.
    openDialog();
    chooseBaudrate("38400");
    click(item(QStringLiteral("applyButton")));
    // The rate is read from the simulated camera's own line, which shows that the setting reached
    // the unit and not just the settings file.
    ASSERT_TRUE(waitFor([] { return s_program.simulator->Camera()->Line().baudRate == 38400u; }, 20000));
    // The row may still show Connected and Ready from before the change; without this pause the
    // next wait could be met by that old state and not by the camera's return.
    settle(500);
    ASSERT_TRUE(waitFor([&] { return rowButton(cameraRow) == "Connected" && instrument().getStatusString() == "Ready"; },
                        40000))
        << instrument().getStatusString().toStdString();
    EXPECT_EQ(storedUserSetting("SerialCommunication/Baudrate"), "38400");
}

#include "ConnectionPageWindowTest.moc"
