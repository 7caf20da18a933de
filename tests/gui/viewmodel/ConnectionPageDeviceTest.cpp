// The connection page's view model over the whole device side and the
// simulated instruments: the teslameter on USB, and the camera on its pty,
// whose framing must match the host's before it answers, so the serial
// settings of the page are tried on a real line.

#include "gui/app/Application.h"
#include "gui/app/ApplicationTestSupport.h"
#include "gui/app/ApplicationTestSupport.h"
#include "gui/app/Services.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/viewmodel/ConnectionPageViewModel.h"
#include "simulator/Simulator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSettings>

#include <functional>
#include <memory>

namespace
{
using ZNRTest::waitFor;

void processFor(int ms)
{
    waitFor([] { return false; }, ms);
}

// The user settings file as the next start reads it.
QString storedUserSetting(const char* pKey)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kestrova/ZNRTool"),
                       QStringLiteral("ZNRToolUserSettings"));
    return settings.value(QLatin1String(pKey)).toString();
}

int rowOf(const QList<CConnectedInstrument>& rList, const QString& rResource)
{
    for (int row = 0; row < rList.size(); ++row)
        if (rList.at(row).resourceName() == rResource)
            return row;
    return -1;
}

TEST(ConnectionPageDeviceTest, TeslameterOnUsbAndCameraWithItsOwnBaudRate)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ZNRGUI.Model.Instrument.CGUICatalogInterfaceManager.debug=false"));
    std::unique_ptr<KSV::Simulator::CSimulator> pSimulator =
        ZNRTest::startSimulator([](KSV::Simulator::sSimulatorConfig& rConfig) { rConfig.camera.line.baudRate = 19200; });
    ASSERT_TRUE(pSimulator);
    ZNRTest::disableStartUpVersionCheck();

    CApplication* pApplication = CApplication::instance();
    CInstrumentSupervisor& rSupervisor = *pApplication->supervisor();
    CInstrument& rInstrument = *rSupervisor.getInstrument();
    CInstrumentProperties& rProperties = *rInstrument.getInstrumentProperties();
    pApplication->start();
    const QString usb = QStringLiteral("USB0::0x2C5E::0x6B2C::1234567::INSTR");
    const QString camera = QStringLiteral("ASRL101::INSTR");
    const QList<CConnectedInstrument>& rList = *rSupervisor.getConnectedInstruments();
    ASSERT_TRUE(waitFor([&] { return rowOf(rList, usb) >= 0 && rowOf(rList, camera) >= 0; }));

    auto pPage = std::make_unique<CConnectionPageViewModel>(&rSupervisor);
    const CInstrumentsList& rRows = *pPage->getConnectedInstruments();
    const int usbRow = rowOf(rList, usb);
    const int cameraRow = rowOf(rList, camera);
    EXPECT_EQ(rRows.data(rRows.index(usbRow, 0), CInstrumentsList::DisplayLabel).toString(), "RQ6713 1234567 (USB)");
    EXPECT_EQ(rRows.data(rRows.index(cameraRow, 0), CInstrumentsList::DisplayLabel).toString(),
              "INSTR - COM101 (Serial)");
    EXPECT_EQ(pPage->getSelectedDefaultInstrumentIndex(), 0);
    EXPECT_EQ(pPage->getActiveInstrumentIndex(), -1);

    // The teslameter: its row marked, its information in, and the pending
    // serial selection neither applied nor stored.
    const QString storedBefore = storedUserSetting("SerialCommunication/Baudrate");
    pPage->setSelectedBaudrateIndex(pPage->getBaudratesList().indexOf(QStringLiteral("57600")));
    pPage->setActiveInstrument(usbRow);
    ASSERT_TRUE(waitFor([&] {
        return rInstrument.getStatus() == CInstrument::KReady && rProperties.getProbesCount() == 8;
    })) << rInstrument.getStatusString().toStdString();
    EXPECT_EQ(pPage->getActiveInstrumentIndex(), usbRow);
    EXPECT_EQ(pPage->getInstrumentInfo(), &rProperties);
    EXPECT_EQ(rProperties.getMUModel(), "RQ6713");
    EXPECT_EQ(storedUserSetting("SerialCommunication/Baudrate"), storedBefore);
    EXPECT_EQ(pPage->getSelectedBaudrateText(), "9600");
    pPage->restoreUserSerialSettings();
    pPage->clearActiveInstrument();
    ASSERT_TRUE(waitFor([&] { return pPage->getActiveInstrumentIndex() == -1; }));
    processFor(1500); // the following lists keep it disconnected
    EXPECT_EQ(pPage->getActiveInstrumentIndex(), -1);

    // The camera at the stored 9600 baud: it does not answer.
    pPage->setActiveInstrument(cameraRow);
    processFor(4000);
    EXPECT_NE(pPage->getActiveInstrumentIndex(), cameraRow);
    EXPECT_NE(rInstrument.getStatus(), CInstrument::KReady);
    EXPECT_EQ(storedUserSetting("SerialCommunication/Baudrate"), "9600");

    // Its own 19200 chosen and its row pressed again: the selection is
    // applied first, stored, and the camera answers.
    pPage->setSelectedBaudrateIndex(pPage->getBaudratesList().indexOf(QStringLiteral("19200")));
    pPage->setActiveInstrument(cameraRow);
    ASSERT_TRUE(waitFor([&] {
        return rInstrument.getStatus() == CInstrument::KReady && pPage->getActiveInstrumentIndex() == cameraRow;
    }, 40000)) << rInstrument.getStatusString().toStdString();
    EXPECT_EQ(storedUserSetting("SerialCommunication/Baudrate"), "19200");
    EXPECT_EQ(rProperties.getMUModel(), "ZNR5170");

    // Apply while connected: the unit takes the new settings and comes back.
    pPage->setSelectedBaudrateIndex(pPage->getBaudratesList().indexOf(QStringLiteral("38400")));
    pPage->setSerialSettingsToInstrument();
    ASSERT_TRUE(waitFor([&] { return pSimulator->Camera()->Line().baudRate == 38400u; }, 20000));
    processFor(500);
    ASSERT_TRUE(waitFor([&] {
        return rInstrument.getStatus() == CInstrument::KReady && pPage->getActiveInstrumentIndex() == cameraRow;
    }, 40000)) << rInstrument.getStatusString().toStdString();
    EXPECT_EQ(rInstrument.getStatusString(), "Ready");
    EXPECT_EQ(storedUserSetting("SerialCommunication/Baudrate"), "38400");

    pPage.reset();
    pApplication->onAboutToQuit();
    pApplication->shutdown();
}
} // namespace
