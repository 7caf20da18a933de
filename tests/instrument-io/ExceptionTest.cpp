/*
 * Pins the text the exception template builds from a message and a location, also when both are
 * empty, and checks that a copy keeps the text and both fields.
 */
#include "instrument-io/Exception.h"

#include <gtest/gtest.h>

namespace {
// An empty type is enough as the template argument.
struct A {};
} // namespace

TEST(Exception, TextIsPrefixLocationColonMessageLineFeed) {
    struct Case { std::string message, location, expected; };
    const Case cases[] = {
        {"Write failed in X::Y", "..\\src\\ZNR5170.cpp:10",
         "/!\\ Exception thrown at ..\\src\\ZNR5170.cpp:10:Write failed in X::Y\n"},
        {"", "", "/!\\ Exception thrown at :\n"},
    };
    for (const auto& c : cases) {
        KSV::CException<A> e(c.message, c.location);
        EXPECT_EQ(c.expected, e.what());
        KSV::CException<A> copy(e);
        EXPECT_EQ(c.expected, copy.what());
        EXPECT_EQ(c.message, copy.message);
        EXPECT_EQ(c.location, copy.location);
    }
}
