/*
 * Declares an operation that gathers measurements into its own dataset and tells the page about
 * them by signals, while range settings and dataset are exposed as pointers to members that live
 * as long as the operation.
 */
#pragma once

#include "gui/model/Operations/Operation.h"
#include "gui/model/Operations/OperationSupport.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/Results/Dataset.h"

class CMeasurement;

// A continuous run that keeps every measurement, so that the positioning
// page can show the array's readings live while the user moves it.
class CPositioningOperation : public COperation
{
    Q_OBJECT

    Q_PROPERTY(CRangeParameters* RangeParameters READ getRangeParameters NOTIFY RangeParametersChanged)
    Q_PROPERTY(CDataset* Dataset READ getDataset CONSTANT)
    ZNR_PROPERTY(int, MeasNumber, 0);

public:
    explicit CPositioningOperation(CInstrument* pInstrument, QObject* pParent = nullptr);
    ~CPositioningOperation() override;

    CRangeParameters* getRangeParameters() { return &m_rangeParameters; }
    CDataset* getDataset() { return &m_dataset; }

    void attach() override;
    void detach() override;
    void clearResults() override;
    void start() override;

public slots:
    void onNewMeasResults(CMeasurement* pMeasurement);
    void onRemoteTrigerred();
    void onNewInstrumentInformation();

signals:
    void RangeParametersChanged();
    // The dataset keeps ownership of the measurement, so receivers must not delete it, nor hold it
    // past the clearing of the results.
    void newMeasResults(CMeasurement* pMeasurement);
    void datasetChanged();
    void remoteStart();

private:
    CRangeParameters m_rangeParameters;
    // Emptied by clearResults(), by the destructor and at the start of a new session.
    CDataset m_dataset;
    OperationSupport::CConnections m_connections;
};
