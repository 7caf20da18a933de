// The library as the program meets it: loaded with dlopen, its eight exports
// resolved by name, and a client of its own on the socket.

#include "ipc-relay/RelayExports.h"

#include "ipc-relay/CapturedOutput.h"
#include "ipc-relay/ClientChecks.h"
#include "ipc-relay/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

using KSV::CInstrumentCatalog;
using namespace RelayTest;

namespace {

// Atomic because the relay calls CountStart on its server thread while the test thread resets and
// reads the count.
std::atomic<int> g_starts{0};
void CountStart() { ++g_starts; }

// Opens the library in SetUp and holds its entry points as typed pointers. The handle is not
// closed afterwards: where tests share a process, dlopen returns the library already loaded, with
// the state the previous test left in it.
class RelayLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_DFL);
        // Has to come before initialize: the library takes its socket directory from this
        // variable, and the clients look for the socket at dir.Socket(). The 1 replaces an
        // inherited value.
        setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
        handle = dlopen(ZNR_IPC_DLL_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        Resolve(initialize, "Initialize");
        Resolve(isInitialized, "IsInitialized");
        Resolve(newInstrumentInformation, "NewInstrumentInformation");
        Resolve(newInstrumentStatus, "NewInstrumentStatus");
        Resolve(newMeasurements, "NewMeasurements");
        Resolve(terminate, "Terminate");
        Resolve(isTerminated, "IsTerminated");
        Resolve(setStartCallback, "SetStartCallback");
    }

    // A failed ASSERT leaves only this function, so SetUp goes on to the other names; googletest
    // then skips the test body, and no null pointer gets called.
    template <typename F>
    void Resolve(F& function, const char* name)
    {
        function = reinterpret_cast<F>(dlsym(handle, name));
        ASSERT_NE(function, nullptr) << name;
    }

    // Checks the type at offset 8 and the length at offset 12, which counts the 16-byte header
    // too. It uses EXPECT because a failing ASSERT cannot leave a function that returns a value.
    // Fewer than 16 bytes are replaced by 16 zero bytes.
    Bytes ReadOne(RawClient& client, uint32_t type)
    {
        Bytes got;
        EXPECT_EQ(client.Read(got), Got::Message);
        if (got.size() < 16)
            return Bytes(16);
        EXPECT_EQ(U32(got, 8), type);
        EXPECT_EQ(U32(got, 12), got.size());
        return got;
    }

    // The values follow from the index, so a reader can recompute them: probe 2 has number 198,
    // frequency 42.502, nbValid 6 and stdDev 0.25. The largest count used is 69, ending at number
    // 132, so the numbers neither wrap nor repeat.
    static CInstrumentCatalog::sMeasurementResults Results(size_t count, uint64_t timestamp)
    {
        CInstrumentCatalog::sMeasurementResults results;
        results.timestamp = timestamp;
        for (size_t i = 0; i < count; ++i) {
            CInstrumentCatalog::sProbeMeasurement probe;
            probe.probeNumber = uint8_t(200 - i);
            probe.frequency = 42.5 + double(i) / 1000;
            probe.nbValid = uint32_t(i * 3);
            probe.stdDev = float(i) / 8;
            results.results.push_back(probe);
        }
        return results;
    }

    TempDir dir;
    void* handle = nullptr;
    // decltype does not evaluate its operand, so these pointers follow the header's signatures
    // without linking the test to the library.
    decltype(&::Initialize) initialize = nullptr;
    decltype(&::IsInitialized) isInitialized = nullptr;
    decltype(&::NewInstrumentInformation) newInstrumentInformation = nullptr;
    decltype(&::NewInstrumentStatus) newInstrumentStatus = nullptr;
    decltype(&::NewMeasurements) newMeasurements = nullptr;
    decltype(&::Terminate) terminate = nullptr;
    decltype(&::IsTerminated) isTerminated = nullptr;
    decltype(&::SetStartCallback) setStartCallback = nullptr;
};

} // namespace

TEST_F(RelayLibrary, ServesAClientFromInitializeToTerminate)
{
    {
        CapturedOutput output(dir.path + "/out.txt");
        newMeasurements(1.5f, Results(3, 7));
        const std::string text = output.Text();
        EXPECT_NE(text.find("ZNR IPC DLL NewMeasurements\n"), std::string::npos) << text;
        // The logged size leaves out the 16-byte header: 20 fixed bytes plus 3 results of 20 bytes
        // make 80.
        EXPECT_NE(text.find("IPC: Broadcast type=3 size=80 haveClient=0 connected=0 thread="), std::string::npos) << text;
        EXPECT_EQ(text.find("IPC: Send"), std::string::npos) << text;
    }
    initialize();
    EXPECT_TRUE(isInitialized());
    EXPECT_FALSE(isTerminated());
    RawClient client;
    ConnectAndGreet(client, dir.Socket());
    {
        // A second Initialize while serving starts nothing: the client stays.
        CapturedOutput output(dir.path + "/out.txt");
        initialize();
        const std::string text = output.Text();
        // The server thread may still be logging its Hello between the two lines.
        EXPECT_NE(text.find("ZNR IPC DLL Initialize...\n"), std::string::npos) << text;
        EXPECT_NE(text.find("ZNR IPC DLL Initialized\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("IPC: server started"), std::string::npos) << text;
    }
    ExpectPingAnswered(client);

    // The serial number field has 64 bytes including its terminator: 63 characters just fit, 64
    // lose one and 100 are cut to 63.
    for (size_t length : {0u, 63u, 64u, 100u}) {
        SCOPED_TRACE(length);
        CInstrumentCatalog::sInstrumentInformation instrument;
        instrument.instrumentType = CInstrumentCatalog::eInstrumentType::kRQ6713;
        instrument.serialNumber = std::string(length, 'S');
        instrument.description = std::string(300, 'D');
        instrument.calibrationDate = "2026-01-02";
        CInstrumentCatalog::sProbeArrayInformation probeArray;
        probeArray.type = CInstrumentCatalog::eProbeArrayType::kZNR8181;
        probeArray.serialNumber = "PA-7";
        probeArray.description = "array";
        probeArray.probes.resize(24);
        newInstrumentInformation(instrument, probeArray);
        const Bytes m = ReadOne(client, kTypeInformation);
        // The payload is 4 bytes of type, then text fields of 64, 256 and 64 bytes, which makes
        // 388; the probe array adds 4, 64 and 256, then a double at 712 and a count at 720, ending
        // at 724.
        ASSERT_EQ(m.size(), 16u + 724u);
        const size_t p = 16;
        EXPECT_EQ(I32(m, p + 0), 1);
        const size_t kept = std::min<size_t>(length, 63);
        EXPECT_EQ(std::string(m.begin() + p + 4, m.begin() + p + 4 + kept), std::string(kept, 'S'));
        // The field must be zero up to its end, not just at the terminator, so that no leftover
        // memory reaches the client.
        for (size_t i = p + 4 + kept; i < p + 68; ++i)
            ASSERT_EQ(m[i], 0) << i;
        EXPECT_EQ(std::string(m.begin() + p + 68, m.begin() + p + 68 + 255), std::string(255, 'D'));
        EXPECT_EQ(m[p + 68 + 255], 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[p + 324])), "2026-01-02");
        EXPECT_EQ(I32(m, p + 388), 2);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[p + 392])), "PA-7");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[p + 456])), "array");
        // The test sets no value for this double and expects NaN, which needs isnan because NaN is
        // unequal even to itself.
        EXPECT_TRUE(std::isnan(F64(m, p + 712)));
        EXPECT_EQ(I32(m, p + 720), 24);
    }

    CInstrumentCatalog::sInstrumentStatus status;
    status.state = CInstrumentCatalog::eInstrumentState::kMeasuring;
    status.searchProgress = 77;
    newInstrumentStatus(status);
    const Bytes s = ReadOne(client, kTypeStatus);
    ASSERT_EQ(s.size(), 24u);
    EXPECT_EQ(I32(s, 16), 3);
    EXPECT_EQ(U32(s, 20), 77u);

    // A row holds the results handed in, the results sent, a flag that is 1 when some were cut
    // off, and the whole message size. That size is 16 + 20 + 20 per result: 1316 for 64, 56 for
    // one, 36 for none.
    struct Case {
        size_t results;
        uint32_t sent;
        uint32_t flag;
        size_t bytes;
    };
    for (const Case& c : {Case{65, 64, 1, 1316}, Case{64, 64, 0, 1316}, Case{1, 1, 0, 56}, Case{0, 0, 0, 36}}) {
        SCOPED_TRACE(c.results);
        // The timestamp needs more than 32 bits, so a narrowed field would show; -12.25 is exact
        // in a float and can be compared directly.
        newMeasurements(-12.25f, Results(c.results, 1766000000123ull));
        const Bytes m = ReadOne(client, kTypeMeasurements);
        ASSERT_EQ(m.size(), c.bytes);
        EXPECT_EQ(F32(m, 16), -12.25f);
        EXPECT_EQ(U64(m, 20), 1766000000123ull);
        EXPECT_EQ(U32(m, 28), c.sent);
        EXPECT_EQ(U32(m, 32), c.flag);
        for (uint32_t i = 0; i < c.sent; ++i) {
            // A result takes 20 bytes: number 4, frequency 8, nbValid 4, stdDev 4. Result 2
            // therefore starts at 36 + 40 = 76.
            const size_t at = 36 + 20 * i;
            ASSERT_EQ(U32(m, at), 200 - i);
            ASSERT_EQ(F64(m, at + 4), 42.5 + double(i) / 1000);
            ASSERT_EQ(U32(m, at + 12), i * 3);
            ASSERT_EQ(F32(m, at + 16), float(i) / 8);
        }
    }

    g_starts = 0;
    setStartCallback(&CountStart);
    // Messages of one client are handled in order, so the answer to the Ping proves that the Start
    // before it is done and the counter can be read.
    ASSERT_TRUE(client.Send(Frame(kTypeStart)));
    ExpectPingAnswered(client);
    EXPECT_EQ(g_starts.load(), 1);
    {
        CapturedOutput output(dir.path + "/out.txt");
        setStartCallback(nullptr);
        ASSERT_TRUE(client.Send(Frame(kTypeStart)));
        ExpectPingAnswered(client);
        const std::string text = output.Text();
        EXPECT_NE(text.find("ZNR IPC DLL SetStartCallback cleared\n"), std::string::npos) << text;
        EXPECT_NE(text.find("IPC: no start callback registered\n"), std::string::npos) << text;
    }
    EXPECT_EQ(g_starts.load(), 1);

    terminate();
    Bytes got;
    EXPECT_EQ(client.Read(got), Got::Eof);
    EXPECT_FALSE(isInitialized());
    EXPECT_TRUE(isTerminated());

    // A new Initialize after Terminate serves again.
    initialize();
    EXPECT_TRUE(isInitialized());
    EXPECT_FALSE(isTerminated());
    RawClient again;
    ConnectAndGreet(again, dir.Socket());
    terminate();
}

// Eight callers share one connection. Their messages may mix in any order between callers, but
// each must arrive complete and in its own caller's order.
TEST_F(RelayLibrary, EightThreadsOfMeasurementsArriveWhole)
{
    initialize();
    RawClient client;
    ConnectAndGreet(client, dir.Socket());
    constexpr int kThreads = 8;
    constexpr int kEach = 60;
    SendWindow window;
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // The timestamp names the caller and the call; the count follows from it.
                const uint64_t stamp = uint64_t(t) * 1000 + uint64_t(i);
                // Paces the callers to the reader: the server drops a client whose socket is full,
                // and unpaced callers could fill it.
                window.Reserve();
                newMeasurements(float(t), Results(stamp % 70, stamp));
            }
        });
    std::vector<int> seen(kThreads, 0);
    for (int n = 0; n < kThreads * kEach; ++n) {
        const Bytes m = ReadOne(client, kTypeMeasurements);
        window.Received();
        const uint64_t stamp = U64(m, 20);
        // Works because kEach is below 1000. Stamp 3020 is call 20 of caller 3, and 3020 % 70
        // gives 10 results, so 236 bytes. Stamp 1045 asks for 65 results and is cut to 64.
        const int t = int(stamp / 1000);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(stamp % 1000, uint64_t(seen[t])) << "one caller's messages keep their order";
        const uint32_t count = uint32_t(std::min<uint64_t>(stamp % 70, 64));
        ASSERT_EQ(m.size(), 36u + 20u * count);
        EXPECT_EQ(U32(m, 28), count);
        EXPECT_EQ(F32(m, 16), float(t));
        ++seen[t];
    }
    // Joined after the reading loop, since the callers are paced by what has been read.
    for (std::thread& caller : callers)
        caller.join();
    terminate();
}

// The start callback takes no argument, so the pointer found by dlsym reaches it through this
// global.
decltype(&::Terminate) g_terminate = nullptr;
void TerminateFromCallback() { g_terminate(); }

TEST_F(RelayLibrary, TerminateFromTheStartCallbackIsRefused)
{
    // Stopping joins the server thread, on which the callback runs: it would
    // wait for itself and end the process.
    initialize();
    RawClient client;
    ConnectAndGreet(client, dir.Socket());
    // Set before the callback is registered, because the callback calls through it without a null
    // check.
    g_terminate = terminate;
    setStartCallback(&TerminateFromCallback);
    {
        CapturedOutput output(dir.path + "/out.txt");
        ASSERT_TRUE(client.Send(Frame(kTypeStart)));
        ExpectPingAnswered(client); // still served
        const std::string text = output.Text();
        // Searched as one piece: the three lines must follow each other directly, which ties the
        // refusal to this call of the callback.
        EXPECT_NE(text.find("IPC: START command received\nZNR IPC DLL Terminate...\n"
                            "IPC: the server cannot be stopped from its own thread (the start callback); refused\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("ZNR IPC DLL Terminated"), std::string::npos) << text;
    }
    EXPECT_TRUE(isInitialized());
    EXPECT_FALSE(isTerminated());
    setStartCallback(nullptr);
    terminate();
    EXPECT_TRUE(isTerminated());
}

TEST_F(RelayLibrary, TerminateWithoutInitializeOnlySetsTheFlags)
{
    terminate();
    EXPECT_FALSE(isInitialized());
    EXPECT_TRUE(isTerminated());
}

TEST_F(RelayLibrary, RuntimeDirectoryOpenToOthersLeavesItWithoutServer)
{
    // The directory starts with mode 0700; 0755 lets other users in, and the library then refuses
    // to put its socket there.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    CapturedOutput output(dir.path + "/out.txt");
    initialize();
    newMeasurements(0.f, Results(1, 1));
    const std::string text = output.Text();
    EXPECT_NE(text.find("is open to other users"), std::string::npos) << text;
    EXPECT_NE(text.find("IPC: server failed to start\n"), std::string::npos) << text;
    EXPECT_NE(text.find("haveClient=0 connected=0"), std::string::npos) << text;
    // The flag tells that Initialize was called, not that a server is running.
    EXPECT_TRUE(isInitialized());
    RawClient client;
    EXPECT_FALSE(client.Connect(dir.Socket(), 500));
}

// The dynamic symbols the library defines, and whether any is a GNU unique
// symbol, read from its ELF file.
void DefinedDynamicSymbols(const std::string& path, std::set<std::string>& names, bool& unique)
{
    // Reads the whole file into memory and walks its section headers. A failed ASSERT only returns
    // from here, leaving names incomplete for the caller to compare.
    std::ifstream in(path, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
    ASSERT_LE(header.e_shoff + uint64_t(header.e_shnum) * sizeof(Elf64_Shdr), image.size());
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    // Cleared only after the header checks: the caller passes true, so an unreadable file also
    // fails its check for unique symbols.
    unique = false;
    for (const Elf64_Shdr& section : sections) {
        // The dynamic symbol table is the one dlsym searches; the full symbol table may list more
        // and does not count.
        if (section.sh_type != SHT_DYNSYM)
            continue;
        ASSERT_LT(section.sh_link, sections.size());
        // For a symbol table, sh_link is the index of the section with its names.
        const Elf64_Shdr& strings = sections[section.sh_link];
        ASSERT_LE(section.sh_offset + section.sh_size, image.size());
        ASSERT_LE(strings.sh_offset + strings.sh_size, image.size());
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + section.sh_offset + at, sizeof symbol);
            const int binding = ELF64_ST_BIND(symbol.st_info);
            // Taken before the filter below, so a unique symbol counts even when its name is
            // skipped.
            unique = unique || binding == STB_GNU_UNIQUE;
            // Undefined symbols are imports and local ones are not exported. Weak symbols stay in,
            // so a leaked template or inline function shows up as an extra name.
            if (symbol.st_shndx == SHN_UNDEF || binding == STB_LOCAL || symbol.st_name >= strings.sh_size)
                continue;
            names.insert(std::string(image.data() + strings.sh_offset + symbol.st_name));
        }
    }
}

// Comparing whole sets catches a lost export as well as an additional one.
TEST(RelayLibraryExports, ExactlyTheEightFunctions)
{
    std::set<std::string> names;
    bool unique = true;
    DefinedDynamicSymbols(ZNR_IPC_DLL_PATH, names, unique);
    const std::set<std::string> eight = {"Initialize",          "IsInitialized",   "IsTerminated",
                                         "NewInstrumentInformation", "NewInstrumentStatus", "NewMeasurements",
                                         "SetStartCallback",    "Terminate"};
    EXPECT_EQ(names, eight);
    EXPECT_FALSE(unique) << "a GNU unique symbol keeps the library loaded for good";
}

TEST(RelayLibraryUnload, UnloadWithoutTerminateStopsTheServerCleanly)
{
    // The program always terminates the library first; a process that does not
    // must still end normally. Unloaded, the library stops its server: the
    // client is let go, the socket removed, the thread joined.
    for (bool unload : {true, false}) {
        SCOPED_TRACE(unload ? "unloaded" : "left loaded until exit");
        TempDir dir;
        const std::string log = dir.path + "/out.txt";
        // Unloading and exiting happen in a child, so a crash there cannot end the test run. The
        // child reports through its exit code, as its own copy of googletest is not seen by the
        // parent.
        const pid_t child = fork();
        if (child == 0) {
            setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
            const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Done before the library is loaded, so that all it prints to standard output lands in
            // the log the parent reads.
            dup2(file, 1);
            void* handle = dlopen(ZNR_IPC_DLL_PATH, RTLD_NOW | RTLD_LOCAL);
            if (!handle)
                _exit(3);
            auto initialize = reinterpret_cast<decltype(&::Initialize)>(dlsym(handle, "Initialize"));
            initialize();
            RawClient client;
            Bytes hello;
            if (!client.Connect(dir.Socket()) || client.Read(hello) != Got::Message)
                _exit(4);
            // Unlike _exit, std::exit runs exit handlers and static destructors, so the library's
            // own cleanup is exercised with a client still connected. Locals are not destroyed, so
            // the child does not remove the directory the parent still needs.
            if (!unload)
                std::exit(0);
            dlclose(handle);
            // RTLD_NOLOAD loads nothing: it returns a handle only if the library is still in
            // memory after dlclose.
            if (dlopen(ZNR_IPC_DLL_PATH, RTLD_NOW | RTLD_NOLOAD) != nullptr)
                _exit(5);
            Bytes got;
            if (client.Read(got, 2000) != Got::Eof)
                _exit(6);
            struct stat info{};
            if (lstat(dir.Socket().c_str(), &info) == 0)
                _exit(7);
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A crash or abort, such as from destroying a thread that was not joined, ends the child
        // by a signal and not by an exit code.
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "3: no library, 4: no greeting, 5: still loaded, 6: client not let go, 7: socket left behind";
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Holds for both ways of ending: the client is let go first, and the server reports its
        // stop directly after.
        EXPECT_NE(text.find("IPC: client disconnected\nIPC: server stopped\n"), std::string::npos) << text;
    }
}
