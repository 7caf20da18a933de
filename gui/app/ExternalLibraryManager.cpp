/*
 * Loads a shared library, resolves its exports into function pointers and feeds it records through
 * one queue. The slots wrap their records in a closure that l_Forward appends to m_calls, and
 * l_DrainCalls makes the calls on a pool thread, with one drainer at a time. m_tasksMutex guards
 * m_calls and m_draining, while m_initialized decides whether a queued call reaches the library or
 * is dropped. In the other direction, the start callback carries no context, so it finds its
 * object through s_bridge.
 */
#include "gui/app/ExternalLibraryManager.h"

#include "gui/app/Utils.h"
#include "ipc-relay/RelayExports.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <sys/stat.h>
#include <type_traits>

namespace
{
Q_LOGGING_CATEGORY(lcExternalLibrary, "ZNRGUI.CExternalLibraryManager")

// The bridge that the start callback reaches; the callback runs on the relay
// library's thread.
std::atomic<CExternalLibraryManager*> s_bridge{nullptr};

using tBridge = CExternalLibraryManager;
// decltype does not evaluate its operand, so these checks need no link to the library. A signature
// changed on one side stops the build here; otherwise the cast in l_Resolve would hide it and the
// call would go through a wrong type.
static_assert(std::is_same_v<tBridge::tInitialize, decltype(&::Initialize)>);
static_assert(std::is_same_v<tBridge::tIsInitialized, decltype(&::IsInitialized)>);
static_assert(std::is_same_v<tBridge::tNewInstrumentInformation, decltype(&::NewInstrumentInformation)>);
static_assert(std::is_same_v<tBridge::tNewInstrumentStatus, decltype(&::NewInstrumentStatus)>);
static_assert(std::is_same_v<tBridge::tNewMeasurements, decltype(&::NewMeasurements)>);
static_assert(std::is_same_v<tBridge::tTerminate, decltype(&::Terminate)>);
static_assert(std::is_same_v<tBridge::tIsTerminated, decltype(&::IsTerminated)>);
static_assert(std::is_same_v<tBridge::tSetStartCallback, decltype(&::SetStartCallback)>);

const char* const kErrorLoadingText = "Error loading external library";
} // namespace

CExternalLibraryManager::CExternalLibraryManager(QObject* pParent) : QObject(pParent) {}

CExternalLibraryManager::~CExternalLibraryManager()
{
    // A drain task holds a bare pointer to this object, so the members may go only after it has
    // ended.
    l_WaitForTasks();
    CExternalLibraryManager* self = this;
    // Clears s_bridge only if it still points to this object, so another bridge's registration
    // stays. A failed exchange overwrites its first argument, hence the copy in self.
    s_bridge.compare_exchange_strong(self, nullptr);
}

void CExternalLibraryManager::Initialize(const QString& rPath)
{
    if (rPath.isEmpty())
        return;

    m_library.setFileName(rPath);
    qDebug().noquote() << QStringLiteral(" Loading external library: %1").arg(m_library.fileName());

    // Native code runs with the program's rights: a relative path or a bare
    // name would be looked up in the working directory or the loader's path,
    // and a file others may write could be replaced, so both are refused.
    const QString refusal = l_RefusalReason(rPath);
    if (!refusal.isEmpty())
    {
        l_RefuseLoading(rPath, refusal);
        return;
    }
    if (!m_library.load())
    {
        l_RefuseLoading(rPath, m_library.errorString());
        return;
    }

    bool allFound = true;
    l_Resolve(m_pInitialize, "Initialize", allFound);
    l_Resolve(m_pIsInitialized, "IsInitialized", allFound);
    l_Resolve(m_pNewInstrumentInformation, "NewInstrumentInformation", allFound);
    l_Resolve(m_pNewInstrumentStatus, "NewInstrumentStatus", allFound);
    l_Resolve(m_pNewMeasurements, "NewMeasurements", allFound);
    l_Resolve(m_pTerminate, "Terminate", allFound);
    l_Resolve(m_pIsTerminated, "IsTerminated", allFound);
    l_Resolve(m_pSetStartCallback, "SetStartCallback", allFound);
    if (!allFound)
    {
        CUtils::showCriticalMessage(
            QString::fromLatin1(kErrorLoadingText),
            QStringLiteral("The external library '%1' does not meet the requirements").arg(rPath));
        qCCritical(lcExternalLibrary).noquote()
            << QStringLiteral("The external library '%1' does not meet the requirements.").arg(rPath);
        return;
    }

    qCInfo(lcExternalLibrary).noquote()
        << QStringLiteral("Library %1 has been loaded successfully, initializing...").arg(rPath);
    if (!m_initialized.load())
        m_pInitialize();
    // The library's own answer opens the gate, not the fact that it was called: while this is
    // false, l_DrainCalls discards what the slots queue.
    m_initialized.store(m_pIsInitialized());
    // Stored before the callback is registered, because the library may call back at once from its
    // own thread and would find a null bridge.
    s_bridge.store(this);
    m_pSetStartCallback(&CExternalLibraryManager::l_StartCallback);
    qDebug().noquote() << "CExternalLibraryManager::Initialize exit";
}

void CExternalLibraryManager::Terminate()
{
    // Still null after an empty path or a refused file, so Terminate can run without a loaded
    // library.
    if (m_pSetStartCallback)
        m_pSetStartCallback(nullptr);
    CExternalLibraryManager* self = this;
    s_bridge.compare_exchange_strong(self, nullptr);
    // Tasks queued before the event loop ended still hold records for the
    // library; they run to their end before it stops.
    l_WaitForTasks();
    // True only after every export was resolved, so m_pTerminate is not null here.
    if (m_initialized.load())
        m_pTerminate();
    m_initialized.store(false);
}

void CExternalLibraryManager::onNewInstrumentInformation(tCatalog::sInstrumentInformation instrumentInformation,
                                                         tCatalog::sProbeArrayInformation probeArrayInformation)
{
    // The closure reads the function pointer when it runs, not when it is queued; by then
    // l_DrainCalls has seen m_initialized true, which implies that the pointer was resolved.
    l_Forward([this, instrumentInformation = std::move(instrumentInformation),
               probeArrayInformation = std::move(probeArrayInformation)]() {
        m_pNewInstrumentInformation(instrumentInformation, probeArrayInformation);
    });
}

void CExternalLibraryManager::onNewInstrumentStatus(tCatalog::sInstrumentStatus status)
{
    l_Forward([this, status]() { m_pNewInstrumentStatus(status); });
}

void CExternalLibraryManager::onNewMeasurements(float angle, tCatalog::sMeasurementResults measurements)
{
    l_Forward([this, angle, measurements = std::move(measurements)]() { m_pNewMeasurements(angle, measurements); });
}

void CExternalLibraryManager::l_StartCallback()
{
    // A start command that arrives while no bridge is registered is dropped. The signal is emitted
    // on the calling thread, so an automatic connection to a receiver living on the GUI thread is
    // queued.
    if (CExternalLibraryManager* pBridge = s_bridge.load())
        emit pBridge->startRequested();
}

QString CExternalLibraryManager::l_RefusalReason(const QString& rPath)
{
    // Qt also counts resource paths, which begin with a colon, as absolute; the test for a leading
    // slash rules them out.
    if (!QDir::isAbsolutePath(rPath) || !rPath.startsWith(QLatin1Char('/')))
        return QStringLiteral("the path is not absolute");
    struct stat status
    {
    };
    // stat follows symbolic links, so the type and mode checked below are those of the target, not
    // of the link.
    if (::stat(QFile::encodeName(rPath).constData(), &status) != 0)
        return qt_error_string(errno);
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("it is not a regular file");
    // Mode 0755 passes, since neither write bit is set; 0775 has the group bit and is refused.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("the file may be written by its group or by others");
    return QString();
}

void CExternalLibraryManager::l_RefuseLoading(const QString& rPath, const QString& rReason)
{
    qCCritical(lcExternalLibrary).noquote()
        << QStringLiteral("The external library '%1' could not be loaded: %2").arg(rPath, rReason);
    CUtils::showCriticalMessage(
        QString::fromLatin1(kErrorLoadingText),
        QStringLiteral("The external library '%1' could not be loaded, features provided by this library will be "
                       "disabled")
            .arg(rPath));
}

// T is deduced from the member passed in, which gives the cast its type. A missing symbol yields
// null and turns rAllFound false, and a later hit cannot turn it true again.
template <typename T>
void CExternalLibraryManager::l_Resolve(T& rFunction, const char* pName, bool& rAllFound)
{
    rFunction = reinterpret_cast<T>(m_library.resolve(pName));
    rAllFound = rAllFound && rFunction != nullptr;
}

void CExternalLibraryManager::l_Forward(std::function<void()> call)
{
    std::lock_guard<std::mutex> lock(m_tasksMutex);
    m_calls.push_back(std::move(call));
    // The running task will reach this call in its loop. A second task would let two threads enter
    // the library at once and lose the order.
    if (m_draining)
        return;
    // Set under the lock before the task starts, so an l_WaitForTasks that follows directly
    // already waits for it.
    m_draining = true;
    QtConcurrent::run([this]() { l_DrainCalls(); });
}

void CExternalLibraryManager::l_DrainCalls()
{
    std::unique_lock<std::mutex> lock(m_tasksMutex);
    while (!m_calls.empty())
    {
        std::function<void()> call = std::move(m_calls.front());
        m_calls.pop_front();
        // The library call runs unlocked, so a slow one does not block a slot that wants to queue.
        lock.unlock();
        if (m_initialized.load())
            call();
        // Frees the captured records while the mutex is still released, instead of at the end of
        // the scope, where the lock is held again.
        call = nullptr;
        lock.lock();
    }
    // The empty queue was seen under this same lock, so no call can slip in between that test and
    // the reset; the next l_Forward starts a new task.
    m_draining = false;
    // Notified under the lock: a waiting Terminate or destructor may then go
    // on, and this task touches nothing of the bridge after unlocking.
    m_tasksDone.notify_all();
}

void CExternalLibraryManager::l_WaitForTasks()
{
    std::unique_lock<std::mutex> lock(m_tasksMutex);
    // m_draining is true from the first queued call to the end of the last, so false also means an
    // empty queue, and the wait returns at once when nothing was forwarded. A drain task must not
    // get here, as it would wait for itself.
    m_tasksDone.wait(lock, [this] { return !m_draining; });
}
