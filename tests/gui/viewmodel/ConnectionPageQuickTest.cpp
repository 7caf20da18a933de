// Runs the connection page's QML tests against the real page view model,
// over a supervisor and catalog of the test's own, in the context the
// program gives the page.
#include "gui/app/Unit.h"
#include "gui/app/Utils.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"
#include "gui/viewmodel/ConnectionPageViewModel.h"
#include "Resources/QmlWarningLog.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace
{
// Warnings of the QML engine since the last take(), and the user's stored
// serial settings as the next start would read them.
class CTestProbe : public CQmlWarningLog
{
    Q_OBJECT

public:
    Q_INVOKABLE QStringList takeWarnings() { return take(); }
    Q_INVOKABLE QString storedUserSetting(const QString& rKey) const
    {
        // The two names must equal the user pair given to m_Preferences below. With any other pair
        // this would open a different file, and each key would read as empty.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kestrova/ZNRToolTest"),
                           QStringLiteral("ZNRToolUserSettings"));
        return settings.value(QStringLiteral("SerialCommunication/") + rKey).toString();
    }
};
} // namespace

class CConnectionPageQuickSetup : public QObject
{
    Q_OBJECT

public:
    CConnectionPageQuickSetup()
        : m_Preferences(QStringLiteral("Kestrova/ZNRTool_VTest"), QStringLiteral("ZNRToolApplicationSettings"),
                        QStringLiteral("Kestrova/ZNRToolTest"), QStringLiteral("ZNRToolUserSettings")),
          m_Supervisor(m_Catalog)
    {
        // The preferences are installed and the supervisor is synchronised and subscribed before
        // the page exists, so the page is built over a model that is already running.
        CPreferencesAccess::install(&m_Preferences);
        m_Supervisor.syncCatalog();
        m_Supervisor.subscribe();
        m_pPage = std::make_unique<CConnectionPageViewModel>(&m_Supervisor);
    }
    ~CConnectionPageQuickSetup() override
    {
        // The page was handed a raw pointer to m_Supervisor, so it goes first, while the
        // preferences are still installed. The access pointer is then cleared because
        // m_Preferences dies with this object.
        m_pPage.reset();
        CPreferencesAccess::install(nullptr);
    }

public slots:
    // Qt Quick Test finds this slot by its name and signature through the meta-object and calls it
    // before the QML test file loads, so neither may change.
    void qmlEngineAvailable(QQmlEngine* pEngine)
    {
        connect(pEngine, &QQmlEngine::warnings, &m_Probe, &CTestProbe::onWarnings);
        qmlRegisterUncreatableType<CUnit>("ZNRGUI.CUnit", 1, 0, "Unit",
                                          QStringLiteral("Cannot create Unit object in QML."));
        QQmlContext* pContext = pEngine->rootContext();
        pContext->setContextProperty(QStringLiteral("Utils"), &m_Utils);
        // A null property lets QML test ActiveOperation against null. Leaving it out would make
        // each use of the name a ReferenceError, which the probe would record as a warning.
        pContext->setContextProperty(QStringLiteral("ActiveOperation"), nullptr);
        pContext->setContextProperty(QStringLiteral("ConnectionPageViewModel"), m_pPage.get());
        pContext->setContextProperty(QStringLiteral("TestProbe"), &m_Probe);
    }

private:
    // The catalog stands before the supervisor because the supervisor is constructed from it.
    KSV::CInstrumentCatalog m_Catalog;
    CPreferences m_Preferences;
    CInstrumentSupervisor m_Supervisor;
    std::unique_ptr<CConnectionPageViewModel> m_pPage;
    CUtils m_Utils;
    CTestProbe m_Probe;
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Declared before the setup object so that the directory outlives everything that may still
    // write settings.
    QTemporaryDir settings;
    // setPath does not affect QSettings objects that already exist, so both scopes are redirected
    // before the setup creates its preferences.
    for (QSettings::Scope scope : {QSettings::SystemScope, QSettings::UserScope})
        QSettings::setPath(QSettings::IniFormat, scope, settings.path());
    CConnectionPageQuickSetup setup;
    return quick_test_main_with_setup(argc, argv, "connection-page", nullptr, &setup);
}

#include "ConnectionPageQuickTest.moc"
