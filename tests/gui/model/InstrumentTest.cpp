/*
 * Publishes records into an in-process catalog and checks what a CInstrument makes of them: its
 * properties, its probe objects, the Qt signals it emits and the messages it logs. The fixture
 * chains catalog, adapter and instrument, so a record passes through the adapter before the
 * instrument sees it. The checks follow publish() directly with no event loop in between, so they
 * rely on delivery finishing before publish() returns. A main unit has to be published before a
 * probe array, because the instrument ignores an array that arrives alone. Commands are tested in
 * the other direction, by reading back the state they leave in the catalog.
 */
#include "gui/model/Instrument/GUICatalogInterfaceManager.h"
#include "gui/model/Instrument/Instrument.h"
#include "gui/model/Results/Measurement.h"
#include "gui/model/InstrumentModelSupport.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QPointer>
#include <QSignalSpy>
#include <QTime>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
using ZNRTest::CMessageCapture;
using ZNRTest::publish;
using ZNRTest::tCatalog;

const double kNaN = tCatalog::kNaN;
const char* const kCategory = "ZNRGUI.Model.Instrument.CInstrument";

// Builds the record of a connected main unit. The default description holds only the arm label, so
// a test using it expects firmware 1.30 for arm and zeros for dsp and cpld. The calibration date
// is ISO text in UTC; other formats give an invalid date.
tCatalog::sInstrumentInformation teslameter(const std::string& rDescription = "RQ-2.4.0-arm1.30",
                                            const std::string& rCalibration = "2026-01-15T00:00:00Z")
{
    tCatalog::sInstrumentInformation info;
    // The last argument is the interface number, shown as text by the properties: 1 is USB, 2 is
    // Ethernet and 3 is Serial.
    info.connection = tCatalog::sInstrumentConnection("RQ6713 - 1234567", "USB0::0x2C5E::0x6B2C::1234567::INSTR", 1);
    info.instrumentType = tCatalog::eInstrumentType::kRQ6713;
    info.serialNumber = "1234567";
    info.description = rDescription;
    info.calibrationDate = rCalibration;
    return info;
}

tCatalog::sProbeInformation probe(int number, double freqMin, double freqMax)
{
    tCatalog::sProbeInformation p;
    // The record stores the number in eight bits, so only 0 to 255 survive the cast.
    p.number = static_cast<std::uint8_t>(number);
    p.freqMin = freqMin;
    p.freqMax = freqMax;
    return p;
}

// Central 63.87 MHz: a probe counts as wide-range when its band starts below
// 0.6 x 63.87 = 38.32 MHz and ends above the centre.
tCatalog::sProbeArrayInformation probeArray(tCatalog::eProbeArrayType type, const std::string& rSerial,
                                            std::vector<tCatalog::sProbeInformation> probes)
{
    // The band of 40 to 90 MHz belongs to the array as a whole. The wide-range decision uses each
    // probe's own band against freqCentral, so changing these two limits does not move a probe in
    // or out of that group.
    tCatalog::sProbeArrayInformation pa;
    pa.type = type;
    pa.serialNumber = rSerial;
    pa.description = "probe array " + rSerial;
    // The expected expiry is one calendar year later, so this date gives 2027-02-01.
    pa.normalizationDate = "2026-02-01T00:00:00Z";
    pa.freqMin = 40.0;
    pa.freqMax = 90.0;
    pa.freqCentral = 63.87;
    pa.gyroRatio = 42.577;
    pa.probes = std::move(probes);
    return pa;
}

class InstrumentTest : public ::testing::Test
{
protected:
    // The instrument already exists when the body runs, so it is in place before the adapter
    // subscribes to the catalog and records start to flow.
    InstrumentTest() : adapter(catalog), instrument(&adapter)
    {
        ZNRTest::quietAdapter();
        adapter.syncControls();
        adapter.syncObservers();
        adapter.subscribe();
    }

    // Call this before publishing a probe array that should be taken.
    void connectTeslameter() { publish(catalog.InstrumentInformation, teslameter()); }

    // Keeps the order of the instrument's vector, so a comparison with a literal list also checks
    // the ordering.
    std::vector<int> probeNumbers() const
    {
        std::vector<int> numbers;
        for (const CProbeProperties* pProbe : probes())
            numbers.push_back(pProbe->getProbeNumber());
        return numbers;
    }
    // The cast is needed because getProbeProperties() is not callable on a const instrument. The
    // result is a reference, so a test that wants to compare with an earlier state must copy the
    // vector first.
    const QVector<CProbeProperties*>& probes() const { return *const_cast<CInstrument&>(instrument).getProbeProperties(); }
    CInstrumentProperties& properties() { return *instrument.getInstrumentProperties(); }

    // The order of these three members matters. Each is built on the one before it, and C++
    // destroys them in reverse, so the instrument goes before the adapter and the adapter before
    // the catalog.
    tCatalog catalog;
    CGUICatalogInterfaceManager adapter;
    CInstrument instrument;
};

// One probe array with its expected outcome. wideRange runs parallel to probes, one flag per
// probe, while wrProbeNumber is a probe number and not an index, with 0 meaning that there is
// none.
struct sWideRangeCase
{
    const char* name;
    tCatalog::eProbeArrayType type;
    std::vector<tCatalog::sProbeInformation> probes;
    std::vector<bool> wideRange;
    int wrProbeNumber;
};

// In the second case probe 2 (30 to 70) and probe 4 (20 to 64) both start below 38.32 and end
// above 63.87, so both are flagged and number 4 is reported. In the third, probe 1 ends exactly at
// the centre and probe 2 starts exactly at the lower bound; both comparisons are strict, so
// neither counts.
TEST_F(InstrumentTest, WideRangeProbes)
{
    const sWideRangeCase cases[] = {
        // The camera's array never has one, whatever the bands say.
        {"camera array", tCatalog::eProbeArrayType::kZNR5178, {probe(1, 30.0, 70.0), probe(2, 60.0, 70.0)},
         {false, false}, 0},
        {"two wide-range probes, the later wins", tCatalog::eProbeArrayType::kZNR8081,
         {probe(1, 60.0, 70.0), probe(2, 30.0, 70.0), probe(3, 60.0, 70.0), probe(4, 20.0, 64.0)},
         {false, true, false, true}, 4},
        // Below 0.6 x centre but not above the centre, or exactly at the bound.
        {"bands that miss", tCatalog::eProbeArrayType::kZNR8181,
         {probe(1, 30.0, 63.87), probe(2, 0.6 * 63.87, 70.0)}, {false, false}, 0},
    };
    connectTeslameter();
    int serial = 100;
    for (const sWideRangeCase& rCase : cases)
    {
        SCOPED_TRACE(rCase.name);
        // A new serial number makes the instrument rebuild its probes. With the type and serial of
        // the array already present it would keep the old ones, and a case reusing a type would
        // check stale data.
        publish(catalog.ProbeArrayInformation, probeArray(rCase.type, std::to_string(++serial), rCase.probes));
        // Stops the test on a wrong size, since the loop below indexes wideRange by probe
        // position.
        ASSERT_EQ(probes().size(), static_cast<int>(rCase.wideRange.size()));
        for (int i = 0; i < probes().size(); ++i)
            EXPECT_EQ(probes()[i]->getWideRangeProbe(), rCase.wideRange[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(properties().getWRProbeNumber(), rCase.wrProbeNumber);
        EXPECT_EQ(properties().getProbesCount(), static_cast<int>(rCase.probes.size()));
        EXPECT_EQ(properties().getPAType(), rCase.type);
    }
}

TEST_F(InstrumentTest, NewProbeArrayFillsThePropertiesAndSignalsOnce)
{
    connectTeslameter();
    // The spies start after the main unit is connected, so its own signal is not counted and the
    // single signals expected below come from the array.
    QSignalSpy infoSpy(&instrument, &CInstrument::newInstrumentInformation);
    QSignalSpy paSpy(&instrument, &CInstrument::newPAinformation);
    publish(catalog.ProbeArrayInformation,
            probeArray(tCatalog::eProbeArrayType::kZNR8081, "4242", {probe(2, 60, 70), probe(1, 61, 71)}));

    EXPECT_EQ(properties().getPAModel(), "ZNR8081");
    EXPECT_EQ(properties().getPASerialNum(), "4242");
    EXPECT_EQ(properties().getPADescription(), "probe array 4242");
    EXPECT_DOUBLE_EQ(properties().getFreqCentral(), 63.87);
    EXPECT_DOUBLE_EQ(properties().getGyroRatio(), 42.577);
    // The catalog text is in UTC and the property holds local time, so the expected value is built
    // in UTC and converted, which keeps the test independent of the machine's zone.
    EXPECT_EQ(properties().getPANormDate(), QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC).toLocalTime());
    EXPECT_EQ(properties().getPANormExpDate(), QDateTime(QDate(2027, 2, 1), QTime(0, 0), Qt::UTC).toLocalTime());
    // In the catalog's order, not sorted.
    EXPECT_EQ(probeNumbers(), (std::vector<int>{2, 1}));
    EXPECT_DOUBLE_EQ(probes()[0]->getFreqMin(), 60.0);
    EXPECT_DOUBLE_EQ(probes()[0]->getFreqMax(), 70.0);
    ASSERT_EQ(infoSpy.count(), 1);
    ASSERT_EQ(paSpy.count(), 1);
    const auto pa = paSpy.at(0).at(0).value<tCatalog::sProbeArrayInformation>();
    EXPECT_EQ(pa.serialNumber, "4242");
    // A new array also re-emits the main unit's information, so a listener to either signal gets a
    // complete record: here serial 1234567 next to array 4242.
    const auto info = infoSpy.at(0).at(0).value<tCatalog::sInstrumentInformation>();
    EXPECT_EQ(info.serialNumber, "1234567");
}

TEST_F(InstrumentTest, SameProbeArrayKeepsItsObjectsAndSignalsOnlyForTheAdapterPart)
{
    connectTeslameter();
    auto pa = probeArray(tCatalog::eProbeArrayType::kZNR8081, "4242", {probe(1, 30, 70), probe(2, 60, 70)});
    publish(catalog.ProbeArrayInformation, pa);
    // This copies the pointers, so the later comparisons prove that the very same probe objects
    // are still there, not merely equal ones.
    const QVector<CProbeProperties*> before = probes();

    QSignalSpy infoSpy(&instrument, &CInstrument::newInstrumentInformation);
    QSignalSpy paSpy(&instrument, &CInstrument::newPAinformation);
    QSignalSpy descriptionSpy(&properties(), &CInstrumentProperties::PADescriptionChanged);
    QSignalSpy freqSpy(&properties(), &CInstrumentProperties::FreqMinChanged);

    // Same type and serial: other fields are not taken again.
    auto again = pa;
    // Three kinds of change are made at once: a text, a number and the list of probes. If the
    // record were taken again, the probe count would drop from two to one and the description and
    // frequency spies would fire.
    again.description = "changed";
    again.freqMin = 1.0;
    again.probes.pop_back();
    publish(catalog.ProbeArrayInformation, again);
    EXPECT_EQ(probes(), before);
    EXPECT_EQ(properties().getPADescription(), "probe array 4242");
    EXPECT_EQ(descriptionSpy.count(), 0);
    EXPECT_EQ(freqSpy.count(), 0);
    EXPECT_EQ(infoSpy.count(), 0);
    EXPECT_EQ(paSpy.count(), 0);

    // The adapter part is compared separately from the array's type and serial. A change here
    // updates the TRV properties and emits both signals, yet leaves the probes alone.
    again.trvInformation.serialNumber = "77";
    again.trvInformation.description = "TRV8852 adapter";
    again.trvInformation.firmwareVersion = 0x0105;
    publish(catalog.ProbeArrayInformation, again);
    EXPECT_EQ(probes(), before);
    EXPECT_EQ(properties().getTRVSerialNum(), "77");
    EXPECT_EQ(properties().getTRVDescription(), "TRV8852 adapter");
    // The high byte is the major version and the low byte the minor, written in decimal with at
    // least two digits: 0x0105 gives 1 and 5, hence "1.05".
    EXPECT_EQ(properties().getTRVFwVer(), "1.05");
    EXPECT_EQ(infoSpy.count(), 1);
    EXPECT_EQ(paSpy.count(), 1);
    EXPECT_EQ(paSpy.at(0).at(0).value<tCatalog::sProbeArrayInformation>().trvInformation.firmwareVersion, 0x0105);

    // An identical record is silent, so the count stays at one.
    publish(catalog.ProbeArrayInformation, again);
    EXPECT_EQ(paSpy.count(), 1);

    again.trvInformation.firmwareVersion = 0x1A2;
    publish(catalog.ProbeArrayInformation, again);
    // 0x1A2 splits into 1 and 0xA2, which is 162 in decimal, so the minor part can grow to three
    // digits.
    EXPECT_EQ(properties().getTRVFwVer(), "1.162");
    again.trvInformation.firmwareVersion = 0;
    publish(catalog.ProbeArrayInformation, again);
    // Version zero means no version and gives an empty text instead of "0.00".
    EXPECT_EQ(properties().getTRVFwVer(), "");
    // One signal each for the first adapter data, for 0x1A2 and for zero; the repeated record
    // added none.
    EXPECT_EQ(paSpy.count(), 3);
}

TEST_F(InstrumentTest, ProbeArrayLeavesOrComesWithoutAMainUnit)
{
    CMessageCapture capture(kCategory);
    // No main unit yet: the probe array is not taken.
    const auto pa = probeArray(tCatalog::eProbeArrayType::kZNR8081, "4242", {probe(1, 30, 70)});
    publish(catalog.ProbeArrayInformation, pa);
    EXPECT_TRUE(probes().isEmpty());
    EXPECT_EQ(properties().getPAType(), tCatalog::eProbeArrayType::kNone);

    connectTeslameter();
    // The array ignored earlier is not remembered, so it has to be published again once the main
    // unit is there.
    publish(catalog.ProbeArrayInformation, pa);
    ASSERT_EQ(probes().size(), 1);
    EXPECT_TRUE(CMessageCapture::contains(QtInfoMsg, "Probe Array information received: ZNR8081- SN4242"));

    // A QPointer turns null when its object is destroyed, so it shows that the probe is really
    // deleted and not just dropped from the vector.
    QPointer<CProbeProperties> pProbe = probes()[0];
    QSignalSpy paSpy(&instrument, &CInstrument::newPAinformation);
    // A default-constructed record is how the catalog reports that the array has gone.
    publish(catalog.ProbeArrayInformation, tCatalog::sProbeArrayInformation());
    EXPECT_TRUE(pProbe.isNull());
    EXPECT_TRUE(probes().isEmpty());
    EXPECT_EQ(properties().getPAModel(), "");
    EXPECT_EQ(properties().getPAType(), tCatalog::eProbeArrayType::kNone);
    EXPECT_TRUE(std::isnan(properties().getFreqCentral()));
    EXPECT_FALSE(properties().getPANormDate().isValid());
    EXPECT_EQ(paSpy.count(), 1);
    EXPECT_TRUE(CMessageCapture::contains(QtWarningMsg, "No Probe Array information available. Probe Array disconnected."));

    // The same array plugged back in is a new one again.
    publish(catalog.ProbeArrayInformation, pa);
    // The disconnection also forgets the type and serial. Otherwise this record would count as the
    // known array and the probe list would stay empty.
    EXPECT_EQ(probes().size(), 1);
    EXPECT_EQ(paSpy.count(), 2);
}

TEST_F(InstrumentTest, InstrumentInformation)
{
    struct sCase
    {
        const char* name;
        tCatalog::sInstrumentInformation info;
        const char* model;
        const char* interfaceText;
        // Major and minor numbers in the order arm, dsp, cpld. The text "arm1.30-dsp2.5-cpld0.17"
        // gives 1, 30, 2, 5, 0, 17; a label that is absent gives two zeros.
        unsigned int firmware[6];
    };
    // The arm label is there on purpose: the zeros expected for the camera show that the
    // instrument type, not the text, decides whether labels are read.
    auto camera = teslameter("ZNR5170 Main Unit, Firmware Version 1.23 arm1.30");
    camera.instrumentType = tCatalog::eInstrumentType::kZNR5170;
    camera.connection = tCatalog::sInstrumentConnection("ZNR5170", "ASRL101::INSTR", 3);
    // The identification reply as the driver keeps it, line feed included.
    auto ethernet = teslameter("Kestrova,RQ6713,1234567,RQ-2.4.0-arm1.30-dsp2.5-cpld0.17\n");
    ethernet.connection.interface = 2;
    auto oddInterface = teslameter("RQ-2.4.0");
    oddInterface.connection.interface = 9;
    // The order of the cases matters because they share one instrument. The second must clear the
    // dsp and cpld numbers left by the first, and the out-of-range interface keeps "Serial" only
    // because the camera with interface 3 comes just before it.
    const sCase cases[] = {
        {"teslameter, every firmware number", ethernet, "RQ6713", "Ethernet", {1, 30, 2, 5, 0, 17}},
        {"teslameter, only arm", teslameter(), "RQ6713", "USB", {1, 30, 0, 0, 0, 0}},
        // Labels are only looked for on a teslameter.
        {"camera", camera, "ZNR5170", "Serial", {0, 0, 0, 0, 0, 0}},
        // An interface out of range changes neither the number nor the text.
        {"interface out of range", oddInterface, "RQ6713", "Serial", {0, 0, 0, 0, 0, 0}},
    };
    CMessageCapture capture(kCategory);
    for (const sCase& rCase : cases)
    {
        SCOPED_TRACE(rCase.name);
        QSignalSpy infoSpy(&instrument, &CInstrument::newInstrumentInformation);
        publish(catalog.InstrumentInformation, rCase.info);
        CInstrumentProperties& p = properties();
        EXPECT_EQ(p.getMUModel(), rCase.model);
        EXPECT_EQ(p.getMUInterfaceType(), rCase.interfaceText);
        EXPECT_EQ(p.getId(), QString::fromStdString(rCase.info.connection.resourceName));
        EXPECT_EQ(p.getMUSerialNum(), QString::fromStdString(rCase.info.serialNumber));
        EXPECT_EQ(p.getMUDescription(), QString::fromStdString(rCase.info.description));
        EXPECT_EQ(p.getInstrumentType(), rCase.info.instrumentType);
        const unsigned int got[6] = {p.getRQ6713ArmFwVerMaj(),  p.getRQ6713ArmFwVerMin(),
                                     p.getRQ6713DspFwVerMaj(),  p.getRQ6713DspFwVerMin(),
                                     p.getRQ6713CpldFwVerMaj(), p.getRQ6713CpldFwVerMin()};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(got[i], rCase.firmware[i]) << i;
        // All cases use the same serial number and still signal once each: unlike a probe array, a
        // main unit is taken again without its serial changing.
        EXPECT_EQ(infoSpy.count(), 1);
    }
    EXPECT_TRUE(CMessageCapture::contains(QtInfoMsg, "Instrument information received: RQ6713-SN1234567 (Ethernet)"));

    // The manager's empty record on a disconnection clears the main unit.
    publish(catalog.InstrumentInformation, tCatalog::sInstrumentInformation());
    EXPECT_EQ(properties().getMUModel(), "");
    // Zero is a valid interface number with a text of its own, so the old "Serial" is replaced
    // here, whereas 9 left it standing.
    EXPECT_EQ(properties().getMUInterfaceType(), "Unknown");
    EXPECT_EQ(properties().interfaceNumber(), 0);
    EXPECT_EQ(properties().getInstrumentType(), tCatalog::eInstrumentType::kNone);
    EXPECT_FALSE(properties().getMUCalibrationDate().isValid());
    EXPECT_TRUE(CMessageCapture::contains(QtWarningMsg,
                                          "No main unit instrument information available. Main unit disconnected."));
}

TEST_F(InstrumentTest, InvalidCalibrationDate)
{
    connectTeslameter();
    ASSERT_TRUE(properties().getMUCalibrationDate().isValid());
    // The text is not an ISO date. The earlier valid date must not linger, and without a date
    // there is no expiry, so the unit is reported as not expired.
    publish(catalog.InstrumentInformation, teslameter("RQ-2.4.0", "15/01/2026"));
    EXPECT_FALSE(properties().getMUCalibrationDate().isValid());
    EXPECT_FALSE(properties().getMUCalibExpDate().isValid());
    EXPECT_FALSE(properties().getMUCalibDateExpired());
}

// Runs its body under another time zone and restores the one before.
class CTimeZone
{
public:
    // TZ belongs to the whole process, so the change affects all local time conversions until the
    // object is destroyed. Instances may be nested, as each one restores what it found.
    explicit CTimeZone(const char* pZone)
    {
        // The value is copied before setenv(), which may invalidate the pointer returned by
        // getenv().
        if (const char* pOld = std::getenv("TZ"))
            m_Old = pOld;
        // Kept apart from the text so that an unset variable is removed again at the end and not
        // left set to an empty string.
        m_HadOld = std::getenv("TZ") != nullptr;
        setenv("TZ", pZone, 1);
        // Makes the C library read the changed variable now.
        tzset();
    }
    ~CTimeZone()
    {
        if (m_HadOld)
            setenv("TZ", m_Old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_Old;
    bool m_HadOld = false;
};

// The device side's text of a local date and time.
std::string utcText(const QDate& rLocalDay, const QTime& rLocalTime)
{
    // The UTC day may differ from the local one. In Kiritimati, 14 hours ahead, 00:30 becomes
    // 10:30 on the day before; in Pago Pago, 11 hours behind, 23:30 becomes 10:30 on the day
    // after.
    return QDateTime(rLocalDay, rLocalTime, Qt::LocalTime).toUTC().toString(Qt::ISODate).toStdString();
}

// An item is still good on its expiry day, whatever the hour, and expired from the next local day
// on. Comparing instants would fail the early case of today, and comparing UTC days would fail
// near the date boundary of the far zones.
TEST_F(InstrumentTest, ExpiryCountsLocalDays)
{
    // Far from UTC on both sides, where a UTC day and a local day differ for
    // half of every day.
    const char* const zones[] = {"UTC", "Pacific/Kiritimati", "Pacific/Pago_Pago"};
    struct sCase
    {
        const char* name;
        int daysAgo; // of the expiry date
        QTime localTime;
        bool expired;
    };
    const sCase cases[] = {
        {"expires today, early", 0, QTime(0, 30), false},
        {"expires today, late", 0, QTime(23, 30), false},
        {"expired yesterday, late", 1, QTime(23, 30), true},
        {"expired yesterday, early", 1, QTime(0, 30), true},
    };
    CMessageCapture capture(kCategory);
    int serial = 0;
    for (const char* pZone : zones)
    {
        // Set before currentDate() is read, so that "today" means the day in the zone under test.
        CTimeZone zone(pZone);
        for (const sCase& rCase : cases)
        {
            SCOPED_TRACE(std::string(pZone) + ": " + rCase.name);
            // Goes back from the wanted expiry day to the calibration day one year before it,
            // since only the calibration date is published.
            const QDate day = QDate::currentDate().addDays(-rCase.daysAgo).addYears(-1);
            const std::string text = utcText(day, rCase.localTime);
            // Drops the messages of the pass before, so that an old warning cannot satisfy or
            // spoil the checks below.
            CMessageCapture::clear();
            publish(catalog.InstrumentInformation, teslameter("RQ-2.4.0", text));
            EXPECT_EQ(properties().getMUCalibrationDate().date(), day);
            EXPECT_EQ(properties().getMUCalibDateExpired(), rCase.expired);
            EXPECT_EQ(CMessageCapture::contains(QtWarningMsg,
                                                "Main Unit calibration due date expired. Calibration is required."),
                      rCase.expired);

            // The dates of a known array are not read again, so each pass needs a new serial. The
            // counter stands outside both loops to stay unique across the zones too.
            auto pa = probeArray(tCatalog::eProbeArrayType::kZNR8081, std::to_string(++serial), {probe(1, 60, 70)});
            pa.normalizationDate = text;
            publish(catalog.ProbeArrayInformation, pa);
            EXPECT_EQ(properties().getPANormDate().date(), day);
            EXPECT_EQ(properties().getPANormDateExpired(), rCase.expired);
            EXPECT_EQ(CMessageCapture::contains(
                          QtWarningMsg, "Probe Array normalization due date expired. Normalization is required."),
                      rCase.expired);
        }
    }
}

TEST_F(InstrumentTest, StatusFollowsTheCatalogState)
{
    struct sCase
    {
        int state;
        CInstrument::StatusType status;
        const char* text;
    };
    // State 7 has no text of its own and falls back to waiting, with an empty string. It follows
    // state 0, which already waits, so this is the case where the status does not change.
    const sCase cases[] = {
        {1, CInstrument::KReady, "Ready"},         {2, CInstrument::KSearching, "Searching"},
        {3, CInstrument::KMeasuring, "Measuring"}, {0, CInstrument::KWaitingForPA, "Waiting for PA"},
        {7, CInstrument::KWaitingForPA, ""},
    };
    EXPECT_EQ(instrument.getStatus(), CInstrument::KWaitingForPA);
    EXPECT_EQ(instrument.getStatusString(), "-");
    CMessageCapture capture(kCategory);
    for (const sCase& rCase : cases)
    {
        SCOPED_TRACE(rCase.state);
        QSignalSpy forwarded(&instrument, &CInstrument::newInstrumentStatus);
        QSignalSpy statusSpy(&instrument, &CInstrument::StatusChanged);
        // Taken before publishing, because afterwards the old status is gone. StatusChanged is
        // expected only on a real change, while newInstrumentStatus forwards each record.
        const bool statusChanges = instrument.getStatus() != rCase.status;
        tCatalog::sInstrumentStatus status;
        status.state = static_cast<tCatalog::eInstrumentState>(rCase.state);
        status.searchProgress = 40;
        publish(catalog.InstrumentStatus, status);
        EXPECT_EQ(instrument.getStatus(), rCase.status);
        EXPECT_EQ(instrument.getStatusString(), rCase.text);
        EXPECT_EQ(statusSpy.count(), statusChanges ? 1 : 0);
        ASSERT_EQ(forwarded.count(), 1);
        EXPECT_EQ(forwarded.at(0).at(0).value<tCatalog::sInstrumentStatus>().searchProgress, 40);
    }
    EXPECT_TRUE(CMessageCapture::contains(QtInfoMsg, "New instrument status: Measuring"));
}

tCatalog::sProbeMeasurement probeResult(int number, double frequency, std::uint32_t nbValid, float stdDev)
{
    tCatalog::sProbeMeasurement r;
    r.probeNumber = static_cast<std::uint8_t>(number);
    r.frequency = frequency;
    r.nbValid = nbValid;
    r.stdDev = stdDev;
    return r;
}

TEST_F(InstrumentTest, MeasurementResultsBecomeAMeasurementSortedByProbe)
{
    // The angle is not part of the catalog's results. The instrument adds its current one to the
    // measurement, so it has to be set before the results arrive.
    instrument.setAngle(12.5);
    std::unique_ptr<CMeasurement> received;
    // The signal hands over a raw pointer without a parent, so the receiver owns the measurement
    // and must delete it.
    QObject::connect(&instrument, &CInstrument::newMeasResults, [&received](CMeasurement* p) { received.reset(p); });
    QSignalSpy rawSpy(&instrument, &CInstrument::newMeasurement);

    tCatalog::sMeasurementResults results;
    results.timestamp = 1766122200123ull;
    // Published as 3, 1, 2 to show the sorting. Probe 2 has no valid acquisition and a NaN
    // frequency, yet keeps its place in the result. The deviations are exact in binary, so
    // widening them from float to double loses nothing.
    results.results = {probeResult(3, 63.3, 10, 0.5f), probeResult(1, 63.1, 9, 0.25f), probeResult(2, kNaN, 0, 1.5f)};
    publish(catalog.MeasurementResults, results);

    ASSERT_TRUE(received);
    EXPECT_EQ(received->parent(), nullptr);
    EXPECT_EQ(received->getTimestamp(), 1766122200123ull);
    EXPECT_DOUBLE_EQ(received->getAngle(), 12.5);
    const QVector<CProbeResult*>& r = received->probeResults();
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0]->getProbeNumber(), 1);
    EXPECT_EQ(r[1]->getProbeNumber(), 2);
    EXPECT_EQ(r[2]->getProbeNumber(), 3);
    EXPECT_DOUBLE_EQ(r[0]->getFrequency(), 63.1);
    EXPECT_EQ(r[0]->getNbValidAcquisitions(), 9);
    EXPECT_DOUBLE_EQ(r[0]->getStdDev(), 0.25);
    EXPECT_TRUE(std::isnan(r[1]->getFrequency()));

    ASSERT_EQ(rawSpy.count(), 1);
    // The first argument of this second signal is the angle, not a frequency.
    EXPECT_FLOAT_EQ(rawSpy.at(0).at(0).toFloat(), 12.5f);
}

// Records the errors that the instrument raises itself, which share one level and code and have an
// empty location. The lambda keeps a reference to rOrder, so the vector must live as long as
// errors can still be emitted.
void subscribeErrors(CInstrument& rInstrument, std::vector<std::string>& rOrder)
{
    QObject::connect(&rInstrument, &CInstrument::newError, [&rOrder](tCatalog::sError e) {
        EXPECT_EQ(e.level, 1);
        EXPECT_EQ(e.code, 4294967294u);
        EXPECT_EQ(e.location, "");
        rOrder.push_back("error: " + e.message);
    });
}

TEST_F(InstrumentTest, ResultsWithoutProbesGiveAnErrorAndNoMeasurement)
{
    CMessageCapture capture(kCategory);
    std::vector<std::string> order;
    subscribeErrors(instrument, order);
    int measurements = 0;
    QObject::connect(&instrument, &CInstrument::newMeasResults, [&measurements](CMeasurement* p) {
        ++measurements;
        // Deletes what it was given, so an unexpected measurement fails the count below without
        // also leaking.
        delete p;
    });
    tCatalog::sMeasurementResults empty;
    empty.timestamp = 5;
    publish(catalog.MeasurementResults, empty);
    EXPECT_EQ(measurements, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"error: No measurement result available."}));
    EXPECT_TRUE(CMessageCapture::contains(QtCriticalMsg, "Error (4294967294): No measurement result available."));
}

TEST_F(InstrumentTest, NanSearchResultGivesTheErrorThenTheResult)
{
    std::vector<std::string> order;
    subscribeErrors(instrument, order);
    QObject::connect(&instrument, &CInstrument::newSearchResult,
            [&order](tCatalog::sSearchResult r) { order.push_back(std::isnan(r.frequency) ? "result NaN" : "result"); });
    tCatalog::sSearchResult result;
    // The default record has a NaN frequency. It adds two entries, the error first and then the
    // result, which is still forwarded; the valid record after it adds just one. Sharing one
    // vector between both signals makes their order visible.
    publish(catalog.SearchResult, result);
    result.frequency = 63.87;
    publish(catalog.SearchResult, result);
    EXPECT_EQ(order, (std::vector<std::string>{"error: No search result available.", "result NaN", "result"}));
}

TEST_F(InstrumentTest, MeasurementWithoutReceiverIsNotLeaked)
{
    // Nothing is connected to newMeasResults: the leak checker of the
    // sanitizer build fails this test if the measurement is kept.
    QSignalSpy rawSpy(&instrument, &CInstrument::newMeasurement);
    tCatalog::sMeasurementResults results;
    results.results = {probeResult(1, 63.1, 10, 0.5f), probeResult(2, 63.2, 10, 0.5f)};
    publish(catalog.MeasurementResults, results);
    // Shows that the results were processed, so the test cannot pass merely because nothing
    // arrived.
    EXPECT_EQ(rawSpy.count(), 1);
}

TEST_F(InstrumentTest, DeviceErrorsAreForwardedAndLogged)
{
    struct sCase
    {
        int level;
        QtMsgType type;
        // A null text means that nothing may be logged, and the type is then not checked. The "%s"
        // must come out unchanged, which proves that the device's message is not used as a format
        // string.
        const char* text;
    };
    const sCase cases[] = {
        {0, QtCriticalMsg, "Instrument Fatal Error (4294967295): lost %s"},
        {1, QtCriticalMsg, "Instrument Error (4294967294): lost %s"},
        {2, QtWarningMsg, "Instrument Warning (1): lost %s"},
        {5, QtDebugMsg, nullptr},
    };
    // Parallel to the cases. The two largest values check that codes are printed as unsigned
    // numbers, not as -1 and -2.
    const std::uint32_t codes[] = {4294967295u, 4294967294u, 1u, 3u};
    CMessageCapture capture(kCategory);
    int i = 0;
    for (const sCase& rCase : cases)
    {
        SCOPED_TRACE(rCase.level);
        CMessageCapture::clear();
        QSignalSpy spy(&instrument, &CInstrument::newError);
        publish(catalog.Error, tCatalog::sError(rCase.level, codes[i++], "lost %s", "ZNRManager.cpp:12"));
        ASSERT_EQ(spy.count(), 1);
        const auto error = spy.at(0).at(0).value<tCatalog::sError>();
        EXPECT_EQ(error.level, rCase.level);
        EXPECT_EQ(error.location, "ZNRManager.cpp:12");
        if (rCase.text)
        {
            // Exactly one message, so an error is not logged a second time on its way through the
            // adapter.
            ASSERT_EQ(CMessageCapture::messages().size(), 1u);
            EXPECT_EQ(CMessageCapture::messages()[0].type, rCase.type);
            EXPECT_EQ(CMessageCapture::messages()[0].text, rCase.text);
        }
        else
        {
            EXPECT_TRUE(CMessageCapture::messages().empty());
        }
    }
}

TEST_F(InstrumentTest, BothRemoteStartsGiveRemoteTriggered)
{
    QSignalSpy spy(&instrument, &CInstrument::remoteTriggered);
    // The remote box start comes through the catalog, the external start below as a direct call to
    // the slot; both end in the same signal.
    publish(catalog.RemoteBoxTrigger, tCatalog::eRemoteBoxTrigger::kStartPressed);
    EXPECT_EQ(spy.count(), 1);
    instrument.onNewExtStartTrigger();
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(InstrumentTest, CommandsReachTheCatalogUnchanged)
{
    tCatalog::sInstrumentState state;
    // Get() refills the same state variable after each command, so the checks compare against the
    // latest command.
    KSV::InstrumentCatalogInterface::CObserver<tCatalog::sInstrumentState> observer(catalog.InstrumentState);
    instrument.measureSingleProbe(true, 7, 63.0, 64.0, 65535);
    observer.Get(state);
    // The operating mode is 2 for measuring, 1 for searching and 0 for stopped. Measuring one
    // probe or the whole array differs only in probeSelection, 1 against 0.
    EXPECT_EQ(state.operatingMode, 2);
    EXPECT_EQ(state.repeatMode, 1);
    EXPECT_EQ(state.probeSelection, 1);
    EXPECT_EQ(state.selectedProbe, 7);
    EXPECT_EQ(state.nbAveragedMeasurements, 65535u);
    instrument.search(62.0, 65.0);
    observer.Get(state);
    EXPECT_EQ(state.operatingMode, 1);
    EXPECT_DOUBLE_EQ(state.freqMin, 62.0);
    instrument.measureProbeArray(false, 63.0, 64.0, 8);
    observer.Get(state);
    EXPECT_EQ(state.operatingMode, 2);
    EXPECT_EQ(state.probeSelection, 0);
    EXPECT_EQ(state.nbAveragedMeasurements, 8u);
    instrument.stop();
    observer.Get(state);
    EXPECT_EQ(state.operatingMode, 0);
}

TEST(InstrumentPropertiesTest, CopyAndClears)
{
    CInstrumentProperties source;
    source.setId("USB0::1::INSTR");
    source.setMUModel("RQ6713");
    source.setInterfaceNumber(2);
    source.setInstrumentType(tCatalog::eInstrumentType::kRQ6713);
    source.setPAType(tCatalog::eProbeArrayType::kZNR8181);
    source.setFreqCentral(63.87);
    source.setProbesCount(16);
    source.setPANormDate(QDateTime(QDate(2026, 1, 2), QTime(3, 4)));
    source.setTRVFwVer("1.05");
    source.setRQ6713CpldFwVerMin(17);

    CInstrumentProperties copy;
    // Attached before the copy to check that copyFrom() notifies listeners like a setter and does
    // not replace the values silently.
    QSignalSpy typeSpy(&copy, &CInstrumentProperties::PATypeChanged);
    copy.copyFrom(source);
    EXPECT_EQ(copy.getId(), "USB0::1::INSTR");
    EXPECT_EQ(copy.interfaceNumber(), 2);
    EXPECT_EQ(copy.getInstrumentType(), tCatalog::eInstrumentType::kRQ6713);
    EXPECT_EQ(copy.getPAType(), tCatalog::eProbeArrayType::kZNR8181);
    // Read through Qt's property system, the type comes out as its plain enum number.
    EXPECT_EQ(copy.property("PAType").toInt(), 2);
    EXPECT_DOUBLE_EQ(copy.getFreqCentral(), 63.87);
    EXPECT_EQ(copy.getProbesCount(), 16);
    EXPECT_EQ(copy.getPANormDate(), source.getPANormDate());
    EXPECT_EQ(copy.getTRVFwVer(), "1.05");
    EXPECT_EQ(copy.getRQ6713CpldFwVerMin(), 17u);
    EXPECT_EQ(typeSpy.count(), 1);

    QSignalSpy periodSpy(&copy, &CInstrumentProperties::AcquisitionPeriodChanged);
    // The array is cleared first, while the main unit is still filled, so that the model check
    // below can show the two groups are independent.
    copy.clearProbeArray();
    EXPECT_EQ(periodSpy.count(), 1); // NaN written: always a change
    EXPECT_EQ(copy.getPAType(), tCatalog::eProbeArrayType::kNone);
    EXPECT_EQ(copy.getProbesCount(), 0);
    EXPECT_EQ(copy.getTRVFwVer(), "");
    EXPECT_EQ(copy.getMUModel(), "RQ6713"); // the main unit stays

    copy.clearMainUnit();
    EXPECT_EQ(copy.getId(), "");
    EXPECT_EQ(copy.getMUModel(), "");
    EXPECT_EQ(copy.interfaceNumber(), 0);
    EXPECT_EQ(copy.getMUInterfaceType(), "Unknown");
    EXPECT_EQ(copy.getInstrumentType(), tCatalog::eInstrumentType::kNone);
    EXPECT_EQ(copy.getRQ6713CpldFwVerMin(), 0u);
    // Clearing the main unit resets the acquisition period as well, and writing NaN over NaN
    // signals again because NaN never equals itself.
    EXPECT_EQ(periodSpy.count(), 2);
}
} // namespace
