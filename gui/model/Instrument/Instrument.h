#pragma once

#include "gui/model/Instrument/CatalogMetaTypes.h"
#include "gui/model/Instrument/InstrumentProperties.h"
#include "gui/model/Property.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <QtNumeric>

#include <cstdint>

class CGUICatalogInterfaceManager;
class CMeasurement;

// The model of the connected instrument: passes commands to the catalog
// adapter, keeps the status and the instrument and probe-array properties
// up to date, builds a measurement from each set of results and turns both
// remote starts into one signal. GUI thread only.
class CInstrument : public QObject
{
    Q_OBJECT

public:
    using tCatalog = KSV::CInstrumentCatalog;

    enum StatusType
    {
        KWaitingForPA = 1,
        KReady = 2,
        KSearching = 3,
        KMeasuring = 4
    };
    Q_ENUM(StatusType)

private:
    // Given to each new measurement; nothing writes it but the property.
    ZNR_PROPERTY_WITH_VALUE(double, Angle, qQNaN());
    Q_PROPERTY(StatusType Status READ getStatus NOTIFY StatusChanged)
    Q_PROPERTY(QString StatusString READ getStatusString NOTIFY StatusStringChanged)
    Q_PROPERTY(CInstrumentProperties* InstrumentProperties READ getInstrumentProperties CONSTANT)
    Q_PROPERTY(QVector<CProbeProperties*>* ProbeProperties READ getProbeProperties CONSTANT)

public:
    explicit CInstrument(CGUICatalogInterfaceManager* pAdapter, QObject* pParent = nullptr);
    ~CInstrument() override;

    StatusType getStatus() const { return m_Status; }
    QString getStatusString() const { return m_StatusString; }
    CInstrumentProperties* getInstrumentProperties() { return &m_InstrumentProperties; }
    // One per probe of the current probe array, in the catalog's order.
    QVector<CProbeProperties*>* getProbeProperties() { return &m_ProbeProperties; }

    // Passed to the adapter unchanged.
    void measureProbeArray(bool continuous, double lowerFrequency, double upperFrequency,
                           std::uint16_t averaging);
    void measureSingleProbe(bool continuous, std::uint8_t probeNumber, double lowerFrequency,
                            double upperFrequency, std::uint16_t averaging);
    void search(double lowerFrequency, double upperFrequency);
    void stop();

public slots:
    void onNewInstrumentStatus(KSV::CInstrumentCatalog::sInstrumentStatus status);
    void onNewInstrumentInfo(KSV::CInstrumentCatalog::sInstrumentInformation info);
    void onNewInstrumentConf(KSV::CInstrumentCatalog::sInstrumentConfiguration conf);
    void onNewPAInfo(KSV::CInstrumentCatalog::sProbeArrayInformation info);
    void onNewError(KSV::CInstrumentCatalog::sError error);
    void onNewRemoteBoxTrigger(KSV::CInstrumentCatalog::eRemoteBoxTrigger trigger);
    // The external library's start request.
    void onNewExtStartTrigger();
    void onNewSearchResult(KSV::CInstrumentCatalog::sSearchResult result);
    void onNewMeasResults(KSV::CInstrumentCatalog::sMeasurementResults results);
    void onNewNormalization(KSV::CInstrumentCatalog::sNormalization normalization);

signals:
    void StatusChanged(CInstrument::StatusType status);
    void StatusStringChanged(QString text);
    void newInstrumentStatus(KSV::CInstrumentCatalog::sInstrumentStatus status);
    void newSearchResult(KSV::CInstrumentCatalog::sSearchResult result);
    void remoteTriggered();
    // The receiver owns the measurement.
    void newMeasResults(CMeasurement* pMeasurement);
    void newMeasurement(float angle, const KSV::CInstrumentCatalog::sMeasurementResults& rResults);
    void newNormalization(KSV::CInstrumentCatalog::sNormalization normalization);
    void newInstrumentInformation(KSV::CInstrumentCatalog::sInstrumentInformation info,
                                  KSV::CInstrumentCatalog::sProbeArrayInformation probeArray);
    void newPAinformation(KSV::CInstrumentCatalog::sProbeArrayInformation probeArray);
    void newError(KSV::CInstrumentCatalog::sError error);
    void mainUnitFwNotSupported(QString text);

private:
    void l_SetStatus(StatusType status, const QString& rText);
    void l_DeleteProbeProperties();
    void l_SetProbeArray(const tCatalog::sProbeArrayInformation& rInfo);

    CGUICatalogInterfaceManager* m_pAdapter;
    StatusType m_Status = KWaitingForPA;
    QString m_StatusString = QStringLiteral("-");
    CInstrumentProperties m_InstrumentProperties;
    QVector<CProbeProperties*> m_ProbeProperties;
    tCatalog::sInstrumentInformation m_InstrumentInfo;
    tCatalog::sProbeArrayInformation m_PAInfo;
    QVector<QMetaObject::Connection> m_AdapterConnections;
};
