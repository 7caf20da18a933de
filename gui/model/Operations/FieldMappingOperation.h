/*
 * Declares an operation that fills a dataset position by position and keeps tables of what has
 * been measured and what carries a warning. Control enters through start, the property setters and
 * the slots, and leaves through the notify signals that tell a page to read the tables again. The
 * current index, the total count, the tables and the dataset describe the same series, so a change
 * to one usually has to be carried over to the others. Parameters, comment and dataset are members
 * held by value, so they share the operation's lifetime.
 */
#pragma once

#include "gui/model/Operations/Operation.h"
#include "gui/model/Operations/OperationSupport.h"
#include "gui/model/Parameters/Comment.h"
#include "gui/model/Parameters/PositionsParameters.h"
#include "gui/model/Parameters/ProbeParameters.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/Parameters/ReferenceParameters.h"
#include "gui/model/Results/Dataset.h"

#include <QList>
#include <QVariantList>

// Only pointers and references to these types appear below, so the full definitions are needed
// just where their members are used.
class CMeasurement;
class CProbeResult;

// Maps a magnet's field position by position as the array is turned: one
// single-shot measurement of the whole array per start, placed at the
// current position of a dataset holding one measurement per position. On a
// ZNR8181 array the even probes also fill the position half a turn away.
class CFieldMappingOperation : public COperation
{
    Q_OBJECT

    Q_PROPERTY(CRangeParameters* RangeParameters READ getRangeParameters WRITE setRangeParameters NOTIFY
                   RangeParametersChanged)
    Q_PROPERTY(CPositionsParameters* PositionsParameters READ getPositionsParameters WRITE setPositionsParameters
                   NOTIFY PositionsParametersChanged)
    Q_PROPERTY(CProbeParameters* ProbeParameters READ getProbeParameters CONSTANT)
    Q_PROPERTY(CReferenceParameters* ReferenceParameters READ getReferenceParameters CONSTANT)
    Q_PROPERTY(CComment* Comment READ getComment WRITE setComment NOTIFY CommentChanged)
    Q_PROPERTY(CDataset* Dataset READ getDataset WRITE setDataset NOTIFY DatasetChanged)
    Q_PROPERTY(int CurrentIndexPosition READ getCurrentIndexPosition WRITE setCurrentIndexPosition NOTIFY
                   CurrentIndexPositionChanged)
    Q_PROPERTY(int TotalPositionsCount READ getTotalPositionsCount NOTIFY TotalPositionsCountChanged)
    Q_PROPERTY(QList<bool> IsPositionMeasured READ getIsPositionMeasured NOTIFY IsPositionMeasuredChanged)
    Q_PROPERTY(QVariantList IsProbeMeasured READ getIsProbeMeasured WRITE setIsProbeMeasured NOTIFY
                   IsProbeMeasuredChanged)
    Q_PROPERTY(QList<bool> HasWarningResults READ getHasWarningResults NOTIFY HasWarningResultsChanged)
    ZNR_PROPERTY(int, WrProbeMeasIdx, -1);
    Q_PROPERTY(bool isZNR8181 READ getIsZNR8181 NOTIFY isZNR8181Changed)

public:
    // With a parent given, Qt deletes the operation together with that parent.
    explicit CFieldMappingOperation(CInstrument* pInstrument, QObject* pParent = nullptr);
    ~CFieldMappingOperation() override;

    // These getters hand out addresses of members. The pointers stay owned by the operation, must
    // not be deleted by the caller, and dangle once the operation is destroyed.
    CRangeParameters* getRangeParameters() { return &m_rangeParameters; }
    CPositionsParameters* getPositionsParameters() { return &m_positionsParameters; }
    CProbeParameters* getProbeParameters() { return &m_probeParameters; }
    CReferenceParameters* getReferenceParameters() { return &m_referenceParameters; }
    CComment* getComment() { return &m_comment; }
    CDataset* getDataset() { return &m_dataset; }
    // The targets are members held by value, so a setter cannot adopt the pointer it receives. The
    // address returned by the matching getter stays the same for the operation's whole life.
    void setRangeParameters(CRangeParameters* pParameters);
    void setPositionsParameters(CPositionsParameters* pParameters);
    void setComment(CComment* pComment);
    void setDataset(CDataset* pDataset);

    int getCurrentIndexPosition() const { return m_currentIndexPosition; }
    // A position outside the table is ignored.
    void setCurrentIndexPosition(int index);
    int getTotalPositionsCount() const { return m_totalPositionsCount; }
    // The list getters return copies, so editing a returned list leaves the operation unchanged,
    // and a view sees new contents only after reading again on the notify signal.
    QList<bool> getIsPositionMeasured() const { return m_isPositionMeasured; }
    QVariantList getIsProbeMeasured() const { return m_isProbeMeasured; }
    void setIsProbeMeasured(const QVariantList& rList);
    QList<bool> getHasWarningResults() const { return m_hasWarningResults; }
    bool getIsZNR8181() const { return m_isZNR8181; }

    // Whether probe index iProbe of a position has a value; false outside
    // the tables.
    bool isProbeMeasured(int position, int iProbe) const;

    void attach() override;
    void detach() override;
    void clearResults() override;
    void start() override;
    // Reports a stored flag and does not inspect the dataset, so code that adds, saves or drops
    // results has to keep the flag in step.
    bool hasUnsavedResults() override { return m_unsavedResults; }

    Q_INVOKABLE bool saveToFile(QString path);
    Q_INVOKABLE bool loadFromFile(QString path);

public slots:
    void onPositionsCountChanged(int count);
    void onRepeatFirstPositionChanged(bool repeat);
    void onKeepPositionChanged();
    void onReferenceParmsChanged();
    void onNewMeasResults(CMeasurement* pMeasurement);
    void onRemoteTrigerred();
    void onNewError(KSV::CInstrumentCatalog::sError error) override;
    void onUserParmsPositionLoaded();
    void onNewInstrumentInformation();

signals:
    void RangeParametersChanged();
    void PositionsParametersChanged();
    void CommentChanged();
    // Differs from datasetChanged below only in the case of its first letter. This one is the
    // notify signal of the Dataset property and carries the pointer; the other has no argument.
    void DatasetChanged(CDataset* pDataset);
    void CurrentIndexPositionChanged();
    void TotalPositionsCountChanged();
    void IsPositionMeasuredChanged(QList<bool> list);
    void IsProbeMeasuredChanged(QVariantList list);
    void HasWarningResultsChanged(QList<bool> list);
    void isZNR8181Changed();
    void newMeasResults(CMeasurement* pMeasurement);
    void datasetChanged();
    void datasetUnloaded();
    void referenceParametersChanged();
    void remoteStart();

private:
    struct sFindings
    {
        bool notValid = false;
        bool nan = false;
        bool outOfLimit = false;
        // The flags are independent and one is enough: with only nan set, any() is true, and with
        // all three at their defaults it is false.
        bool any() const { return notValid || nan || outOfLimit; }
    };

    void setTotalPositionsCount(int total, int probesCount);
    void computeTotalPositions(int probesCount);
    // Both arguments are plain ints, positions first and probes second, so swapped values would
    // compile without a warning.
    void rebuildTables(int positions, int probes);
    void markProbeMeasured(int position, int iProbe);
    bool positionCounts(int position) const;
    void emitTables();
    void deleteMeasurements();
    void setIsZNR8181(bool value);

    void createPlaceholders(const CMeasurement& rFirst, int count);
    // Places a result at the current position (and the mirror position);
    // the operation keeps or frees everything it was given.
    void placeMeasurement(CMeasurement* pMeasurement, int mirror);
    // Being static, it cannot reach the tables or the unsaved flag, so the caller has to bring
    // those up to date after a swap.
    static void replaceResult(CMeasurement& rStored, int index, CProbeResult* pResult);
    // Const, so judging a measurement alters neither it nor the operation. The position is passed
    // in because the verdict is not tied to the current one.
    sFindings findings(const CMeasurement& rMeasurement, int position) const;
    bool isOutOfLimit(const CProbeResult& rResult) const;
    void checkMeasurement(CMeasurement& rStored);
    void updateAllWarnings();
    // Why the series cannot start, or empty.
    QString startRefusal() const;

    CRangeParameters m_rangeParameters;
    CPositionsParameters m_positionsParameters;
    CProbeParameters m_probeParameters;
    CReferenceParameters m_referenceParameters;
    CComment m_comment;
    CDataset m_dataset;
    int m_currentIndexPosition = 0;
    // Starts at 1 while the lists below start empty, so an index has to be checked against the
    // list itself and not only against this count.
    int m_totalPositionsCount = 1;
    QList<bool> m_isPositionMeasured;
    QVariantList m_isProbeMeasured;
    QList<bool> m_hasWarningResults;
    bool m_isZNR8181 = false;
    bool m_unsavedResults = false;
    // Probe results of the series' first result: every later one must match.
    int m_seriesResultsCount = 0;
    // Declared last and therefore destroyed first, while the parameters and the dataset still
    // exist.
    OperationSupport::CConnections m_connections;
};
