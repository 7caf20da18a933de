#pragma once

#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Operations/Operation.h"
#include "gui/model/Parameters/RangeParameters.h"
#include "gui/model/Preferences/Preferences.h"
#include "gui/model/Preferences/PreferencesAccess.h"
#include "gui/model/Results/Dataset.h"
#include "gui/model/Results/Measurement.h"

#include <QMetaObject>
#include <QVector>

// Pieces every operation shares with its neighbours.
namespace OperationSupport
{
// The connections an operation makes to the instrument model at attach and
// removes at detach.
class CConnections
{
public:
    void add(const QMetaObject::Connection& rConnection) { m_connections.append(rConnection); }
    void clear()
    {
        for (const QMetaObject::Connection& rConnection : m_connections)
            QObject::disconnect(rConnection);
        m_connections.clear();
    }

private:
    QVector<QMetaObject::Connection> m_connections;
};

// The connections every operation makes at attach: results to its own
// measurement slot, the remote start and the instrument information to its
// slots of those names; then it takes the instrument's readiness.
template <typename tOperation>
void attachToInstrument(tOperation* pOperation, CConnections& rConnections,
                        void (tOperation::*pOnMeasurement)(CMeasurement*))
{
    CInstrument* pInstrument = pOperation->getInstrument();
    rConnections.add(QObject::connect(pInstrument, &CInstrument::newMeasResults, pOperation, pOnMeasurement));
    rConnections.add(
        QObject::connect(pInstrument, &CInstrument::remoteTriggered, pOperation, &tOperation::onRemoteTrigerred));
    rConnections.add(QObject::connect(pInstrument, &CInstrument::newInstrumentInformation, pOperation,
                                      &tOperation::onNewInstrumentInformation));
    pOperation->setReadyToOperate(pInstrument->getStatus() == CInstrument::KReady);
}

inline void detachFromInstrument(COperation* pOperation, CConnections& rConnections)
{
    pOperation->setReadyToOperate(false);
    rConnections.clear();
}

// The range parameters follow the connected instrument's type, unless none
// is connected or a measurement is running on the old one.
inline void followInstrumentType(const COperation& rOperation, CRangeParameters& rRange)
{
    const auto type = rOperation.getInstrument()->getInstrumentProperties()->getInstrumentType();
    if (type != KSV::CInstrumentCatalog::eInstrumentType::kNone && !rOperation.getMeasurementInProgress())
        rRange.setInstrumentType(type);
}

inline int instrumentType(const CInstrument* pInstrument)
{
    return static_cast<int>(const_cast<CInstrument*>(pInstrument)->getInstrumentProperties()->getInstrumentType());
}

// The settings of the running program (installed before any operation).
inline CUserPreferences& userPreferences()
{
    return *CPreferencesAccess::preferences()->getUserPreferences();
}
inline CSystemPreferences& systemPreferences()
{
    return *CPreferencesAccess::preferences()->getSystemPreferences();
}

// Deletes a dataset's measurements and keeps its parameters.
inline void deleteMeasurements(CDataset& rDataset)
{
    QVector<CMeasurement*>& rMeasurements = *rDataset.getMeasurements();
    qDeleteAll(rMeasurements);
    rMeasurements.clear();
}

// A measurement the operation does not keep. Later receivers of the same
// emission may still read it, so it goes once the event loop gets there.
inline void release(CMeasurement* pMeasurement)
{
    if (pMeasurement)
        pMeasurement->deleteLater();
}
} // namespace OperationSupport
