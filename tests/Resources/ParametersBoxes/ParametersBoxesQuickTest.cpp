// Runs the parameter boxes' QML tests over real parameter objects and a real
// instrument model, in the context the program gives the operation pages.
// The operation and the page view model are small stand-ins of the test.
#include "gui/app/Services.h"
#include "gui/app/Unit.h"
#include "gui/app/Utils.h"
#include "gui/model/Instrument/InstrumentSupervisor.h"
#include "gui/model/Parameters/Comment.h"
#include "gui/model/Parameters/DriftParameters.h"
#include "gui/model/Parameters/DurationParameters.h"
#include "gui/model/Parameters/PositionsParameters.h"
#include "gui/model/Parameters/ProbeParameters.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/Parameters/ReferenceParameters.h"
#include "gui/model/Parameters/TargetParameters.h"
#include "gui/model/Parameters/UnshimmedMagParameters.h"
#include "gui/model/Preferences/UserPreferences.h"
#include "Resources/QmlWarningLog.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQuickTest/quicktest.h>

namespace
{
using tCatalog = KSV::CInstrumentCatalog;

// What the boxes read of the active operation: its instrument and whether a
// session runs.
class COperationStandIn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(CInstrument* Instrument READ instrument CONSTANT)
    Q_PROPERTY(bool SessionInProgress MEMBER m_session NOTIFY SessionInProgressChanged)

public:
    explicit COperationStandIn(CInstrument* pInstrument) : m_pInstrument(pInstrument) {}
    CInstrument* instrument() const { return m_pInstrument; }

signals:
    void SessionInProgressChanged();

private:
    CInstrument* m_pInstrument;
    bool m_session = false;
};

// What the boxes use of a page view model: the probe list, the chosen
// probe and the slope call, counted.
class CPageViewModelStandIn : public QObject
{
    Q_OBJECT
    // A list of objects, as the page view models give it.
    Q_PROPERTY(QList<QObject*> ProbeProperties MEMBER m_probes NOTIFY ProbePropertiesChanged)
    Q_PROPERTY(int SelectedProbeIndex MEMBER m_selectedProbeIndex NOTIFY SelectedProbeIndexChanged)
    Q_PROPERTY(int slopeChanges MEMBER m_slopeChanges NOTIFY slopeChangesChanged)

public:
    Q_INVOKABLE void setProbes(const QVariantList& rProbes)
    {
        m_probes.clear();
        for (const QVariant& rProbe : rProbes)
            m_probes << rProbe.value<QObject*>();
        emit ProbePropertiesChanged();
    }
    Q_INVOKABLE void changeSlope()
    {
        ++m_slopeChanges;
        emit slopeChangesChanged();
    }
    void reset()
    {
        setProbes({});
        setProperty("SelectedProbeIndex", -1);
        setProperty("slopeChanges", 0);
    }

signals:
    void ProbePropertiesChanged();
    void SelectedProbeIndexChanged();
    void slopeChangesChanged();

private:
    QList<QObject*> m_probes;
    int m_selectedProbeIndex = -1;
    int m_slopeChanges = 0;
};

// Makes the parameter objects and probes a test case works on; all of them
// go at reset().
class CFixture : public QObject
{
    Q_OBJECT

public:
    CFixture(CInstrument& rInstrument, CPageViewModelStandIn& rPageViewModel)
        : m_rInstrument(rInstrument), m_rPageViewModel(rPageViewModel)
    {
    }

    Q_INVOKABLE QObject* duration() { return own(new CDurationParameters); }
    Q_INVOKABLE QObject* probe() { return own(new CProbeParameters); }
    Q_INVOKABLE QObject* range(int instrumentType)
    {
        return own(new CRangeParameters(static_cast<tCatalog::eInstrumentType>(instrumentType), true));
    }
    Q_INVOKABLE QObject* drift() { return own(new CDriftParameters); }
    Q_INVOKABLE QObject* positions() { return own(new CPositionsParameters); }
    Q_INVOKABLE QObject* reference() { return own(new CReferenceParameters(tCatalog::eInstrumentType::kRQ6713)); }
    Q_INVOKABLE QObject* target() { return own(new CTargetParameters); }
    Q_INVOKABLE QObject* unshimmed() { return own(new CUnshimmedMagParameters); }
    Q_INVOKABLE QObject* comment() { return own(new CComment); }
    Q_INVOKABLE QObject* probeProperties(int number, double freqMin, double freqMax)
    {
        auto* pProbe = new CProbeProperties(this);
        pProbe->setProbeNumber(number);
        pProbe->setFreqMin(freqMin);
        pProbe->setFreqMax(freqMax);
        m_owned << pProbe;
        return pProbe;
    }

    // The instrument's probe-array range, MHz and MHz/T.
    Q_INVOKABLE void setInstrument(double freqMin, double freqMax, double freqCentral, double gyroRatio,
                                   int wrProbeNumber)
    {
        CInstrumentProperties* pProperties = m_rInstrument.getInstrumentProperties();
        pProperties->setFreqMin(freqMin);
        pProperties->setFreqMax(freqMax);
        pProperties->setFreqCentral(freqCentral);
        pProperties->setGyroRatio(gyroRatio);
        pProperties->setWRProbeNumber(wrProbeNumber);
    }

    Q_INVOKABLE void reset()
    {
        m_rPageViewModel.reset();
        qDeleteAll(m_owned);
        m_owned.clear();
    }

    Q_INVOKABLE QStringList takeWarnings() { return m_warningLog.take(); }
    CQmlWarningLog& warningLog() { return m_warningLog; }

private:
    QObject* own(QObject* pObject)
    {
        pObject->setParent(this);
        m_owned << pObject;
        return pObject;
    }

    CInstrument& m_rInstrument;
    CPageViewModelStandIn& m_rPageViewModel;
    QList<QObject*> m_owned;
    CQmlWarningLog m_warningLog;
};
} // namespace

class CParametersBoxesSetup : public QObject
{
    Q_OBJECT

public:
    CParametersBoxesSetup()
        : m_supervisor(m_catalog), m_operation(m_supervisor.getInstrument()), m_fixture(*m_supervisor.getInstrument(), m_pageViewModel)
    {
    }

public slots:
    void qmlEngineAvailable(QQmlEngine* pEngine)
    {
        connect(pEngine, &QQmlEngine::warnings, &m_fixture.warningLog(), &CQmlWarningLog::onWarnings);
        qmlRegisterUncreatableType<CUnit>("ZNRGUI.CUnit", 1, 0, "Unit",
                                          QStringLiteral("Cannot create Unit object in QML."));
        QQmlContext* pContext = pEngine->rootContext();
        pContext->setContextProperty(QStringLiteral("Utils"), &m_utils);
        pContext->setContextProperty(QStringLiteral("Services"), &m_services);
        pContext->setContextProperty(QStringLiteral("InstrumentSupervisor"), &m_supervisor);
        pContext->setContextProperty(QStringLiteral("ActiveOperation"), &m_operation);
        pContext->setContextProperty(QStringLiteral("ActivePageViewModel"), &m_pageViewModel);
        pContext->setContextProperty(QStringLiteral("Fixture"), &m_fixture);
    }

private:
    // Settings (factory values) for the parameter objects and the unit decimals.
    CServices m_services;
    CUtils m_utils;
    tCatalog m_catalog;
    CInstrumentSupervisor m_supervisor;
    COperationStandIn m_operation;
    CPageViewModelStandIn m_pageViewModel;
    CFixture m_fixture;
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Whatever the range parameters write to the user settings stays in here.
    QTemporaryDir settings;
    for (QSettings::Scope scope : {QSettings::SystemScope, QSettings::UserScope})
        QSettings::setPath(QSettings::IniFormat, scope, settings.path());
    CParametersBoxesSetup setup;
    return quick_test_main_with_setup(argc, argv, "parameters-boxes", nullptr, &setup);
}

#include "ParametersBoxesQuickTest.moc"
