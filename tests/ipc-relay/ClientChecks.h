#pragma once

#include "ipc-relay/RawClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace RelayTest {

// Connects and checks the greeting: 24 bytes, "IVSK", version 1, type 200, the number 1.
inline void ConnectAndGreet(RawClient& client, const std::string& path)
{
    ASSERT_TRUE(client.Connect(path));
    Bytes hello;
    ASSERT_EQ(client.Read(hello), Got::Message);
    ASSERT_EQ(hello.size(), 24u);
    EXPECT_EQ(std::string(hello.begin(), hello.begin() + 4), "IVSK");
    EXPECT_EQ(U32(hello, 4), 1u);
    EXPECT_EQ(U32(hello, 8), kTypeHello);
    EXPECT_EQ(U32(hello, 12), 24u);
    EXPECT_EQ(U64(hello, 16), 1u);
}

// A Ping, whatever its payload, is answered by a bare 16-byte Ping.
inline void ExpectPingAnswered(RawClient& client)
{
    ASSERT_TRUE(client.Send(Frame(kTypePing, Bytes(3, 9))));
    Bytes answer;
    ASSERT_EQ(client.Read(answer), Got::Message);
    ASSERT_EQ(answer.size(), 16u);
    EXPECT_EQ(U32(answer, 8), kTypePing);
    EXPECT_EQ(U32(answer, 12), 16u);
}

// Keeps a burst of senders at most a few messages ahead of the test's reader.
// The relay drops a client whose socket is full (it has stopped reading), so a
// reader that a loaded machine holds back must not look like one.
class SendWindow {
public:
    static constexpr int kAhead = 16;

    // Before each send, on the sending threads.
    void Reserve()
    {
        while (sent.load() - received.load() >= kAhead)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++sent;
    }
    // After each message read, on the reader's thread.
    void Received() { ++received; }

private:
    std::atomic<int> sent{0};
    std::atomic<int> received{0};
};

} // namespace RelayTest
