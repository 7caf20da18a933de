#include "gui/app/LocalTimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
// Restores TZ as it was, so that the cases do not depend on one another.
class LocalTimeZoneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* pTz = std::getenv("TZ");
        m_hadTz = pTz != nullptr;
        if (m_hadTz)
            m_tz = pTz;
    }
    void TearDown() override
    {
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_hadTz = false;
    std::string m_tz;
};

TEST_F(LocalTimeZoneTest, NamesTheZoneFileOnlyWhenTzIsUnset)
{
    const struct
    {
        const char* before; // nullptr: unset
        const char* after;
    } kCases[] = {
        {nullptr, ":/etc/localtime"},
        {"", ""}, // glibc reads an empty TZ as UTC: the user's choice
        {"Europe/Zurich", "Europe/Zurich"},
        {"UTC", "UTC"},
        {":/usr/share/zoneinfo/Asia/Tokyo", ":/usr/share/zoneinfo/Asia/Tokyo"},
    };
    for (const auto& rCase : kCases)
    {
        if (rCase.before)
            setenv("TZ", rCase.before, 1);
        else
            unsetenv("TZ");
        LocalTimeZone::readZoneFileOnce();
        const char* pAfter = std::getenv("TZ");
        ASSERT_NE(pAfter, nullptr) << (rCase.before ? rCase.before : "(unset)");
        EXPECT_STREQ(pAfter, rCase.after) << (rCase.before ? rCase.before : "(unset)");
    }
}
} // namespace
