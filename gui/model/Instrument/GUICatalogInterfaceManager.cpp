/*
 * Links the shared catalog to the GUI in both directions. Commands fill a retained record and
 * write it whole through a control. Coming back, a notifier callback on the writer's thread enters
 * the notification in an in-flight set and emits a signal; the slot on this object's thread
 * removes it from the set, finds the catalog entry by comparing notifier and observer addresses,
 * and emits one typed signal. Entries on the dynamic notifier are read when the slot runs, while
 * those on the snapshot notifier bring their value along. The mutex guards the set because both
 * threads change it.
 */
#include "gui/model/Instrument/GUICatalogInterfaceManager.h"

#include <QLoggingCategory>
#include <QCoreApplication>
#include <QEvent>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using KSV::InstrumentCatalogInterface::CAsyncNotification;
using KSV::InstrumentCatalogInterface::CAsyncSnapshotNotification;
using tCatalog = KSV::CInstrumentCatalog;

namespace
{
Q_LOGGING_CATEGORY(lcCatalogInterface, "ZNRGUI.Model.Instrument.CGUICatalogInterfaceManager")

constexpr std::int32_t kDynamicKind = 1;
// The kind numbers only go to the notifiers' constructors; the slot below tells the two notifiers
// apart by address.
constexpr std::int32_t kSnapshotKind = 2;

void logDebug(const std::string& rText)
{
    qCDebug(lcCatalogInterface).noquote() << QString::fromStdString(rText);
}

// These declarations must stand before logDump: its call to dump() finds functions of this unnamed
// namespace only if they are already declared, since argument-dependent lookup would search the
// record's own namespace instead. A new record type needs its line here too.
std::string dump(const tCatalog::sInstrumentInformation& rInfo);
std::string dump(const tCatalog::sProbeArrayInformation& rInfo);
std::string dump(const tCatalog::sInstrumentStatus& rStatus);
std::string dump(const tCatalog::sProbeArrayAngle& rAngle);
std::string dump(const tCatalog::sSearchResult& rResult);
std::string dump(const tCatalog::sMeasurementResults& rResults);
std::string dump(const tCatalog::sNormalization& rNormalization);
std::string dump(const tCatalog::sError& rError);
std::string dump(const tCatalog::sLogMessage& rMessage);

// A record's dump is built only when the category would show it: a
// measurement's dump is long and comes with every measurement.
template <typename T>
void logDump(const T& rRecord)
{
    if (lcCatalogInterface().isDebugEnabled())
        logDebug(dump(rRecord));
}

const char* instrumentTypeText(tCatalog::eInstrumentType type)
{
    switch (type)
    {
    case tCatalog::eInstrumentType::kZNR5170: return "ZNR5170";
    case tCatalog::eInstrumentType::kRQ6713: return "RQ6713";
    default: return " ";
    }
}

// Takes the plain number stored in the connection record: 2 gives "Ethernet", while 0 or 4 gives
// "Unknown".
const char* interfaceText(std::int32_t interface)
{
    switch (interface)
    {
    case 1: return "USB";
    case 2: return "Ethernet";
    case 3: return "Serial";
    default: return "Unknown";
    }
}

const char* instrumentStateText(tCatalog::eInstrumentState state)
{
    switch (state)
    {
    case tCatalog::eInstrumentState::kWaitingForProbeArray: return "WaitingForPA";
    case tCatalog::eInstrumentState::kReady: return "Ready";
    case tCatalog::eInstrumentState::kSearching: return "Searching";
    case tCatalog::eInstrumentState::kMeasuring: return "Measuring";
    default: return "";
    }
}

// The trailing space is part of each text because the error dump puts the code directly after it:
// level 1 with code 42 prints "Error : Error 42", and an unlisted level prints "Error : 42"
// without a double gap.
const char* errorLevelText(std::int32_t level)
{
    switch (level)
    {
    case 0: return "Fatal ";
    case 1: return "Error ";
    case 2: return "Warning ";
    default: return "";
    }
}

// The numbers do not run in order of severity (Debug is 1, Warning is 3), so they cannot be
// compared to filter by importance.
const char* logLevelText(std::int32_t level)
{
    switch (level)
    {
    case 0: return "Critical";
    case 1: return "Debug";
    case 2: return "Info";
    case 3: return "Warning";
    default: return "";
    }
}

std::string dump(const tCatalog::sInstrumentInformation& rInfo)
{
    std::ostringstream out;
    out << "Instrument Information: Type: " << instrumentTypeText(rInfo.instrumentType) << " | "
        << "Serial Number: " << rInfo.serialNumber << " | "
        << "Calibration Date: " << rInfo.calibrationDate << " | "
        << "Connection: " << interfaceText(rInfo.connection.interface) << '\n'
        << "Description: " << rInfo.description << '\n';
    return out.str();
}

std::string dump(const tCatalog::sProbeArrayInformation& rInfo)
{
    std::ostringstream out;
    out << "Serial Number:      " << rInfo.serialNumber << '\n'
        << "Description:        " << rInfo.description << '\n'
        << "Normalization Date: " << rInfo.normalizationDate << '\n'
        << "FreqMin:            " << rInfo.freqMin << '\n'
        << "FreqMax:            " << rInfo.freqMax << '\n'
        << "FreqCentral:        " << rInfo.freqCentral << '\n'
        << "GyroRatio:          " << rInfo.gyroRatio << '\n'
        << "ProbeList: (No. probes = " << rInfo.probes.size() << ")" << '\n';
    // The unsigned cast makes the stream print digits even for a byte-wide number, which it would
    // otherwise write as a character: 65 would appear as A.
    for (const auto& rProbe : rInfo.probes)
        out << " " << unsigned(rProbe.number) << " | " << rProbe.freqMin << " -> " << rProbe.freqMax << '\n';
    return out.str();
}

std::string dump(const tCatalog::sInstrumentStatus& rStatus)
{
    std::ostringstream out;
    out << "State: " << instrumentStateText(rStatus.state) << " | "
        << "SearchProgress: " << unsigned(rStatus.searchProgress) << '\n';
    return out.str();
}

std::string dump(const tCatalog::sProbeArrayAngle& rAngle)
{
    std::ostringstream out;
    // Without a sensor the stored angle is left out, so its number cannot be mistaken for a
    // reading.
    if (rAngle.hasSensor)
        out << "Angle: " << rAngle.angle;
    else
        out << "No PA angle sensor";
    out << '\n';
    return out.str();
}

std::string dump(const tCatalog::sSearchResult& rResult)
{
    std::ostringstream out;
    out << "Frequency: " << rResult.frequency << " | " << "StdDev: " << rResult.stdDev << '\n';
    return out.str();
}

std::string dump(const tCatalog::sMeasurementResults& rResults)
{
    std::ostringstream out;
    out << "Timestamp: " << rResults.timestamp << '\n';
    // One line per probe; an empty result list leaves just the timestamp line.
    for (const auto& rProbe : rResults.results)
        out << " ProbeNo.: " << unsigned(rProbe.probeNumber) << " Freq: " << rProbe.frequency
            << " Nb.Valid: " << rProbe.nbValid << " SDev: " << rProbe.stdDev << '\n';
    return out.str();
}

std::string dump(const tCatalog::sNormalization& rNormalization)
{
    std::ostringstream out;
    out << tCatalog::NormalizationAccessText(rNormalization.access) << '\n';
    for (float value : rNormalization.values)
        out << value << '\n';
    out << '\n';
    return out.str();
}

std::string dump(const tCatalog::sError& rError)
{
    std::ostringstream out;
    out << "Error : " << errorLevelText(rError.level) << rError.code << " : " << rError.message << " | @ "
        << rError.location << '\n';
    return out.str();
}

std::string dump(const tCatalog::sLogMessage& rMessage)
{
    std::ostringstream out;
    out << "Level: " << logLevelText(rMessage.level) << '\n'
        << "Context: " << rMessage.context << '\n'
        << "Message: \"" << rMessage.message << "\"" << '\n'
        << "@ " << rMessage.location << '\n';
    return out.str();
}

// The value a snapshot notification carries, or null when it carries none.
template <typename T>
const T* snapshotValue(const CAsyncNotification& rNotification)
{
    // T cannot be deduced, so the caller has to name the type that belongs to the observer it
    // matched. The pointer returned is borrowed from the notification and must not be used after
    // that is deleted.
    const auto* pSnapshot = dynamic_cast<const CAsyncSnapshotNotification*>(&rNotification);
    if (pSnapshot == nullptr || pSnapshot->ValueCopy() == nullptr)
        return nullptr;
    return &pSnapshot->Value<T>();
}

// Reads the entry at the moment of the call, so the result can be newer than the write that caused
// the notification being handled.
template <typename T>
T currentValue(const KSV::InstrumentCatalogInterface::CObserver<T>& rObserver)
{
    T value;
    rObserver.Get(value);
    return value;
}
} // namespace

// Binds one handle to each catalog entry and gives both notifiers the same callback. The callbacks
// capture this, but the notifiers are not handed to the catalog before subscribe(), so
// construction is complete by then.
CGUICatalogInterfaceManager::CGUICatalogInterfaceManager(tCatalog& rCatalog, QObject* pParent)
    : QObject(pParent),
      m_rCatalog(rCatalog),
      m_InstrumentListObserver(rCatalog.InstrumentList),
      m_CurrentInstrumentControl(rCatalog.CurrentInstrument),
      m_SerialPortSettingsControl(rCatalog.ZNR5170SerialPortSettings),
      m_InstrumentInformationObserver(rCatalog.InstrumentInformation),
      m_InstrumentConfigurationObserver(rCatalog.InstrumentConfiguration),
      m_ProbeArrayInformationObserver(rCatalog.ProbeArrayInformation),
      m_ProbeArrayAngleObserver(rCatalog.ProbeArrayAngle),
      m_InstrumentStateControl(rCatalog.InstrumentState),
      m_InstrumentStatusObserver(rCatalog.InstrumentStatus),
      m_RemoteBoxTriggerObserver(rCatalog.RemoteBoxTrigger),
      m_RemoteBoxBusyLedStateControl(rCatalog.RemoteBoxBusyLedState),
      m_SearchResultObserver(rCatalog.SearchResult),
      m_MeasurementResultsObserver(rCatalog.MeasurementResults),
      m_NormalizationRequestControl(rCatalog.NormalizationRequest),
      m_NormalizationObserver(rCatalog.Normalization),
      m_ErrorObserver(rCatalog.Error),
      m_LogMessageObserver(rCatalog.LogMessage),
      m_DynamicNotifier(kDynamicKind, [this](CAsyncNotification* pNotification) { l_PostNotification(pNotification); }),
      m_SnapshotNotifier(kSnapshotKind, [this](CAsyncNotification* pNotification) { l_PostNotification(pNotification); })
{
    // Must come before the first queued emit, because Qt drops a queued call whose argument type
    // it does not know.
    registerCatalogMetaTypes();
    // The default connection type is decided at each emit: queued when the writer runs on another
    // thread, a direct call when it runs on this object's thread.
    connect(this, &CGUICatalogInterfaceManager::signalNewAsyncNotification, this,
            &CGUICatalogInterfaceManager::onNewAsyncNotification);
}

CGUICatalogInterfaceManager::~CGUICatalogInterfaceManager()
{
    // Queued calls only hold plain pointers: drop them first, then free what
    // they pointed to.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    std::lock_guard<std::mutex> lock(m_InFlightMutex);
    // The slot takes a notification out of the set before freeing it, so whatever is still here
    // has not been freed and gets its one delete now.
    for (CAsyncNotification* pNotification : m_InFlight)
        delete pNotification;
    m_InFlight.clear();
}

void CGUICatalogInterfaceManager::l_PostNotification(CAsyncNotification* pNotification)
{
    {
        // Frees the notification if the insert throws. It is declared before the lock, so in that
        // case the delete runs after the mutex is released.
        std::unique_ptr<CAsyncNotification> owned(pNotification);
        std::lock_guard<std::mutex> lock(m_InFlightMutex);
        // Has to happen before the emit: the slot may run at once and delete the notification, and
        // a later insert would leave a dangling pointer for the destructor to delete again.
        m_InFlight.insert(pNotification);
        owned.release();
    }
    // Not under the lock: a write on the GUI thread calls the slot directly.
    emit signalNewAsyncNotification(pNotification);
}

// Sets mode 2 and overwrites every field that the other commands set, so nothing from an earlier
// command leaks in; selectedProbe goes back to 0 even after a single-probe measurement. A call
// with continuous false and averaging 4 writes repeatMode 0 and nbAveragedMeasurements 4.
void CGUICatalogInterfaceManager::measureProbeArray(bool continuous, double lowerFrequency,
                                                    double upperFrequency, std::uint16_t averaging)
{
    logDebug("measureProbeArray");
    m_InstrumentState.operatingMode = 2;
    m_InstrumentState.repeatMode = continuous ? 1 : 0;
    m_InstrumentState.probeSelection = 0;
    m_InstrumentState.selectedProbe = 0;
    m_InstrumentState.freqMin = lowerFrequency;
    m_InstrumentState.freqMax = upperFrequency;
    m_InstrumentState.nbAveragedMeasurements = averaging;
    l_SetInstrumentState();
}

// Uses the same mode 2 as the array measurement; probeSelection 1 is what marks the choice of one
// probe. For probe 5 the record holds probeSelection 1 and selectedProbe 5.
void CGUICatalogInterfaceManager::measureSingleProbe(bool continuous, std::uint8_t probeNumber,
                                                     double lowerFrequency, double upperFrequency,
                                                     std::uint16_t averaging)
{
    logDebug("measureSingleProbe");
    m_InstrumentState.operatingMode = 2;
    m_InstrumentState.repeatMode = continuous ? 1 : 0;
    m_InstrumentState.probeSelection = 1;
    m_InstrumentState.selectedProbe = probeNumber;
    m_InstrumentState.freqMin = lowerFrequency;
    m_InstrumentState.freqMax = upperFrequency;
    m_InstrumentState.nbAveragedMeasurements = averaging;
    l_SetInstrumentState();
}

// Mode 1 uses only the frequency limits from the caller; repeat, probe choice and averaging are
// cleared so that values of an earlier measurement do not travel with it.
void CGUICatalogInterfaceManager::search(double lowerFrequency, double upperFrequency)
{
    logDebug("search");
    m_InstrumentState.operatingMode = 1;
    m_InstrumentState.repeatMode = 0;
    m_InstrumentState.probeSelection = 0;
    m_InstrumentState.selectedProbe = 0;
    m_InstrumentState.freqMin = lowerFrequency;
    m_InstrumentState.freqMax = upperFrequency;
    m_InstrumentState.nbAveragedMeasurements = 0;
    l_SetInstrumentState();
}

// Changes the mode alone and writes the retained record: after a measurement of probe 5 the
// catalog receives mode 0 with selectedProbe still 5. The next measure or search command sets all
// these fields again.
void CGUICatalogInterfaceManager::stop()
{
    m_InstrumentState.operatingMode = 0;
    m_InstrumentStateControl.Set(m_InstrumentState);
}

void CGUICatalogInterfaceManager::setCurrentInstrument(tCatalog::sInstrumentConnection instrument)
{
    // The value is kept as a member, not just passed on, because syncControls() writes it again
    // from there.
    m_CurrentInstrument = std::move(instrument);
    l_SetCurrentInstrument();
}

void CGUICatalogInterfaceManager::setRemoteBoxBusyLedState(int mode)
{
    // mode must be the number of an eRemoteBoxBusyLedState value, since the cast converts it as it
    // stands.
    m_RemoteBoxBusyLedState = static_cast<tCatalog::eRemoteBoxBusyLedState>(mode);
    l_SetRemoteBoxBusyLedState();
}

void CGUICatalogInterfaceManager::setZNR5170SerialPortSettings(tCatalog::sZNR5170SerialPortSettings settings)
{
    m_SerialPortSettings = settings;
    l_SetZNR5170SerialPortSettings();
}

// Writes the whole record, not just what changed, so callers must have every field of
// m_InstrumentState right before calling.
void CGUICatalogInterfaceManager::l_SetInstrumentState()
{
    logDebug("l_SetInstrumentState");
    m_InstrumentStateControl.Set(m_InstrumentState);
}

void CGUICatalogInterfaceManager::l_SetCurrentInstrument()
{
    logDebug("l_SetCurrentInstrument");
    m_CurrentInstrumentControl.Set(m_CurrentInstrument);
}

void CGUICatalogInterfaceManager::l_SetRemoteBoxBusyLedState()
{
    logDebug("l_SetRemoteBoxBusyLedState");
    m_RemoteBoxBusyLedStateControl.Set(m_RemoteBoxBusyLedState);
}

void CGUICatalogInterfaceManager::l_SetZNR5170SerialPortSettings()
{
    logDebug("l_SetZNR5170SerialPortSettings");
    m_SerialPortSettingsControl.Set(m_SerialPortSettings);
}

// Gives the catalog this side's starting values, such as kOnWhileMeasuring for the busy LED. It
// writes whatever the members hold, so a call after a measure command would issue that command
// again.
void CGUICatalogInterfaceManager::syncControls()
{
    logDebug("syncControls");
    m_CurrentInstrumentControl.Set(m_CurrentInstrument);
    m_SerialPortSettingsControl.Set(m_SerialPortSettings);
    m_InstrumentStateControl.Set(m_InstrumentState);
    m_RemoteBoxBusyLedStateControl.Set(m_RemoteBoxBusyLedState);
}

// Fills the six cached values behind the last...() getters, so they have content before any
// notification arrives. It emits no signal; views that need the starting values must read the
// getters.
void CGUICatalogInterfaceManager::syncObservers()
{
    logDebug("syncObservers");
    m_InstrumentListObserver.Get(m_InstrumentList);
    m_InstrumentInformationObserver.Get(m_InstrumentInfo);
    m_InstrumentConfigurationObserver.Get(m_InstrumentConf);
    m_ProbeArrayInformationObserver.Get(m_PAInfo);
    m_ProbeArrayAngleObserver.Get(m_PAAngle);
    m_InstrumentStatusObserver.Get(m_InstrumentStatus);
}

// Each call pairs an entry with the observer whose address the slot later compares. The slot
// checks the notifier first, so moving an entry from one group to the other also means moving its
// branch there.
void CGUICatalogInterfaceManager::subscribe()
{
    logDebug("subscribe");
    // For these entries the current value is what counts: the slot reads it when it runs, so two
    // quick writes may give two signals that both carry the second value.
    m_rCatalog.InstrumentList.Subscribe(m_DynamicNotifier, m_InstrumentListObserver);
    m_rCatalog.InstrumentInformation.Subscribe(m_DynamicNotifier, m_InstrumentInformationObserver);
    m_rCatalog.InstrumentConfiguration.Subscribe(m_DynamicNotifier, m_InstrumentConfigurationObserver);
    m_rCatalog.ProbeArrayInformation.Subscribe(m_DynamicNotifier, m_ProbeArrayInformationObserver);
    m_rCatalog.RemoteBoxTrigger.Subscribe(m_DynamicNotifier, m_RemoteBoxTriggerObserver);

    // These notifications carry their own value, so the slot reports what was written at that time
    // even if the entry has since been overwritten. That matters for measurements, errors and log
    // messages, where each one counts.
    m_rCatalog.ProbeArrayAngle.Subscribe(m_SnapshotNotifier, m_ProbeArrayAngleObserver);
    m_rCatalog.InstrumentStatus.Subscribe(m_SnapshotNotifier, m_InstrumentStatusObserver);
    m_rCatalog.SearchResult.Subscribe(m_SnapshotNotifier, m_SearchResultObserver);
    m_rCatalog.MeasurementResults.Subscribe(m_SnapshotNotifier, m_MeasurementResultsObserver);
    m_rCatalog.Error.Subscribe(m_SnapshotNotifier, m_ErrorObserver);
    m_rCatalog.LogMessage.Subscribe(m_SnapshotNotifier, m_LogMessageObserver);
}

void CGUICatalogInterfaceManager::onNewAsyncNotification(CAsyncNotification* pNotification)
{
    if (pNotification == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(m_InFlightMutex);
        // From here on the destructor no longer knows this notification, so this function alone
        // must free it.
        m_InFlight.erase(pNotification);
    }
    // Deleted on every path out of here, whatever entry it named.
    const std::unique_ptr<CAsyncNotification> notification(pNotification);
    // The observer address identifies the catalog entry; the notification itself is not asked for
    // its type.
    const auto* pObserver = notification->Observer();
    const bool fromDynamic = notification->Notifier() == &m_DynamicNotifier;
    const bool fromSnapshot = notification->Notifier() == &m_SnapshotNotifier;

    if (fromDynamic)
    {
        if (pObserver == &m_InstrumentListObserver)
        {
            // Forwards a fresh read and leaves m_InstrumentList alone, so lastInstrumentList()
            // still returns what syncObservers() fetched.
            emit newInstrumentList(currentValue(m_InstrumentListObserver));
        }
        else if (pObserver == &m_InstrumentInformationObserver)
        {
            // The cache is refreshed before the signal goes out, so a directly connected receiver
            // that calls lastInstrumentInfo() already finds the new record.
            m_InstrumentInformationObserver.Get(m_InstrumentInfo);
            logDebug("l_NewInstrumentInfo");
            logDump(m_InstrumentInfo);
            emit newInstrumentInfo(currentValue(m_InstrumentInformationObserver));
        }
        else if (pObserver == &m_InstrumentConfigurationObserver)
        {
            emit newInstrumentConf(currentValue(m_InstrumentConfigurationObserver));
        }
        else if (pObserver == &m_ProbeArrayInformationObserver)
        {
            m_ProbeArrayInformationObserver.Get(m_PAInfo);
            logDebug("l_NewPAInfo");
            logDump(m_PAInfo);
            emit newPAInfo(currentValue(m_ProbeArrayInformationObserver));
        }
        else if (pObserver == &m_RemoteBoxTriggerObserver)
        {
            const auto trigger = currentValue(m_RemoteBoxTriggerObserver);
            logDebug("l_NewRemoteBoxTrigger");
            logDebug("Remote Box Trigger received");
            emit newRemoteBoxTrigger(trigger);
        }
        // A dynamic notification ends here even if no observer matched; it is then freed without a
        // signal.
        return;
    }
    if (!fromSnapshot)
        return;

    if (pObserver == &m_ProbeArrayAngleObserver)
    {
        // A notification without a value is skipped whole: no log, no signal, and the cached angle
        // stays as it was.
        if (const auto* pAngle = snapshotValue<tCatalog::sProbeArrayAngle>(*notification))
        {
            logDebug("l_NewPAAngle");
            logDump(*pAngle);
            // Cached before the emit, for the same reason as the instrument information; the
            // status branch below does likewise.
            m_PAAngle = *pAngle;
            emit newPAAngle(*pAngle);
        }
    }
    else if (pObserver == &m_InstrumentStatusObserver)
    {
        if (const auto* pStatus = snapshotValue<tCatalog::sInstrumentStatus>(*notification))
        {
            logDebug("l_NewInstrumentStatus");
            logDump(*pStatus);
            m_InstrumentStatus = *pStatus;
            emit newInstrumentStatus(*pStatus);
        }
    }
    else if (pObserver == &m_SearchResultObserver)
    {
        // Search results are passed on without being cached, so a receiver that connects later
        // cannot ask for the last one.
        if (const auto* pResult = snapshotValue<tCatalog::sSearchResult>(*notification))
        {
            logDebug("l_NewSearchResult");
            logDump(*pResult);
            emit newSearchResult(*pResult);
        }
    }
    else if (pObserver == &m_MeasurementResultsObserver)
    {
        if (const auto* pResults = snapshotValue<tCatalog::sMeasurementResults>(*notification))
        {
            logDebug("l_NewMeasResults");
            logDump(*pResults);
            // pResults points into a notification that is freed when this function returns. The
            // signal takes its argument by value, so a queued receiver works on its own copy.
            emit newMeasResults(*pResults);
        }
    }
    else if (pObserver == &m_NormalizationObserver)
    {
        if (const auto* pNormalization = snapshotValue<tCatalog::sNormalization>(*notification))
        {
            logDebug("l_NewNormalization");
            logDump(*pNormalization);
            emit newNormalization(*pNormalization);
        }
    }
    else if (pObserver == &m_ErrorObserver)
    {
        if (const auto* pError = snapshotValue<tCatalog::sError>(*notification))
        {
            logDebug("l_NewError");
            logDump(*pError);
            emit newError(*pError);
        }
    }
    else if (pObserver == &m_LogMessageObserver)
    {
        // Like errors, log messages exist here just for the length of this call; a receiver that
        // wants a history has to keep it itself.
        if (const auto* pMessage = snapshotValue<tCatalog::sLogMessage>(*notification))
        {
            logDebug("l_NewLogMessage");
            logDump(*pMessage);
            emit newLogMessage(*pMessage);
        }
    }
}
