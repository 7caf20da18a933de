#pragma once

#include "gui/viewmodel/LogFilterProxyModel.h"
#include "gui/viewmodel/LogMessage.h"
#include "gui/viewmodel/LogMessageList.h"
#include "gui/viewmodel/PageViewModel.h"
#include "gui/model/Operations/Operation.h"
#include "gui/model/Operations/OperationsManager.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QQmlContext>
#include <QString>

#include <utility>

class CInstrument;
class CInstrumentSupervisor;

Q_DECLARE_LOGGING_CATEGORY(lcMainViewModel)

// The one object through which the main window navigates: it creates and
// deletes the page view models, the operation of each operation page, tells
// the window's loader which page file to show, asks before an operation with
// data is left, opens the help of the current page and holds the in-window log.
class CMainViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString LoaderSource READ getLoaderSource WRITE setLoaderSource NOTIFY LoaderSourceChanged)
    Q_PROPERTY(bool LoaderSourceChanging READ getLoaderSourceChanging WRITE setLoaderSourceChanging
                   NOTIFY LoaderSourceChangingChanged)
    Q_PROPERTY(CPageViewModel* pActivePageViewModel READ getActivePageViewModel WRITE setActivePageViewModel
                   NOTIFY pActivePageViewModelChanged)
    Q_PROPERTY(QString ActiveViewName READ getActiveViewName WRITE setActiveViewName NOTIFY ActiveViewNameChanged)
    Q_PROPERTY(bool MaintenanceModuleAvailable READ getMaintenanceModuleAvailable CONSTANT)
    Q_PROPERTY(QString LastLogMessageStr READ getLastLogMessageStr WRITE setLastLogMessageStr
                   NOTIFY LastLogMessageStrChanged)
    Q_PROPERTY(CLogMessage* LastLogMessage READ getLastLogMessage CONSTANT)
    Q_PROPERTY(CLogMessageList* LogMessageList READ getLogMessageList CONSTANT)
    Q_PROPERTY(CLogFilterProxyModel* LogMessageProxy READ getLogMessageProxy CONSTANT)

public:
    // An operation page: its file and the word of its log line.
    struct sOperationPage
    {
        const char* pageFile;
        const char* logText;
    };
    // The instrument-selection and the settings page.
    struct sFixedPage
    {
        const char* name;
        const char* contextProperty;
        const char* logLine;
        const char* pageFile;
    };
    static const sOperationPage kFieldSearchPage;
    static const sOperationPage kAdvancedPage;
    static const sOperationPage kPositioningPage;
    static const sOperationPage kFieldMappingPage;
    static const sOperationPage kDriftPage;
    static const sOperationPage kFieldRampingPage;
    static const sFixedPage kInstrumentSelectionPage;
    static const sFixedPage kSettingsPage;

    CMainViewModel(QQmlContext* pRootContext, COperationsManager* pOperationsManager, CInstrument* pInstrument,
                   CInstrumentSupervisor* pSupervisor, QObject* pParent = nullptr);
    ~CMainViewModel() override;

    QString getLoaderSource() const { return m_loaderSource; }
    void setLoaderSource(const QString& rSource);
    bool getLoaderSourceChanging() const { return m_loaderSourceChanging; }
    void setLoaderSourceChanging(bool changing);
    CPageViewModel* getActivePageViewModel() const { return m_pActivePageViewModel; }
    void setActivePageViewModel(CPageViewModel* pPageViewModel);
    QString getActiveViewName() const { return m_activeViewName; }
    void setActiveViewName(const QString& rName);
    bool getMaintenanceModuleAvailable() const { return false; }
    QString getLastLogMessageStr() const { return m_lastLogMessageStr; }
    void setLastLogMessageStr(const QString& rText);
    CLogMessage* getLastLogMessage() { return &m_lastLogMessage; }
    CLogMessageList* getLogMessageList() { return &m_logMessageList; }
    CLogFilterProxyModel* getLogMessageProxy() { return &m_logMessageProxy; }

    // Quit clean-up: no page, no operation.
    void stopOnQuit();

    // Opens an operation page: a fresh Operation made current, and its page
    // view model built over it. Nothing happens when leaving is refused.
    template <class Operation, class PageViewModel>
    void openOperationPage(const sOperationPage& rPage);

    // Opens the instrument-selection or the settings page: no operation; the
    // page view model is published under its own context property. Nothing
    // happens when that page is shown already or leaving is refused.
    // PageViewModel is built from args and no parent.
    template <class PageViewModel, class... Args>
    void openFixedPage(const sFixedPage& rPage, Args&&... args);

    Q_INVOKABLE void ignoreSoftwareUpdate(const QString& rVersion);

signals:
    void LoaderSourceChanged(QString source);
    void LoaderSourceChangingChanged(bool changing);
    void pActivePageViewModelChanged(CPageViewModel* pPageViewModel);
    void ActiveViewNameChanged(QString name);
    void LastLogMessageStrChanged(QString text);
    void checkForUpdate();

public slots:
    // An operation page whose page file is not written yet leaves the current
    // page as it is.
    void displayFieldSearchPage();
    void displayAdvancedPage();
    void displayPositioningPage();
    void displayFieldMappingPage();
    void displayDriftPage();
    void displayFieldRampingPage();
    void displayNormalizationPage();
    void displayInstrumentSelectionPage();
    void displaySettingsPage();
    void displayHelp();
    bool exitApplicationAllowed();

private:
    // The first half of every switch: the loader lets go of the old page,
    // whose view model goes when the event loop turns.
    void beginSwitch();
    // The second half: the new page view model becomes current and the loader
    // takes the new page.
    void endSwitch(CPageViewModel* pPageViewModel, const QString& rContextProperty, const QString& rPageFile);
    // Resets the context property of a page view model once it is deleted,
    // unless a newer page view model took the property meanwhile.
    void forgetOnDeletion(CPageViewModel* pPageViewModel, const QString& rContextProperty);

    QString m_loaderSource;
    bool m_loaderSourceChanging = false;
    CPageViewModel* m_pActivePageViewModel = nullptr;
    QString m_activeContextProperty;
    QString m_activeViewName;
    QString m_lastLogMessageStr;
    CLogMessage m_lastLogMessage;
    CLogMessageList m_logMessageList;
    CLogFilterProxyModel m_logMessageProxy;

    QQmlContext* m_pRootContext;
    COperationsManager* m_pOperationsManager;
    CInstrument* m_pInstrument;
    CInstrumentSupervisor* m_pSupervisor;
};

template <class Operation, class PageViewModel>
void CMainViewModel::openOperationPage(const sOperationPage& rPage)
{
    if (!m_pOperationsManager->confirmLeave())
        return;
    beginSwitch();
    m_pOperationsManager->setCurrentOperation(new Operation(m_pInstrument, nullptr));
    auto* pOperation = static_cast<Operation*>(m_pOperationsManager->currentOperation());
    m_pRootContext->setContextProperty(QStringLiteral("ActiveOperation"), pOperation);
    qCInfo(lcMainViewModel).noquote() << QStringLiteral("Open %1 operation page.").arg(QLatin1String(rPage.logText));
    endSwitch(new PageViewModel(pOperation, m_pRootContext, nullptr), QStringLiteral("ActivePageViewModel"),
              QLatin1String(rPage.pageFile));
}

template <class PageViewModel, class... Args>
void CMainViewModel::openFixedPage(const sFixedPage& rPage, Args&&... args)
{
    if (m_pActivePageViewModel && m_pActivePageViewModel->getName() == QLatin1String(rPage.name))
        return;
    if (!m_pOperationsManager->confirmLeave())
        return;
    beginSwitch();
    m_pOperationsManager->clearCurrentOperation();
    m_pRootContext->setContextProperty(QStringLiteral("ActiveOperation"), nullptr);
    qCInfo(lcMainViewModel).noquote() << QLatin1String(rPage.logLine);
    endSwitch(new PageViewModel(std::forward<Args>(args)..., nullptr), QLatin1String(rPage.contextProperty),
              QLatin1String(rPage.pageFile));
}
