/*
 * Checks two rules of the device base class: swapping the debug hook returns the hook that was set
 * before, and a device's identity is non-zero and differs from that of an earlier device at the
 * same address.
 */
#include "ZNRManager/src/ZNRDevice.h"

#include "ZNRManager/ScriptedDevice.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace KSV {
namespace Testing {
namespace {

TEST(ZNRDeviceTest, ExchangeDebugHookHandsBackTheHookItReplaces) {
    std::string heard;
    const auto first = [&heard](const std::string& text) { heard = "first:" + text; };
    const auto second = [&heard](const std::string& text) { heard = "second:" + text; };

    EXPECT_FALSE(CZNRDevice::ExchangeDebugHook(first)); // empty at start
    auto previous = CZNRDevice::ExchangeDebugHook(second);
    ASSERT_TRUE(previous);
    previous("a");
    EXPECT_EQ(heard, "first:a");

    previous = CZNRDevice::ExchangeDebugHook(CZNRDevice::tDebugHook());
    ASSERT_TRUE(previous);
    previous("b");
    EXPECT_EQ(heard, "second:b");
    // The hook belongs to the class and outlives this test, so it is left empty, as the first
    // check expects to find it.
    EXPECT_FALSE(CZNRDevice::ExchangeDebugHook(CZNRDevice::tDebugHook()));
}

TEST(ZNRDeviceTest, IdentityIsNotReusedWithTheAddress) {
    // Placement new into one buffer forces equal addresses, and needs the explicit destructor
    // calls.
    alignas(CScriptedDevice) unsigned char storage[sizeof(CScriptedDevice)];
    auto* first = new (storage) CScriptedDevice;
    const auto firstIdentity = first->Identity();
    first->~CScriptedDevice();
    auto* second = new (storage) CScriptedDevice;
    EXPECT_NE(second->Identity(), firstIdentity);
    EXPECT_NE(second->Identity(), 0u);
    second->~CScriptedDevice();
}

} // namespace
} // namespace Testing
} // namespace KSV
