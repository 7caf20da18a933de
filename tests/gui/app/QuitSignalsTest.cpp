// How the signal handling leaves each signal: a handled one comes back in the
// event loop, one the process was started with ignored stays ignored, a
// second one of a kind ends the process as before, and the previous
// dispositions return when the object goes. Each case runs in a child
// process, since it changes dispositions and may end the process.

#include "gui/app/QuitSignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <csignal>
#include <ostream>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
// What the child reports with its exit code.
enum eOutcome
{
    kQuiet = 10,    // no signal reached the object
    kReceived = 11, // the object emitted the signal once
    kRestored = 12, // after the object went, the old disposition is back
};

// Received numbers, in the order the object emitted them, after at most a
// second of the event loop.
std::vector<int> receivedAfter(CQuitSignals& rSignals, int signalNumber)
{
    std::vector<int> received;
    QObject::connect(&rSignals, &CQuitSignals::received, [&](int number) { received.push_back(number); });
    ::raise(signalNumber);
    QDeadlineTimer deadline(1000);
    while (received.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return received;
}

struct sCase
{
    const char* name;
    int signalNumber;
    bool ignoredAtStart;
    bool raiseTwice;
    int expectedExitCode; // -1: the child must end by the signal
};

// The case's name in ctest's list, not its bytes.
void PrintTo(const sCase& rCase, std::ostream* pStream)
{
    *pStream << rCase.name;
}

class QuitSignalsTest : public ::testing::TestWithParam<sCase>
{
};

TEST_P(QuitSignalsTest, LeavesTheSignalAsExpected)
{
    const sCase& rCase = GetParam();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        int argc = 1;
        char name[] = "quit-signals";
        char* argv[] = {name, nullptr};
        QCoreApplication application(argc, argv);
        if (rCase.ignoredAtStart)
            ::signal(rCase.signalNumber, SIG_IGN);
        int outcome = kQuiet;
        {
            CQuitSignals quitSignals;
            const std::vector<int> received = receivedAfter(quitSignals, rCase.signalNumber);
            if (received.size() == 1 && received.front() == rCase.signalNumber)
                outcome = kReceived;
            else if (!received.empty())
                ::_exit(1);
            if (rCase.raiseTwice)
                ::raise(rCase.signalNumber);
        }
        struct sigaction now = {};
        ::sigaction(rCase.signalNumber, nullptr, &now);
        const bool restored = now.sa_handler == (rCase.ignoredAtStart ? SIG_IGN : SIG_DFL);
        if (outcome == kReceived && restored && !rCase.raiseTwice)
            outcome = kRestored;
        ::_exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (rCase.expectedExitCode < 0)
    {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), rCase.signalNumber);
    }
    else
    {
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), rCase.expectedExitCode);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuitSignalsTest,
    ::testing::Values(sCase{"HandledTermIsReceivedAndRestored", SIGTERM, false, false, kRestored},
                      sCase{"HandledHupIsReceivedAndRestored", SIGHUP, false, false, kRestored},
                      sCase{"IgnoredHupStaysIgnored", SIGHUP, true, false, kQuiet},
                      sCase{"IgnoredIntStaysIgnored", SIGINT, true, false, kQuiet},
                      sCase{"SecondTermEndsTheProcess", SIGTERM, false, true, -1}),
    [](const ::testing::TestParamInfo<sCase>& rInfo) { return rInfo.param.name; });
} // namespace
