/*
 * Parses a teslameter's firmware numbers and copies or clears the instrument properties as a
 * whole. The copy and the clears go through the setters, so whoever watches a property is told of
 * each change; only the interface number is written silently. The clears nest: clearMainUnit also
 * runs resetFirmwareVersions and clearProbeArray. A new property has to be added to copyFrom and
 * to the matching clear, or it keeps a stale value.
 */
#include "gui/model/Instrument/InstrumentProperties.h"

#include "gui/app/Utils.h"

sRQ6713Firmware sRQ6713Firmware::parse(const std::string& rText)
{
    // The teslameter's description is its identification reply as read, line
    // feed included; the parser takes one line only.
    std::string line = rText;
    // Takes off any run of line ends at the back, so "cpld0.17\r\n" becomes "cpld0.17". Line
    // breaks inside the text stay.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    sRQ6713Firmware firmware;
    CUtils::parseFirmwareVersion(line, "arm", firmware.armMajor, firmware.armMinor);
    CUtils::parseFirmwareVersion(line, "dsp", firmware.dspMajor, firmware.dspMinor);
    CUtils::parseFirmwareVersion(line, "cpld", firmware.cpldMajor, firmware.cpldMinor);
    return firmware;
}

void CInstrumentProperties::setInstrumentType(eInstrumentType type)
{
    if (m_InstrumentType == type)
        return;
    // Stored before the signal because bindings read the property again when notified; the other
    // way round they would get the old type.
    m_InstrumentType = type;
    emit InstrumentTypeChanged();
}

void CInstrumentProperties::setPAType(eProbeArrayType type)
{
    if (m_PAType == type)
        return;
    m_PAType = type;
    emit PATypeChanged();
}

// A QObject cannot be copied, hence one setter per property. The expired flags are taken over as
// they stand, not worked out again for today, so a copy in a dataset keeps the state it was made
// with. The single probes are not held here and are not copied.
void CInstrumentProperties::copyFrom(const CInstrumentProperties& rOther)
{
    setId(rOther.getId());
    setMUModel(rOther.getMUModel());
    setMUSerialNum(rOther.getMUSerialNum());
    setMUInterfaceType(rOther.getMUInterfaceType());
    setMUDescription(rOther.getMUDescription());
    setMUCalibrationDate(rOther.getMUCalibrationDate());
    setMUCalibExpDate(rOther.getMUCalibExpDate());
    setMUCalibDateExpired(rOther.getMUCalibDateExpired());
    setInstrumentType(rOther.getInstrumentType());
    // Has no change signal, so it is assigned directly.
    m_InterfaceNumber = rOther.m_InterfaceNumber;
    setFreqMin(rOther.getFreqMin());
    setFreqMax(rOther.getFreqMax());
    setGyroRatio(rOther.getGyroRatio());
    setFreqCentral(rOther.getFreqCentral());
    setAcquisitionPeriod(rOther.getAcquisitionPeriod());
    setProbesCount(rOther.getProbesCount());
    setWRProbeNumber(rOther.getWRProbeNumber());
    setPAType(rOther.getPAType());
    setPAModel(rOther.getPAModel());
    setPASerialNum(rOther.getPASerialNum());
    setPADescription(rOther.getPADescription());
    setPANormDate(rOther.getPANormDate());
    setPANormExpDate(rOther.getPANormExpDate());
    setPANormDateExpired(rOther.getPANormDateExpired());
    setTRVSerialNum(rOther.getTRVSerialNum());
    setTRVDescription(rOther.getTRVDescription());
    setTRVFwVer(rOther.getTRVFwVer());
    setRQ6713ArmFwVerMaj(rOther.getRQ6713ArmFwVerMaj());
    setRQ6713ArmFwVerMin(rOther.getRQ6713ArmFwVerMin());
    setRQ6713DspFwVerMaj(rOther.getRQ6713DspFwVerMaj());
    setRQ6713DspFwVerMin(rOther.getRQ6713DspFwVerMin());
    setRQ6713CpldFwVerMaj(rOther.getRQ6713CpldFwVerMaj());
    setRQ6713CpldFwVerMin(rOther.getRQ6713CpldFwVerMin());
}

void CInstrumentProperties::resetFirmwareVersions()
{
    setRQ6713ArmFwVerMaj(0);
    setRQ6713ArmFwVerMin(0);
    setRQ6713DspFwVerMaj(0);
    setRQ6713DspFwVerMin(0);
    setRQ6713CpldFwVerMaj(0);
    setRQ6713CpldFwVerMin(0);
}

void CInstrumentProperties::clearProbeArray()
{
    // NaN never equals NaN, so these setters signal on each call, even if the values were already
    // cleared.
    setFreqMin(qQNaN());
    setFreqMax(qQNaN());
    setGyroRatio(qQNaN());
    setFreqCentral(qQNaN());
    // Cleared with the array although it arrives with the instrument configuration, not with the
    // probe-array information.
    setAcquisitionPeriod(qQNaN());
    setProbesCount(0);
    setWRProbeNumber(0);
    setPAType(eProbeArrayType::kNone);
    setPAModel(QString());
    setPASerialNum(QString());
    setPADescription(QString());
    setPANormDate(QDateTime());
    setPANormExpDate(QDateTime());
    setPANormDateExpired(false);
    setTRVSerialNum(QString());
    setTRVDescription(QString());
    setTRVFwVer(QString());
}

void CInstrumentProperties::clearMainUnit()
{
    setId(QString());
    setMUModel(QString());
    setMUSerialNum(QString());
    // From here on CInstrument handles probe-array reports as absent, until a main unit with
    // another interface number is reported.
    m_InterfaceNumber = 0;
    setMUInterfaceType(QStringLiteral("Unknown"));
    setMUDescription(QString());
    setMUCalibrationDate(QDateTime());
    setMUCalibExpDate(QDateTime());
    setMUCalibDateExpired(false);
    setInstrumentType(eInstrumentType::kNone);
    resetFirmwareVersions();
    // A probe array is not shown without its main unit, so it goes too.
    clearProbeArray();
}
