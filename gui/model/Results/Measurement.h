#pragma once

#include "gui/model/Property.h"
#include "gui/model/Results/Result.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVector>
#include <QtNumeric>

// One acquisition of the probe array: its time, angle, the probe results in
// ascending probe number, and the statistics over them. Owns its probe
// results and deletes them when destroyed. GUI thread only.
class CMeasurement : public QObject
{
    Q_OBJECT

    // Milliseconds: the instrument's time since 1970 UTC, or an offset from the
    // first measurement after a file was loaded.
    ZNR_PROPERTY(quint64, Timestamp, 0);
    // Stored and signalled on every write.
    Q_PROPERTY(QDateTime* DateTime READ getDateTime WRITE setDateTime NOTIFY DateTimeChanged)
    ZNR_PROPERTY(QString, Comment, QString());
    ZNR_PROPERTY(double, Angle, qQNaN());
    // 1-based number in the run (position number in a mapping run).
    ZNR_PROPERTY(int, Index, 0);
    ZNR_PROPERTY(double, MeanFreqMeasStat, qQNaN());
    ZNR_PROPERTY(double, stdDevppmToMeanMeasStat, qQNaN());
    ZNR_PROPERTY(double, MaxFreqMeasStat, qQNaN());
    ZNR_PROPERTY(int, ProbeNumWithMaxMeasStat, 0);
    ZNR_PROPERTY(double, MinFreqMeasStat, qQNaN());
    ZNR_PROPERTY(int, ProbeNumWithMinMeasStat, 0);
    ZNR_PROPERTY(bool, HasNanResults, true);
    ZNR_PROPERTY(bool, HasNotValidAcqResults, true);
    Q_PROPERTY(QVector<CProbeResult*>* ProbeResults READ getProbeResults CONSTANT)

public:
    explicit CMeasurement(QObject* pParent = nullptr);
    ~CMeasurement() override;

    QDateTime* getDateTime() { return &m_DateTime; }
    const QDateTime& dateTime() const { return m_DateTime; }
    void setDateTime(const QDateTime& rDateTime);
    // Qt's property system writes through a pointer.
    void setDateTime(QDateTime* pDateTime);

    // Owned: whatever is appended here is deleted with the measurement.
    QVector<CProbeResult*>* getProbeResults() { return &m_ProbeResults; }
    const QVector<CProbeResult*>& probeResults() const { return m_ProbeResults; }

    // HasNanResults: some frequency is NaN. HasNotValidAcqResults: averaging
    // is at least 1 and some probe had fewer valid acquisitions. Both false
    // without probe results.
    void updateResultFlags(int averaging);
    // Mean, standard deviation in ppm of the mean, maximum and minimum with
    // their probes, over the frequencies that are not NaN.
    void updateStatistics();

    // False, and both NaN, without probe results. The standard deviation is
    // the sample one, NaN with fewer than two valid frequencies.
    bool meanAndStdDevPpm(double& rMean, double& rStdDevPpm) const;
    double meanFrequency() const;
    // On equal values the first result (the lowest probe number) wins; NaN
    // and probe 0 when no frequency is valid.
    double maxFrequency(int& rProbeNumber) const;
    double minFrequency(int& rProbeNumber) const;
    bool hasNanResults() const;
    bool hasAnyFrequency() const;

signals:
    void DateTimeChanged();

private:
    QDateTime m_DateTime;
    QVector<CProbeResult*> m_ProbeResults;
};

Q_DECLARE_METATYPE(QDateTime*)
Q_DECLARE_METATYPE(QVector<CProbeResult*>*)
