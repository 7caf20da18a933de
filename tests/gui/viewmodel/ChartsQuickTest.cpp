// Runs the chart controls' QML tests over the real chart models, built over
// datasets read from record files, in the context the program gives the
// pages.
#include "Resources/QmlWarningLog.h"
#include "gui/app/Unit.h"
#include "gui/app/Utils.h"
#include "gui/model/RecordFiles/RecordFileSteps.h"
#include "gui/model/RecordFiles/ResultsDeserializer.h"
#include "gui/model/RecordFiles/ResultsSerializer.h"
#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/Charts/Date3DAxisFormatter.h"
#include "gui/viewmodel/Charts/Scatter3DFiller.h"
#include "gui/viewmodel/Charts/XYSeriesFiller.h"
#include "gui/viewmodel/DatasetFixture.h"
#include "gui/viewmodel/TableData/DatasetListModel.h"

#include <QApplication>
#include <QLoggingCategory>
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

Q_LOGGING_CATEGORY(lcChartFixture, "ZNRGUI.Test.Charts")

// Builds the datasets and models the tests draw: each dataset is written to a
// record file and read back, as a page loads one; the last one lives until
// the next is made.
class CChartFixture : public QObject
{
    Q_OBJECT

public:
    // measurements of probes, frequencies around 64 MHz, one second apart;
    // a mapping's file is the field-mapping record.
    Q_INVOKABLE QObject* chart2D(int measurements, int probes, bool mapping = false)
    {
        fill(measurements, probes, mapping);
        auto* pModel = new CChart2DData(&m_pData->dataset, &m_pData->user(), 0, false);
        pModel->reloadData();
        return keep(pModel);
    }
    // The same as differences to a reference, as the time charts draw them.
    Q_INVOKABLE QObject* chart2DDiff(int measurements, int probes)
    {
        fill(measurements, probes, false);
        auto* pModel = new CChart2DDataDiff2Ref(&m_pData->dataset, &m_pData->user(), 0, false);
        pModel->reloadData();
        return keep(pModel);
    }
    Q_INVOKABLE QObject* allProbes(int measurements, int probes, bool mapping = false)
    {
        fill(measurements, probes, mapping);
        auto* pModel = new CAllProbeResultsListModel(&m_pData->dataset, &m_pData->user());
        pModel->reloadData();
        return keep(pModel);
    }
    // The frequency (MHz) of probe index of measurement number, as written.
    Q_INVOKABLE double frequency(int number, int probe) const { return 64.0 + 1e-5 * probe + 1e-6 * (number - 1); }
    // Appends one measurement and tells the model, as the page view model does.
    Q_INVOKABLE void addMeasurement(QObject* pModel)
    {
        const int number = addTo(*m_pData);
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

private:
    QObject* keep(QObject* pModel)
    {
        QQmlEngine::setObjectOwnership(pModel, QQmlEngine::CppOwnership);
        m_models.emplace_back(pModel);
        return pModel;
    }

    int addTo(ZNRTest::sDatasetFixture& rData) const
    {
        const int number = rData.dataset.getMeasurements()->size() + 1;
        std::vector<double> frequencies(m_probes);
        for (int i = 0; i < m_probes; ++i)
            frequencies[i] = frequency(number, i);
        return rData.add(frequencies);
    }

    void fill(int measurements, int probes, bool mapping)
    {
        release();
        m_probes = probes;
        // Made before the kept dataset, so that the settings left in force
        // (the unit decimals the charts show) are the kept one's.
        ZNRTest::sDatasetFixture written;
        m_pData = std::make_unique<ZNRTest::sDatasetFixture>();
        if (measurements == 0)
            return; // a record file holds at least one measurement
        const QString scenario = mapping ? QStringLiteral("Mapping") : QStringLiteral("Drift");
        written.dataset.setScenario(scenario);
        for (int m = 0; m < measurements; ++m)
            addTo(written);
        const QString path = m_folder.filePath(QStringLiteral("chart.qdv.xml"));
        std::unique_ptr<CXmlResultsSerializer> pSerializer =
            mapping ? std::make_unique<CXmlMappingResultsSerializer>() : std::make_unique<CXmlResultsSerializer>();
        if (!RecordFiles::saveDataset(written.dataset, path, *pSerializer, lcChartFixture()).recordSaved)
            qFatal("The record file %s was not written", qPrintable(path));
        std::unique_ptr<CXmlResultsDeserializer> pDeserializer =
            mapping ? std::make_unique<CXmlMappingResultsDeserializer>() : std::make_unique<CXmlResultsDeserializer>();
        std::unique_ptr<CDataset> pRead = RecordFiles::loadDataset(path, *pDeserializer, 1, {scenario}, lcChartFixture());
        if (!pRead || pRead->getMeasurements()->size() != measurements)
            qFatal("The record file %s was not read back whole", qPrintable(path));
        m_pData->dataset.copyFrom(*pRead);
    }

    QTemporaryDir m_folder;
    std::unique_ptr<ZNRTest::sDatasetFixture> m_pData;
    std::vector<std::unique_ptr<QObject>> m_models;
    int m_probes = 0;
};
} // namespace

class CChartsQuickSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* pEngine)
    {
        connect(pEngine, &QQmlEngine::warnings, &m_warningLog, &CQmlWarningLog::onWarnings);
        qmlRegisterUncreatableType<CUnit>("ZNRGUI.CUnit", 1, 0, "Unit",
                                          QStringLiteral("Cannot create Unit object in QML."));
        qmlRegisterType<CDate3DAxisFormatter>("ZNRGUI.Component.CDate3DAxisFormatter", 1, 0, "Date3DAxisFormatter");
        qmlRegisterType<CXYSeriesFiller>("ZNRGUI.Component.CXYSeriesFiller", 1, 0, "XYSeriesFiller");
        qmlRegisterType<CScatter3DFiller>("ZNRGUI.Component.CScatter3DFiller", 1, 0, "Scatter3DFiller");
        QQmlContext* pContext = pEngine->rootContext();
        pContext->setContextProperty(QStringLiteral("Utils"), &m_utils);
        pContext->setContextProperty(QStringLiteral("ActiveOperation"), &m_operation);
        pContext->setContextProperty(QStringLiteral("ActivePageViewModel"), nullptr);
        pContext->setContextProperty(QStringLiteral("ChartFixture"), &m_fixture);
        pContext->setContextProperty(QStringLiteral("QmlWarnings"), &m_warningLog);
    }
    void cleanupTestCase() { m_fixture.release(); }

private:
    CUtils m_utils;
    COperationStandIn m_operation;
    CChartFixture m_fixture;
    CQmlWarningLog m_warningLog;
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
