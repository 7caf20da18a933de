/*
 * Turns what the catalog adapter reports into instrument properties, a status, measurements and
 * outgoing signals, and hands commands straight to the adapter. Main-unit and probe-array reports
 * write to the same m_InstrumentProperties, and onNewPAInfo reads the interface number and
 * instrument type that onNewInstrumentInfo stored, so a probe array is taken only once its main
 * unit is known. The last reports stay in m_InstrumentInfo and m_PAInfo, to tell a change from a
 * repeat and to be sent out together. Measurement results leave the properties alone: each
 * non-empty set becomes one CMeasurement, sorted by probe number.
 */
#include "gui/model/Instrument/Instrument.h"

#include "gui/model/Instrument/GUICatalogInterfaceManager.h"
#include "gui/model/Results/Measurement.h"

#include <QCoreApplication>
#include <QDate>
#include <QApplication>
#include <QLoggingCategory>
#include <QMetaMethod>

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
Q_LOGGING_CATEGORY(lcInstrument, "ZNRGUI.Model.Instrument.CInstrument")

using tCatalog = KSV::CInstrumentCatalog;

// The code the model gives its own errors: -2 in the unsigned code field.
constexpr std::uint32_t kModelErrorCode = 4294967294u;

// A calibration or normalization date and when it falls due: one year on,
// counted in local days. Invalid dates give an invalid expiry, never expired.
struct sDueDate
{
    QDateTime date;
    QDateTime expiry;
    bool expired = false;
};

sDueDate dueDate(const std::string& rIsoText)
{
    sDueDate due;
    // The device side writes UTC text ending in "Z"; the properties hold local time.
    due.date = QDateTime::fromString(QString::fromStdString(rIsoText), Qt::ISODate).toLocalTime();
    if (due.date.isValid())
    {
        // addYears keeps day and month, except that 29 February falls due on 28 February. The
        // check below compares whole days, so nothing is expired on the due day itself, only from
        // the next local day on.
        due.expiry = due.date.addYears(1);
        due.expired = due.expiry.date() < QDate::currentDate();
    }
    return due;
}

QString interfaceText(int interface)
{
    switch (interface)
    {
    case 1:
        return QStringLiteral("USB");
    case 2:
        return QStringLiteral("Ethernet");
    case 3:
        return QStringLiteral("Serial");
    // 0, which stands for no main unit, ends up here too; the text equals the start value of
    // MUInterfaceType.
    default:
        return QStringLiteral("Unknown");
    }
}

QString probeArrayModel(tCatalog::eProbeArrayType type)
{
    switch (type)
    {
    case tCatalog::eProbeArrayType::kZNR5178:
        return QStringLiteral("ZNR5178");
    case tCatalog::eProbeArrayType::kZNR8081:
        return QStringLiteral("ZNR8081");
    case tCatalog::eProbeArrayType::kZNR8181:
        return QStringLiteral("ZNR8181");
    // kNone and types without a case here give an empty model name.
    default:
        return QString();
    }
}

// Lets onNewPAInfo tell a swapped adapter unit from a repeated report; a difference in one of the
// three fields is enough.
bool sameAdapter(const tCatalog::sTRVInformation& rA, const tCatalog::sTRVInformation& rB)
{
    return rA.serialNumber == rB.serialNumber && rA.description == rB.description &&
           rA.firmwareVersion == rB.firmwareVersion;
}

// High byte, a point, low byte on two digits: 0x0105 is "1.05".
QString adapterFirmwareText(std::uint16_t word)
{
    // A zero word gives the empty text that clearProbeArray also sets, not "0.00". Both bytes are
    // printed in decimal, so 0x0110 reads "1.16".
    if (word == 0)
        return QString();
    return QStringLiteral("%1.%2").arg(word >> 8).arg(word & 0xFF, 2, 10, QLatin1Char('0'));
}
} // namespace

CInstrument::CInstrument(CGUICatalogInterfaceManager* pAdapter, QObject* pParent)
    : QObject(pParent), m_pAdapter(pAdapter)
{
    // Has to come before the connections: Qt can carry an argument through a queued connection
    // only if its type is registered.
    registerCatalogMetaTypes();
    // The handles are kept for the destructor, so a further adapter connection belongs in this
    // list too. The adapter itself is borrowed: it is used without a null check and not deleted
    // here.
    m_AdapterConnections = {
        connect(m_pAdapter, &CGUICatalogInterfaceManager::newInstrumentInfo, this, &CInstrument::onNewInstrumentInfo),
        connect(m_pAdapter, &CGUICatalogInterfaceManager::newInstrumentConf, this, &CInstrument::onNewInstrumentConf),
        connect(m_pAdapter, &CGUICatalogInterfaceManager::newInstrumentStatus, this,
                &CInstrument::onNewInstrumentStatus),
        connect(m_pAdapter, &CGUICatalogInterfaceManager::newError, this, &CInstrument::onNewError),
        connect(m_pAdapter, &CGUICatalogInterfaceManager::newRemoteBoxTrigger, this,
                &CInstrument::onNewRemoteBoxTrigger),
        connect(m_pAdapter, &CGUICatalogInterfaceManager::newSearchResult, this, &CInstrument::onNewSearchResult),
        connect(m_pAdapter, &CGUICatalogInterfaceManager::newMeasResults, this, &CInstrument::onNewMeasResults),
        connect(m_pAdapter, &CGUICatalogInterfaceManager::newNormalization, this, &CInstrument::onNewNormalization),
        connect(m_pAdapter, &CGUICatalogInterfaceManager::newPAInfo, this, &CInstrument::onNewPAInfo),
    };
}

CInstrument::~CInstrument()
{
    // Cut by hand because ~QObject would do it only after the members are gone; until then an
    // adapter signal could still reach a slot that uses them.
    for (const QMetaObject::Connection& rConnection : qAsConst(m_AdapterConnections))
        disconnect(rConnection);
    l_DeleteProbeProperties();
}

// Neither the status nor the frequency range is checked here, so a request goes out in any state.
// Nothing is returned; results come in through onNewMeasResults.
void CInstrument::measureProbeArray(bool continuous, double lowerFrequency, double upperFrequency,
                                    std::uint16_t averaging)
{
    m_pAdapter->measureProbeArray(continuous, lowerFrequency, upperFrequency, averaging);
}

void CInstrument::measureSingleProbe(bool continuous, std::uint8_t probeNumber, double lowerFrequency,
                                     double upperFrequency, std::uint16_t averaging)
{
    m_pAdapter->measureSingleProbe(continuous, probeNumber, lowerFrequency, upperFrequency, averaging);
}

void CInstrument::search(double lowerFrequency, double upperFrequency)
{
    m_pAdapter->search(lowerFrequency, upperFrequency);
}

void CInstrument::stop() { m_pAdapter->stop(); }

void CInstrument::onNewInstrumentStatus(tCatalog::sInstrumentStatus status)
{
    // The raw status goes out before the properties change, so a receiver that calls getStatus in
    // its slot still reads the previous state.
    emit newInstrumentStatus(status);
    switch (status.state)
    {
    case tCatalog::eInstrumentState::kWaitingForProbeArray:
        l_SetStatus(KWaitingForPA, QStringLiteral("Waiting for PA"));
        break;
    case tCatalog::eInstrumentState::kReady:
        l_SetStatus(KReady, QStringLiteral("Ready"));
        break;
    case tCatalog::eInstrumentState::kSearching:
        l_SetStatus(KSearching, QStringLiteral("Searching"));
        break;
    case tCatalog::eInstrumentState::kMeasuring:
        l_SetStatus(KMeasuring, QStringLiteral("Measuring"));
        break;
    // A state without a case counts as waiting for a probe array, but with an empty text.
    default:
        l_SetStatus(KWaitingForPA, QString());
        break;
    }
}

// Status and text are compared separately because either can change alone. At the start they are
// KWaitingForPA and "-", so a first kWaitingForProbeArray report changes only the text:
// StatusStringChanged is emitted, StatusChanged is not. When both change, StatusChanged comes
// first, while getStatusString still gives the old text.
void CInstrument::l_SetStatus(StatusType status, const QString& rText)
{
    if (status != m_Status)
    {
        qCInfo(lcInstrument).noquote() << QStringLiteral("New instrument status: %1").arg(rText);
        m_Status = status;
        emit StatusChanged(m_Status);
    }
    if (rText != m_StatusString)
    {
        m_StatusString = rText;
        emit StatusStringChanged(m_StatusString);
    }
}

void CInstrument::onNewInstrumentInfo(tCatalog::sInstrumentInformation info)
{
    CInstrumentProperties& rProperties = m_InstrumentProperties;

    const sDueDate calibration = dueDate(info.calibrationDate);
    rProperties.setMUCalibrationDate(calibration.date);
    // Lowered first and raised again below once the new due date is in place. As a setter signals
    // only a change, this makes each report of an overdue unit signal the flag anew, even if it
    // was already set.
    rProperties.setMUCalibDateExpired(false);
    rProperties.setMUCalibExpDate(calibration.expiry);
    if (calibration.expired)
    {
        rProperties.setMUCalibDateExpired(true);
        qCWarning(lcInstrument) << "Main Unit calibration due date expired. Calibration is required.";
    }

    rProperties.setMUDescription(QString::fromStdString(info.description));
    rProperties.setId(QString::fromStdString(info.connection.resourceName));
    rProperties.setMUSerialNum(QString::fromStdString(info.serialNumber));
    rProperties.setInstrumentType(info.instrumentType);

    // Only the RQ6713 case fills these numbers; without the reset, a ZNR5170 connected after a
    // teslameter would keep showing the teslameter's firmware.
    rProperties.resetFirmwareVersions();
    switch (info.instrumentType)
    {
    case tCatalog::eInstrumentType::kZNR5170:
        rProperties.setMUModel(QStringLiteral("ZNR5170"));
        break;
    case tCatalog::eInstrumentType::kRQ6713:
    {
        rProperties.setMUModel(QStringLiteral("RQ6713"));
        const sRQ6713Firmware firmware = sRQ6713Firmware::parse(info.description);
        rProperties.setRQ6713ArmFwVerMaj(firmware.armMajor);
        rProperties.setRQ6713ArmFwVerMin(firmware.armMinor);
        rProperties.setRQ6713DspFwVerMaj(firmware.dspMajor);
        rProperties.setRQ6713DspFwVerMin(firmware.dspMinor);
        rProperties.setRQ6713CpldFwVerMaj(firmware.cpldMajor);
        rProperties.setRQ6713CpldFwVerMin(firmware.cpldMinor);
        break;
    }
    default:
        rProperties.setMUModel(QString());
        break;
    }

    const int interface = info.connection.interface;
    // onNewPAInfo relies on this number to know whether a main unit is there. Interface 2 stores 2
    // and "Ethernet"; a value outside 0 to 3 leaves number and text as they were.
    if (interface >= 0 && interface <= 3)
    {
        rProperties.setInterfaceNumber(interface);
        rProperties.setMUInterfaceType(interfaceText(interface));
    }

    // The message is built from the properties, so it has to follow the setters above.
    if (interface != 0)
        qCInfo(lcInstrument).noquote() << QStringLiteral("Instrument information received: %1-SN%2 (%3)")
                                              .arg(rProperties.getMUModel(), rProperties.getMUSerialNum(),
                                                   rProperties.getMUInterfaceType());
    else
        qCWarning(lcInstrument) << "No main unit instrument information available. Main unit disconnected.";

    // Stored because onNewPAInfo sends it again with each probe-array change. The probe-array
    // properties are not touched here, even when the main unit has gone; they are cleared when the
    // next probe-array report finds interface number 0.
    m_InstrumentInfo = info;
    emit newInstrumentInformation(m_InstrumentInfo, m_PAInfo);
}

void CInstrument::onNewInstrumentConf(tCatalog::sInstrumentConfiguration conf)
{
    // clearProbeArray sets this period back to NaN and l_SetProbeArray does not restore it, so
    // after a disconnect it stays NaN until the next configuration arrives.
    m_InstrumentProperties.setAcquisitionPeriod(conf.period);
}

void CInstrument::onNewPAInfo(tCatalog::sProbeArrayInformation info)
{
    CInstrumentProperties& rProperties = m_InstrumentProperties;
    // Compared before anything else because both branches below can overwrite m_PAInfo, adapter
    // part included.
    const bool adapterChanged = !sameAdapter(info.trvInformation, m_PAInfo.trvInformation);
    bool probeArrayChanged = false;

    // Needs a probe array as well as a known main unit. The interface number starts at 0 and the
    // instrument type at kNone, so a probe-array report that comes before the first main-unit
    // report is handled as absent.
    const bool present = info.type != tCatalog::eProbeArrayType::kNone && rProperties.interfaceNumber() != 0 &&
                         rProperties.getInstrumentType() != tCatalog::eInstrumentType::kNone;
    if (present)
    {
        // Done for each report of a present array, outside the identity check below, so that a new
        // normalization of the same array still updates the dates.
        const sDueDate normalization = dueDate(info.normalizationDate);
        rProperties.setPANormDate(normalization.date);
        rProperties.setPANormDateExpired(false);
        rProperties.setPANormExpDate(normalization.expiry);
        if (normalization.expired)
        {
            rProperties.setPANormDateExpired(true);
            qCWarning(lcInstrument) << "Probe Array normalization due date expired. Normalization is required.";
        }

        // Type and serial number identify the array. A repeat keeps the existing CProbeProperties
        // objects, so pointers taken from getProbeProperties stay valid.
        if (info.type != m_PAInfo.type || info.serialNumber != m_PAInfo.serialNumber)
        {
            l_SetProbeArray(info);
            probeArrayChanged = true;
        }
    }
    else
    {
        // m_PAInfo still holds the previous array here, so the warning appears once per disconnect
        // and not for each further empty report.
        if (m_PAInfo.type != tCatalog::eProbeArrayType::kNone)
            qCWarning(lcInstrument) << "No Probe Array information available. Probe Array disconnected.";
        rProperties.clearProbeArray();
        l_DeleteProbeProperties();
        // Back to kNone, so that the same array plugged in again differs from the stored one and
        // is built anew.
        m_PAInfo = tCatalog::sProbeArrayInformation();
        probeArrayChanged = true;
    }

    // Has to follow clearProbeArray, which empties the adapter texts: an adapter unit reported
    // without a probe array is still shown.
    rProperties.setTRVSerialNum(QString::fromStdString(info.trvInformation.serialNumber));
    rProperties.setTRVDescription(QString::fromStdString(info.trvInformation.description));
    rProperties.setTRVFwVer(adapterFirmwareText(info.trvInformation.firmwareVersion));
    m_PAInfo.trvInformation = info.trvInformation;

    if (probeArrayChanged || adapterChanged)
    {
        // Sent once properties, probe list and m_PAInfo agree. The probe list is a constant
        // property without a change signal, so these two signals are how a receiver learns that
        // its contents were replaced.
        emit newInstrumentInformation(m_InstrumentInfo, m_PAInfo);
        emit newPAinformation(m_PAInfo);
    }
    if (present)
        qCInfo(lcInstrument).noquote() << QStringLiteral("Probe Array information received: %1- SN%2")
                                              .arg(rProperties.getPAModel(), rProperties.getPASerialNum());
}

void CInstrument::l_SetProbeArray(const tCatalog::sProbeArrayInformation& rInfo)
{
    CInstrumentProperties& rProperties = m_InstrumentProperties;
    rProperties.setPAType(rInfo.type);
    rProperties.setPAModel(probeArrayModel(rInfo.type));
    rProperties.setPASerialNum(QString::fromStdString(rInfo.serialNumber));
    rProperties.setPADescription(QString::fromStdString(rInfo.description));
    rProperties.setFreqMin(rInfo.freqMin);
    rProperties.setFreqMax(rInfo.freqMax);
    rProperties.setFreqCentral(rInfo.freqCentral);
    rProperties.setGyroRatio(rInfo.gyroRatio);
    rProperties.setProbesCount(static_cast<int>(rInfo.probes.size()));

    l_DeleteProbeProperties();
    // Stays 0 when none of the probes passes the wide-range test below.
    rProperties.setWRProbeNumber(0);
    // The camera's own array has no wide-range probe; on the others it is the
    // one whose band reaches well below the array's centre and covers it.
    const bool mayHaveWideRange = rInfo.type != tCatalog::eProbeArrayType::kZNR5178;
    for (const tCatalog::sProbeInformation& rProbe : rInfo.probes)
    {
        // Owned by this object as a Qt child and also listed in m_ProbeProperties, through which
        // l_DeleteProbeProperties removes it early.
        auto* pProbe = new CProbeProperties(this);
        pProbe->setFreqMax(rProbe.freqMax);
        pProbe->setFreqMin(rProbe.freqMin);
        pProbe->setProbeNumber(rProbe.number);
        // With a centre of 100, a probe from 50 to 150 passes (50 < 60 and 100 < 150), while one
        // from 70 to 150 does not. A NaN limit fails the comparison. If several probes pass, each
        // is flagged and the last one gives WRProbeNumber.
        if (mayHaveWideRange && rProbe.freqMin < 0.6 * rInfo.freqCentral && rInfo.freqCentral < rProbe.freqMax)
        {
            pProbe->setWideRangeProbe(true);
            rProperties.setWRProbeNumber(rProbe.number);
        }
        m_ProbeProperties.append(pProbe);
    }
    m_PAInfo = rInfo;
}

void CInstrument::l_DeleteProbeProperties()
{
    // qDeleteAll leaves the pointers in the list, so the clear has to follow at once. Deleting a
    // child also takes it out of its parent, so ~QObject does not delete it again.
    qDeleteAll(m_ProbeProperties);
    m_ProbeProperties.clear();
}

void CInstrument::onNewError(tCatalog::sError error)
{
    emit newError(error);
    // Without a GUI application (a test's core application) there is no one to hear it.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
    const QString message = QString::fromStdString(error.message);
    // Levels without a case are still passed on and still beep, but are not logged. The message is
    // the last argument filled in, so a "%1" inside it is not replaced.
    switch (error.level)
    {
    case 0:
        qCCritical(lcInstrument).noquote() << QStringLiteral("Instrument Fatal Error (%1): %2").arg(error.code).arg(message);
        break;
    case 1:
        qCCritical(lcInstrument).noquote() << QStringLiteral("Instrument Error (%1): %2").arg(error.code).arg(message);
        break;
    case 2:
        qCWarning(lcInstrument).noquote() << QStringLiteral("Instrument Warning (%1): %2").arg(error.code).arg(message);
        break;
    default:
        break;
    }
}

// The kind of trigger is ignored: each one counts as a start request.
void CInstrument::onNewRemoteBoxTrigger(tCatalog::eRemoteBoxTrigger) { onNewExtStartTrigger(); }

void CInstrument::onNewExtStartTrigger() { emit remoteTriggered(); }

void CInstrument::onNewSearchResult(tCatalog::sSearchResult result)
{
    // NaN marks a search that found nothing. The error goes out first and the NaN result still
    // follows, so receivers of newSearchResult hear of failed searches too. Emitted directly, this
    // error skips the beep and the log of onNewError.
    if (std::isnan(result.frequency))
        emit newError(tCatalog::sError(1, kModelErrorCode, "No search result available.", std::string()));
    emit newSearchResult(result);
}

void CInstrument::onNewMeasResults(tCatalog::sMeasurementResults results)
{
    // An empty set creates no measurement and emits neither of the two measurement signals. The
    // error is logged here because it does not pass through onNewError.
    if (results.results.empty())
    {
        const tCatalog::sError error(1, kModelErrorCode, "No measurement result available.", std::string());
        emit newError(error);
        qCCritical(lcInstrument).noquote()
            << QStringLiteral("Error (%1): %2").arg(error.code).arg(QString::fromStdString(error.message));
        return;
    }

    auto* pMeasurement = new CMeasurement;
    pMeasurement->setTimestamp(results.timestamp);
    pMeasurement->setAngle(m_Angle);
    // This is the measurement's own list, filled in place.
    QVector<CProbeResult*>& rProbeResults = *pMeasurement->getProbeResults();
    rProbeResults.reserve(static_cast<int>(results.results.size()));
    for (const tCatalog::sProbeMeasurement& rProbe : results.results)
    {
        auto* pResult = new CProbeResult;
        pResult->setProbeNumber(rProbe.probeNumber);
        // The count is unsigned and the property takes an int: 3000000000 is stored as 2147483647
        // instead of turning negative.
        pResult->setNbValidAcquisitions(static_cast<int>(std::min<std::uint32_t>(rProbe.nbValid, INT_MAX)));
        pResult->setFrequency(rProbe.frequency);
        pResult->setStdDev(static_cast<double>(rProbe.stdDev));
        rProbeResults.append(pResult);
    }
    // Probes arriving as 3, 1, 2 are stored as 1, 2, 3; equal numbers keep their order of arrival.
    // Only the CMeasurement is sorted, the results sent with newMeasurement keep the order they
    // came in.
    std::stable_sort(rProbeResults.begin(), rProbeResults.end(), [](const CProbeResult* pA, const CProbeResult* pB) {
        return pA->getProbeNumber() < pB->getProbeNumber();
    });

    // The receiver owns the measurement; with none (results still in flight
    // after their operation went) it would leak.
    if (isSignalConnected(QMetaMethod::fromSignal(&CInstrument::newMeasResults)))
        emit newMeasResults(pMeasurement);
    else
        delete pMeasurement;
    // Uses m_Angle and the raw results because pMeasurement may already be deleted, here or by its
    // receiver. An angle that was not set goes out as NaN.
    emit newMeasurement(static_cast<float>(m_Angle), results);
}

void CInstrument::onNewNormalization(tCatalog::sNormalization) {}
