/*
 * Checks the socket transport below the relay: framed messages between two connections, and the
 * rules by which a server takes, refuses or ends a client. Accept blocks until a client comes, so
 * the tests that need one run it on a side thread and connect from the test thread. Raw clients
 * send bytes that the regular client would not produce, and socket pairs exercise a connection
 * with no server. Each test has its own directory, so socket paths do not collide.
 */
#include "ipc-relay/PipeClient.h"
#include "ipc-relay/PipeConnection.h"
#include "ipc-relay/PipePath.h"
#include "ipc-relay/PipeServer.h"

#include "ipc-relay/RawClient.h"
#include "ipc-relay/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <memory>
#include <sys/stat.h>

using namespace KSV::Ipc;
using namespace RelayTest;

namespace {

// Accepts one client on a side thread while the test connects.
std::unique_ptr<IConnection> AcceptOne(PipeServer& server, std::unique_ptr<IConnection>& client, const std::string& path)
{
    auto accepted = std::async(std::launch::async, [&server] { return server.Accept(); });
    PipeClient connector(path);
    // Retried because the side thread may not have the socket listening yet when the first attempt
    // is made.
    for (int i = 0; i < 100 && !client; ++i)
        client.reset(connector.Connect(100));
    // Waits for Accept to return and takes ownership of the raw pointer it hands out.
    return std::unique_ptr<IConnection>(accepted.get());
}

struct AcceptedRaw {
    std::unique_ptr<IConnection> server;
    RawClient client;
};

// Returns its result through out because ASSERT needs a function returning void.
void AcceptRaw(PipeServer& server, const std::string& path, AcceptedRaw& out)
{
    auto accepted = std::async(std::launch::async, [&server] { return server.Accept(); });
    ASSERT_TRUE(out.client.Connect(path));
    out.server.reset(accepted.get());
    ASSERT_TRUE(out.server);
}

} // namespace

TEST(PipeTransport, MessagesCrossWholeInBothDirections)
{
    TempDir dir;
    PipeServer server(dir.Socket());
    ASSERT_TRUE(server.Start());
    std::unique_ptr<IConnection> client;
    std::unique_ptr<IConnection> served = AcceptOne(server, client, dir.Socket());
    ASSERT_TRUE(served);
    ASSERT_TRUE(client);

    // Runs from an empty payload to 1316 bytes, the largest allowed; with the 16-byte header that
    // makes a message of 1332.
    for (uint32_t length : {0u, 1u, 8u, 724u, 1316u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> payload(length);
        // The fill depends on the length as well as the index, so bytes left over from an earlier
        // round do not pass: byte 0 is 8 for length 8 and 212 for length 724.
        for (uint32_t i = 0; i < length; ++i)
            payload[i] = uint8_t(i * 7 + length);
        for (auto [from, to] : {std::pair{served.get(), client.get()}, std::pair{client.get(), served.get()}}) {
            ASSERT_TRUE(from->Send(42, payload.data(), length));
            Message message;
            ASSERT_TRUE(to->Receive(message));
            EXPECT_EQ(message.magic, 0x4B535649u);
            EXPECT_EQ(message.version, 1u);
            EXPECT_EQ(message.type, 42u);
            EXPECT_EQ(message.length, 16 + length);
            EXPECT_EQ(message.payload, payload);
        }
    }
    // A payload the peer's receive buffer could not hold is not sent at all.
    std::vector<uint8_t> tooLong(1317);
    EXPECT_FALSE(served->Send(42, tooLong.data(), 1317));
}

TEST(PipeTransport, MalformedMessageEndsConnection)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool accepted;
        size_t payload;
    };
    // The frame really has 20 bytes; only its length field, at offset 12, is changed to claim
    // 2000.
    Bytes longLength = Frame(kTypePing, Bytes(4));
    Put32(longLength, 12, 2000);
    Bytes shortLength = Frame(kTypePing, Bytes(4));
    Put32(shortLength, 12, 15);
    // 26 bytes arrive but the length says 20, so the payload is 20 - 16 = 4 bytes and the last 6
    // are ignored.
    Bytes trailing = Frame(kTypePing, Bytes(10));
    Put32(trailing, 12, 20);
    const Case cases[] = {
        {"length 2000, 20 bytes sent", longLength, false, 0},
        {"length below 16", shortLength, false, 0},
        {"fewer than 16 bytes", Bytes(10, 0x49), false, 0},
        {"empty message", Bytes(), false, 0},
        {"wrong magic", Frame(kTypePing, {}, 0x4B535650), false, 0},
        {"1333 bytes", Frame(kTypePing, Bytes(1317)), false, 0},
        {"1332 bytes, the largest accepted", Frame(kTypePing, Bytes(1316)), true, 1316},
        {"length shorter than what arrived", trailing, true, 4},
    };
    TempDir dir;
    PipeServer server(dir.Socket());
    ASSERT_TRUE(server.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pair for each case, since a rejected message ends its connection. The same server
        // accepts them all, one after the other.
        AcceptedRaw pair;
        AcceptRaw(server, dir.Socket(), pair);
        ASSERT_TRUE(pair.client.Send(c.bytes));
        Message message;
        EXPECT_EQ(pair.server->Receive(message), c.accepted);
        EXPECT_EQ(pair.server->IsConnected(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(message.payload.size(), c.payload);
        }
    }
}

TEST(PipeTransport, SendToVanishedPeerFailsWithoutSigpipe)
{
    // The default action of SIGPIPE ends the process: the test dies if it is raised.
    std::signal(SIGPIPE, SIG_DFL);
    int ends[2];
    // SOCK_SEQPACKET keeps message boundaries, as the server's sockets do.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    // The connection takes over ends[0]; the test closes only the other end itself.
    PipeConnection connection(ends[0]);
    ::close(ends[1]);
    uint8_t payload[8] = {};
    EXPECT_FALSE(connection.Send(2, payload, sizeof payload));
    EXPECT_FALSE(connection.IsConnected());
    // Once the peer is lost, later sends must go on failing, and closing twice must do no harm.
    EXPECT_FALSE(connection.Send(2, payload, sizeof payload));
    connection.Close();
    connection.Close();
}

TEST(PipeTransport, PeerUidComparedWithAllowedUser)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    // Preset so that the check below shows the call filled it in.
    uid_t peer = 12345;
    EXPECT_TRUE(PeerHasUid(ends[0], geteuid(), peer));
    EXPECT_EQ(peer, geteuid());
    EXPECT_FALSE(PeerHasUid(ends[0], geteuid() + 1, peer));
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(PipeTransport, ClientOfAnotherUidIsRefused)
{
    TempDir dir;
    // The server admits a uid other than ours: to it, this test is a stranger.
    PipeServer server(dir.Socket(), geteuid() + 1);
    ASSERT_TRUE(server.Start());
    // This one Accept call runs through the whole test: it refuses two strangers and returns only
    // after Stop and a further connection.
    auto accepted = std::async(std::launch::async, [&server] { return server.Accept(); });
    RawClient stranger;
    ASSERT_TRUE(stranger.Connect(dir.Socket()));
    Bytes got;
    EXPECT_EQ(stranger.Read(got), Got::Eof);
    // Refused, the server goes on listening for the rightful user...
    EXPECT_EQ(accepted.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    RawClient another;
    // A single attempt is enough: a refused client, unlike an accepted one, leaves the socket in
    // place.
    ASSERT_TRUE(another.ConnectOnce(dir.Socket()));
    EXPECT_EQ(another.Read(got), Got::Eof);
    // ...until it is stopping: then the next knock ends the wait.
    server.Stop();
    RawClient knock;
    ASSERT_TRUE(knock.ConnectOnce(dir.Socket()));
    EXPECT_EQ(accepted.get(), nullptr);
}

TEST(PipeTransport, LiveServerIsNotTakenOverButStaleSocketIs)
{
    TempDir dir;
    {
        // A socket file left by a crashed server.
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path has 52 characters, well within the 108 bytes Linux gives sun_path.
        std::strcpy(address.sun_path, dir.Socket().c_str());
        // bind creates the socket file and closing the descriptor does not remove it, so the path
        // stays with nobody listening.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    PipeServer server(dir.Socket());
    ASSERT_TRUE(server.Start());
    PipeServer second(dir.Socket());
    // The first server already holds the path although it has not accepted anyone yet.
    EXPECT_FALSE(second.Start());

    auto accepted = std::async(std::launch::async, [&server] { return server.Accept(); });
    RawClient client;
    ASSERT_TRUE(client.Connect(dir.Socket()));
    std::unique_ptr<IConnection> served(accepted.get());
    ASSERT_TRUE(served);
    // Once a client is taken the socket is gone: nobody else can queue up.
    struct stat info{};
    EXPECT_NE(lstat(dir.Socket().c_str(), &info), 0);
}

TEST(PipeTransport, SocketIsPrivateToTheUser)
{
    TempDir dir;
    PipeServer server(dir.Socket());
    ASSERT_TRUE(server.Start());
    auto accepted = std::async(std::launch::async, [&server] { return server.Accept(); });
    struct stat info{};
    // Waits up to about 5 seconds. If the path never appears, info stays zero and the socket check
    // below fails.
    for (int i = 0; i < 1000 && lstat(dir.Socket().c_str(), &info) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // From the moment the path exists it is private and listening.
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    RawClient client;
    // One attempt without retry, so a path that appeared before the socket was listening would
    // fail here.
    ASSERT_TRUE(client.ConnectOnce(dir.Socket()));
    delete accepted.get();
}

TEST(PipeTransport, SomethingElseAtTheSocketPathIsLeftAlone)
{
    TempDir dir;
    std::ofstream(dir.Socket()) << "user data";
    PipeServer server(dir.Socket());
    ASSERT_TRUE(server.Start());
    // Called directly on the test thread: Start does not mind the file, and Accept must return
    // null instead of waiting.
    EXPECT_EQ(server.Accept(), nullptr);
    std::ifstream kept(dir.Socket());
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "user data");
}

TEST(PipeTransport, SocketDirectoryMustBePrivate)
{
    TempDir dir;
    const std::string loose = dir.path + "/loose";
    ASSERT_EQ(mkdir(loose.c_str(), 0755), 0);
    // The umask can take bits away from the mode given to mkdir, so chmod sets 0755 for certain.
    ASSERT_EQ(chmod(loose.c_str(), 0755), 0);
    const std::string link = dir.path + "/link";
    // Points to a directory that is itself usable, so a refusal can only be due to the link.
    ASSERT_EQ(symlink(dir.path.c_str(), link.c_str()), 0);
    const std::string file = dir.path + "/file";
    std::ofstream(file) << "x";
    struct Case {
        std::string directory;
        bool usable;
    };
    const Case cases[] = {
        {dir.path + "/fresh", true},  // created with mode 0700
        {dir.path, true},
        {loose, false},
        {link, false},
        {file, false},
        {"relative/dir", false},
        {dir.path + "/missing/parent", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        std::string problem;
        EXPECT_EQ(PreparePrivateDirectory(c.directory, geteuid(), problem), c.usable) << problem;
        // The problem text is filled in exactly when the directory is refused.
        EXPECT_EQ(problem.empty(), c.usable);
        if (c.usable) {
            struct stat info{};
            ASSERT_EQ(lstat(c.directory.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
    }
    // Owned by someone else: a server must not put its socket there.
    std::string problem;
    // The same directory passed above with our own uid, so only the owner makes the difference.
    EXPECT_FALSE(PreparePrivateDirectory(dir.path, geteuid() + 1, problem));
    PipeServer server(loose + "/KestrovaExternalLibraryDemo");
    EXPECT_FALSE(server.Start());
}
