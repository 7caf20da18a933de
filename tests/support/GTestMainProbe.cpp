// Cases the shared main's test runs in a process of their own: a suite whose
// set-up fails, a genuine skip and a pass. Not a suite of the test run.

#include <gtest/gtest.h>

class FailedSetUp : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(false) << "deliberate set-up failure"; }
};
TEST_F(FailedSetUp, CaseAfterIt) { SUCCEED(); }

TEST(Probe, GenuineSkip) { GTEST_SKIP() << "deliberate skip"; }
TEST(Probe, Pass) { SUCCEED(); }
