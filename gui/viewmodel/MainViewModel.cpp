/*
 * Switches the main window between pages and keeps the QML context in step. A switch asks the
 * operations manager whether the current operation may be left, calls beginSwitch() to retire the
 * old page view model, replaces or clears the operation, and calls endSwitch() to publish the new
 * view model and its page file. The two halves must be paired, since one raises the
 * loader-changing flag and the other lowers it. stopOnQuit() is a path of its own that ends with
 * no page and no operation.
 */
#include "gui/viewmodel/MainViewModel.h"

#include "gui/viewmodel/ConnectionPageViewModel.h"

#include "gui/app/Utils.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"
#include "gui/viewmodel/Operations/AdvancedOperationViewModel.h"
#include "gui/viewmodel/Operations/DriftOperationViewModel.h"
#include "gui/viewmodel/Operations/FieldMappingOperationViewModel.h"
#include "gui/viewmodel/Operations/FieldRampingOperationViewModel.h"
#include "gui/viewmodel/Operations/FieldSearchOperationViewModel.h"
#include "gui/viewmodel/Operations/PositioningOperationViewModel.h"
#include "gui/viewmodel/SettingsPageViewModel.h"
#include "gui/model/Operations/FieldMappingOperation.h"
#include "gui/model/Operations/FieldRampingOperation.h"
#include "gui/model/Operations/FieldSearchOperation.h"
#include "gui/model/Operations/PositioningOperation.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

Q_LOGGING_CATEGORY(lcMainViewModel, "ZNRGUI.ViewModel.CMainViewModel")

const CMainViewModel::sOperationPage CMainViewModel::kFieldSearchPage{"Pages/FieldSearchPage.qml", "search"};
const CMainViewModel::sOperationPage CMainViewModel::kAdvancedPage{"Pages/AdvancedPage.qml", "advanced"};
const CMainViewModel::sOperationPage CMainViewModel::kPositioningPage{"Pages/PositioningPage.qml", "position"};
const CMainViewModel::sOperationPage CMainViewModel::kFieldMappingPage{"Pages/FieldMappingPage.qml", "mapping"};
const CMainViewModel::sOperationPage CMainViewModel::kDriftPage{"Pages/DriftPage.qml", "drift"};
const CMainViewModel::sOperationPage CMainViewModel::kFieldRampingPage{"Pages/FieldRampingPage.qml", "ramping"};
// The first field must equal what the page view model's getName() returns, because openFixedPage()
// compares the two to leave a page alone that is already shown.
const CMainViewModel::sFixedPage CMainViewModel::kInstrumentSelectionPage{
    "Connection", "ConnectionPageViewModel", "Open instrument selection page.", "Pages/InstrumentSelectionPage.qml"};
const CMainViewModel::sFixedPage CMainViewModel::kSettingsPage{"Settings", "SettingsPageViewModel",
                                                                "Open main ZNRTool settings page.",
                                                                "Pages/SettingsPage.qml"};

CMainViewModel::CMainViewModel(QQmlContext* pRootContext, COperationsManager* pOperationsManager,
                               CInstrument* pInstrument, CInstrumentSupervisor* pSupervisor, QObject* pParent)
    : QObject(pParent),
      m_pRootContext(pRootContext),
      m_pOperationsManager(pOperationsManager),
      m_pInstrument(pInstrument),
      m_pSupervisor(pSupervisor)
{
    // The proxy is declared after the list it reads and is therefore destroyed before it.
    m_logMessageProxy.setSourceModel(&m_logMessageList);
    m_pRootContext->setContextProperty(QStringLiteral("MainViewModel"), this);
    // "ActiveOperation" too, so that the window finds no operation rather than
    // an unknown name should it be shown before the first page switch.
    for (const char* pName :
         {"ActivePageViewModel", "SettingsPageViewModel", "ConnectionPageViewModel", "ActiveOperation"})
        m_pRootContext->setContextProperty(QString::fromLatin1(pName), nullptr);
}

CMainViewModel::~CMainViewModel()
{
    // Covers an end without stopOnQuit(), which leaves a null pointer here that delete ignores.
    delete m_pActivePageViewModel;
}

void CMainViewModel::setLoaderSource(const QString& rSource)
{
    // Reopening the operation page already shown gives the same source and emits nothing here; the
    // flag going up and down again is then what the loader has to react to.
    if (m_loaderSource == rSource)
        return;
    m_loaderSource = rSource;
    emit LoaderSourceChanged(m_loaderSource);
}

void CMainViewModel::setLoaderSourceChanging(bool changing)
{
    if (m_loaderSourceChanging == changing)
        return;
    m_loaderSourceChanging = changing;
    emit LoaderSourceChangingChanged(m_loaderSourceChanging);
}

void CMainViewModel::setActivePageViewModel(CPageViewModel* pPageViewModel)
{
    if (m_pActivePageViewModel == pPageViewModel)
        return;
    m_pActivePageViewModel = pPageViewModel;
    emit pActivePageViewModelChanged(m_pActivePageViewModel);
}

void CMainViewModel::setActiveViewName(const QString& rName)
{
    if (m_activeViewName == rName)
        return;
    m_activeViewName = rName;
    emit ActiveViewNameChanged(m_activeViewName);
}

void CMainViewModel::setLastLogMessageStr(const QString& rText)
{
    if (m_lastLogMessageStr == rText)
        return;
    m_lastLogMessageStr = rText;
    emit LastLogMessageStrChanged(m_lastLogMessageStr);
}

void CMainViewModel::beginSwitch()
{
    setLoaderSourceChanging(true);
    if (m_pActivePageViewModel)
    {
        // m_activeContextProperty still holds the name the old page was published under;
        // endSwitch() overwrites it, so the clean-up must be arranged now.
        forgetOnDeletion(m_pActivePageViewModel, m_activeContextProperty);
        // Deferred, so that code of the old page still on the call stack keeps a valid object
        // until control returns to the event loop.
        m_pActivePageViewModel->deleteLater();
    }
}

void CMainViewModel::endSwitch(CPageViewModel* pPageViewModel, const QString& rContextProperty,
                               const QString& rPageFile)
{
    m_pActivePageViewModel = pPageViewModel;
    m_activeContextProperty = rContextProperty;
    // Attaching comes before publishing, so that an operation page has its parameters loaded
    // before QML can bind to the view model.
    pPageViewModel->attach();
    setActiveViewName(pPageViewModel->getName());
    m_pRootContext->setContextProperty(rContextProperty, pPageViewModel);
    setLoaderSource(rPageFile);
    // Lowered last: by now the context property, the view name and the source all belong to the
    // new page.
    setLoaderSourceChanging(false);
}

void CMainViewModel::forgetOnDeletion(CPageViewModel* pPageViewModel, const QString& rContextProperty)
{
    // A guarded pointer, since the context may be gone by the time a deferred deletion runs.
    QPointer<QQmlContext> pContext(m_pRootContext);
    connect(pPageViewModel, &QObject::destroyed, this, [pContext, pPageViewModel, rContextProperty]() {
        // Operation pages share one property name. Going from the search page to the drift page,
        // the drift view model is already stored there when the search one dies, so the comparison
        // fails and the new value stays. The dying object is compared by address only.
        if (pContext && pContext->contextProperty(rContextProperty).value<QObject*>() == pPageViewModel)
            pContext->setContextProperty(rContextProperty, nullptr);
    });
}

void CMainViewModel::stopOnQuit()
{
    setLoaderSourceChanging(true);
    if (m_pActivePageViewModel)
        forgetOnDeletion(m_pActivePageViewModel, m_activeContextProperty);
    // Deleted at once, because at quit the event loop may not turn again for a deferred deletion.
    // It goes before the operation is cleared, since an operation page's view model is built over
    // that operation.
    delete m_pActivePageViewModel;
    m_pActivePageViewModel = nullptr;
    m_pOperationsManager->clearCurrentOperation();
    m_pRootContext->setContextProperty(QStringLiteral("ActiveOperation"), nullptr);
}

void CMainViewModel::displayFieldSearchPage()
{
    // The two types must belong together: the view model's constructor receives a pointer to
    // exactly this operation type.
    openOperationPage<CFieldSearchOperation, CFieldSearchOperationViewModel>(kFieldSearchPage);
}

void CMainViewModel::displayAdvancedPage()
{
    openOperationPage<CAdvancedOperation, CAdvancedOperationViewModel>(kAdvancedPage);
}

void CMainViewModel::displayPositioningPage()
{
    openOperationPage<CPositioningOperation, CPositioningOperationViewModel>(kPositioningPage);
}

void CMainViewModel::displayFieldMappingPage()
{
    openOperationPage<CFieldMappingOperation, CFieldMappingOperationViewModel>(kFieldMappingPage);
}

void CMainViewModel::displayDriftPage()
{
    openOperationPage<CDriftOperation, CDriftOperationViewModel>(kDriftPage);
}

void CMainViewModel::displayFieldRampingPage()
{
    openOperationPage<CFieldRampingOperation, CFieldRampingOperationViewModel>(kFieldRampingPage);
}

void CMainViewModel::displayNormalizationPage()
{
    qCInfo(lcMainViewModel) << "No normalization operation page available.";
}

void CMainViewModel::displayInstrumentSelectionPage()
{
    // The supervisor is forwarded as the first constructor argument; openFixedPage() adds the null
    // parent after it.
    openFixedPage<CConnectionPageViewModel>(kInstrumentSelectionPage, m_pSupervisor);
}

void CMainViewModel::displaySettingsPage()
{
    openFixedPage<CSettingsPageViewModel>(kSettingsPage);
}

void CMainViewModel::displayHelp()
{
    if (!m_pActivePageViewModel)
        return;
    CPreferences* pPreferences = CPreferencesAccess::preferences();
    if (!pPreferences)
        return;
    const QString base = QUrl(pPreferences->getSystemPreferences()->getHelpUrlBase()).toString();
    // With the base "help" and the advanced page this gives help/advanced.html. Resolved against a
    // program at /opt/app/prog, it becomes /opt/app/help/advanced.html, as the last path segment
    // is replaced; an absolute base keeps its own location.
    const QUrl page(base + QLatin1Char('/') + m_pActivePageViewModel->pageId() + QStringLiteral(".html"));
    // A relative base lies beside the program.
    const QUrl url = QUrl::fromLocalFile(QCoreApplication::applicationFilePath()).resolved(page);
    qCDebug(lcMainViewModel).noquote() << "Open contextual help :" << url.toString();
    // The desktop's opener reports success as soon as it starts, even for a
    // missing file, so a local page is looked for first.
    const bool missing = url.isLocalFile() && !QFileInfo::exists(url.toLocalFile());
    // A local page that does not exist never reaches the opener. For a remote address the
    // existence test does not apply, and the opener's result alone decides.
    if (missing || !QDesktopServices::openUrl(url))
        CUtils::showCriticalMessage(tr("Could not open help"), tr("Could not find file : ") + url.toString());
}

bool CMainViewModel::exitApplicationAllowed()
{
    // Asks the same question as a page switch but leaves page and operation in place; the clean-up
    // belongs to stopOnQuit().
    return m_pOperationsManager->confirmLeave();
}

void CMainViewModel::ignoreSoftwareUpdate(const QString& rVersion)
{
    CPreferences* pPreferences = CPreferencesAccess::preferences();
    if (!pPreferences)
        return;
    CUserPreferences* pUser = pPreferences->getUserPreferences();
    pUser->setIgnoreSpecificVersion(rVersion);
    pUser->save();
}
