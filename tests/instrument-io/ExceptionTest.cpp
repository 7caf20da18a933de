#include "instrument-io/Exception.h"

#include <gtest/gtest.h>

namespace {
struct A {};
struct B {};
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

TEST(Exception, CatchOfOneClassDoesNotTakeAnother) {
    bool caughtA = false, caughtB = false;
    try {
        try {
            throw KSV::CException<B>("m", "l");
        } catch (const KSV::CException<A>&) {
            caughtA = true;
        }
    } catch (const KSV::CException<B>& e) {
        caughtB = true;
        EXPECT_STREQ("/!\\ Exception thrown at l:m\n", e.what());
    }
    EXPECT_FALSE(caughtA);
    EXPECT_TRUE(caughtB);
}
