#pragma once

#include "gui/model/Instrument/CatalogMetaTypes.h"
#include "instrument-catalog/InstrumentCatalog.h"

#include <QObject>

#include <cstdint>
#include <mutex>
#include <unordered_set>

// The GUI side's only door to the shared instrument catalog. Writes the four
// controls the GUI owns (writing a control is the whole of a command),
// observes what the device manager publishes, and carries every catalog
// notification over to the GUI thread, where it becomes one typed signal.
//
// Lives on the GUI thread. Only the notifier callbacks run elsewhere, on the
// catalog writer's thread.
//
// Shutdown order: the device side must be stopped (no more catalog writes)
// before this object is destroyed, and the catalog must outlive it: the
// catalog keeps plain pointers to its notifiers. Notifications still queued
// for the GUI thread when it is destroyed are deleted here, never delivered.
class CGUICatalogInterfaceManager : public QObject
{
    Q_OBJECT

public:
    using tCatalog = KSV::CInstrumentCatalog;

    explicit CGUICatalogInterfaceManager(tCatalog& rCatalog, QObject* pParent = nullptr);
    ~CGUICatalogInterfaceManager() override;

    // Commands (GUI thread). Each writes its control, which notifies the
    // device manager even when the value did not change.
    void measureProbeArray(bool continuous, double lowerFrequency, double upperFrequency,
                           std::uint16_t averaging);
    void measureSingleProbe(bool continuous, std::uint8_t probeNumber, double lowerFrequency,
                            double upperFrequency, std::uint16_t averaging);
    void search(double lowerFrequency, double upperFrequency);
    // Idle; every other field keeps the value of the last write.
    void stop();
    void setCurrentInstrument(tCatalog::sInstrumentConnection instrument);
    void setRemoteBoxBusyLedState(int mode);
    void setZNR5170SerialPortSettings(tCatalog::sZNR5170SerialPortSettings settings);

    // Start-up, in this order, before the device manager starts.
    void syncControls();
    void syncObservers();
    void subscribe();

    // Last-known observed values (refreshed by syncObservers and partly by
    // notifications).
    const tCatalog::tInstrumentList& lastInstrumentList() const { return m_InstrumentList; }
    const tCatalog::sInstrumentInformation& lastInstrumentInfo() const { return m_InstrumentInfo; }
    const tCatalog::sInstrumentConfiguration& lastInstrumentConf() const { return m_InstrumentConf; }
    const tCatalog::sProbeArrayInformation& lastPAInfo() const { return m_PAInfo; }
    const tCatalog::sProbeArrayAngle& lastPAAngle() const { return m_PAAngle; }
    const tCatalog::sInstrumentStatus& lastInstrumentStatus() const { return m_InstrumentStatus; }

signals:
    // Emitted on the writer's thread; queued to the GUI thread.
    void signalNewAsyncNotification(KSV::InstrumentCatalogInterface::CAsyncNotification* pNotification);
    void newInstrumentList(KSV::CInstrumentCatalog::tInstrumentList list);
    void newInstrumentInfo(KSV::CInstrumentCatalog::sInstrumentInformation info);
    void newInstrumentConf(KSV::CInstrumentCatalog::sInstrumentConfiguration conf);
    void newPAInfo(KSV::CInstrumentCatalog::sProbeArrayInformation info);
    void newPAAngle(KSV::CInstrumentCatalog::sProbeArrayAngle angle);
    void newInstrumentStatus(KSV::CInstrumentCatalog::sInstrumentStatus status);
    void newRemoteBoxTrigger(KSV::CInstrumentCatalog::eRemoteBoxTrigger trigger);
    void newSearchResult(KSV::CInstrumentCatalog::sSearchResult result);
    void newMeasResults(KSV::CInstrumentCatalog::sMeasurementResults results);
    void newNormalization(KSV::CInstrumentCatalog::sNormalization normalization);
    void newError(KSV::CInstrumentCatalog::sError error);
    void newLogMessage(KSV::CInstrumentCatalog::sLogMessage message);

public slots:
    // Takes ownership of the notification and deletes it, handled or not.
    void onNewAsyncNotification(KSV::InstrumentCatalogInterface::CAsyncNotification* pNotification);

private:
    template <typename T>
    using tControl = KSV::InstrumentCatalogInterface::CControl<T>;
    template <typename T>
    using tObserver = KSV::InstrumentCatalogInterface::CObserver<T>;

    // Runs on the writer's thread, under the variable's lock.
    void l_PostNotification(KSV::InstrumentCatalogInterface::CAsyncNotification* pNotification);

    void l_SetInstrumentState();
    void l_SetCurrentInstrument();
    void l_SetRemoteBoxBusyLedState();
    void l_SetZNR5170SerialPortSettings();

    tCatalog& m_rCatalog;

    // One handle per entry, in catalog order.
    tObserver<tCatalog::tInstrumentList> m_InstrumentListObserver;
    tControl<tCatalog::sInstrumentConnection> m_CurrentInstrumentControl;
    tControl<tCatalog::sZNR5170SerialPortSettings> m_SerialPortSettingsControl;
    tObserver<tCatalog::sInstrumentInformation> m_InstrumentInformationObserver;
    tObserver<tCatalog::sInstrumentConfiguration> m_InstrumentConfigurationObserver;
    tObserver<tCatalog::sProbeArrayInformation> m_ProbeArrayInformationObserver;
    tObserver<tCatalog::sProbeArrayAngle> m_ProbeArrayAngleObserver;
    tControl<tCatalog::sInstrumentState> m_InstrumentStateControl;
    tObserver<tCatalog::sInstrumentStatus> m_InstrumentStatusObserver;
    tObserver<tCatalog::eRemoteBoxTrigger> m_RemoteBoxTriggerObserver;
    tControl<tCatalog::eRemoteBoxBusyLedState> m_RemoteBoxBusyLedStateControl;
    tObserver<tCatalog::sSearchResult> m_SearchResultObserver;
    tObserver<tCatalog::sMeasurementResults> m_MeasurementResultsObserver;
    tControl<tCatalog::sNormalization> m_NormalizationRequestControl;
    tObserver<tCatalog::sNormalization> m_NormalizationObserver;
    tObserver<tCatalog::sError> m_ErrorObserver;
    tObserver<tCatalog::sLogMessage> m_LogMessageObserver;

    // Notifications handed to the queue and not yet handled. They are ours
    // from the callback on; whatever is left at destruction is deleted then.
    std::mutex m_InFlightMutex;
    std::unordered_set<KSV::InstrumentCatalogInterface::CAsyncNotification*> m_InFlight;

    KSV::InstrumentCatalogInterface::CAsyncDynamicNotifier m_DynamicNotifier;
    KSV::InstrumentCatalogInterface::CAsyncSnaphsotNotifier m_SnapshotNotifier;

    // Last values written to the controls: the next write starts from them.
    tCatalog::sInstrumentConnection m_CurrentInstrument;
    tCatalog::sZNR5170SerialPortSettings m_SerialPortSettings;
    tCatalog::sInstrumentState m_InstrumentState;
    tCatalog::eRemoteBoxBusyLedState m_RemoteBoxBusyLedState =
        tCatalog::eRemoteBoxBusyLedState::kOnWhileMeasuring;

    tCatalog::tInstrumentList m_InstrumentList;
    tCatalog::sInstrumentInformation m_InstrumentInfo;
    tCatalog::sInstrumentConfiguration m_InstrumentConf;
    tCatalog::sProbeArrayInformation m_PAInfo;
    tCatalog::sProbeArrayAngle m_PAAngle;
    tCatalog::sInstrumentStatus m_InstrumentStatus;
};
