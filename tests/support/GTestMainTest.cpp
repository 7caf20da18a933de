// The shared GoogleTest main, run on the probe's cases one per process as
// ctest runs them: a case after a failed suite set-up fails and prints no
// skip line (ctest would count it as Skipped); a genuine skip stays a skip.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace
{
struct sRun
{
    int status = -1;
    std::string output;
};

sRun runProbe(const std::string& rFilter)
{
    sRun run;
    const std::string command = std::string(GTEST_MAIN_PROBE) + " --gtest_filter=" + rFilter + " 2>&1";
    FILE* pPipe = popen(command.c_str(), "r");
    if (!pPipe)
        return run;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pPipe)) > 0)
        run.output.append(buffer, got);
    const int status = pclose(pPipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The probe's output for a failure message, its skip lines defused: ctest
// would take one in this suite's own output for a skip of this case.
// Named, never spelled in a check: GoogleTest prints a failed check's text.
const std::string kSkipLine = "[  SKIPPED ]";
std::string shown(std::string text)
{
    for (std::size_t at = text.find(kSkipLine); at != std::string::npos; at = text.find(kSkipLine, at))
        text.replace(at, kSkipLine.size(), "[ skipped ]");
    return text;
}

TEST(GTestMainTest, AFailedSetUpFailsItsCasesAGenuineSkipStays)
{
    const struct
    {
        const char* pFilter;
        int status;
        const char* pResultLine;
        bool skipLine;
    } kCases[] = {
        {"FailedSetUp.CaseAfterIt", 1, "[  FAILED  ] FailedSetUp.CaseAfterIt", false},
        {"Probe.GenuineSkip", 0, "[  SKIPPED ] Probe.GenuineSkip", true},
        {"Probe.Pass", 0, "[       OK ] Probe.Pass", false},
    };
    for (const auto& rCase : kCases)
    {
        const sRun run = runProbe(rCase.pFilter);
        EXPECT_EQ(run.status, rCase.status) << rCase.pFilter << "\n" << shown(run.output);
        EXPECT_NE(run.output.find(rCase.pResultLine), std::string::npos) << shown(run.output);
        EXPECT_EQ(run.output.find(kSkipLine) != std::string::npos, rCase.skipLine) << shown(run.output);
    }
    EXPECT_NE(runProbe("FailedSetUp.CaseAfterIt").output.find("the set-up of test suite FailedSetUp failed"),
              std::string::npos);
}
} // namespace
