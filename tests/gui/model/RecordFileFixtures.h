/*
 * Builds small measurements and datasets with fixed values and reads or writes whole files for the
 * tests that include it. measurement() turns a list of sProbe rows into a heap object, which the
 * caller owns until CTestDataset::add hands it to a dataset. describeRun fills in the instrument
 * and range data separately, so it can be used on a CDataset of another kind too.
 */
#pragma once

#include "gui/app/Services.h"
#include "gui/model/ChildProcess.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"
#include "gui/support/GuiTestEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtNumeric>

#include <initializer_list>

// Small datasets and file helpers shared by the record-file tests.
namespace RecordFileTest
{
// Stays an aggregate, so tests can write {1, 63.85, 0.1, 10}; leaving out the fifth value gives a
// NaN slope.
struct sProbe
{
    int number;
    double frequency;
    double stdDev;
    int valid;
    double slope = qQNaN();
};

inline CMeasurement* measurement(int index, quint64 timestamp, std::initializer_list<sProbe> probes,
                                 double angle = qQNaN(), const QString& rComment = QString())
{
    auto* pMeasurement = new CMeasurement();
    pMeasurement->setIndex(index);
    pMeasurement->setTimestamp(timestamp);
    pMeasurement->setAngle(angle);
    pMeasurement->setComment(rComment);
    for (const sProbe& rProbe : probes)
    {
        auto* pResult = new CProbeResult();
        pResult->setProbeNumber(rProbe.number);
        pResult->setFrequency(rProbe.frequency);
        pResult->setStdDev(rProbe.stdDev);
        pResult->setNbValidAcquisitions(rProbe.valid);
        pResult->setSlope(rProbe.slope);
        pMeasurement->getProbeResults()->append(pResult);
    }
    // Comes last, when the list holds every probe result.
    pMeasurement->updateStatistics();
    return pMeasurement;
}

// A dataset that deletes its measurements when the test ends.
class CTestDataset : public CDataset
{
public:
    explicit CTestDataset(int instrumentType = 1) : CDataset(instrumentType) {}
    ~CTestDataset() override { clear(); }
    // The destructor clears the list, so the same measurement must not be added to two datasets.
    void add(CMeasurement* pMeasurement) { getMeasurements()->append(pMeasurement); }
};

// The instrument and parameters every test dataset carries.
inline void describeRun(CDataset& rDataset, const QString& rScenario)
{
    rDataset.setScenario(rScenario);
    // QDateTime without a time zone means local time, so its value in UTC depends on the machine.
    rDataset.setFirstMeasDateTime(QDateTime(QDate(2024, 5, 3), QTime(14, 7, 9)));
    CInstrumentProperties& instrument = *rDataset.getInstrumentProperties();
    instrument.setMUModel(QStringLiteral("RQ6713"));
    instrument.setMUSerialNum(QStringLiteral("00001234"));
    instrument.setMUCalibrationDate(QDateTime(QDate(2024, 1, 15), QTime(0, 0)));
    instrument.setId(QStringLiteral("USB0::0x1234::0x5678::00001234::INSTR"));
    instrument.setMUDescription(QStringLiteral("arm1.2 dsp3.4"));
    instrument.setMUInterfaceType(QStringLiteral("USB"));
    instrument.setPAModel(QStringLiteral("ZNR8081"));
    instrument.setPASerialNum(QStringLiteral("42"));
    instrument.setFreqMin(63.5);
    instrument.setFreqMax(64.5);
    instrument.setGyroRatio(42.5774785);
    instrument.setAcquisitionPeriod(0.5);
    instrument.setProbesCount(2);
    CRangeParameters& range = *rDataset.getRangeParameters();
    range.setAveraging(10);
    // The centre 63.85 lies within the instrument limits of 63.5 to 64.5 set above.
    range.setFcentral(63.85);
    range.setRelativeRange(1000);
    rDataset.getDurationParameters()->setMinimalPeriod(0.25);
}

inline QByteArray readAll(const QString& rPath)
{
    // The marker text tells a file that cannot be opened from an empty one.
    QFile file(rPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline bool writeAll(const QString& rPath, const QByteArray& rContent)
{
    // Replaces existing content but creates no folders; a missing folder or a short write gives
    // false.
    QFile file(rPath);
    return file.open(QIODevice::WriteOnly) && file.write(rContent) == rContent.size();
}

} // namespace RecordFileTest
