#pragma once

#include "gui/app/Unit.h"
#include "gui/model/Instrument/InstrumentProperties.h"
#include "gui/model/Parameters/DriftParameters.h"
#include "gui/model/Parameters/DurationParameters.h"
#include "gui/model/Parameters/PositionsParameters.h"
#include "gui/model/Parameters/ProbeParameters.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/Property.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVector>

#include <vector>

class CMeasurement;

// The results of one operation run: the parameters it used (copied in by
// value), its measurements in run order, and the drift slopes. GUI thread only.
//
// Ownership: clear() deletes the measurements; destroying a dataset only
// forgets them, so that copyFrom can hand the measurements of a dataset read
// from a file over to the operation's dataset.
class CDataset : public QObject
{
    Q_OBJECT

    ZNR_PROPERTY(QString, Comment, QString());
    // Writing one of the parameter objects copies its values into the
    // dataset's own and always signals.
    Q_PROPERTY(CRangeParameters* RangeParameters READ getRangeParameters WRITE setRangeParameters NOTIFY
                   RangeParametersChanged)
    Q_PROPERTY(CDriftParameters* DriftParameters READ getDriftParameters WRITE setDriftParameters NOTIFY
                   DriftParametersChanged)
    Q_PROPERTY(CDurationParameters* DurationParameters READ getDurationParameters WRITE setDurationParameters NOTIFY
                   DurationParametersChanged)
    Q_PROPERTY(CProbeParameters* ProbeParameters READ getProbeParameters WRITE setProbeParameters NOTIFY
                   ProbeParametersChanged)
    Q_PROPERTY(CPositionsParameters* PositionsParameters READ getPositionsParameters WRITE setPositionsParameters
                   NOTIFY PositionsParametersChanged)
    // Operating mode of the run: "Drift", "Advanced", "Mapping", ...
    ZNR_PROPERTY(QString, Scenario, QString());
    ZNR_PROPERTY(CUnit::UnitType, FieldUnit, CUnit::UNKNOWN);
    Q_PROPERTY(QVector<CMeasurement*>* Measurements READ getMeasurements CONSTANT)
    // A copy of the instrument and probe-array properties; a write copies.
    Q_PROPERTY(CInstrumentProperties* InstrumentProperties READ getInstrumentProperties WRITE
                   setInstrumentProperties NOTIFY InstrumentPropertiesChanged)
    // Local time of the first measurement.
    ZNR_PROPERTY(QDateTime, FirstMeasDateTime, QDateTime());
    // Timestamp of the first measurement: the reference of the relative
    // timestamps in record files.
    ZNR_PROPERTY(quint64, FirstMeasTimeStamp, 0);
    ZNR_PROPERTY(int, MeasProbesCount, 0);

public:
    CDataset(int instrumentType, QObject* pParent = nullptr);
    ~CDataset() override;

    CRangeParameters* getRangeParameters() { return &m_rangeParameters; }
    CDriftParameters* getDriftParameters() { return &m_driftParameters; }
    CDurationParameters* getDurationParameters() { return &m_durationParameters; }
    CProbeParameters* getProbeParameters() { return &m_probeParameters; }
    CPositionsParameters* getPositionsParameters() { return &m_positionsParameters; }
    const CRangeParameters& rangeParameters() const { return m_rangeParameters; }
    const CDriftParameters& driftParameters() const { return m_driftParameters; }
    const CDurationParameters& durationParameters() const { return m_durationParameters; }
    const CProbeParameters& probeParameters() const { return m_probeParameters; }
    const CPositionsParameters& positionsParameters() const { return m_positionsParameters; }
    void setRangeParameters(CRangeParameters* pParameters);
    void setDriftParameters(CDriftParameters* pParameters);
    void setDurationParameters(CDurationParameters* pParameters);
    void setProbeParameters(CProbeParameters* pParameters);
    void setPositionsParameters(CPositionsParameters* pParameters);

    CInstrumentProperties* getInstrumentProperties() { return &m_instrumentProperties; }
    const CInstrumentProperties& instrumentProperties() const { return m_instrumentProperties; }
    void setInstrumentProperties(CInstrumentProperties* pProperties);

    QVector<CMeasurement*>* getMeasurements() { return &m_measurements; }
    const QVector<CMeasurement*>* getMeasurements() const { return &m_measurements; }

    // Slope (ppm per hour) of every probe of the measurements from the
    // 1-based startMeasIndex to the last, each over the nSamples measurements
    // that end at it.
    Q_INVOKABLE void calculateSlope(int nSamples, int startMeasIndex = 1);
    // NaN slopes for measurements 0 to lastIndex, or all of them.
    void resetSlopes(bool all, int lastIndex);
    // Hours from the first measurement to the last; negative when the last
    // was taken before the first.
    double durationHours() const;

    // Deletes the measurements and returns to the start values, except the
    // duration and position parameters and FieldUnit.
    void clear();
    // Takes over the other dataset's content. Both then list the same
    // measurements, which belong to this dataset from now on: the other one
    // must not be cleared afterwards.
    void copyFrom(CDataset& rOther);

    // Ordinary least squares; NaN for unequal lengths, fewer than two values
    // or no spread in x.
    static double linearRegressionSlope(const std::vector<double>& rX, const std::vector<double>& rY);
    // Sample form (n - 1) unless population; NaN for all three when empty.
    static void meanAndStdDev(const std::vector<double>& rValues, double& rMean, double& rVariance, double& rStdDev,
                              bool population);

signals:
    void RangeParametersChanged();
    void DriftParametersChanged();
    void DurationParametersChanged();
    void ProbeParametersChanged();
    void PositionsParametersChanged();
    void InstrumentPropertiesChanged();

private:
    CRangeParameters m_rangeParameters;
    CDriftParameters m_driftParameters;
    CDurationParameters m_durationParameters;
    CProbeParameters m_probeParameters;
    CPositionsParameters m_positionsParameters;
    CInstrumentProperties m_instrumentProperties;
    QVector<CMeasurement*> m_measurements;
};

Q_DECLARE_METATYPE(QVector<CMeasurement*>*)
