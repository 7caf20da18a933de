/*
 * Reads a newly built catalog variable by variable and compares each with the value a reader sees
 * before anything is published. The values are read through observers, as a client of the catalog
 * would read them.
 */
#include "ZNRManager/src/ZNRManagerCatalog.h"

#include <gtest/gtest.h>

#include <cmath>

namespace KSV {
namespace {

template <typename T>
T Value(InstrumentCatalogInterface::CVariable<T>& variable) {
    // For plain types such as bool this starts out indeterminate; Get has to fill it before the
    // return.
    T value;
    InstrumentCatalogInterface::CObserver<T>(variable).Get(value);
    return value;
}

TEST(ZNRManagerCatalogTest, FreshCatalogHoldsTheStartValues) {
    CZNRManagerCatalog catalog;
    EXPECT_EQ(Value(catalog.ControllerState).mode, CZNRManagerCatalog::eControllerState::kIdle);
    EXPECT_TRUE(Value(catalog.ResourceList).resources.empty());
    const auto probeArray = Value(catalog.ProbeArrayInformation);
    EXPECT_EQ(probeArray.type, CInstrumentCatalog::eProbeArrayType::kNone);
    EXPECT_TRUE(probeArray.probes.empty());
    // NaN marks a number that is not known yet. It compares unequal even to itself, so EXPECT_EQ
    // could not check it.
    EXPECT_TRUE(std::isnan(Value(catalog.InstrumentConfiguration).period));
    EXPECT_EQ(Value(catalog.SearchProgress), 0);
    EXPECT_TRUE(std::isnan(Value(catalog.SearchResult).frequency));
    EXPECT_TRUE(std::isnan(Value(catalog.SearchResult).stdDev));
    EXPECT_EQ(Value(catalog.MeasurementResults).timestamp, 0u);
    EXPECT_TRUE(Value(catalog.MeasurementResults).results.empty());
    // Code 2 although nothing has failed: nobody reads it before the first error.
    const auto error = Value(catalog.DeviceError);
    EXPECT_EQ(error.code, 2);
    EXPECT_TRUE(error.message.empty());
    EXPECT_TRUE(error.location.empty());
    const auto log = Value(catalog.LogMessage);
    EXPECT_EQ(log.level, 1);
    EXPECT_TRUE(log.context.empty() && log.message.empty() && log.location.empty());
    EXPECT_FALSE(Value(catalog.MainUnitRemoteStart));
    EXPECT_FALSE(Value(catalog.InstrumentBusy));
    EXPECT_FALSE(Value(catalog.RemoteBoxStart));
    EXPECT_FALSE(Value(catalog.RemoteBoxInput3));
}

} // namespace
} // namespace KSV
