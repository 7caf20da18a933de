#pragma once

#include "gui/model/Instrument/CatalogMetaTypes.h"
#include "gui/model/Property.h"

#include <QObject>
#include <QString>
#include <QtNumeric>

class CInstrument;

// Base of every measurement operation: the state the pages show in common
// and the default reactions to instrument errors and status. GUI thread only.
class COperation : public QObject
{
    Q_OBJECT

    // Also the scenario written into datasets; each operation sets its own.
    ZNR_PROPERTY(QString, Name, QString());
    // A series of measurements is open.
    ZNR_PROPERTY(bool, SessionInProgress, false);
    // A command is out and its result awaited.
    ZNR_PROPERTY(bool, MeasurementInProgress, false);
    ZNR_PROPERTY(bool, ReadyToOperate, false);
    // Last instrument state, published to QML as its number (0 waiting for
    // a probe array, 1 ready, 2 searching, 3 measuring).
    Q_PROPERTY(int InstrState READ instrStateNumber NOTIFY InstrStateChanged)
    Q_PROPERTY(CInstrument* Instrument READ getInstrument CONSTANT)
    // Search progress of the last status, 0-100.
    ZNR_PROPERTY(int, ProgressPercent, 0);
    // The probe array the operation was opened with.
    ZNR_PROPERTY(int, OperationProbesCount, 0);
    ZNR_PROPERTY(double, OperationGyroRatio, qQNaN());

public:
    using eInstrumentState = KSV::CInstrumentCatalog::eInstrumentState;

    COperation(CInstrument* pInstrument, QObject* pParent = nullptr);

    CInstrument* getInstrument() const { return m_pInstrument; }
    eInstrumentState getInstrState() const { return m_InstrState; }
    void setInstrState(eInstrumentState state);

signals:
    void InstrStateChanged();

public slots:
    // Connects to the instrument model and takes its state; called when the
    // operation becomes current.
    virtual void attach() {}
    virtual void detach() {}
    // The program ends without anyone choosing to discard the run: its
    // recovery copy, if it keeps one, stays on the disk when it is detached.
    virtual void keepRecoveryCopy() {}
    virtual void clearResults() {}
    // Starts, or continues, a run.
    virtual void start() {}
    // Idles the instrument and closes the run.
    virtual void stop();
    // Whether leaving now would lose results.
    virtual bool hasUnsavedResults() { return false; }
    // Fatal and ordinary errors stop a measurement; warnings change nothing.
    virtual void onNewError(KSV::CInstrumentCatalog::sError error);
    // Progress, readiness, and the end of a measurement: the instrument left
    // the measuring state.
    virtual void onNewInstrumentStatus(KSV::CInstrumentCatalog::sInstrumentStatus status);

private:
    int instrStateNumber() const { return static_cast<int>(m_InstrState); }

    CInstrument* const m_pInstrument;
    eInstrumentState m_InstrState = eInstrumentState::kWaitingForProbeArray;
};
