#include "ipc-relay/RelayServer.h"

#include "ipc-relay/CapturedOutput.h"
#include "ipc-relay/ClientChecks.h"
#include "ipc-relay/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace KSV::Ipc;
using namespace RelayTest;

namespace {

std::atomic<int> g_starts{0};
void CountStart() { ++g_starts; }

class RelayServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_DFL);
        ASSERT_TRUE(relay.StartServer(dir.Socket()));
    }

    TempDir dir;
    CRelayServer relay;
};

} // namespace

TEST_F(RelayServerTest, GreetsFirstAnswersPingsAndIgnoresTheRest)
{
    RawClient client;
    ConnectAndGreet(client, dir.Socket());
    ExpectPingAnswered(client);
    ASSERT_TRUE(client.Send(Frame(kTypeHello, Bytes(8))));
    ASSERT_TRUE(client.Send(Frame(77)));
    Bytes nothing;
    EXPECT_EQ(client.Read(nothing, 200), Got::Timeout);
    ExpectPingAnswered(client);
}

TEST_F(RelayServerTest, StartCommandCallsTheCurrentCallback)
{
    g_starts = 0;
    relay.SetStartCallback(&CountStart);
    RawClient client;
    ConnectAndGreet(client, dir.Socket());
    ASSERT_TRUE(client.Send(Frame(kTypeStart, Bytes(4))));
    // The Ping is answered after the Start was handled: one round trip orders them.
    ExpectPingAnswered(client);
    EXPECT_EQ(g_starts.load(), 1);

    relay.SetStartCallback(nullptr);
    ASSERT_TRUE(client.Send(Frame(kTypeStart)));
    ExpectPingAnswered(client);
    EXPECT_EQ(g_starts.load(), 1);
}

TEST_F(RelayServerTest, MalformedMessageEndsClientAndNextOneIsGreeted)
{
    Bytes longLength = Frame(kTypePing, Bytes(4));
    Put32(longLength, 12, 2000);
    const Bytes cases[] = {longLength, Frame(kTypePing, {}, 0x12345678), Bytes(5, 1), Frame(kTypePing, Bytes(1400))};
    for (const Bytes& bytes : cases) {
        RawClient client;
        ConnectAndGreet(client, dir.Socket());
        ASSERT_TRUE(client.Send(bytes));
        Bytes got;
        EXPECT_EQ(client.Read(got), Got::Eof);
    }
    RawClient last;
    ConnectAndGreet(last, dir.Socket());
    ExpectPingAnswered(last);
}

TEST_F(RelayServerTest, SecondClientGetsNoConnectionWhileOneIsServed)
{
    RawClient first;
    ConnectAndGreet(first, dir.Socket());
    RawClient second;
    EXPECT_FALSE(second.ConnectOnce(dir.Socket()));
    // Messages meanwhile reach the first client only.
    uint8_t status[8] = {1};
    relay.Broadcast(kTypeStatus, status, sizeof status);
    Bytes got;
    ASSERT_EQ(first.Read(got), Got::Message);
    EXPECT_EQ(U32(got, 8), kTypeStatus);
    first.Close();
    ConnectAndGreet(second, dir.Socket());
}

TEST_F(RelayServerTest, StopWithoutClientReleasesThePendingAccept)
{
    relay.StopServer();
    EXPECT_FALSE(relay.IsRunning());
    struct stat info{};
    EXPECT_NE(lstat(dir.Socket().c_str(), &info), 0) << "no socket is left behind";
    relay.StopServer();
    // A stopped relay starts again on the same path.
    ASSERT_TRUE(relay.StartServer(dir.Socket()));
    RawClient client;
    ConnectAndGreet(client, dir.Socket());
}

TEST_F(RelayServerTest, StopWithIdleClientEndsItWithoutFurtherMessage)
{
    RawClient client;
    ConnectAndGreet(client, dir.Socket());
    relay.StopServer();
    Bytes got;
    EXPECT_EQ(client.Read(got), Got::Eof);
    // Sends after the stop go nowhere and do not fail the caller.
    relay.Broadcast(kTypeStatus, nullptr, 0);
}

TEST(RelayServerPath, SomethingElseAtTheSocketPathIsReportedOnceUntilItChanges)
{
    // The server retries its accept five times a second for as long as the
    // program runs: the same trouble must not fill the output.
    TempDir dir;
    std::ofstream(dir.Socket()) << "user data";
    CapturedOutput output(dir.path + "/out.txt");
    CRelayServer relay;
    ASSERT_TRUE(relay.StartServer(dir.Socket()));
    const std::string line = dir.Socket() + " exists and is not a socket\n";
    const auto waitForLines = [&](size_t count) {
        for (int i = 0; i < 1000 && Count(output.SoFar(), line) < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    waitForLines(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // about five retries
    EXPECT_EQ(Count(output.SoFar(), line), 1u);

    // Once the path is free the server listens again. Trouble that comes
    // back later (here while a client is served) is reported again, once.
    ASSERT_EQ(std::remove(dir.Socket().c_str()), 0);
    {
        RawClient client;
        ConnectAndGreet(client, dir.Socket());
        std::ofstream(dir.Socket()) << "more user data";
    }
    waitForLines(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(Count(output.SoFar(), line), 2u);
    relay.StopServer();
}

TEST_F(RelayServerTest, ClientThatStopsReadingIsDroppedAtOnceAndSendersGoOn)
{
    RawClient slow;
    ConnectAndGreet(slow, dir.Socket());
    // The client reads nothing from here on. The senders (the program's pool
    // threads) must not wait for it: once its socket is full it is dropped at
    // once, and no send is held up by it.
    std::vector<uint8_t> payload(1316, 0x5A);
    std::atomic<long long> slowestMs{0};
    CapturedOutput output(dir.path + "/out.txt");
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const auto start = std::chrono::steady_clock::now();
                relay.Broadcast(kTypeMeasurements, payload.data(), uint32_t(payload.size()));
                const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count();
                long long seen = slowestMs.load();
                while (ms > seen && !slowestMs.compare_exchange_weak(seen, ms)) {
                }
            }
        });
    for (std::thread& sender : senders)
        sender.join();
    const std::string text = output.Text();
    // A send that waited for the client would take as long as a time-out
    // (seconds); one that does not wait takes microseconds.
    EXPECT_LT(slowestMs.load(), 500);
    EXPECT_EQ(Count(text, "IPC: the client stopped reading (its socket is full); dropped\n"), 1u) << text;
    // What was queued before the drop arrives whole, then the connection ends.
    int whole = 0;
    Bytes got;
    Got result;
    while ((result = slow.Read(got)) == Got::Message) {
        ASSERT_EQ(got.size(), 1332u);
        ++whole;
    }
    EXPECT_EQ(result, Got::Eof);
    EXPECT_EQ(Count(text, "IPC: Send type=3 ok=1\n"), size_t(whole));
    RawClient next;
    ConnectAndGreet(next, dir.Socket());
}

TEST_F(RelayServerTest, ConcurrentSendersNeverInterleaveMessages)
{
    RawClient client;
    ConnectAndGreet(client, dir.Socket());
    constexpr int kThreads = 8;
    constexpr int kEach = 150;
    SendWindow window;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Each sender's messages have their own size and fill.
                std::vector<uint8_t> payload(20 + 20 * size_t((t * 7 + i) % 65), uint8_t(t));
                payload[0] = uint8_t(i);
                window.Reserve();
                relay.Broadcast(kTypeMeasurements, payload.data(), uint32_t(payload.size()));
            }
        });
    std::vector<int> next(kThreads, 0);
    for (int received = 0; received < kThreads * kEach; ++received) {
        Bytes got;
        ASSERT_EQ(client.Read(got), Got::Message) << "after " << received;
        window.Received();
        ASSERT_EQ(U32(got, 12), got.size());
        ASSERT_EQ(U32(got, 8), kTypeMeasurements);
        const int t = got.at(17);
        ASSERT_LT(t, kThreads);
        ASSERT_EQ(got.size(), 16 + 20 + 20 * size_t((t * 7 + next[t]) % 65));
        EXPECT_EQ(got[16], uint8_t(next[t]));
        for (size_t i = 17; i < got.size(); ++i)
            ASSERT_EQ(got[i], uint8_t(t));
        ++next[t];
    }
    for (std::thread& sender : senders)
        sender.join();
    for (int count : next)
        EXPECT_EQ(count, kEach);
}

TEST_F(RelayServerTest, ServerOfOtherUidRefusesTestClient)
{
    // Restart on a server that admits only a uid other than ours.
    relay.StopServer();
    ASSERT_TRUE(relay.StartServer(dir.Socket(), geteuid() + 1));
    RawClient stranger;
    ASSERT_TRUE(stranger.Connect(dir.Socket()));
    Bytes got;
    EXPECT_EQ(stranger.Read(got), Got::Eof) << "no Hello for a stranger";
    // The stop's own knock is refused as well, and still ends the server.
    relay.StopServer();
    EXPECT_FALSE(relay.IsRunning());
}

TEST_F(RelayServerTest, ProcessOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user; the uid check itself is covered "
                        "by ServerOfOtherUidRefusesTestClient";
    // Open the directory and socket so that only the uid check stands in the way.
    ASSERT_EQ(chmod(dir.path.c_str(), 0711), 0);
    struct stat info{};
    for (int i = 0; i < 1000 && lstat(dir.Socket().c_str(), &info) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(chmod(dir.Socket().c_str(), 0666), 0);
    const std::string path = dir.Socket();
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        RawClient stranger;
        if (!stranger.ConnectOnce(path))
            _exit(4);
        Bytes got;
        _exit(stranger.Read(got) == Got::Eof ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not become nobody, 4: no connect, 1: was served";
    RawClient owner;
    ConnectAndGreet(owner, dir.Socket());
}
