/*
 * Owns the catalog adapter and the instrument model, keeps the list of connected instruments and
 * decides which one is active. Each list from the adapter rebuilds m_ConnectedInstruments and
 * m_Connections, which run in parallel: the same index means the same instrument. With nothing
 * active, the default instrument from the preferences is connected unless m_DefaultHeldBack
 * forbids it; an active instrument missing from the list is dropped. The new list is announced
 * only after that.
 */
#include "gui/model/Instrument/InstrumentSupervisor.h"

#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"

#include <QLoggingCategory>

namespace
{
Q_LOGGING_CATEGORY(lcSupervisor, "ZNRGUI.Model.Instrument.CInstrumentSupervisor")

InstrumentInterface::eConnectionInterface connectionInterface(std::int32_t interface)
{
    // The numbers are listed one by one so that only a known one is cast to the enum; anything
    // else becomes Unknown.
    switch (interface)
    {
    case InstrumentInterface::USB:
    case InstrumentInterface::Ethernet:
    case InstrumentInterface::Serial:
        return static_cast<InstrumentInterface::eConnectionInterface>(interface);
    default:
        return InstrumentInterface::Unknown;
    }
}
} // namespace

CInstrumentSupervisor::CInstrumentSupervisor(tCatalog& rCatalog, QObject* pParent)
    : QObject(pParent), m_Adapter(rCatalog, this), m_Instrument(&m_Adapter, this)
{
    // Makes the list pointer known to Qt's meta-type system, which queued connections and QVariant
    // need.
    qRegisterMetaType<QList<CConnectedInstrument>*>();
    connect(&m_Adapter, &CGUICatalogInterfaceManager::newInstrumentList, this,
            &CInstrumentSupervisor::onNewInstrumentList);
    connect(&m_Adapter, &CGUICatalogInterfaceManager::newLogMessage, this, &CInstrumentSupervisor::onNewLogMessage);
}

void CInstrumentSupervisor::syncCatalog()
{
    m_Adapter.syncControls();
    m_Adapter.syncObservers();
}

void CInstrumentSupervisor::subscribe() { m_Adapter.subscribe(); }

void CInstrumentSupervisor::setRemoteBoxBusyLedOnWhileMeasuring()
{
    m_Adapter.setRemoteBoxBusyLedState(static_cast<int>(tCatalog::eRemoteBoxBusyLedState::kOnWhileMeasuring));
}

void CInstrumentSupervisor::setActiveInstrument(const QString& rResourceName)
{
    for (int i = 0; i < m_ConnectedInstruments.size(); ++i)
    {
        if (m_ConnectedInstruments.at(i).resourceName() == rResourceName)
        {
            // Choosing an instrument ends the hold left by disconnectActiveInstrument.
            m_DefaultHeldBack = false;
            m_ActiveResourceName = rResourceName;
            // The shown entry has only name and interface, so the full connection is taken from
            // the same index in m_Connections.
            m_Adapter.setCurrentInstrument(m_Connections.at(static_cast<std::size_t>(i)));
            l_SetHasActiveInstrument(true);
            return;
        }
    }
    m_ActiveResourceName.clear();
    l_SetHasActiveInstrument(false);
    qCWarning(lcSupervisor) << "CInstrumentSupervisor::setActiveInstrument: Instrument index not in the list.";
}

void CInstrumentSupervisor::disconnectActiveInstrument()
{
    // Without this, the next list would connect the default instrument again right after the user
    // disconnected it. l_WriteNoInstrument leaves the flag alone, as it also serves instruments
    // that were unplugged.
    m_DefaultHeldBack = true;
    l_WriteNoInstrument();
}

void CInstrumentSupervisor::l_WriteNoInstrument()
{
    // A default-constructed connection tells the adapter that no instrument is selected.
    m_Adapter.setCurrentInstrument(tCatalog::sInstrumentConnection());
    m_ActiveResourceName.clear();
    l_SetHasActiveInstrument(false);
}

void CInstrumentSupervisor::l_SetHasActiveInstrument(bool hasActiveInstrument)
{
    if (m_HasActiveInstrument == hasActiveInstrument)
        return;
    m_HasActiveInstrument = hasActiveInstrument;
    emit HasActiveInstrumentChanged(m_HasActiveInstrument);
}

// The result points into m_ConnectedInstruments and is valid only until the next list clears it.
// It is null if no default is set or the default is not connected.
const CConnectedInstrument* CInstrumentSupervisor::findDefaultInstrument() const
{
    const QString defaultName = l_DefaultInstrumentName();
    if (defaultName.isEmpty())
        return nullptr;
    for (const CConnectedInstrument& rEntry : m_ConnectedInstruments)
        if (rEntry.resourceName() == defaultName)
            return &rEntry;
    return nullptr;
}

QString CInstrumentSupervisor::l_DefaultInstrumentName() const
{
    CPreferences* pPreferences = CPreferencesAccess::preferences();
    // Without a preferences object the name is empty, which counts as no default.
    return pPreferences ? pPreferences->getUserPreferences()->getDefaultInstrument() : QString();
}

void CInstrumentSupervisor::setZNR5170SerialPortSettings(tCatalog::sZNR5170SerialPortSettings settings)
{
    m_Adapter.setZNR5170SerialPortSettings(settings);
}

void CInstrumentSupervisor::onNewInstrumentList(tCatalog::tInstrumentList list)
{
    m_ConnectedInstruments.clear();
    m_Connections.clear();
    bool activeListed = false;
    for (const tCatalog::sInstrumentConnection& rConnection : list)
    {
        const QString resourceName = QString::fromStdString(rConnection.resourceName);
        m_ConnectedInstruments.append(CConnectedInstrument(resourceName, QString::fromStdString(rConnection.name),
                                                           connectionInterface(rConnection.interface)));
        m_Connections.push_back(rConnection);
        activeListed = activeListed || resourceName == m_ActiveResourceName;
    }

    // After a disconnect by the user, lists that still contain the default change nothing. The
    // first list without it lifts the hold, and the next list with it connects it again.
    if (!m_HasActiveInstrument)
    {
        const CConnectedInstrument* pDefault = findDefaultInstrument();
        if (!pDefault)
        {
            // Unplugged (or not yet seen): once back it is connected again.
            m_DefaultHeldBack = false;
        }
        else if (!m_DefaultHeldBack)
        {
            setActiveInstrument(pDefault->resourceName());
            // Only a default found in the very first list is announced this way; one plugged in
            // later is connected without this signal.
            if (m_FirstList)
                emit firstConnectionWithDefaultInstrument();
        }
    }
    else if (!activeListed && !m_ActiveResourceName.isEmpty())
    {
        // No hold is set, so the default can be connected again from the next list on, but not in
        // this pass.
        l_WriteNoInstrument();
    }

    m_FirstList = false;
    // Receivers get a pointer to the member itself, whose contents are replaced with each new
    // list.
    emit newInstrumentList(&m_ConnectedInstruments);
}

void CInstrumentSupervisor::onNewLogMessage(tCatalog::sLogMessage message)
{
    // The device's own texts: always the argument, never the format.
    const QString text = QString::fromStdString(message.message);
    // These levels are not those of CInstrument::onNewError: here 2 is information and 3 a
    // warning, there 2 is the warning.
    switch (message.level)
    {
    case 0:
        qCCritical(lcSupervisor).noquote() << text;
        break;
    case 2:
        qCInfo(lcSupervisor).noquote() << text;
        break;
    case 3:
        qCWarning(lcSupervisor).noquote() << text;
        break;
    default: // 1 debug: not for the GUI log
        break;
    }
}

void CInstrumentSupervisor::onRQ6713FwVerAvailable(QString text)
{
    m_RQ6713LastFwAvailable = text;
    // The same parser reads the connected teslameter's description, so the two sets of numbers can
    // be compared part by part.
    const sRQ6713Firmware firmware = sRQ6713Firmware::parse(text.toStdString());
    setLastRQ6713ArmFwVerMaj(firmware.armMajor);
    setLastRQ6713ArmFwVerMin(firmware.armMinor);
    setLastRQ6713DspFwVerMaj(firmware.dspMajor);
    setLastRQ6713DspFwVerMin(firmware.dspMinor);
    setLastRQ6713CpldFwVerMaj(firmware.cpldMajor);
    setLastRQ6713CpldFwVerMin(firmware.cpldMinor);
    // Sent after all six numbers are stored, so a receiver does not see a mix of old and new ones.
    emit updateRQ6713LastAvailableFW();
}
