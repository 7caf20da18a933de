// Runs the chart controls' QML tests over the real chart models, built over
// datasets filled as an operation fills them, in the context the program
// gives the pages.
#include "gui/app/Unit.h"
#include "gui/app/Utils.h"
#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/Charts/Date3DAxisFormatter.h"
#include "gui/viewmodel/Charts/XYSeriesFiller.h"
#include "gui/viewmodel/DatasetFixture.h"
#include "gui/viewmodel/TableData/DatasetListModel.h"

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
// What the charts read of the operation.
class COperationStandIn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int TotalPositionsCount MEMBER m_totalPositionsCount NOTIFY changed)
    Q_PROPERTY(int OperationProbesCount MEMBER m_operationProbesCount NOTIFY changed)
    Q_PROPERTY(double OperationGyroRatio MEMBER m_operationGyroRatio NOTIFY changed)

signals:
    void changed();

private:
    int m_totalPositionsCount = 8;
    int m_operationProbesCount = 8;
    double m_operationGyroRatio = 42.577;
};

// Builds the datasets and models the tests draw; the last one lives until
// the next is made.
class CChartFixture : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE QStringList takeWarnings()
    {
        QStringList warnings;
        warnings.swap(m_warnings);
        return warnings;
    }

    // measurements of probes, frequencies around 64 MHz, one second apart.
    Q_INVOKABLE QObject* chart2D(int measurements, int probes)
    {
        fill(measurements, probes);
        auto* pModel = new CChart2DData(&m_pData->dataset, &m_pData->user(), 0, false);
        pModel->reloadData();
        return keep(pModel);
    }
    Q_INVOKABLE QObject* allProbes(int measurements, int probes)
    {
        fill(measurements, probes);
        auto* pModel = new CAllProbeResultsListModel(&m_pData->dataset, &m_pData->user());
        pModel->reloadData();
        return keep(pModel);
    }
    // Appends one measurement and tells the model, as the page view model does.
    Q_INVOKABLE void addMeasurement(QObject* pModel)
    {
        std::vector<double> frequencies(m_probes);
        for (int i = 0; i < m_probes; ++i)
            frequencies[i] = 64.0 + 1e-5 * i + 1e-6 * m_pData->dataset.getMeasurements()->size();
        const int number = m_pData->add(frequencies);
        if (auto* pChart = qobject_cast<CChart2DData*>(pModel))
            pChart->onNewMeasurement(number);
        else if (auto* pList = qobject_cast<CDatasetListModel*>(pModel))
            pList->onNewMeasurement(number);
    }
    Q_INVOKABLE void release()
    {
        m_models.clear();
        m_pData.reset();
    }

public slots:
    void onWarnings(const QList<QQmlError>& rWarnings)
    {
        for (const QQmlError& rWarning : rWarnings)
            m_warnings << rWarning.toString();
    }

private:
    QObject* keep(QObject* pModel)
    {
        QQmlEngine::setObjectOwnership(pModel, QQmlEngine::CppOwnership);
        m_models.emplace_back(pModel);
        return pModel;
    }

    void fill(int measurements, int probes)
    {
        release();
        m_pData = std::make_unique<ZNRTest::sDatasetFixture>();
        m_probes = probes;
        for (int m = 0; m < measurements; ++m)
            addMeasurement(nullptr);
    }

    std::unique_ptr<ZNRTest::sDatasetFixture> m_pData;
    std::vector<std::unique_ptr<QObject>> m_models;
    int m_probes = 0;
    QStringList m_warnings;
};
} // namespace

class CChartsQuickSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* pEngine)
    {
        connect(pEngine, &QQmlEngine::warnings, &m_fixture, &CChartFixture::onWarnings);
        qmlRegisterUncreatableType<CUnit>("ZNRGUI.CUnit", 1, 0, "Unit",
                                          QStringLiteral("Cannot create Unit object in QML."));
        qmlRegisterType<CDate3DAxisFormatter>("ZNRGUI.Component.CDate3DAxisFormatter", 1, 0, "Date3DAxisFormatter");
        qmlRegisterType<CXYSeriesFiller>("ZNRGUI.Component.CXYSeriesFiller", 1, 0, "XYSeriesFiller");
        QQmlContext* pContext = pEngine->rootContext();
        pContext->setContextProperty(QStringLiteral("Utils"), &m_utils);
        pContext->setContextProperty(QStringLiteral("ActiveOperation"), &m_operation);
        pContext->setContextProperty(QStringLiteral("ActivePageViewModel"), nullptr);
        pContext->setContextProperty(QStringLiteral("ChartFixture"), &m_fixture);
    }
    void cleanupTestCase() { m_fixture.release(); }

private:
    CUtils m_utils;
    COperationStandIn m_operation;
    CChartFixture m_fixture;
};

int main(int argc, char** argv)
{
    // Qt Charts' QML types need a widget application.
    QApplication app(argc, argv);
    QTemporaryDir settings;
    for (QSettings::Scope scope : {QSettings::SystemScope, QSettings::UserScope})
        QSettings::setPath(QSettings::IniFormat, scope, settings.path());
    CChartsQuickSetup setup;
    return quick_test_main_with_setup(argc, argv, "charts", nullptr, &setup);
}

#include "ChartsQuickTest.moc"
