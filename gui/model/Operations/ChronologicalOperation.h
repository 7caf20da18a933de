#pragma once

#include "gui/model/Operations/Operation.h"
#include "gui/model/Operations/OperationSupport.h"
#include "gui/model/Parameters/Comment.h"
#include "gui/model/Parameters/DriftParameters.h"
#include "gui/model/Parameters/DurationParameters.h"
#include "gui/model/Parameters/ProbeParameters.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/Results/Dataset.h"

#include <QLoggingCategory>

#include <memory>

class CMeasurement;
class CRecoveryCopy;

// Measures the field again and again over time, continuously or one
// measurement per start, on the array or one probe; drops measurements
// closer than the minimal period, stops by count or duration, computes the
// drift slopes and keeps a recovery copy on disk while it runs.
class CChronologicalOperation : public COperation
{
    Q_OBJECT

    Q_PROPERTY(CRangeParameters* RangeParameters READ getRangeParameters WRITE setRangeParameters NOTIFY
                   RangeParametersChanged)
    Q_PROPERTY(CDurationParameters* DurationParameters READ getDurationParameters WRITE setDurationParameters
                   NOTIFY DurationParametersChanged)
    Q_PROPERTY(CProbeParameters* ProbeParameters READ getProbeParameters WRITE setProbeParameters NOTIFY
                   ProbeParametersChanged)
    Q_PROPERTY(CDriftParameters* DriftParameters READ getDriftParameters WRITE setDriftParameters NOTIFY
                   DriftParametersChanged)
    Q_PROPERTY(CComment* Comment READ getComment WRITE setComment NOTIFY CommentChanged)
    Q_PROPERTY(CDataset* Dataset READ getDataset WRITE setDataset NOTIFY DatasetChanged)
    ZNR_PROPERTY(int, MeasNumber, 0);
    // Always 1; the pages bind to it as they do for the mapping.
    Q_PROPERTY(int TotalPositionsCount READ getTotalPositionsCount CONSTANT)

public:
    CChronologicalOperation(CInstrument* pInstrument, const QLoggingCategory& rCategory, QObject* pParent = nullptr);
    ~CChronologicalOperation() override;

    CRangeParameters* getRangeParameters() { return &m_rangeParameters; }
    CDurationParameters* getDurationParameters() { return &m_durationParameters; }
    CProbeParameters* getProbeParameters() { return &m_probeParameters; }
    CDriftParameters* getDriftParameters() { return &m_driftParameters; }
    CComment* getComment() { return &m_comment; }
    CDataset* getDataset() { return &m_dataset; }
    int getTotalPositionsCount() const { return 1; }
    void setRangeParameters(CRangeParameters* pParameters);
    void setDurationParameters(CDurationParameters* pParameters);
    void setProbeParameters(CProbeParameters* pParameters);
    void setDriftParameters(CDriftParameters* pParameters);
    void setComment(CComment* pComment);
    void setDataset(CDataset* pDataset);

    // The recovery copy of the current run, empty when there is none.
    QString recoveryFilePath() const;

    void attach() override;
    void detach() override;
    // Forgets the copy, so that neither the detach nor a next run deletes it.
    void keepRecoveryCopy() override;
    void clearResults() override;
    void start() override;
    void stop() override;
    bool hasUnsavedResults() override { return m_unsavedResults; }

    Q_INVOKABLE void changeSlope();
    Q_INVOKABLE bool saveToFile(QString path);
    Q_INVOKABLE bool loadFromFile(QString path);

public slots:
    void onNewMeasResults(CMeasurement* pMeasurement);
    void onRemoteTrigerred();
    void onNewInstrumentInformation();
    void onNewError(KSV::CInstrumentCatalog::sError error) override;

signals:
    void RangeParametersChanged();
    void DurationParametersChanged();
    void ProbeParametersChanged();
    void DriftParametersChanged();
    void CommentChanged();
    void DatasetChanged(CDataset* pDataset);
    void newMeasResults(CMeasurement* pMeasurement);
    void operationFinished();
    void datasetChanged();
    void datasetUnloaded();
    void datasetLoaded();
    void remoteStart();

protected:
    const QLoggingCategory& category() const { return m_category; }

private:
    // Stops a run that has reached its count or duration.
    void finish();
    void removeRecoveryCopy();

    const QLoggingCategory& m_category;
    CRangeParameters m_rangeParameters;
    CDurationParameters m_durationParameters;
    CProbeParameters m_probeParameters;
    CDriftParameters m_driftParameters;
    CComment m_comment;
    CDataset m_dataset;
    bool m_unsavedResults = false;
    std::unique_ptr<CRecoveryCopy> m_pRecovery;
    OperationSupport::CConnections m_connections;
};

// The advanced page's time series.
class CAdvancedOperation : public CChronologicalOperation
{
    Q_OBJECT

public:
    explicit CAdvancedOperation(CInstrument* pInstrument, QObject* pParent = nullptr);
    ~CAdvancedOperation() override;
};

// The drift page's time series.
class CDriftOperation : public CChronologicalOperation
{
    Q_OBJECT

public:
    explicit CDriftOperation(CInstrument* pInstrument, QObject* pParent = nullptr);
    ~CDriftOperation() override;
};
