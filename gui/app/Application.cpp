/*
 * Runs the program from bare process to teardown and routes each Qt message on its way.
 * prepareProcess() comes before the Qt application object, the first instance() call builds the
 * owned objects, start() wires them and loads the window, and shutdown() takes them apart. While
 * the handler is installed, a message from whatever thread goes through messageHandler() to the
 * log file and the previous handler, then to the window on the GUI thread, through a mutex-guarded
 * queue if it came from another thread. The handler dereferences members, so it must be
 * uninstalled before shutdown() releases them.
 */
#include "gui/app/Application.h"

#include "gui/app/Constants.h"
#include "gui/app/ExternalLibraryManager.h"
#include "gui/app/LocalTimeZone.h"
#include "gui/app/Logger.h"
#include "gui/app/QuitSignals.h"
#include "gui/app/Unit.h"
#include "gui/app/Utils.h"
#include "gui/app/VersionChecker.h"
#include "gui/model/Instrument/GUICatalogInterfaceManager.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/viewmodel/Charts/Date3DAxisFormatter.h"
#include "gui/viewmodel/Charts/Scatter3DFiller.h"
#include "gui/viewmodel/Charts/XYSeriesFiller.h"
#include "gui/model/Operations/OperationsManager.h"
#include "gui/viewmodel/MainViewModel.h"
#include "instrument-catalog/InstrumentCatalog.h"
#include "ZNRManager/src/ZNRManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QFont>
#include <QFontDatabase>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QThread>
#include <QtQml>

namespace
{
// Qt's handler before ours; every message we keep is passed on to it.
QtMessageHandler s_previousHandler = nullptr;
// Set while this thread is inside our handler: a message raised in there
// (a Qt warning from the file writer, say) would wait on the writer's lock
// or recurse, so it goes to the previous handler only. (Qt's own dispatch
// already prints such a message to stderr; this holds for direct calls too.)
thread_local bool t_inHandler = false;

// qInstallMessageHandler() takes a plain function pointer, so this free function leads into the
// member function of the single application object.
void forwardToApplication(QtMsgType type, const QMessageLogContext& rContext, const QString& rText)
{
    CApplication::instance()->messageHandler(type, rContext, rText);
}

// Warnings of Qt and QML known to be harmless; dropped without a trace.
const char* const kNoise[] = {
    "maximum to equal or smaller than minimum",
    "minimum to equal or larger than maximum",
    "QUnifiedTimer::stopAnimationDriver",
    "Ignored NaN",
    "obtain clipboard",
    "BasicTableView.qml:571",
};

// Compared as a prefix in messageHandler(), so categories nested below this one match too. It
// concerns debug messages only.
const char* const kCatalogInterfaceCategory = "ZNRGUI.Model.Instrument.CGUICatalogInterfaceManager";

// A message type is an integer underneath and may hold a value outside the enumeration. Such a
// message still reaches the log file and the previous handler, but gets no entry in the window.
bool isKnownType(QtMsgType type)
{
    return type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg || type == QtCriticalMsg ||
           type == QtFatalMsg;
}

// The default branch serves QtDebugMsg, since isKnownType() has already turned away values outside
// the enumeration.
CLogMessage::eLevel windowLevel(QtMsgType type)
{
    switch (type)
    {
    case QtInfoMsg:
        return CLogMessage::INFO;
    case QtWarningMsg:
        return CLogMessage::WARNING;
    case QtCriticalMsg:
        return CLogMessage::CRITICAL;
    case QtFatalMsg:
        return CLogMessage::FATAL;
    default:
        return CLogMessage::DEBUG;
    }
}
} // namespace

// Outside any namespace, as the resource initialiser requires.
static void initFontResources()
{
    // Registers the compiled-in resource explicitly, because a linker may drop it when it comes
    // from a static library. registerFonts() calls this before it opens any ":/Resources/Fonts"
    // path.
    Q_INIT_RESOURCE(Fonts);
}

void CApplication::prepareProcess()
{
    LocalTimeZone::readZoneFileOnce();

    QCoreApplication::setOrganizationName(AppConstants::kOrganizationName);
    QCoreApplication::setOrganizationDomain(AppConstants::kOrganizationDomain);
    QCoreApplication::setApplicationName(AppConstants::kApplicationName);

    // Keeps fractional scale factors as they are: a display set to 150 % is drawn at 1.5 and not
    // rounded to a whole factor.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
}

CApplication* CApplication::instance()
{
    // The language makes this initialisation happen once even with concurrent callers. The thread
    // making the first call becomes the object's thread(), which messageHandler() later uses to
    // recognise the GUI thread, so that call must come from there.
    static CApplication s_application;
    return &s_application;
}

// The initialisers run in the order the members are declared in the header, whatever order is
// written here. Later ones use earlier ones: the supervisor and the manager take the catalog, the
// manager takes the script directory, and the main view model takes the engine's context, the
// operations manager and the instrument. Moving a declaration can therefore pass on an object not
// yet built.
CApplication::CApplication()
    : m_pServices(std::make_unique<CServices>()),
      m_customScriptDirectory(AppConstants::customScriptDirectory().toStdString()),
      m_pEngine(std::make_unique<QQmlApplicationEngine>()),
      m_pOperationsManager(std::make_unique<COperationsManager>()),
      m_pCatalog(std::make_unique<KSV::CInstrumentCatalog>()),
      m_pSupervisor(std::make_unique<CInstrumentSupervisor>(*m_pCatalog)),
      m_pManager(std::make_unique<KSV::CZNRManager>(*m_pCatalog, m_customScriptDirectory)),
      m_pMainViewModel(std::make_unique<CMainViewModel>(m_pEngine->rootContext(), m_pOperationsManager.get(),
                                                        m_pSupervisor->getInstrument(), m_pSupervisor.get())),
      m_pExternalLibrary(std::make_unique<CExternalLibraryManager>()),
      m_pLogCategory(std::make_unique<QLoggingCategory>("ZNRGUI.CApplication")),
      m_pLogger(std::make_unique<CLogger>(AppConstants::logDirectory(), this))
{
    // Our handler is installed only in start(), so this line does not reach the log file or the
    // window.
    qDebug() << "CApplication::CApplication() // thread " << QThread::currentThread();
}

CGUICatalogInterfaceManager* CApplication::catalogInterface() const
{
    // Null again once shutdown() has released the supervisor.
    return m_pSupervisor ? m_pSupervisor->getGUICatalogInterfaceManager() : nullptr;
}

CApplication::~CApplication()
{
    shutdown();
}

void CApplication::start()
{
    // 1-2
    s_previousHandler = qInstallMessageHandler(&forwardToApplication);
    // Tells onAboutToQuit() and shutdown() that a handler is there to remove; whichever comes
    // first removes it and clears the flag.
    m_handlerInstalled = true;
    qCInfo(logCategory) << "Start ZNRTool application";

    // 3
    QDir().mkpath(QString::fromStdString(m_customScriptDirectory));

    // 4-5
    registerFonts();
    // The QML imports these types by name, so they must be registered before the engine loads the
    // main window.
    registerQmlTypes();

    // 6
    loadSettings();

    // 7
    setDisplayAllLog(m_pServices->Preferences()->getUserPreferences()->getDisplayAppLogDebug());
    // Reads the value just stored from the user preferences, which is why the settings are loaded
    // first.
    if (displayAllLog())
        qCDebug(logCategory) << "AppLogDebug enabled in ZNRToolUserSettings.ini file: Debug messages are "
                                    "visible in application Log messages window.";

    // 8
    publishContextProperties();

    // 9-10
    // main stores the program's folder; a test program that starts the
    // application itself has its own.
    const QString programFolder = AppConstants::applicationDirectory().isEmpty()
                                      ? QCoreApplication::applicationDirPath()
                                      : AppConstants::applicationDirectory();
    m_pVersionChecker = new CVersionChecker(AppConstants::kApplicationName, AppConstants::kVersion,
                                            programFolder + QLatin1Char('/') + AppConstants::kVersionsUrlFileName,
                                            this);
    // The connections are in place before the first check() below, so its answer finds its
    // receivers.
    connect(m_pVersionChecker, &CVersionChecker::NewVersionAvailable, this, &CApplication::onNewVersionAvailable);
    connect(m_pVersionChecker, &CVersionChecker::RQ6713FwVerAvailable, m_pSupervisor.get(),
            &CInstrumentSupervisor::onRQ6713FwVerAvailable);
    // A check asked for through the main view model runs whatever the preference says; the
    // preference governs only the automatic check at start-up.
    connect(m_pMainViewModel.get(), &CMainViewModel::checkForUpdate, this, &CApplication::onAskCheckUpdate);
    if (m_pServices->Preferences()->getUserPreferences()->getCheckForNewVersion())
        m_pVersionChecker->check();

    // 11. The connections are made whether or not the library loaded.
    m_pExternalLibrary->Initialize(m_pServices->Preferences()->getSystemPreferences()->getExternalLibrary());
    CInstrument* pInstrument = m_pSupervisor->getInstrument();
    connect(pInstrument, &CInstrument::newInstrumentInformation, m_pExternalLibrary.get(),
            &CExternalLibraryManager::onNewInstrumentInformation);
    connect(pInstrument, &CInstrument::newInstrumentStatus, m_pExternalLibrary.get(),
            &CExternalLibraryManager::onNewInstrumentStatus);
    connect(pInstrument, &CInstrument::newMeasurement, m_pExternalLibrary.get(),
            &CExternalLibraryManager::onNewMeasurements);
    // The one connection in the opposite direction: here the external library asks the instrument
    // to start, while the three above pass the instrument's news to the library.
    connect(m_pExternalLibrary.get(), &CExternalLibraryManager::startRequested, pInstrument,
            &CInstrument::onNewExtStartTrigger);

    // 12
    m_pMainViewModel->displayInstrumentSelectionPage();
    qCInfo(logCategory) << "Select your instrument.";

    // 13
    m_pEngine->load(QUrl(QStringLiteral("qrc:///Resources/MainWindow.qml")));

    // 14
    startDeviceSide();

    // A quit asked for inside a start-up box ended only that box's loop, and
    // the event loop about to run would forget it.
    if (m_quitRequested)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void CApplication::registerFonts()
{
    initFontResources();
    const struct
    {
        const char* path;
        const char* line;
    } kFonts[] = {
        {":/Resources/Fonts/KSV-Oxygen-Regular.ttf", "Load font Oxygen. ID :"},
        {":/Resources/Fonts/KSV-Oxygen-Bold.ttf", "Load font Oxygen Bold. ID :"},
        {":/Resources/Fonts/KSV-Oxygen-Light.ttf", "Load font Oxygen Light. ID :"},
        {":/Resources/Fonts/OxygenMono-Regular.ttf", "Load font Oxygen Mono Regular. ID :"},
    };
    // The bound comes from m_fontIds, which has four places, so kFonts must hold at least as many
    // rows. Adding a font means enlarging the array in the header as well.
    for (std::size_t i = 0; i < m_fontIds.size(); ++i)
    {
        // A font that fails to load yields -1, which is stored and logged; start-up goes on with
        // the others.
        m_fontIds[i] = QFontDatabase::addApplicationFont(QString::fromLatin1(kFonts[i].path));
        qCDebug(logCategory) << kFonts[i].line << m_fontIds[i];
    }
    // The interface asks for "KSV Oxygen"; the embedded faces are named
    // "Oxygen-Sans".
    QFont::insertSubstitution(QStringLiteral("KSV Oxygen"), QStringLiteral("Oxygen-Sans"));
}

void CApplication::registerQmlTypes()
{
    qmlRegisterType<CDate3DAxisFormatter>("ZNRGUI.Component.CDate3DAxisFormatter", 1, 0, "Date3DAxisFormatter");
    // Fills the 2D charts' series from their table models, and the 3D chart's
    // scatter from its list model.
    qmlRegisterType<CXYSeriesFiller>("ZNRGUI.Component.CXYSeriesFiller", 1, 0, "XYSeriesFiller");
    qmlRegisterType<CScatter3DFiller>("ZNRGUI.Component.CScatter3DFiller", 1, 0, "Scatter3DFiller");
    // The uncreatable registrations let QML use the enumerations of these types, while an attempt
    // to create one there reports the given text.
    qmlRegisterUncreatableMetaObject(InstrumentInterface::staticMetaObject,
                                     "ZNRGUI.Model.Instrument.InstrumentInterface", 1, 0, "InstrumentInterface",
                                     QStringLiteral("Error: InstrumentInterface cannot be instanciated."));
    qmlRegisterUncreatableType<CLogMessage>("ZNRTool.CLogMessage", 1, 0, "LogMessageLevel",
                                            QStringLiteral("Cannot create LogMessageLevel in QML"));
    qmlRegisterUncreatableType<CUnit>("ZNRGUI.CUnit", 1, 0, "Unit", QStringLiteral("Cannot create Unit object in QML."));
}

void CApplication::loadSettings()
{
    CSystemPreferences& rSystem = *m_pServices->Preferences()->getSystemPreferences();
    CUserPreferences& rUser = *m_pServices->Preferences()->getUserPreferences();
    rSystem.load();
    // The layers go from general to specific: system settings first, user defaults derived from
    // them next, the user's own file last. Loading the user file earlier would let the defaults
    // overwrite the user's choices.
    rUser.restoreFactoryDefaults(rSystem);
    rUser.copySerialDefaults(rSystem);
    rUser.load();
    // Written back at once, so that the file holds every key the program writes.
    rUser.save();
}

void CApplication::setDisplayAllLog(bool displayAllLog)
{
    // Atomic because messageHandler() reads it on the logging thread, whichever that is. The
    // context property below belongs to the QML engine, so this setter must be called on the GUI
    // thread.
    m_displayAllLog.store(displayAllLog);
    m_pEngine->rootContext()->setContextProperty(QStringLiteral("DisplayAllLog"), displayAllLog);
}

void CApplication::publishContextProperties()
{
    QQmlContext* pContext = m_pEngine->rootContext();
    pContext->setContextProperty(QStringLiteral("InstrumentSupervisor"), m_pSupervisor.get());
    pContext->setContextProperty(QStringLiteral("Services"), m_pServices.get());
    // Setting a context property does not hand the object to the engine, so shutdown() deletes
    // this one itself, after the engine that reads it.
    m_pUtils = new CUtils();
    pContext->setContextProperty(QStringLiteral("Utils"), m_pUtils);
    pContext->setContextProperty(QStringLiteral("Version"), AppConstants::kVersion);
    // A null placeholder gives QML bindings a defined name from the start; onNewVersionAvailable()
    // replaces it with the version text.
    pContext->setContextProperty(QStringLiteral("NewVersion"), QVariant::fromValue<QObject*>(nullptr));
    pContext->setContextProperty(QStringLiteral("AppNameVersion"), AppConstants::kApplicationNameVersion);
    pContext->setContextProperty(QStringLiteral("AppName"), AppConstants::kApplicationName);
}

void CApplication::startDeviceSide()
{
    // The catalog and the manager are synchronised first, then both sides subscribe, and only then
    // does Operate() run, so the subscriptions exist before it starts.
    m_pSupervisor->syncCatalog();
    m_pManager->SyncControls();
    m_pManager->SyncObservers();
    m_pSupervisor->subscribe();
    m_pManager->Subscribe();
    m_pManager->Operate();
    m_pSupervisor->setRemoteBoxBusyLedOnWhileMeasuring();
}

void CApplication::onAboutToQuit()
{
    // shutdown() calls Stop() again after the event loop, so it has to tolerate a second call. The
    // null checks cover a call made after the teardown.
    if (m_pManager)
        m_pManager->Stop();
    if (m_pMainViewModel)
        m_pMainViewModel->stopOnQuit();
    if (m_handlerInstalled)
    {
        // A null pointer brings back Qt's built-in handler. From here on messages, including the
        // one below, bypass the log file and the window.
        qInstallMessageHandler(nullptr);
        m_handlerInstalled = false;
    }
    qDebug() << "CApplication terminated";
}

void CApplication::onQuitSignal(int signalNumber)
{
    qCInfo(logCategory).noquote()
        << QStringLiteral("%1 received: the application quits.").arg(QLatin1String(CQuitSignals::name(signalNumber)));
    COperation* pOperation = m_pOperationsManager->currentOperation();
    // The copy is made before the loop is told to end, while the operation still exists, and only
    // if a session is in progress.
    if (pOperation && pOperation->getSessionInProgress())
        pOperation->keepRecoveryCopy();
    // quit() has no lasting effect when the main event loop is not running yet. The flag lets
    // start() queue the request again as its last step.
    m_quitRequested = true;
    QCoreApplication::quit();
}

void CApplication::connectQuitSignals(CQuitSignals& rSignals)
{
    connect(&rSignals, &CQuitSignals::received, this, &CApplication::onQuitSignal);
}

void CApplication::onAskCheckUpdate()
{
    if (m_pVersionChecker)
        m_pVersionChecker->check();
}

void CApplication::onNewVersionAvailable(QString newVersion)
{
    // An exact text comparison, so skipping covers one version only: with "10.3.7" skipped, a
    // report of "10.3.8" still opens the dialog.
    if (newVersion == m_pServices->Preferences()->getUserPreferences()->getIgnoreSpecificVersion())
    {
        qCInfo(logCategory).noquote()
            << QStringLiteral("New ZNRTool version %1 available but defined as skipped by user.").arg(newVersion);
        return;
    }
    // An open dialog shows the new text through its binding.
    m_pEngine->rootContext()->setContextProperty(QStringLiteral("NewVersion"), newVersion);
    // A guarded pointer that becomes null when the dialog is destroyed, so a later report then
    // creates a new one.
    if (m_pVersionDialog)
    {
        if (auto* pWindow = qobject_cast<QQuickWindow*>(m_pVersionDialog.data()))
            pWindow->requestActivate();
        return;
    }
    QQmlComponent component(m_pEngine.get(), QUrl(QStringLiteral("qrc:///Resources/Widgets/NewSoftwareVersionDialog.qml")));
    QObject* pDialog = component.create(m_pEngine->rootContext());
    // create() returns null when the QML has errors; these are logged and the program carries on
    // without a dialog.
    if (!pDialog)
    {
        qCWarning(logCategory).noquote() << component.errorString();
        return;
    }
    m_pVersionDialog = pDialog;
    // A closed dialog is destroyed, so repeated checks leave no windows behind.
    if (auto* pWindow = qobject_cast<QQuickWindow*>(pDialog))
    {
        // The dialog is itself the sender of this signal, so it is deleted later from the event
        // loop, not in the middle of its own emission.
        connect(pWindow, &QWindow::visibleChanged, pDialog, [pDialog](bool visible) {
            if (!visible)
                pDialog->deleteLater();
        });
    }
}

void CApplication::shutdown()
{
    // The flag is set before any work, so the destructor's call at process exit does nothing when
    // main has already called this.
    if (m_shutDown)
        return;
    m_shutDown = true;
    // Without the quit step (no event loop ran), the handler must not
    // outlive the logger.
    if (m_handlerInstalled)
    {
        qInstallMessageHandler(nullptr);
        m_handlerInstalled = false;
    }
    // The relay library's statics die before this object's at process exit,
    // so it is terminated here, before main returns. Its own threads stop
    // with it; it stays loaded.
    m_pExternalLibrary->Terminate();
    // Stopped while the supervisor, the view model and the catalog are all still alive; the resets
    // come further down.
    m_pManager->Stop();
    // The dialog reads the context, so it goes before the engine.
    delete m_pVersionDialog;
    delete m_pVersionChecker;
    // onAskCheckUpdate() tests this pointer, so a late request is ignored.
    m_pVersionChecker = nullptr;
    qDebug() << "CApplication destructor";

    // The engine's windows read the objects below, so they go first; then
    // the rest in the reverse order of construction.
    m_pEngine.reset();
    m_pLogger.reset();
    // logCategory() dereferences this pointer, so nothing below may log through it.
    m_pLogCategory.reset();
    m_pExternalLibrary.reset();
    m_pMainViewModel.reset();
    m_pManager.reset();
    m_pSupervisor.reset();
    m_pCatalog.reset();
    m_pOperationsManager.reset();
    m_customScriptDirectory.clear();
    m_pServices.reset();
    delete m_pUtils;
    m_pUtils = nullptr;
}

// Runs on the thread that logged. The order is: drop noise, write the file, call the previous
// handler, then feed the window, so a failure in the window part comes after the message is
// already recorded.
void CApplication::messageHandler(QtMsgType type, const QMessageLogContext& rContext, const QString& rText)
{
    if (t_inHandler)
    {
        if (s_previousHandler)
            s_previousHandler(type, rContext, rText);
        return;
    }
    t_inHandler = true;
    // Clears the flag on every way out, including the early returns below. Were it left set, this
    // thread's later messages would skip the log file and the window.
    const auto leave = qScopeGuard([] { t_inHandler = false; });

    if (type == QtWarningMsg)
    {
        // A match anywhere in the text is enough, but only for warnings: a critical message
        // containing "Ignored NaN" is kept.
        for (const char* pNoise : kNoise)
        {
            if (rText.contains(QLatin1String(pNoise)))
                return;
        }
    }
    // The context may carry no category; an empty one matches none of the prefixes below.
    const QLatin1String category(rContext.category ? rContext.category : "");
    // Returning here keeps the message out of the log file as well, not just out of the window.
    if (type == QtDebugMsg && !displayAllLog() && category.startsWith(QLatin1String(kCatalogInterfaceCategory)))
        return;

    // Taken once, so the file, the status line and the list show the same time, even if the window
    // gets the message later.
    const QDateTime timestamp = QDateTime::currentDateTime();
    if (m_pLogger)
        m_pLogger->write(type, rText, timestamp);
    if (s_previousHandler)
        s_previousHandler(type, rContext, rText);

    if (!isKnownType(type))
        return;
    // For the status line, an info message from "ZNRGUI.CApplication" qualifies and so does a
    // critical one from any category. A warning from "default" does not, and neither does any
    // debug message.
    sWindowMessage message{type,
                           (type != QtDebugMsg && category.startsWith(QLatin1String("ZNRGUI."))) ||
                               type == QtCriticalMsg || type == QtFatalMsg,
                           rText, timestamp};
    if (QThread::currentThread() == thread())
    {
        // What other threads handed over came first.
        showPendingMessages();
        showLogMessages({std::move(message)});
        return;
    }
    // Handed over through one queue, drained by the GUI thread in order and
    // in batches: the list's filter pays per insertion, not per message.
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        // Only the message that finds the queue empty posts a call. If three arrive before the GUI
        // thread gets to them, one call shows all three; the other two rely on the call already
        // posted.
        first = m_pending.empty();
        m_pending.push_back(std::move(message));
    }
    if (first)
        QMetaObject::invokeMethod(this, &CApplication::showPendingMessages, Qt::QueuedConnection);
}

void CApplication::showPendingMessages()
{
    std::vector<sWindowMessage> pending;
    {
        // The queue is emptied under the lock but shown after its release. A message raised while
        // showing can enter the handler again on this thread and lock the same mutex, which would
        // hang if it were still held.
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        pending.swap(m_pending);
    }
    // The queue may be empty, since a message logged on the GUI thread can drain it before the
    // posted call arrives.
    if (!pending.empty())
        showLogMessages(pending);
}

void CApplication::showLogMessages(const std::vector<sWindowMessage>& rMessages)
{
    // The view model is gone after shutdown(), and the messages are then dropped.
    if (!m_pMainViewModel)
        return;
    std::vector<std::shared_ptr<CLogMessage>> listed;
    listed.reserve(rMessages.size());
    for (const sWindowMessage& rMessage : rMessages)
    {
        auto pEntry = std::make_shared<CLogMessage>(windowLevel(rMessage.type), rMessage.text, rMessage.timestamp);
        if (rMessage.toStatusLine)
        {
            // The three values are put in by a single arg() call, so a "%1" inside the message
            // text stays as it is.
            const QString status =
                QStringLiteral("[%1] %2 - %3\n")
                    .arg(CLogger::levelText(rMessage.type), rMessage.timestamp.toString(Qt::ISODateWithMs),
                         rMessage.text);
            m_pMainViewModel->setLastLogMessageStr(status);
            // The last-message object is updated in place, while the list receives its own
            // separate entry.
            CLogMessage* pLast = m_pMainViewModel->getLastLogMessage();
            pLast->setLevel(pEntry->getLevel());
            pLast->setMessage(rMessage.text);
            pLast->setTimestamp(rMessage.timestamp);
            listed.push_back(std::move(pEntry));
        }
        else if (displayAllLog())
        {
            // Messages that do not qualify for the status line are listed only when everything is
            // to be displayed; otherwise the entry is discarded here.
            listed.push_back(std::move(pEntry));
        }
    }
    // One append for the whole batch, which may be empty when no message qualified.
    m_pMainViewModel->getLogMessageList()->append(std::move(listed));
}
