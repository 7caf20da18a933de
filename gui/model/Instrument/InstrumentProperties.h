#pragma once

#include "gui/model/Property.h"
#include "instrument-catalog/InstrumentCatalog.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtNumeric>

#include <string>

// The firmware numbers of a teslameter's component texts ("arm1.30",
// "dsp2.05", "cpld0.17") in an identification or a version-check text; 0 and
// 0 for a component the text does not name.
struct sRQ6713Firmware
{
    static sRQ6713Firmware parse(const std::string& rText);

    unsigned int armMajor = 0;
    unsigned int armMinor = 0;
    unsigned int dspMajor = 0;
    unsigned int dspMinor = 0;
    unsigned int cpldMajor = 0;
    unsigned int cpldMinor = 0;
};

// Every property of the main unit and its probe array, as shown and as copied
// into datasets. Each setter stores and signals only a changed value (NaN
// always counts as changed). GUI thread only.
class CInstrumentProperties : public QObject
{
    Q_OBJECT

public:
    using eInstrumentType = KSV::CInstrumentCatalog::eInstrumentType;
    using eProbeArrayType = KSV::CInstrumentCatalog::eProbeArrayType;

private:
    // Main unit.
    ZNR_PROPERTY(QString, Id, QString()); // VISA resource name
    ZNR_PROPERTY(QString, MUModel, QString());
    ZNR_PROPERTY(QString, MUSerialNum, QString());
    ZNR_PROPERTY(QString, MUInterfaceType, QStringLiteral("Unknown"));
    ZNR_PROPERTY(QString, MUDescription, QString());
    ZNR_PROPERTY(QDateTime, MUCalibrationDate, QDateTime());
    ZNR_PROPERTY(QDateTime, MUCalibExpDate, QDateTime());
    ZNR_PROPERTY(bool, MUCalibDateExpired, false);
    // Published to QML as its number (0 ZNR5170, 1 RQ6713, 2 none).
    Q_PROPERTY(int InstrumentType READ instrumentTypeNumber NOTIFY InstrumentTypeChanged)

    // Probe array.
    ZNR_PROPERTY(double, FreqMin, qQNaN());
    ZNR_PROPERTY(double, FreqMax, qQNaN());
    ZNR_PROPERTY(double, GyroRatio, qQNaN());
    ZNR_PROPERTY(double, FreqCentral, qQNaN());
    ZNR_PROPERTY(double, AcquisitionPeriod, qQNaN());
    ZNR_PROPERTY(int, ProbesCount, 0);
    ZNR_PROPERTY(int, WRProbeNumber, 0); // 0: no wide-range probe
    // Published to QML as its number (0 ZNR5178, 1 ZNR8081, 2 ZNR8181, 3 none).
    Q_PROPERTY(int PAType READ paTypeNumber NOTIFY PATypeChanged)
    ZNR_PROPERTY(QString, PAModel, QString());
    ZNR_PROPERTY(QString, PASerialNum, QString());
    ZNR_PROPERTY(QString, PADescription, QString());
    ZNR_PROPERTY(QDateTime, PANormDate, QDateTime());
    ZNR_PROPERTY(QDateTime, PANormExpDate, QDateTime());
    ZNR_PROPERTY(bool, PANormDateExpired, false);

    // Adapter unit between a teslameter and its probe array.
    ZNR_PROPERTY(QString, TRVSerialNum, QString());
    ZNR_PROPERTY(QString, TRVDescription, QString());
    ZNR_PROPERTY(QString, TRVFwVer, QString());

    // Firmware numbers of a teslameter, parsed from its description.
    ZNR_PROPERTY(quint32, RQ6713ArmFwVerMaj, 0);
    ZNR_PROPERTY(quint32, RQ6713ArmFwVerMin, 0);
    ZNR_PROPERTY(quint32, RQ6713DspFwVerMaj, 0);
    ZNR_PROPERTY(quint32, RQ6713DspFwVerMin, 0);
    ZNR_PROPERTY(quint32, RQ6713CpldFwVerMaj, 0);
    ZNR_PROPERTY(quint32, RQ6713CpldFwVerMin, 0);

public:
    explicit CInstrumentProperties(QObject* pParent = nullptr) : QObject(pParent) {}

    eInstrumentType getInstrumentType() const { return m_InstrumentType; }
    void setInstrumentType(eInstrumentType type);
    eProbeArrayType getPAType() const { return m_PAType; }
    void setPAType(eProbeArrayType type);

    // Interface of the main unit, 0 to 3; 0 means none is connected. Not a
    // property: it decides whether probe-array information is taken.
    int interfaceNumber() const { return m_InterfaceNumber; }
    void setInterfaceNumber(int number) { m_InterfaceNumber = number; }

    // Every property through its setter; the interface number silently.
    void copyFrom(const CInstrumentProperties& rOther);

    // The six firmware numbers to 0.
    void resetFirmwareVersions();
    // Probe-array and adapter properties to their start values.
    void clearProbeArray();
    // Main-unit properties to their start values, then the two clears above.
    void clearMainUnit();

signals:
    void InstrumentTypeChanged();
    void PATypeChanged();

private:
    int instrumentTypeNumber() const { return static_cast<int>(m_InstrumentType); }
    int paTypeNumber() const { return static_cast<int>(m_PAType); }

    eInstrumentType m_InstrumentType = eInstrumentType::kNone;
    eProbeArrayType m_PAType = eProbeArrayType::kNone;
    int m_InterfaceNumber = 0;
};

// One probe of the probe array; set right after creation.
class CProbeProperties : public QObject
{
    Q_OBJECT

    ZNR_PROPERTY(int, ProbeNumber, 0);
    ZNR_PROPERTY(double, FreqMin, qQNaN());
    ZNR_PROPERTY(double, FreqMax, qQNaN());
    ZNR_PROPERTY(bool, WideRangeProbe, false);

public:
    explicit CProbeProperties(QObject* pParent = nullptr) : QObject(pParent) {}
};
