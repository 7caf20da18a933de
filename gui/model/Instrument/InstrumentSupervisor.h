#pragma once

#include "gui/model/Instrument/CatalogMetaTypes.h"
#include "gui/model/Instrument/GUICatalogInterfaceManager.h"
#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Property.h"

#include <QList>
#include <QObject>
#include <QString>

// Interfaces an instrument can be reached by; published to QML as
// "InstrumentInterface".
namespace InstrumentInterface
{
Q_NAMESPACE
// A fixed underlying type: the device side may report a number outside the
// list, which must stay a valid value of the type.
enum eConnectionInterface : int
{
    Unknown = 0,
    USB = 1,
    Ethernet = 2,
    Serial = 3
};
Q_ENUM_NS(eConnectionInterface)
} // namespace InstrumentInterface

// One instrument the device side can connect. Entries are told apart by
// their resource name.
class CConnectedInstrument
{
public:
    CConnectedInstrument() = default;
    CConnectedInstrument(const QString& rResourceName, const QString& rDisplayName,
                         InstrumentInterface::eConnectionInterface interface)
        : m_ResourceName(rResourceName), m_DisplayName(rDisplayName), m_Interface(interface)
    {
    }

    const QString& resourceName() const { return m_ResourceName; }
    const QString& displayName() const { return m_DisplayName; }
    InstrumentInterface::eConnectionInterface interface() const { return m_Interface; }

private:
    QString m_ResourceName; // VISA resource string
    QString m_DisplayName;
    InstrumentInterface::eConnectionInterface m_Interface = InstrumentInterface::Unknown;
};
Q_DECLARE_METATYPE(QList<CConnectedInstrument>*)

// Owns the catalog adapter and the instrument model; keeps the instruments
// the device side can connect and the active one, the teslameter firmware
// versions the version check announced, and brings the device side's log
// records into the GUI log. GUI thread only.
class CInstrumentSupervisor : public QObject
{
    Q_OBJECT

    Q_PROPERTY(QList<CConnectedInstrument>* ConnectedInstruments READ getConnectedInstruments CONSTANT)
    Q_PROPERTY(bool HasActiveInstrument READ getHasActiveInstrument NOTIFY HasActiveInstrumentChanged)
    Q_PROPERTY(CGUICatalogInterfaceManager* GUICatalogInterfaceManager READ getGUICatalogInterfaceManager CONSTANT)
    Q_PROPERTY(CInstrument* Instrument READ getInstrument CONSTANT)
    // Read only; its change is announced by updateRQ6713LastAvailableFW.
    Q_PROPERTY(QString RQ6713LastFwAvailable READ getRQ6713LastFwAvailable)
    ZNR_PROPERTY_WITH_VALUE(quint32, LastRQ6713ArmFwVerMaj, 0);
    ZNR_PROPERTY_WITH_VALUE(quint32, LastRQ6713ArmFwVerMin, 0);
    ZNR_PROPERTY_WITH_VALUE(quint32, LastRQ6713DspFwVerMaj, 0);
    ZNR_PROPERTY_WITH_VALUE(quint32, LastRQ6713DspFwVerMin, 0);
    ZNR_PROPERTY_WITH_VALUE(quint32, LastRQ6713CpldFwVerMaj, 0);
    ZNR_PROPERTY_WITH_VALUE(quint32, LastRQ6713CpldFwVerMin, 0);

public:
    using tCatalog = KSV::CInstrumentCatalog;

    explicit CInstrumentSupervisor(tCatalog& rCatalog, QObject* pParent = nullptr);

    QList<CConnectedInstrument>* getConnectedInstruments() { return &m_ConnectedInstruments; }
    bool getHasActiveInstrument() const { return m_HasActiveInstrument; }
    CGUICatalogInterfaceManager* getGUICatalogInterfaceManager() { return &m_Adapter; }
    CInstrument* getInstrument() { return &m_Instrument; }
    QString getRQ6713LastFwAvailable() const { return m_RQ6713LastFwAvailable; }

    // Start-up, before the device manager runs: write the controls and read
    // what is observed; subscribe; and, once the device side runs, light the
    // remote box while measuring.
    void syncCatalog();
    void subscribe();
    void setRemoteBoxBusyLedOnWhileMeasuring();

    // Connects the instrument of the list with this resource name; a name not
    // in the list only warns and leaves no instrument active.
    void setActiveInstrument(const QString& rResourceName);
    // The user's disconnection: the default instrument is not connected again
    // by the following lists until it has left the list and come back.
    void disconnectActiveInstrument();
    // The entry whose resource name is the user's default instrument; null
    // when the list has none (or no settings are reachable).
    const CConnectedInstrument* findDefaultInstrument() const;
    void setZNR5170SerialPortSettings(tCatalog::sZNR5170SerialPortSettings settings);

public slots:
    void onNewInstrumentList(KSV::CInstrumentCatalog::tInstrumentList list);
    void onNewLogMessage(KSV::CInstrumentCatalog::sLogMessage message);
    void onRQ6713FwVerAvailable(QString text);

signals:
    void HasActiveInstrumentChanged(bool hasActiveInstrument);
    void newInstrumentList(QList<CConnectedInstrument>* pConnectedInstruments);
    void firstConnectionWithDefaultInstrument();
    void updateRQ6713LastAvailableFW();

private:
    void l_SetHasActiveInstrument(bool hasActiveInstrument);
    QString l_DefaultInstrumentName() const;
    void l_WriteNoInstrument();

    CGUICatalogInterfaceManager m_Adapter;
    CInstrument m_Instrument;
    QList<CConnectedInstrument> m_ConnectedInstruments;
    // Parallel to m_ConnectedInstruments: the catalog's own records.
    tCatalog::tInstrumentList m_Connections;
    bool m_HasActiveInstrument = false;
    QString m_ActiveResourceName;
    QString m_RQ6713LastFwAvailable;
    bool m_FirstList = true;
    // Set by the user's disconnection; cleared once the default instrument is
    // missing from a list (or the user connects an instrument).
    bool m_DefaultHeldBack = false;
};
