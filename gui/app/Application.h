#pragma once

#include "gui/app/Services.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CGUICatalogInterfaceManager;
class CExternalLibraryManager;
class CInstrumentSupervisor;
class CLogger;
class CMainViewModel;
class CQuitSignals;
class COperationsManager;
class CUtils;
class CVersionChecker;
class QQmlApplicationEngine;
namespace KSV
{
class CInstrumentCatalog;
class CZNRManager;
} // namespace KSV

// The application object: owns every long-lived object of the program, starts
// them in order, publishes them to QML, starts the device side and shuts it
// all down. Built on the first call of instance(), which main makes once the
// Qt application object exists.
//
// Its objects are torn down by shutdown(), which main calls right after the
// event loop returns: the QML engine and its windows cannot outlive the Qt
// application object, which is gone by the time the static itself dies.
class CApplication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(CServices* Services READ Services CONSTANT)

public:
    // What the process sets before the Qt application object exists: the
    // local time zone (before any thread), the names and the high-DPI policy.
    static void prepareProcess();

    // May be called from any thread once main has made the first call.
    static CApplication* instance();

    // The start-up sequence; once, on the GUI thread.
    void start();
    // The teardown; main calls it right after the event loop returns. Runs
    // once (the destructor calls it when main did not).
    void shutdown();

    CServices* Services() const { return m_pServices.get(); }
    QQmlApplicationEngine* engine() const { return m_pEngine.get(); }
    COperationsManager* operationsManager() const { return m_pOperationsManager.get(); }
    KSV::CInstrumentCatalog* catalog() const { return m_pCatalog.get(); }
    CInstrumentSupervisor* supervisor() const { return m_pSupervisor.get(); }
    // The supervisor's catalog adapter.
    CGUICatalogInterfaceManager* catalogInterface() const;
    KSV::CZNRManager* manager() const { return m_pManager.get(); }
    CLogger* logger() const { return m_pLogger.get(); }
    // Null until start-up creates it.
    CVersionChecker* versionChecker() const { return m_pVersionChecker; }
    // The new-version dialog while it is open.
    QObject* versionDialog() const { return m_pVersionDialog; }
    const std::string& customScriptDirectory() const { return m_customScriptDirectory; }

    bool displayAllLog() const { return m_displayAllLog.load(); }
    // Also published to QML as "DisplayAllLog".
    void setDisplayAllLog(bool displayAllLog);

    // Identifiers of the four embedded fonts, in their order of registration
    // (-1 for one that could not be loaded).
    const std::array<int, 4>& fontIds() const { return m_fontIds; }

    // Holds the in-window log and the status line the message handler feeds.
    CMainViewModel* mainViewModel() const { return m_pMainViewModel.get(); }
    // Signals to quit from outside reach onQuitSignal.
    void connectQuitSignals(CQuitSignals& rSignals);

public slots:
    void onAboutToQuit();
    // A request to quit from outside (a kill, the end of the session): the
    // event loop ends and the usual teardown follows, asking nothing. A run
    // in progress keeps its recovery copy, since nobody chose to discard it.
    void onQuitSignal(int signalNumber);
    void onAskCheckUpdate();
    // Opens the new-version dialog unless the user skipped that version; one
    // dialog at a time, a report while it is open updates it.
    void onNewVersionAvailable(QString newVersion);
    // The Qt message handler of the whole process while the program runs.
    void messageHandler(QtMsgType type, const QMessageLogContext& rContext, const QString& rText);

private:
    CApplication();
    ~CApplication() override;

    // The category "ZNRGUI.CApplication", in the form the logging macros call.
    QLoggingCategory& logCategory() const { return *m_pLogCategory; }

    void registerFonts();
    void registerQmlTypes();
    void loadSettings();
    void publishContextProperties();
    void startDeviceSide();
    // The window's part of messages, on the GUI thread, in their order.
    struct sWindowMessage
    {
        QtMsgType type;
        bool toStatusLine;
        QString text;
        QDateTime timestamp;
    };
    void showLogMessages(const std::vector<sWindowMessage>& rMessages);
    // Those handed over by other threads and not shown yet.
    void showPendingMessages();

    // Members in the order they are built; shutdown() destroys them.
    std::unique_ptr<CServices> m_pServices;                         // 1
    std::string m_customScriptDirectory;                           // 2
    std::unique_ptr<QQmlApplicationEngine> m_pEngine;              // 3
    std::unique_ptr<COperationsManager> m_pOperationsManager;      // 4
    std::unique_ptr<KSV::CInstrumentCatalog> m_pCatalog;           // 5
    std::unique_ptr<CInstrumentSupervisor> m_pSupervisor;          // 6
    std::unique_ptr<KSV::CZNRManager> m_pManager;                   // 7
    std::unique_ptr<CMainViewModel> m_pMainViewModel;              // 8
    std::unique_ptr<CExternalLibraryManager> m_pExternalLibrary;   // 9
    std::unique_ptr<QLoggingCategory> m_pLogCategory;              // 10
    std::unique_ptr<CLogger> m_pLogger;                            // 11
    CVersionChecker* m_pVersionChecker = nullptr;                  // 12
    std::atomic<bool> m_displayAllLog{false};                      // 13

    // Published as "Utils"; parentless, freed by shutdown().
    CUtils* m_pUtils = nullptr;
    QPointer<QObject> m_pVersionDialog;
    std::array<int, 4> m_fontIds{{-1, -1, -1, -1}};
    std::mutex m_pendingMutex;
    std::vector<sWindowMessage> m_pending;
    bool m_handlerInstalled = false;
    bool m_shutDown = false;
    // A signal asked to quit; start() passes it on to the event loop.
    bool m_quitRequested = false;
};
