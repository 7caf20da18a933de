// Runs the measurement tables' QML tests over dataset view models of the
// test's own, in the context the program gives the tables.
#include "gui/app/Services.h"
#include "gui/app/Unit.h"
#include "gui/app/Utils.h"
#include "gui/model/RecordFiles/RecordFileSteps.h"
#include "gui/model/RecordFiles/ResultsDeserializer.h"
#include "gui/model/RecordFiles/ResultsSerializer.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"
#include "gui/viewmodel/TableData/DatasetViewModels.h"
#include "Resources/QmlWarningLog.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQuickTest/quicktest.h>

#include <memory>
#include <vector>

namespace
{
// Used both as the runs' averaging setting and for computing the result flags, so a probe counts
// as complete with 10 valid acquisitions.
constexpr int kAveraging = 10;

Q_LOGGING_CATEGORY(lcTableFixture, "ZNRGUI.Test.MeasurementsTables")

// A probe-array run of eight probes with one faulty result of each kind in
// its first measurement, and a single-probe run, each saved to a record file
// and read back, each with its view model as the page view models build them.
class CTableFixture : public QObject
{
    Q_OBJECT

    Q_PROPERTY(QObject* probeArray READ probeArray CONSTANT)
    Q_PROPERTY(QObject* singleProbe READ singleProbe CONSTANT)
    Q_PROPERTY(QObject* statistics READ statistics CONSTANT)

public:
    // The models are created on empty datasets and keep their addresses. The runs are then built
    // in local datasets, saved, and read back into the members, after which the models are told to
    // reload.
    explicit CTableFixture(CUserPreferences* pUser)
        : m_arrayDataset(1), m_probeDataset(1), m_arrayViewModel(&m_arrayDataset, pUser),
          m_probeViewModel(&m_probeDataset, pUser), m_arrayTable(&m_arrayDataset, pUser),
          m_probeTable(&m_probeDataset, pUser), m_statistics(&m_arrayDataset, pUser)
    {
        m_arrayViewModel.setTableData(&m_arrayTable);
        m_probeViewModel.setTableData(&m_probeTable);
        CDataset array(1);
        CDataset probe(1);
        written(array, probe);
        readBack(array, m_arrayDataset, QStringLiteral("array.qdv.xml"));
        readBack(probe, m_probeDataset, QStringLiteral("probe.qdv.xml"));
        // The models were set up before there was any data, so they are reloaded once both
        // datasets are filled.
        for (CDatasetListModel* pModel : std::vector<CDatasetListModel*>{
                 m_arrayViewModel.getTableIndexData(), &m_arrayTable, &m_statistics,
                 m_probeViewModel.getTableIndexData(), &m_probeTable})
            pModel->reloadData();
    }

    // The runs as an operation would have measured them.
    static void written(CDataset& rArray, CDataset& rProbe)
    {
        // The scenario has to be in the list that readBack() passes to the loader.
        rArray.setScenario(QStringLiteral("Advanced"));
        rProbe.setScenario(QStringLiteral("Advanced"));
        rArray.getRangeParameters()->setAveraging(kAveraging);
        rProbe.getRangeParameters()->setAveraging(kAveraging);
        // The faults sit in the first four probes: no frequency for probe 1, 9 of 10 valid
        // acquisitions for probe 2, none for probe 3, and 100.2 against 100.0 elsewhere for probe
        // 4. Probes 5 to 8 are sound.
        add(rArray, {qQNaN(), 100.0, 100.0, 100.2, 100.0, 100.0, 100.0, 100.0}, {10, 9, 0, 10, 10, 10, 10, 10});
        add(rArray, std::vector<double>(8, 100.01), std::vector<int>(8, 10));
        // The second measurement has no valid result at all: no probe for the statistics.
        for (CProbeResult* pResult : *rArray.getMeasurements()->last()->getProbeResults())
            pResult->setFrequency(qQNaN());
        // add() computed the statistics while the frequencies were still 100.01, so they are
        // computed again after the replacement.
        rArray.getMeasurements()->last()->updateStatistics();
        // Gives three measurements of 100.000, 100.001 and 100.002.
        for (int i = 0; i < 3; ++i)
            add(rProbe, {100.0 + i * 0.001}, {10});
    }

    // Saves the run and reads the file into the dataset the models show.
    void readBack(CDataset& rWritten, CDataset& rShown, const QString& rName)
    {
        const QString path = m_folder.filePath(rName);
        CXmlResultsSerializer serializer;
        const RecordFiles::sSaveResult saved = RecordFiles::saveDataset(rWritten, path, serializer, lcTableFixture());
        // The written dataset is emptied right after saving, whether or not that worked, so it no
        // longer holds the run when the file is read.
        rWritten.clear();
        if (!saved.recordSaved)
            qFatal("The record file %s was not written", qPrintable(path));
        CXmlResultsDeserializer deserializer;
        std::unique_ptr<CDataset> pRead = RecordFiles::loadDataset(path, deserializer, 1, {QStringLiteral("Advanced")},
                                                                   lcTableFixture());
        // qFatal() ends the program, so no QML test runs on a half-filled fixture, and the pointer
        // is not null when it is used below.
        if (!pRead)
            qFatal("The record file %s was not read", qPrintable(path));
        // The content is copied into the existing dataset because the models point at that object.
        rShown.copyFrom(*pRead);
        // The statistics table is the mapping page's, whose loading computes them.
        for (CMeasurement* pMeasurement : *rShown.getMeasurements())
            pMeasurement->updateStatistics();
    }
    ~CTableFixture() override
    {
        // Done in the destructor's body, while the models on these datasets still exist; the
        // members go afterwards.
        m_arrayDataset.clear();
        m_probeDataset.clear();
    }

    // These return members of the fixture, so the objects stay the same, and valid, for as long as
    // the fixture lives. That fits the CONSTANT properties.
    QObject* probeArray() { return &m_arrayViewModel; }
    QObject* singleProbe() { return &m_probeViewModel; }
    QObject* statistics() { return &m_statistics; }

    // A new measurement of the probe-array run, told to the models as the page does.
    Q_INVOKABLE void addArrayMeasurement()
    {
        // add() returns the new measurement's number, which is also the new size: the first call
        // here returns 3, after the two measurements of the constructor.
        const int count = add(m_arrayDataset, std::vector<double>(8, 100.02), std::vector<int>(8, 10));
        m_arrayViewModel.getTableIndexData()->onNewMeasurement(count);
    }
    Q_INVOKABLE void addProbeMeasurement()
    {
        const int count = add(m_probeDataset, {100.005}, {10});
        // Two models show this run, the table and its index column, and both have to hear of the
        // new row.
        m_probeTable.onNewMeasurement(count);
        m_probeViewModel.getTableIndexData()->onNewMeasurement(count);
    }

private:
    // Appends one measurement with a result for each frequency and returns its number, counted
    // from 1. rValid must have at least as many entries as rFrequencies, since both are read with
    // the same index.
    static int add(CDataset& rDataset, const std::vector<double>& rFrequencies, const std::vector<int>& rValid)
    {
        auto* pMeasurement = new CMeasurement;
        const int number = rDataset.getMeasurements()->size() + 1;
        pMeasurement->setIndex(number);
        const QDateTime first(QDate(2026, 12, 19), QTime(10, 11, 12, 345));
        // Measurements are one second apart: number 3 is dated 2 seconds after the first, and its
        // timestamp is 2000 higher.
        pMeasurement->setDateTime(first.addSecs(number - 1));
        pMeasurement->setTimestamp(1766135472345ULL + 1000ULL * static_cast<quint64>(number - 1));
        // Only the first measurement sets the dataset's start date and timestamp.
        if (number == 1)
        {
            rDataset.setFirstMeasDateTime(first);
            rDataset.setFirstMeasTimeStamp(pMeasurement->getTimestamp());
        }
        for (std::size_t i = 0; i < rFrequencies.size(); ++i)
        {
            auto* pResult = new CProbeResult;
            pResult->setProbeNumber(static_cast<int>(i) + 1);
            pResult->setFrequency(rFrequencies[i]);
            pResult->setStdDev(0.5);
            pResult->setNbValidAcquisitions(rValid[i]);
            pMeasurement->getProbeResults()->append(pResult);
        }
        // Flags and statistics are computed from the probe results, so both wait until all of them
        // are appended; the dataset receives the finished measurement.
        pMeasurement->updateResultFlags(kAveraging);
        pMeasurement->updateStatistics();
        rDataset.getMeasurements()->append(pMeasurement);
        return number;
    }

    QTemporaryDir m_folder;
    // The datasets are declared before the models that are constructed with their addresses, so
    // they are created first and destroyed last.
    CDataset m_arrayDataset;
    CDataset m_probeDataset;
    CAdvancedDatasetViewModel m_arrayViewModel;
    CDriftDatasetViewModel m_probeViewModel;
    CSingleMeasurementListModel m_arrayTable;
    CSingleProbeListModel m_probeTable;
    CMeasurementsOnlyListModel m_statistics;
};

} // namespace

// Qt Quick Test finds these methods by name through the meta-object, so they must stay slots with
// exactly these names. It calls qmlEngineAvailable() before the QML tests run and
// cleanupTestCase() after them.
class CMeasurementsTableQuickSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* pEngine)
    {
        // Connected before anything else is set up, so that warnings from the engine are recorded
        // from the start.
        connect(pEngine, &QQmlEngine::warnings, &m_warningLog, &CQmlWarningLog::onWarnings);
        // Makes the type and its enums known to QML, while an attempt to create one there fails
        // with this message.
        qmlRegisterUncreatableType<CUnit>("ZNRGUI.CUnit", 1, 0, "Unit",
                                          QStringLiteral("Cannot create Unit object in QML."));
        // Built before its address goes into the context. A further call would replace the fixture
        // with a newly filled one, dropping measurements added by QML.
        m_pFixture = std::make_unique<CTableFixture>(m_services.Preferences()->getUserPreferences());
        QQmlContext* pContext = pEngine->rootContext();
        pContext->setContextProperty(QStringLiteral("Utils"), &m_utils);
        pContext->setContextProperty(QStringLiteral("Services"), &m_services);
        pContext->setContextProperty(QStringLiteral("Fixture"), m_pFixture.get());
        pContext->setContextProperty(QStringLiteral("QmlWarnings"), &m_warningLog);
    }
    void cleanupTestCase() { m_pFixture.reset(); }

private:
    // Factory settings: the plot unit is MHz, with its configured decimals.
    CServices m_services;
    CUtils m_utils;
    CQmlWarningLog m_warningLog;
    // Declared after the services, whose user preferences the fixture's models were given, so it
    // is destroyed before them.
    std::unique_ptr<CTableFixture> m_pFixture;
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir settings;
    // Both scopes are redirected to an empty temporary folder, so the settings of the machine do
    // not affect the tests. This has to come before the setup object, whose services are created
    // with it.
    for (QSettings::Scope scope : {QSettings::SystemScope, QSettings::UserScope})
        QSettings::setPath(QSettings::IniFormat, scope, settings.path());
    CMeasurementsTableQuickSetup setup;
    return quick_test_main_with_setup(argc, argv, "measurements-tables", nullptr, &setup);
}

#include "MeasurementsTableQuickTest.moc"
