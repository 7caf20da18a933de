// The main of every GoogleTest suite. GoogleTest reports the cases that run
// after a failed set-up (a global environment's SetUp, a suite's
// SetUpTestSuite) as skipped, and ctest, which takes a skip line for a skip
// whatever the exit status, would then show them as Skipped: such a case
// fails here instead, with the reason in its output. Genuine skips stay.

#include <gtest/gtest.h>

namespace
{
class CFailedSetUp : public ::testing::EmptyTestEventListener
{
    // Runs before GoogleTest records the skip; a failure of the case wins
    // over its skip.
    void OnTestStart(const ::testing::TestInfo& rInfo) override
    {
        const ::testing::UnitTest& rUnit = *::testing::UnitTest::GetInstance();
        const ::testing::TestSuite* pSuite = rUnit.current_test_suite();
        if (rUnit.ad_hoc_test_result().Failed())
            ADD_FAILURE_AT(rInfo.file(), rInfo.line()) << "the global test environment's set-up failed (see above)";
        else if (pSuite && pSuite->ad_hoc_test_result().Failed())
            ADD_FAILURE_AT(rInfo.file(), rInfo.line())
                << "the set-up of test suite " << rInfo.test_suite_name() << " failed (see above)";
    }
};
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // After the result printer: a listener that raises failures comes after
    // those that report them.
    ::testing::UnitTest::GetInstance()->listeners().Append(new CFailedSetUp);
    return RUN_ALL_TESTS();
}
