/*
 * Declares an operation whose only result is one frequency, exposed as a read-only property with a
 * notify signal. The probe choice and range feed start, each accepted measurement then replaces
 * the frequency, and the target is only held here for a page to read.
 */
#pragma once

#include "gui/model/Operations/Operation.h"
#include "gui/model/Operations/OperationSupport.h"
#include "gui/model/Parameters/ProbeParameters.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/Parameters/TargetParameters.h"

#include <QtNumeric>

class CMeasurement;

// A continuous run that follows a ramped magnet: only the main frequency of
// the latest measurement is kept, for the page to set against its target.
class CFieldRampingOperation : public COperation
{
    Q_OBJECT

    Q_PROPERTY(CProbeParameters* ProbeParameters READ getProbeParameters CONSTANT)
    Q_PROPERTY(CRangeParameters* RangeParameters READ getRangeParameters CONSTANT)
    Q_PROPERTY(CTargetParameters* TargetParameters READ getTargetParameters CONSTANT)
    Q_PROPERTY(double MainFrequency READ getMainFrequency NOTIFY MainFrequencyChanged)

public:
    explicit CFieldRampingOperation(CInstrument* pInstrument, QObject* pParent = nullptr);
    ~CFieldRampingOperation() override;

    CProbeParameters* getProbeParameters() { return &m_probeParameters; }
    CRangeParameters* getRangeParameters() { return &m_rangeParameters; }
    CTargetParameters* getTargetParameters() { return &m_targetParameters; }
    // Keeps the last value after a run, as clearResults leaves it alone; start resets it to NaN.
    double getMainFrequency() const { return m_mainFrequency; }

    void attach() override;
    void detach() override;
    // Nothing is held between runs.
    void clearResults() override {}
    void start() override;

public slots:
    void onNewMeasResults(CMeasurement* pMeasurement);
    void onRemoteTrigerred();
    void onNewInstrumentInformation();

signals:
    void MainFrequencyChanged(double value);
    void remoteStart();

private:
    // With always set, the signal goes out even if the value is unchanged.
    void setMainFrequency(double value, bool always);

    CProbeParameters m_probeParameters;
    CRangeParameters m_rangeParameters;
    CTargetParameters m_targetParameters;
    // NaN stands for no frequency yet, so readers must test with qIsNaN and not with ==.
    double m_mainFrequency = qQNaN();
    OperationSupport::CConnections m_connections;
};
