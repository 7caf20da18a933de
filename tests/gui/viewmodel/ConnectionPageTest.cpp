// The connection page's view model and list model over the real supervisor
// and instrument model, fed through the shared catalog as the device side
// feeds them.

#include "gui/model/InstrumentModelSupport.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"
#include "gui/support/GuiTestEnvironment.h"
#include "gui/viewmodel/ConnectionPageViewModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <memory>
#include <string>

namespace
{
using ZNRTest::CMessageCapture;
using ZNRTest::publish;
using ZNRTest::tCatalog;

// The last argument follows the interface numbers expected in RolesAsATable: 1 for USB, 2 for
// Ethernet, 3 for serial. The resource name in the middle is what the user settings store as the
// default instrument.
const tCatalog::sInstrumentConnection kUsb("RQ6713 1234567", "USB0::0x2C5E::0x6B2C::1234567::INSTR", 1);
const tCatalog::sInstrumentConnection kEthernet("RQ6713-1234567", "TCPIP0::192.168.1.50::inst0::INSTR", 2);
const tCatalog::sInstrumentConnection kCamera("INSTR - COM101", "ASRL101::INSTR", 3);

TEST(InstrumentsListTest, RolesAsATable)
{
    CInstrumentsList list;
    // Attached while the list is still empty, so each insertion and the final clear() are checked
    // for consistent model signals. In Fatal mode the first inconsistency ends the whole process.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.addInstrument(CConnectedInstrument("a", "first", InstrumentInterface::USB));
    list.addInstrument(CConnectedInstrument("b", "RQ6713 1", InstrumentInterface::USB));
    list.addInstrument(CConnectedInstrument("c", "RQ6713-1", InstrumentInterface::Ethernet));
    list.addInstrument(CConnectedInstrument("d", "INSTR - COM101", InstrumentInterface::Serial));
    // A number outside the named interfaces, as opposed to Unknown in the next row. It has to come
    // back unchanged as 7 and give empty parentheses, while Unknown has a text of its own.
    list.addInstrument(CConnectedInstrument("e", "odd", static_cast<InstrumentInterface::eConnectionInterface>(7)));
    list.addInstrument(CConnectedInstrument("f", "none", InstrumentInterface::Unknown));
    ASSERT_EQ(list.rowCount(), 6);

    struct sCase
    {
        int row;
        int role;
        QVariant expected;
    };
    // Row 0 answers "None" for DisplayDefaultLabel whatever instrument it holds, which is how one
    // class serves both the connected list and the default list. The last four cases expect an
    // invalid variant: row 6 is one past the end, row -1 is before the start, Qt::DisplayRole is
    // not served, and DisplayDefaultLabel + 1 is 260, one past the last role.
    const sCase cases[] = {
        {0, CInstrumentsList::DisplayLabel, QStringLiteral("first (USB)")},
        {0, CInstrumentsList::DisplayDefaultLabel, QStringLiteral("None")},
        {1, CInstrumentsList::DisplayLabel, QStringLiteral("RQ6713 1 (USB)")},
        {1, CInstrumentsList::Interface, 1},
        {1, CInstrumentsList::DisplayDefaultLabel, QStringLiteral("RQ6713 1 (USB)")},
        {2, CInstrumentsList::DisplayLabel, QStringLiteral("RQ6713-1 (Ethernet)")},
        {2, CInstrumentsList::Interface, 2},
        {3, CInstrumentsList::DisplayLabel, QStringLiteral("INSTR - COM101 (Serial)")},
        {3, CInstrumentsList::Interface, 3},
        {4, CInstrumentsList::DisplayLabel, QStringLiteral("odd ()")},
        {4, CInstrumentsList::Interface, 7},
        {5, CInstrumentsList::DisplayLabel, QStringLiteral("none (Unknown interface)")},
        {6, CInstrumentsList::DisplayLabel, QVariant()},
        {-1, CInstrumentsList::DisplayLabel, QVariant()},
        {1, Qt::DisplayRole, QVariant()},
        {1, CInstrumentsList::DisplayDefaultLabel + 1, QVariant()},
    };
    for (const sCase& rCase : cases)
    {
        const QVariant value = list.data(list.index(rCase.row, 0), rCase.role);
        EXPECT_EQ(value, rCase.expected) << "row " << rCase.row << " role " << rCase.role << ": "
                                         << value.toString().toStdString();
    }
    // Qt::UserRole is 256, so the roles start at 257. QML delegates bind to the name strings, so
    // renaming one breaks the page without any compile error.
    EXPECT_EQ(list.roleNames().value(257), "DisplayLabel");
    EXPECT_EQ(list.roleNames().value(258), "Interface");
    EXPECT_EQ(list.roleNames().value(259), "DisplayDefaultLabel");
    list.clear();
    EXPECT_EQ(list.rowCount(), 0);
}

// The settings the view model reads and writes, a supervisor over a catalog
// of the test's own, and the page view model built last, as the main view
// model builds it when the page opens.
class ConnectionPageTest : public ::testing::Test
{
protected:
    ConnectionPageTest()
        : preferences("Kestrova/ZNRTool_VTest", "ZNRToolApplicationSettings", "Kestrova/ZNRToolTest",
                      "ZNRToolUserSettings"),
          supervisor(catalog), serialObserver(catalog.ZNR5170SerialPortSettings)
    {
        // Values stored by an earlier case would otherwise be found by this one, and several cases
        // rely on the defaults, such as a baud rate of 9600.
        ZNRTest::removeSettingsFiles();
        CPreferencesAccess::install(&preferences);
        ZNRTest::quietAdapter();
        // Done before any case runs, so that what list() and publish() put in the catalog reaches
        // the supervisor.
        supervisor.syncCatalog();
        supervisor.subscribe();
    }
    ~ConnectionPageTest() override
    {
        // The page goes while the preferences are still installed and the supervisor is alive; the
        // access pointer is cleared before the preferences member is destroyed.
        page.reset();
        CPreferencesAccess::install(nullptr);
    }

    CUserPreferences& user() { return *preferences.getUserPreferences(); }
    void list(const tCatalog::tInstrumentList& rList) { publish(catalog.InstrumentList, rList); }
    // Separate from the constructor so that a case can set user values or publish a list first and
    // have the page pick them up as it is built.
    void open() { page = std::make_unique<CConnectionPageViewModel>(&supervisor); }
    // A user settings object reading the file, as the next start would.
    int storedBaudrate()
    {
        // A second object with the same four names shares no members with the fixture's
        // preferences. A value that was only set in memory and not stored would not show up here.
        CPreferences again("Kestrova/ZNRTool_VTest", "ZNRToolApplicationSettings", "Kestrova/ZNRToolTest",
                           "ZNRToolUserSettings");
        again.getUserPreferences()->load();
        return again.getUserPreferences()->getBaudrate();
    }
    tCatalog::sZNR5170SerialPortSettings deviceSerial()
    {
        tCatalog::sZNR5170SerialPortSettings settings;
        // Reads the catalog, so it tells what was sent towards the device, independent of what the
        // page displays.
        serialObserver.Get(settings);
        return settings;
    }
    QString label(const CInstrumentsList* pList, int row, int role)
    {
        return pList->data(pList->index(row, 0), role).toString();
    }

    // The order of these members matters: the supervisor and the observer are both constructed
    // from the catalog, and the page, which points at the supervisor, comes last and so would be
    // destroyed first.
    tCatalog catalog;
    CPreferences preferences;
    CInstrumentSupervisor supervisor;
    KSV::InstrumentCatalogInterface::CObserver<tCatalog::sZNR5170SerialPortSettings> serialObserver;
    std::unique_ptr<CConnectionPageViewModel> page;
};

TEST_F(ConnectionPageTest, WithNoInstrumentOnlyNoneIsOffered)
{
    // The stored default names an instrument that is not in the list. The selection therefore
    // falls back to row 0, "None", and the Save below replaces the stored name with an empty one.
    user().setDefaultInstrument(QString::fromStdString(kUsb.resourceName));
    open();
    EXPECT_EQ(page->getName(), "Connection");
    EXPECT_EQ(page->pageId(), "connection");
    EXPECT_EQ(page->getConnectedInstruments()->rowCount(), 0);
    ASSERT_EQ(page->getDefaultInstrumentsList()->rowCount(), 1);
    EXPECT_EQ(label(page->getDefaultInstrumentsList(), 0, CInstrumentsList::DisplayDefaultLabel), "None");
    EXPECT_EQ(page->getSelectedDefaultInstrumentIndex(), 0);
    // -1 means that no row is active. The connected list has no "None" row, so 0 would already be
    // a real instrument.
    EXPECT_EQ(page->getActiveInstrumentIndex(), -1);
    page->saveDefaultInstrument();
    EXPECT_EQ(user().getDefaultInstrument(), "");
}

TEST_F(ConnectionPageTest, ListsFollowTheSupervisorAndTheDefaultSitsOneRowLower)
{
    // Opened before anything is published, so the rows have to arrive through the supervisor's
    // updates and not from the page's construction.
    open();
    QAbstractItemModelTester connectedTester(page->getConnectedInstruments(),
                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester defaultTester(page->getDefaultInstrumentsList(),
                                           QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The default at row 2 of the list: shown at row 3, behind "None". The
    // supervisor connects it, and the page marks its row once the instrument
    // model names it.
    user().setDefaultInstrument(QString::fromStdString(kCamera.resourceName));
    list({kUsb, kEthernet, kCamera});
    const CInstrumentsList* pConnected = page->getConnectedInstruments();
    const CInstrumentsList* pDefaults = page->getDefaultInstrumentsList();
    ASSERT_EQ(pConnected->rowCount(), 3);
    EXPECT_EQ(label(pConnected, 0, CInstrumentsList::DisplayLabel), "RQ6713 1234567 (USB)");
    EXPECT_EQ(label(pConnected, 1, CInstrumentsList::DisplayLabel), "RQ6713-1234567 (Ethernet)");
    EXPECT_EQ(label(pConnected, 2, CInstrumentsList::DisplayLabel), "INSTR - COM101 (Serial)");
    ASSERT_EQ(pDefaults->rowCount(), 4);
    EXPECT_EQ(label(pDefaults, 0, CInstrumentsList::DisplayDefaultLabel), "None");
    EXPECT_EQ(label(pDefaults, 3, CInstrumentsList::DisplayDefaultLabel), "INSTR - COM101 (Serial)");
    EXPECT_EQ(page->getSelectedDefaultInstrumentIndex(), 3);

    tCatalog::sInstrumentInformation info;
    info.connection = kCamera;
    info.instrumentType = tCatalog::eInstrumentType::kZNR5170;
    info.serialNumber = "51700017";
    publish(catalog.InstrumentInformation, info);
    // The active index counts rows of the connected list, which has no "None" in front. The same
    // camera is therefore 2 here and 3 in the default list.
    EXPECT_EQ(page->getActiveInstrumentIndex(), 2);
    EXPECT_EQ(page->getInstrumentInfo(), supervisor.getInstrument()->getInstrumentProperties());

    // Save stores the resource name of the chosen row; "None" stores nothing.
    page->setSelectedDefaultInstrumentIndex(1);
    page->saveDefaultInstrument();
    EXPECT_EQ(user().getDefaultInstrument().toStdString(), kUsb.resourceName);
    page->setSelectedDefaultInstrumentIndex(0);
    page->saveDefaultInstrument();
    EXPECT_EQ(user().getDefaultInstrument(), "");

    // A shorter list: the rows follow, the camera is gone, "None" is chosen.
    list({kEthernet});
    // One instrument gives one connected row and two default rows. Both indices are worked out
    // again: the default was saved as empty just before, and the active camera no longer has a row
    // to mark.
    EXPECT_EQ(pConnected->rowCount(), 1);
    EXPECT_EQ(pDefaults->rowCount(), 2);
    EXPECT_EQ(page->getSelectedDefaultInstrumentIndex(), 0);
    EXPECT_EQ(page->getActiveInstrumentIndex(), -1);
}

TEST_F(ConnectionPageTest, SerialListsAndTheUserSettings)
{
    // The user settings mix two kinds of number. The baud rate and data bits are stored as values,
    // 19200 and 7, while parity, stop bits and handshake are stored as list positions: stop bits 1
    // is the second entry, "2", and handshake 2 is "Hardware".
    user().setBaudrate(19200);
    user().setSerialParity(1);
    user().setSerialStopBits(1);
    user().setSerialDataBits(7);
    user().setSerialHandshake(2);
    user().setSerialWrRdDelayMs(55);
    open();
    EXPECT_EQ(page->getBaudratesList(), QStringList({"2400", "4800", "9600", "19200", "28800", "38400", "57600",
                                                     "115200"}));
    EXPECT_EQ(page->getDataBitsList(), QStringList({"7", "8"}));
    EXPECT_EQ(page->getParityList(), QStringList({"None", "Odd", "Even"}));
    EXPECT_EQ(page->getStopBitsList(), QStringList({"1", "2"}));
    EXPECT_EQ(page->getHandshakeList(), QStringList({"None", "Software", "Hardware"}));

    // 19200 is the fourth entry of the list above, hence index 3.
    EXPECT_EQ(page->getSelectedBaudrateIndex(), 3);
    EXPECT_EQ(page->getSelectedBaudrateText(), "19200");
    EXPECT_EQ(page->getSelectedDataBitsText(), "7");
    EXPECT_EQ(page->getSelectedParityText(), "Odd");
    EXPECT_EQ(page->getSelectedStopBitsText(), "2");
    EXPECT_EQ(page->getSelectedHandshakeText(), "Hardware");
    EXPECT_EQ(page->getSerialWrRdDelayMs(), 55);
    const tCatalog::sZNR5170SerialPortSettings settings = page->getSerialPortSettings();
    EXPECT_EQ(settings.baudrate, 19200u);
    EXPECT_EQ(settings.dataBits, tCatalog::eSerialDataBits::kBits7);
    EXPECT_EQ(settings.parity, tCatalog::eSerialParity::kOdd);
    EXPECT_EQ(settings.stopBits, tCatalog::eSerialStopBits::kTwo);
    EXPECT_EQ(settings.handshake, tCatalog::eSerialHandshake::kHardware);
    // The delay being edited comes from the settings, the one to be sent
    // waits for Apply.
    EXPECT_EQ(settings.wrRdDelayMs, 10u);

    // Values no list holds: the first entry of each.
    user().setBaudrate(1234);
    user().setSerialParity(9);
    // Changing the user settings does not move an open page; this call reads them again. It
    // refreshes the selected indices as well as the applied texts and port settings, so all three
    // are checked below.
    page->restoreUserSerialSettings();
    EXPECT_EQ(page->getSelectedBaudrateIndex(), 0);
    EXPECT_EQ(page->getSelectedBaudrateText(), "2400");
    EXPECT_EQ(page->getSerialPortSettings().baudrate, 2400u);
    EXPECT_EQ(page->getSelectedParityText(), "None");
    EXPECT_EQ(page->getSerialPortSettings().parity, tCatalog::eSerialParity::kNone);
}

TEST_F(ConnectionPageTest, ApplyStoresSendsAndShowsTheSelections)
{
    open();
    // The setters take list positions: 7 is 115200, parity 2 is "Even", stop bits 1 is "2",
    // handshake 1 is "Software" and data bits 0 is "7". The delay alone is given as its value.
    page->setSelectedBaudrateIndex(7);
    page->setSelectedParityIndex(2);
    page->setSelectedStopBitsIndex(1);
    page->setSelectedHandshakeIndex(1);
    page->setSelectedDataBitsIndex(0);
    page->setSerialWrRdDelayMs(120);
    EXPECT_EQ(page->getSelectedBaudrateText(), "9600"); // not applied yet
    page->setSerialSettingsToInstrument();
    EXPECT_EQ(page->getSelectedBaudrateText(), "115200");
    EXPECT_EQ(page->getSelectedParityText(), "Even");
    EXPECT_EQ(page->getSelectedDataBitsText(), "7");
    // The settings keep the mixed form described above: data bits index 0 is stored as the value
    // 7, while parity index 2 is stored as 2.
    EXPECT_EQ(user().getBaudrate(), 115200);
    EXPECT_EQ(user().getSerialParity(), 2);
    EXPECT_EQ(user().getSerialStopBits(), 1);
    EXPECT_EQ(user().getSerialHandshake(), 1);
    EXPECT_EQ(user().getSerialDataBits(), 7);
    EXPECT_EQ(user().getSerialWrRdDelayMs(), 120);
    // Apply has to write the settings out, not just change them in memory.
    EXPECT_EQ(storedBaudrate(), 115200);
    const tCatalog::sZNR5170SerialPortSettings sent = deviceSerial();
    EXPECT_EQ(sent.baudrate, 115200u);
    EXPECT_EQ(sent.parity, tCatalog::eSerialParity::kEven);
    EXPECT_EQ(sent.stopBits, tCatalog::eSerialStopBits::kTwo);
    // The list calls this entry "Software"; the device setting calls the same choice kXonXoff.
    EXPECT_EQ(sent.handshake, tCatalog::eSerialHandshake::kXonXoff);
    EXPECT_EQ(sent.dataBits, tCatalog::eSerialDataBits::kBits7);
    EXPECT_EQ(sent.wrRdDelayMs, 120u);
    // After Apply the delay to be sent has caught up with the edited one. Until then it stays at
    // 10.
    EXPECT_EQ(page->getSerialPortSettings().wrRdDelayMs, 120u);
}

TEST_F(ConnectionPageTest, FactoryDefaultAsksAndChangesOnlyTheSelections)
{
    user().setBaudrate(57600);
    user().setSerialParity(1);
    user().setSerialWrRdDelayMs(77);
    open();
    ZNRTest::CMessageBoxRecorder recorder;
    // The recorder answers in this order: the first box gets Cancel and the second gets Ok, so the
    // two restore calls below take different paths.
    recorder.answers = {QMessageBox::Cancel, QMessageBox::Ok};
    page->restoreFactorySerialSettings();
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(recorder.boxes[0].text, "Are you sure you want to restore the factory serial settings ?");
    EXPECT_EQ(recorder.boxes[0].informativeText, "Your current serial settings will be lost.");
    EXPECT_EQ(recorder.boxes[0].defaultButton, QMessageBox::Ok);
    // After Cancel nothing has moved: index 6 is still the user's 57600 and the delay is still 77.
    EXPECT_EQ(page->getSelectedBaudrateIndex(), 6);
    EXPECT_EQ(page->getSerialWrRdDelayMs(), 77);

    page->restoreFactorySerialSettings();
    // After Ok the selections hold the factory values: index 2 is 9600, parity 0 is "None", and
    // the delay is 10.
    EXPECT_EQ(page->getSelectedBaudrateIndex(), 2);
    EXPECT_EQ(page->getSelectedParityIndex(), 0);
    EXPECT_EQ(page->getSerialWrRdDelayMs(), 10);
    // The index getters give the pending choice, while the text getters and
    // getSerialPortSettings() give what is applied. The factory values stay pending until Apply,
    // so these still show the user's 57600 and "Odd".
    EXPECT_EQ(page->getSelectedBaudrateText(), "57600");
    EXPECT_EQ(page->getSelectedParityText(), "Odd");
    EXPECT_EQ(page->getSerialPortSettings().baudrate, 57600u);
    EXPECT_EQ(user().getBaudrate(), 57600);

    // Cancel of the dialog: back to the user's settings.
    page->restoreUserSerialSettings();
    EXPECT_EQ(page->getSelectedBaudrateIndex(), 6);
    EXPECT_EQ(page->getSerialWrRdDelayMs(), 77);
}

TEST_F(ConnectionPageTest, ConnectingASerialInstrumentAppliesTheSelectionsFirst)
{
    list({kUsb, kCamera});
    open();
    // Index 3 is 19200. It is left pending on purpose, to see which kind of connection applies it.
    page->setSelectedBaudrateIndex(3);
    // Row 0 is the USB teslameter, which does not use the serial line. The pending 19200 must stay
    // pending, so the settings and the catalog both still hold 9600.
    page->setActiveInstrument(0);
    EXPECT_EQ(user().getBaudrate(), 9600);
    EXPECT_EQ(deviceSerial().baudrate, 9600u);
    // Row 1 is the camera on a serial port. Connecting it runs the same step as Apply, so the rate
    // reaches the user settings, the catalog and the shown text.
    page->setActiveInstrument(1);
    EXPECT_EQ(user().getBaudrate(), 19200);
    EXPECT_EQ(deviceSerial().baudrate, 19200u);
    EXPECT_EQ(page->getSelectedBaudrateText(), "19200");
    EXPECT_TRUE(supervisor.getHasActiveInstrument());
    page->clearActiveInstrument();
    EXPECT_FALSE(supervisor.getHasActiveInstrument());

    // A row the list does not have: a warning, nothing else.
    CMessageCapture capture("ZNRGUI.ViewModel");
    // The list has two rows, so 2 is one past the end and -1 is before the start. Each has to give
    // exactly one warning, hence two messages.
    page->setActiveInstrument(2);
    page->setActiveInstrument(-1);
    ASSERT_EQ(capture.messages().size(), 2u);
    EXPECT_EQ(capture.messages()[0].type, QtWarningMsg);
    EXPECT_FALSE(supervisor.getHasActiveInstrument());
}

TEST_F(ConnectionPageTest, FirmwareHintComparesEachComponent)
{
    list({kUsb});
    open();
    tCatalog::sInstrumentInformation info;
    info.connection = kUsb;
    info.instrumentType = tCatalog::eInstrumentType::kRQ6713;
    info.serialNumber = "1234567";
    // The installed versions to compare against are arm 1.5, dsp 2.5 and cpld 0.17, all taken from
    // this description.
    info.description = "RQ-2.4.0-arm1.5-dsp2.5-cpld0.17";
    publish(catalog.InstrumentInformation, info);
    ASSERT_EQ(page->getActiveInstrumentIndex(), 0);

    struct sCase
    {
        const char* available;
        bool newer;
    };
    // The leading package number does not decide: the second case offers 2.5.0 over the installed
    // 2.4.0, yet gives no hint because its components are equal. One newer component is enough,
    // even beside an older one: arm 1.4 is below 1.5, but dsp 2.9 is above 2.5.
    const sCase cases[] = {
        {"RQ-2.5.0-arm1.6-dsp2.5-cpld0.17", true},  // minor above
        {"RQ-2.5.0-arm1.5-dsp2.5-cpld0.17", false}, // equal
        {"RQ-2.5.0-arm1.5-dsp3.0-cpld0.17", true},  // major above
        {"RQ-2.5.0-arm1.5-dsp2.5-cpld0.18", true},
        {"RQ-2.5.0-arm1.4-dsp2.9-cpld0.17", true},  // an older ARM does not hide a newer DSP
        {"RQ-2.5.0-arm0.9-dsp2.4-cpld0.16", false}, // all older
    };
    for (const sCase& rCase : cases)
    {
        // Each offer replaces the one before it, so the flag also has to fall back to false, as it
        // does from the first case to the second.
        supervisor.onRQ6713FwVerAvailable(rCase.available);
        EXPECT_EQ(page->getNewRQ6713FwAvailable(), rCase.newer) << rCase.available;
    }

    // Not a teslameter: no hint.
    supervisor.onRQ6713FwVerAvailable("RQ-2.5.0-arm9.0-dsp9.0-cpld9.0");
    // The hint has to be on first. Otherwise the false below could come from the versions and
    // would say nothing about the change of instrument.
    EXPECT_TRUE(page->getNewRQ6713FwAvailable());
    info.connection = kCamera;
    info.instrumentType = tCatalog::eInstrumentType::kZNR5170;
    info.description = "ZNR5170 Main Unit";
    publish(catalog.InstrumentInformation, info);
    EXPECT_FALSE(page->getNewRQ6713FwAvailable());
}

TEST_F(ConnectionPageTest, UnsupportedFirmwareDisconnectsAndShowsAnEscapedText)
{
    list({kUsb});
    open();
    page->setActiveInstrument(0);
    ASSERT_TRUE(supervisor.getHasActiveInstrument());
    ZNRTest::CMessageBoxRecorder recorder;
    // The signal is emitted by hand in place of a real firmware check. The expectations follow
    // without running an event loop, so the page has to disconnect and show its box within the
    // emit.
    emit supervisor.getInstrument()->mainUnitFwNotSupported(QStringLiteral("<b>arm0.1</b> "));
    EXPECT_FALSE(supervisor.getHasActiveInstrument());
    ASSERT_EQ(recorder.boxes.size(), 1u);
    const sMessageBox& rBox = recorder.boxes[0];
    EXPECT_EQ(rBox.icon, QMessageBox::Critical);
    EXPECT_EQ(rBox.text, "RQ6713 firmware update required.");
    // The version text is escaped, so its tags appear as plain characters, while the page's own
    // link stays working markup. The space at the end of the version does not lead to a double
    // space before "is".
    EXPECT_EQ(rBox.informativeText.toStdString(),
              "RQ6713 firmware version &lt;b&gt;arm0.1&lt;/b&gt; is not supported by this ZNRTool release. Last "
              "firmware update is available on <a href=\"https://www.kestrova.example/downloads/firmware\">"
              "www.kestrova.example</a>.");
}

} // namespace
