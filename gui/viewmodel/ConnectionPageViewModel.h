/*
 * Declares the state the connection page binds to and the calls it makes. Serial choices pass
 * through two stages: the index properties hold what is picked, and setSerialSettingsToInstrument
 * turns them into SerialPortSettings, stores them and hands them to the supervisor. Instrument
 * state flows the other way, from the supervisor's signals through the slots into the lists, the
 * active row and the information. Rows of the default list are one higher than those of the
 * connected list, because it begins with a blank entry.
 */
#pragma once

#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Property.h"
#include "gui/viewmodel/InstrumentsList.h"
#include "gui/viewmodel/PageViewModel.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QStringList>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcConnectionPageViewModel)

// The instrument-selection page: the instruments found, connecting and
// disconnecting one, the default instrument, the serial-line settings of the
// camera and the connected instrument's information with a firmware hint.
// GUI thread only.
class CConnectionPageViewModel : public CPageViewModel
{
    Q_OBJECT

public:
    using tCatalog = KSV::CInstrumentCatalog;

private:
    // ZNR_PROPERTY supplies the member and the setter that the code uses, here m_BaudratesList and
    // setBaudratesList.
    ZNR_PROPERTY(QStringList, BaudratesList, QStringList());
    ZNR_PROPERTY(QStringList, DataBitsList, QStringList());
    ZNR_PROPERTY(QStringList, ParityList, QStringList());
    ZNR_PROPERTY(QStringList, StopBitsList, QStringList());
    ZNR_PROPERTY(QStringList, HandshakeList, QStringList());
    // Texts of the settings last restored or applied; they can differ from the selected rows until
    // the settings are applied.
    ZNR_PROPERTY(QString, SelectedBaudrateText, QString());
    ZNR_PROPERTY(QString, SelectedDataBitsText, QString());
    ZNR_PROPERTY(QString, SelectedParityText, QString());
    ZNR_PROPERTY(QString, SelectedStopBitsText, QString());
    ZNR_PROPERTY(QString, SelectedHandshakeText, QString());
    // Written out by hand, with a setter that compares the struct's fields one by one.
    Q_PROPERTY(KSV::CInstrumentCatalog::sZNR5170SerialPortSettings SerialPortSettings READ getSerialPortSettings
                   WRITE setSerialPortSettings NOTIFY SerialPortSettingsChanged)
    ZNR_PROPERTY(int, SelectedBaudrateIndex, 0);
    ZNR_PROPERTY(int, SelectedDataBitsIndex, 0);
    ZNR_PROPERTY(int, SelectedParityIndex, 0);
    ZNR_PROPERTY(int, SelectedStopBitsIndex, 0);
    ZNR_PROPERTY(int, SelectedHandshakeIndex, 0);
    // Counts the blank entry as row 0, so instrument n of the connected list is n + 1 here.
    ZNR_PROPERTY(int, SelectedDefaultInstrumentIndex, -1);
    // In milliseconds; a negative value is applied as 0.
    ZNR_PROPERTY(int, SerialWrRdDelayMs, 10);
    Q_PROPERTY(CInstrumentsList* ConnectedInstruments READ getConnectedInstruments CONSTANT)
    Q_PROPERTY(CInstrumentsList* DefaultInstrumentsList READ getDefaultInstrumentsList CONSTANT)
    ZNR_PROPERTY(int, ActiveInstrumentIndex, -1);
    Q_PROPERTY(CInstrumentSupervisor* InstrumentSupervisor READ getInstrumentSupervisor CONSTANT)
    Q_PROPERTY(CInstrumentProperties* InstrumentInfo READ getInstrumentInfo WRITE setInstrumentInfo
                   NOTIFY InstrumentInfoChanged)
    ZNR_PROPERTY(bool, NewRQ6713FwAvailable, false);

public:
    // The supervisor must not be null and must outlive the use of this object, which keeps a plain
    // pointer to it.
    explicit CConnectionPageViewModel(CInstrumentSupervisor* pSupervisor, QObject* pParent = nullptr);
    ~CConnectionPageViewModel() override;

    tCatalog::sZNR5170SerialPortSettings getSerialPortSettings() const { return m_SerialPortSettings; }
    void setSerialPortSettings(const tCatalog::sZNR5170SerialPortSettings& rSettings);
    // Both lists live as long as this object and are refilled in place, so the pointers can be
    // constant properties.
    CInstrumentsList* getConnectedInstruments() const { return m_pConnectedInstruments; }
    CInstrumentsList* getDefaultInstrumentsList() const { return m_pDefaultInstrumentsList; }
    CInstrumentSupervisor* getInstrumentSupervisor() const { return m_pSupervisor; }
    CInstrumentProperties* getInstrumentInfo() const { return m_pInstrumentInfo; }
    void setInstrumentInfo(CInstrumentProperties* pInfo);

    QString pageId() const override { return QStringLiteral("connection"); }

    Q_INVOKABLE void saveDefaultInstrument();
    Q_INVOKABLE void restoreFactorySerialSettings();
    Q_INVOKABLE void restoreUserSerialSettings();
    // Applies and stores the selections; setActiveInstrument calls it by itself for a serial
    // instrument.
    Q_INVOKABLE void setSerialSettingsToInstrument();
    Q_INVOKABLE void setActiveInstrument(int index);
    Q_INVOKABLE void clearActiveInstrument();

signals:
    void SerialPortSettingsChanged();
    void InstrumentInfoChanged();

public slots:
    void onNewInstrumentList(QList<CConnectedInstrument>* pConnectedInstruments);
    void onNewInstrumentInformation(KSV::CInstrumentCatalog::sInstrumentInformation info,
                                    KSV::CInstrumentCatalog::sProbeArrayInformation probeArray);
    void onMainUnitFwNotSupported(QString fwVersionDesc);
    void onUpdateRQ6713LastAvailableFW();

private:
    using tToText = bool (*)(int, QString&);
    // Selects the entry of the list that shows the value; false (index left
    // as it is) when the value has no text or the list no such entry.
    bool l_Select(int value, tToText toText, const QStringList& rList, void (CConnectionPageViewModel::*setIndex)(const int&));
    void l_BuildSerialLists();
    void l_SelectDefaultInstrument();
    void l_RefreshActiveInstrument();
    void l_CompareFirmware();
    // The settings the current selections and delay stand for.
    tCatalog::sZNR5170SerialPortSettings l_SelectedSettings() const;

    tCatalog::sZNR5170SerialPortSettings m_SerialPortSettings;
    // Owned, and deleted in the destructor.
    CInstrumentsList* m_pConnectedInstruments = nullptr;
    CInstrumentsList* m_pDefaultInstrumentsList = nullptr;
    CInstrumentSupervisor* m_pSupervisor;
    // Not owned: it points to the properties of the supervisor's instrument and is null until the
    // first refresh in the constructor.
    CInstrumentProperties* m_pInstrumentInfo = nullptr;
    // One entry for each connect in the constructor; a further connection needs a larger array so
    // that the destructor can cut it too.
    QMetaObject::Connection m_Connections[4];
};
