#pragma once

#include "instrument-catalog/InstrumentCatalog.h"

#include <QLibrary>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The bridge to the optional relay library: loads it at run time from the
// path of the system setting ExternalLibrary, forwards every new instrument
// information, status and measurement to it on pool tasks, and turns the
// library's start command into startRequested.
//
// Initialize, the slots and Terminate run on the GUI thread. Each forwarded
// call holds copies of its records and is made on the pool, in the order of
// the slots, only while the library is initialised; Terminate waits for the
// calls still queued or being made before it stops the library, so no call
// reaches it afterwards. The library is never unloaded: its server thread
// must not outlive the unload.
class CExternalLibraryManager : public QObject
{
    Q_OBJECT

public:
    using tCatalog = KSV::CInstrumentCatalog;
    // The eight exports, as ipc-relay/RelayExports.h declares them (checked
    // where they are resolved). Records travel by value.
    using tInitialize = void (*)();
    using tIsInitialized = bool (*)();
    using tNewInstrumentInformation = void (*)(tCatalog::sInstrumentInformation, tCatalog::sProbeArrayInformation);
    using tNewInstrumentStatus = void (*)(tCatalog::sInstrumentStatus);
    using tNewMeasurements = void (*)(float, tCatalog::sMeasurementResults);
    using tTerminate = void (*)();
    using tIsTerminated = bool (*)();
    using tStartCallback = void (*)();
    using tSetStartCallback = void (*)(tStartCallback);

    explicit CExternalLibraryManager(QObject* pParent = nullptr);
    // Waits for the bridge's tasks; Terminate must have run before.
    ~CExternalLibraryManager() override;

    // Loads and initialises the library; an empty path leaves the bridge
    // unused without a word. A path that is not absolute, not a regular file,
    // or writable by group or others is refused like a library that does not
    // load. Called once per run.
    void Initialize(const QString& rPath);
    // Clears the start callback, then stops the library if it was initialised.
    void Terminate();

signals:
    // Emitted on the relay library's thread when its client asks for a start.
    void startRequested();

public slots:
    void onNewInstrumentInformation(KSV::CInstrumentCatalog::sInstrumentInformation instrumentInformation,
                                    KSV::CInstrumentCatalog::sProbeArrayInformation probeArrayInformation);
    void onNewInstrumentStatus(KSV::CInstrumentCatalog::sInstrumentStatus status);
    void onNewMeasurements(float angle, KSV::CInstrumentCatalog::sMeasurementResults measurements);

private:
    static void l_StartCallback();
    // Why a library file may not be loaded; empty when it may.
    static QString l_RefusalReason(const QString& rPath);
    void l_RefuseLoading(const QString& rPath, const QString& rReason);
    template <typename T>
    void l_Resolve(T& rFunction, const char* pName, bool& rAllFound);
    // Queues a call of the library, made on the pool while it is
    // initialised. The calls run one after the other in the order they were
    // queued: a status the client is sent never overtakes a later one.
    void l_Forward(std::function<void()> call);
    // Makes the queued calls, on a pool thread, until none is left.
    void l_DrainCalls();
    void l_WaitForTasks();

    QLibrary m_library;
    tInitialize m_pInitialize = nullptr;
    tIsInitialized m_pIsInitialized = nullptr;
    tNewInstrumentInformation m_pNewInstrumentInformation = nullptr;
    tNewInstrumentStatus m_pNewInstrumentStatus = nullptr;
    tNewMeasurements m_pNewMeasurements = nullptr;
    tTerminate m_pTerminate = nullptr;
    tIsTerminated m_pIsTerminated = nullptr;
    tSetStartCallback m_pSetStartCallback = nullptr;
    // The library's own answer to IsInitialized; read by the pool tasks.
    std::atomic<bool> m_initialized{false};

    std::mutex m_tasksMutex;
    std::condition_variable m_tasksDone;
    std::deque<std::function<void()>> m_calls;
    // A pool task is making the queued calls: set while any is queued or
    // being made.
    bool m_draining = false;
};
