#pragma once

#include "gui/model/Instrument/CatalogMetaTypes.h"
#include "gui/model/Operations/Operation.h"
#include "gui/model/Operations/OperationSupport.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/Parameters/UnshimmedMagParameters.h"
#include "gui/model/Results/Result.h"

#include <QtNumeric>

class CMeasurement;

// Finds the field of a magnet not yet known: a search between two
// frequencies, on an unshimmed magnet under a teslameter followed by one
// measurement of the whole array around the search's result. The result can
// be saved as the preset window of later measurements.
class CFieldSearchOperation : public COperation
{
    Q_OBJECT

    Q_PROPERTY(bool SavedAsPreset READ getSavedAsPreset NOTIFY SavedAsPresetChanged)
    Q_PROPERTY(CResult* Result READ getResult CONSTANT)
    Q_PROPERTY(CRangeParameters* RangeParameters READ getRangeParameters CONSTANT)
    Q_PROPERTY(CUnshimmedMagParameters* UnshimmedMagParameters READ getUnshimmedMagParameters NOTIFY
                   UnshimmedMagParametersChanged)

public:
    explicit CFieldSearchOperation(CInstrument* pInstrument, QObject* pParent = nullptr);
    ~CFieldSearchOperation() override;

    bool getSavedAsPreset() const { return m_savedAsPreset; }
    CResult* getResult() { return &m_result; }
    CRangeParameters* getRangeParameters() { return &m_rangeParameters; }
    CUnshimmedMagParameters* getUnshimmedMagParameters() { return &m_unshimmedMagParameters; }

    void attach() override;
    void detach() override;
    void clearResults() override;
    void start() override;
    bool hasUnsavedResults() override { return !m_savedAsPreset; }
    // The base rule; a search result already in hand is still published.
    void onNewError(KSV::CInstrumentCatalog::sError error) override;

    Q_INVOKABLE void saveAsPreset();

    // A window of relative half width rRelativeRange (ppm) around rCentre
    // (MHz), moved or cut to lie inside [lo, hi] with its relative width
    // kept; the centre and range are updated to the window's. False, with
    // the window NaN, when any input is NaN.
    static bool fitWindow(double& rCentre, double& rRelativeRange, double lo, double hi, double& rLower,
                          double& rUpper);

public slots:
    void onNewInstrumentStatus(KSV::CInstrumentCatalog::sInstrumentStatus status) override;
    void onNewSearchResult(KSV::CInstrumentCatalog::sSearchResult result);
    void onNewSearchFullPAMeasResult(CMeasurement* pMeasurement);
    void onRemoteTrigerred();
    void onNewInstrumentInformation();
    void onUnshimmedMagEnableChanged();

signals:
    void SavedAsPresetChanged(bool value);
    void UnshimmedMagParametersChanged(CUnshimmedMagParameters* pParameters);
    void remoteStart();

private:
    void setSavedAsPreset(bool value);
    // Shows a result and ends the search.
    void publish(double frequency, double stdDevPpm);
    void startFollowUp();

    bool m_savedAsPreset = true;
    CResult m_result;
    CRangeParameters m_rangeParameters;
    CUnshimmedMagParameters m_unshimmedMagParameters;
    bool m_resultAvailable = false;
    bool m_fullArrayPending = false;
    // The follow-up measurement is out.
    bool m_followUpRunning = false;
    bool m_nanSeen = false;
    double m_lastFrequency = qQNaN();
    float m_lastStdDev = qQNaN();
    OperationSupport::CConnections m_connections;
};
