#pragma once

// The chart model's full type, so that QML can read the property.
#include "gui/viewmodel/Charts/Chart2DData.h"
#include "gui/viewmodel/OperationViewModel.h"

class CMeasurement;
class CPositioningOperation;

// The positioning page: the live chart of the array's readings while the
// user moves it; each run starts on an empty chart.
class CPositioningOperationViewModel : public COperationViewModel
{
    Q_OBJECT
    Q_PROPERTY(CPositioningOperation* Operation READ getOperation CONSTANT)
    Q_PROPERTY(CChart2DData* Chart2DData READ getChart2DData CONSTANT)

public:
    CPositioningOperationViewModel(CPositioningOperation* pOperation, QQmlContext* pRootContext,
                                   QObject* pParent = nullptr);

    CPositioningOperation* getOperation() const { return m_pOperation; }
    CChart2DData* getChart2DData() const { return m_pChart2DData; }

    QString pageId() const override { return QStringLiteral("positioning"); }
    void loadParameters() override;
    void saveParameters() override;

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

signals:
    void datasetChanged();
    void paInfoChanged();

public slots:
    void onNewMeasResults(CMeasurement* pMeasurement);
    void onDatasetChanged();

private:
    void onNewPAInfo();

    CPositioningOperation* const m_pOperation;
    CChart2DData* const m_pChart2DData;
};
