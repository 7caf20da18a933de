/*
 * Pins what a newly built instrument catalog holds in its variables, and the texts that go with
 * the normalization access numbers. The first test passes each variable through the Read helper
 * and compares the copy it gets back field by field, casting enumerated fields to int so that
 * their numeric values are fixed and not just their names. The second runs a small table through a
 * static function and needs no catalog.
 */
#include "instrument-catalog/InstrumentCatalog.h"

#include <gtest/gtest.h>

#include <cmath>

using KSV::CInstrumentCatalog;
using namespace KSV::InstrumentCatalogInterface;

namespace {

// Attaches an observer just for this call and returns a copy of what Get stores, so later changes
// to the variable don't reach the result. T must be default constructible.
template <typename T>
T Read(CVariable<T>& variable) {
    CObserver<T> observer(variable);
    T value;
    observer.Get(value);
    return value;
}

} // namespace

TEST(InstrumentCatalog, AFreshCatalogHoldsTheStartValues) {
    using C = CInstrumentCatalog;
    C catalog;

    EXPECT_TRUE(Read(catalog.InstrumentList).empty());

    const auto current = Read(catalog.CurrentInstrument);
    EXPECT_EQ("", current.name);
    EXPECT_EQ("", current.resourceName);
    EXPECT_EQ(0, current.interface);

    const auto serial = Read(catalog.ZNR5170SerialPortSettings);
    EXPECT_EQ(9600u, serial.baudrate);
    EXPECT_EQ(8, static_cast<int>(serial.dataBits));
    EXPECT_EQ(0, static_cast<int>(serial.parity));
    EXPECT_EQ(0, static_cast<int>(serial.stopBits));
    EXPECT_EQ(0, static_cast<int>(serial.handshake));
    EXPECT_EQ(10u, serial.wrRdDelayMs);

    const auto info = Read(catalog.InstrumentInformation);
    EXPECT_EQ(2, static_cast<int>(info.instrumentType));
    EXPECT_EQ("", info.connection.resourceName);
    // The joined text is empty only if all three parts are, so one comparison covers them.
    EXPECT_EQ("", info.serialNumber + info.description + info.calibrationDate);

    // NaN compares unequal to itself, so EXPECT_EQ could not check this value.
    EXPECT_TRUE(std::isnan(Read(catalog.InstrumentConfiguration).period));

    const auto pa = Read(catalog.ProbeArrayInformation);
    EXPECT_EQ(3, static_cast<int>(pa.type));
    EXPECT_EQ("", pa.serialNumber + pa.description + pa.normalizationDate);
    for (double v : {pa.freqMin, pa.freqMax, pa.freqCentral, pa.gyroRatio}) {
        EXPECT_TRUE(std::isnan(v));
    }
    EXPECT_TRUE(pa.probes.empty());
    EXPECT_EQ("", pa.trvInformation.serialNumber + pa.trvInformation.description);
    EXPECT_EQ(0, pa.trvInformation.firmwareVersion);

    const auto angle = Read(catalog.ProbeArrayAngle);
    EXPECT_FALSE(angle.hasSensor);
    EXPECT_TRUE(std::isnan(angle.angle));

    const auto state = Read(catalog.InstrumentState);
    EXPECT_EQ(0, state.operatingMode);
    EXPECT_EQ(0, state.repeatMode);
    EXPECT_EQ(0, state.probeSelection);
    EXPECT_EQ(0, state.selectedProbe);
    EXPECT_TRUE(std::isnan(state.freqMin));
    EXPECT_TRUE(std::isnan(state.freqMax));
    // Starts at 1, unlike the integer fields above, which start at 0.
    EXPECT_EQ(1u, state.nbAveragedMeasurements);

    const auto status = Read(catalog.InstrumentStatus);
    EXPECT_EQ(0, static_cast<int>(status.state));
    EXPECT_EQ(0, status.searchProgress);

    EXPECT_EQ(0, static_cast<int>(Read(catalog.RemoteBoxTrigger)));
    // Off until the GUI writes "on while measuring" at start-up.
    EXPECT_EQ(0, static_cast<int>(Read(catalog.RemoteBoxBusyLedState)));

    const auto search = Read(catalog.SearchResult);
    EXPECT_TRUE(std::isnan(search.frequency));
    EXPECT_TRUE(std::isnan(search.stdDev));

    const auto results = Read(catalog.MeasurementResults);
    EXPECT_EQ(0u, results.timestamp);
    EXPECT_TRUE(results.results.empty());

    // The list compiles only while both variables have the same type, since auto must deduce one
    // pointer type.
    for (auto* entry : {&catalog.NormalizationRequest, &catalog.Normalization}) {
        const auto n = Read(*entry);
        // Access 1 is the number that NormalizationAccessText turns into "ReadROM Access" in the
        // test below.
        EXPECT_EQ(1, n.access);
        EXPECT_TRUE(n.values.empty());
        EXPECT_EQ(0, n.flag);
    }

    const auto error = Read(catalog.Error);
    EXPECT_EQ(1, error.level);
    EXPECT_EQ(0u, error.code);
    EXPECT_EQ("", error.message + error.location);

    const auto log = Read(catalog.LogMessage);
    EXPECT_EQ(1, log.level);
    EXPECT_EQ("", log.context + log.message + log.location);
}

TEST(InstrumentCatalog, NormalizationAccessTexts) {
    const struct {
        std::int32_t access;
        const char* text;
    } cases[] = {{0, "ReadRAM Access"}, {1, "ReadROM Access"}, {2, "WriteRAM Access"},
                 {3, "WriteROM Access"}, {4, ""}, {-1, ""}};
    // The numbers just outside 0 to 3, here 4 and -1, must give an empty text and not a null
    // pointer: EXPECT_STREQ treats the two as different.
    for (const auto& c : cases) {
        EXPECT_STREQ(c.text, CInstrumentCatalog::NormalizationAccessText(c.access)) << c.access;
    }
}
