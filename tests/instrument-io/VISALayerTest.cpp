/*
 * Exercises the VISA layer: resource scans, instrument sessions with their locks, reads,
 * attributes and USB control transfers, and also the mutex guard and the byte buffer. Most tests
 * share a fixture that writes a resource table, starts an emulated instrument on a socket and
 * initialises the manager; sessions are then opened by resource name or alias. Layer calls return
 * a bool and leave the VISA status in LastStatus, so the tests check both, reading the status
 * before another call can replace it.
 */
#include "instrument-io/VISAInstrument.h"
#include "visa/VisaTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>

using namespace KSV::Instrument;
using KSV::Synchronization::CLockGuard;
using namespace VisaTest;

namespace {

// Tries the mutex from a second thread, because try_lock by the owning thread is undefined for
// std::mutex and succeeds for a recursive one. A lock gained here is given back at once, so the
// check leaves the mutex as it was.
template <typename M>
bool LockedElsewhere(M& mutex) {
    // The async policy forces a separate thread, and get() waits for it, so capturing the mutex by
    // reference is fine.
    return std::async(std::launch::async, [&] {
               bool got = mutex.try_lock();
               if (got) mutex.unlock();
               return !got;
           }).get();
}

// Takes the length from UsedSize, so zero bytes inside the data are kept.
std::string Used(CVISABuffer& b) { return std::string(b.Data(), b.UsedSize()); }

// A resource manager and the resource table of one test: an emulated
// instrument (INSTR and RAW names on one socket) and a pty serial line.
class LayerFixture : public ::testing::Test {
protected:
    // Only the first entry has an alias, "meter"; the tests open the emulated instrument by it,
    // and the scan expects an empty alias for a RAW entry.
    void SetUp() override {
        sandbox.WriteTable({
            "USB0::0x2C5E::0x6B2C::00000042::INSTR " + sandbox.Path("dev.sock") + " meter",
            "USB0::0x2C5E::0x4A37::1::RAW " + sandbox.Path("dev.sock"),
            "USB0::0x2C5E::0x4A37::2::RAW " + sandbox.Path("dev.sock"),
            "ASRL230::INSTR " + pty.slavePath,
        });
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
        ASSERT_TRUE(manager.Initialize());
    }

    CSandbox sandbox;
    CPty pty;
    CTestInstrument device;
    // Built from sandbox and device, so it must stay declared after them; it is also destroyed
    // before them.
    CDeviceServer server{sandbox.Path("dev.sock"), device};
    CVISAResourceManager manager;
};

// Returns the session's current time-out in milliseconds, or 0 with a test failure if the
// attribute can't be read.
ViUInt32 Timeout(CVISAInstrument& i) {
    ViUInt32 t = 0;
    EXPECT_TRUE(i.GetAttribute(VI_ATTR_TMO_VALUE, &t));
    return t;
}

} // namespace

TEST(LockGuard, HoldsTheMutexForItsScope) {
    std::mutex plain;
    std::recursive_mutex recursive;
    {
        CLockGuard<std::mutex> a(plain);
        CLockGuard<std::recursive_mutex> b(recursive);
        // A second lock by the same thread works only on a recursive mutex. Both guards must let
        // go before the check after the scope can find it free.
        CLockGuard<std::recursive_mutex> nested(recursive);
        EXPECT_TRUE(LockedElsewhere(plain));
        EXPECT_TRUE(LockedElsewhere(recursive));
    }
    EXPECT_FALSE(LockedElsewhere(plain));
    EXPECT_FALSE(LockedElsewhere(recursive));
}

TEST(VISABuffer, ReserveGrowsOnlyAndResizeSetsTheUsedSize) {
    CVISABuffer b(8);
    EXPECT_EQ(0u, b.UsedSize());
    // Writing through Data() does not change the used size, which only Resize sets.
    std::memcpy(b.Data(), "abcdefgh", 8);
    b.Resize(3);
    EXPECT_EQ("abc", Used(b));
    b.Reserve(4); // smaller: nothing changes
    // Shrinking to 3 did not erase the bytes behind, so growing back to 8 shows "defgh" again.
    b.Resize(8);
    EXPECT_EQ("abcdefgh", Used(b));
    b.Reserve(16);
    EXPECT_EQ(8u, b.UsedSize());
    b.Resize(16);
    // Reserve kept the eight letters, and the eight bytes it added read as zero.
    EXPECT_EQ(std::string("abcdefgh") + std::string(8, '\0'), Used(b));
    b.Resize(0);
    EXPECT_EQ(0u, b.UsedSize());
}

TEST_F(LayerFixture, InitializeOnceAndStatusText) {
    ViSession first = manager.Session();
    EXPECT_NE(0u, first);
    // A second call is refused and must leave the first session in place.
    EXPECT_FALSE(manager.Initialize());
    EXPECT_EQ(first, manager.Session());
    std::string text = CVISAResourceManager::StatusDescription(manager.Session(), VI_ERROR_TMO);
    EXPECT_NE(std::string::npos, text.find("Timeout")) << text;
}

TEST_F(LayerFixture, ScanParsesEveryMatchInOrder) {
    CParsedResourceList list;
    ASSERT_TRUE(manager.FindResources("USB?*", list));
    ASSERT_EQ(3u, list.resources.size());
    const sParsedResource& meter = list.resources[0];
    EXPECT_EQ("USB0::0x2C5E::0x6B2C::00000042::INSTR", meter.resourceName);
    // VISA numbers its interface types: 7 is USB and, further down, 4 is a serial line.
    EXPECT_EQ(7u, meter.interfaceType);
    EXPECT_EQ(0u, meter.interfaceNumber);
    EXPECT_EQ("INSTR", meter.resourceClass);
    EXPECT_EQ(meter.resourceName, meter.expandedUnaliasedName);
    EXPECT_EQ("meter", meter.alias);
    EXPECT_EQ("RAW", list.resources[1].resourceClass);
    EXPECT_EQ("", list.resources[1].alias);

    // The list still holds three entries from the scan before; a size of 1 shows that a scan
    // replaces them and does not append.
    ASSERT_TRUE(manager.FindResources("ASRL230::INSTR", list));
    ASSERT_EQ(1u, list.resources.size());
    EXPECT_EQ(4u, list.resources[0].interfaceType);
    EXPECT_EQ(230u, list.resources[0].interfaceNumber);

    std::vector<std::string> names{"stale"};
    // Matches just the two RAW entries; the meter has another product number and class.
    ASSERT_TRUE(manager.FindResourceNames("USB[0-9]+::0x2C5E::0x4A37::[0-9]+::RAW", names));
    EXPECT_EQ((std::vector<std::string>{"USB0::0x2C5E::0x4A37::1::RAW", "USB0::0x2C5E::0x4A37::2::RAW"}), names);
}

TEST_F(LayerFixture, EmptyScanIsTrueAndFailedScanIsFalse) {
    CParsedResourceList list;
    list.resources.push_back({});
    EXPECT_TRUE(manager.FindResources("TCPIP?*", list));
    EXPECT_TRUE(list.resources.empty());
    // Finding nothing counts as success with an empty list, although VISA itself reports an error
    // status for it.
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, manager.LastStatus());
    std::vector<std::string> names{"stale"};
    EXPECT_TRUE(manager.FindResourceNames("GPIB?*", names));
    EXPECT_TRUE(names.empty());

    list.resources.push_back({});
    // A malformed expression is a real failure, but the old entries are cleared all the same.
    EXPECT_FALSE(manager.FindResources("[unclosed", list));
    EXPECT_TRUE(list.resources.empty());
    EXPECT_EQ(VI_ERROR_INV_EXPR, manager.LastStatus());

    CVISAResourceManager closed; // never initialised: session 0
    EXPECT_FALSE(closed.FindResources("?*", list));
    EXPECT_TRUE(list.resources.empty());
    EXPECT_EQ(VI_ERROR_INV_OBJECT, closed.LastStatus());
}

TEST_F(LayerFixture, OpenIsIdempotentLocksNestAndUnlockWithoutLockIsTrue) {
    CVISAInstrument meter(&manager, "meter");
    EXPECT_FALSE(meter.Clear()); // closed: a status, no crash
    EXPECT_EQ(VI_ERROR_INV_OBJECT, meter.LastStatus());
    ASSERT_TRUE(meter.Open(VI_EXCLUSIVE_LOCK, 1000));
    // LastStatus gives a writable reference. The planted value would be overwritten if the second
    // Open made a VISA call.
    meter.LastStatus() = 0x1234;
    EXPECT_TRUE(meter.Open(VI_EXCLUSIVE_LOCK, 1000)); // no VISA call
    EXPECT_EQ(0x1234, meter.LastStatus());

    // The open already holds the exclusive lock, so this one nests: the count goes from 1 to 2.
    // The two Unlocks below bring it back to 0, and the third finds nothing to release, which
    // still returns true.
    EXPECT_TRUE(meter.Lock(100));
    EXPECT_EQ(VI_SUCCESS_NESTED_EXCLUSIVE, meter.LastStatus());
    EXPECT_TRUE(meter.Unlock());
    EXPECT_TRUE(meter.Unlock()); // the open's lock
    EXPECT_TRUE(meter.Unlock());
    EXPECT_EQ(VI_ERROR_SESN_NLOCKED, meter.LastStatus());

    CVISAInstrument absent(&manager, "USB0::0x2C5E::0x6B2C::99::INSTR");
    EXPECT_FALSE(absent.Open(VI_EXCLUSIVE_LOCK, 100));
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, absent.LastStatus());

    meter.Close();
    EXPECT_FALSE(meter.Write("*IDN?"));
    EXPECT_TRUE(meter.Open(VI_EXCLUSIVE_LOCK, 1000)); // a closed instrument opens again
    EXPECT_TRUE(meter.Write("*IDN?"));
}

TEST_F(LayerFixture, DestructorReleasesTheSessionAndItsLock) {
    {
        CVISAInstrument first(&manager, "meter");
        ASSERT_TRUE(first.Open(VI_EXCLUSIVE_LOCK, 100));
        CVISAInstrument second(&manager, "meter");
        // A second session on the same instrument waits 50 ms for the lock that the first one
        // holds, then gives up.
        EXPECT_FALSE(second.Open(VI_EXCLUSIVE_LOCK, 50));
        EXPECT_EQ(VI_ERROR_RSRC_LOCKED, second.LastStatus());
    }
    CVISAInstrument third(&manager, "meter");
    // Succeeds only if the destructor of the first instrument gave up its lock at the end of the
    // scope.
    EXPECT_TRUE(third.Open(VI_EXCLUSIVE_LOCK, 100));
}

TEST_F(LayerFixture, BufferReadKeepsWhatArrivedOnTimeoutAndAppends) {
    CVISAInstrument line(&manager, "ASRL230::INSTR");
    ASSERT_TRUE(line.Open(VI_EXCLUSIVE_LOCK, 100));
    ASSERT_TRUE(line.SetTimeout(200));
    // Stop bits are given in tenths, so 10 means one. The 2 makes reads end at the character that
    // follows it, the line feed.
    sSerialPortHostConfig config{9600, 8, 0, 10, 0, 2, '\n'};
    ASSERT_TRUE(line.ConfigureSerialPort(config));
    CVISABuffer buffer(2048);
    // No line feed is sent, so the read runs into the 200 ms time-out; the two bytes must still be
    // in the buffer.
    pty.Send("ab");
    EXPECT_FALSE(line.Read(buffer, false));
    EXPECT_EQ(VI_ERROR_TMO, line.LastStatus());
    EXPECT_EQ("ab", Used(buffer));
    pty.Send("c\r\nnext\r\n");
    // With true the new bytes go behind "ab". The read stops at the first line feed and leaves
    // "next\r\n" for the next call, which passes false and so starts the buffer afresh.
    EXPECT_TRUE(line.Read(buffer, true));
    EXPECT_EQ(VI_SUCCESS_TERM_CHAR, line.LastStatus());
    EXPECT_EQ("abc\r\n", Used(buffer));
    EXPECT_TRUE(line.Read(buffer, false));
    EXPECT_EQ("next\r\n", Used(buffer));

    // A full buffer ends the read with the count.
    CVISABuffer small(4);
    pty.Send("123456\n");
    // Four of the seven bytes fit. Stopping on the count is a success, and the remaining "56\n" is
    // picked up by the raw read below.
    EXPECT_TRUE(line.Read(small, false));
    EXPECT_EQ(VI_SUCCESS_MAX_CNT, line.LastStatus());
    EXPECT_EQ("1234", Used(small));

    ViByte raw[8];
    ViUInt32 n = 0;
    EXPECT_TRUE(line.Read(raw, sizeof raw, n));
    EXPECT_EQ("56\n", std::string(reinterpret_cast<char*>(raw), n));
}

TEST_F(LayerFixture, ConfigureSerialPortSetsTheTermCharOnlyForEndIn2) {
    CVISAInstrument line(&manager, "ASRL230::INSTR");
    ASSERT_TRUE(line.Open(VI_EXCLUSIVE_LOCK, 100));
    auto attr = [&](ViAttr a) {
        ViUInt32 v = 0; // the narrow attributes fill its low bytes
        EXPECT_TRUE(line.GetAttribute(a, &v));
        return v;
    };
    ASSERT_TRUE(line.ConfigureSerialPort({28800, 8, 0, 20, 0, 2, 0x17}));
    EXPECT_EQ(28800u, attr(VI_ATTR_ASRL_BAUD));
    EXPECT_EQ(20u, attr(VI_ATTR_ASRL_STOP_BITS));
    EXPECT_EQ(2u, attr(VI_ATTR_ASRL_END_IN));
    EXPECT_EQ(0x17u, attr(VI_ATTR_TERMCHAR));
    EXPECT_EQ(1u, attr(VI_ATTR_TERMCHAR_EN));

    // For these modes the termination character is switched off but not rewritten, so 0x17 from
    // the first call stays.
    for (ViUInt32 endIn : {0u, 1u}) {
        ASSERT_TRUE(line.ConfigureSerialPort({9600, 8, 0, 10, 0, endIn, '\n'})) << endIn;
        EXPECT_EQ(endIn, attr(VI_ATTR_ASRL_END_IN));
        EXPECT_EQ(0u, attr(VI_ATTR_TERMCHAR_EN));
        EXPECT_EQ(0x17u, attr(VI_ATTR_TERMCHAR)); // not set
    }

    // The first refused setting stops the sequence.
    EXPECT_FALSE(line.ConfigureSerialPort({9600, 8, 9, 10, 0, 2, '\n'}));
    EXPECT_EQ(VI_ERROR_NSUP_ATTR_STATE, line.LastStatus());
    // Still 1 from the last pass of the loop although the refused call asked for 2: the invalid
    // parity, 9, stopped the sequence before the end mode was reached.
    EXPECT_EQ(1u, attr(VI_ATTR_ASRL_END_IN));
}

TEST_F(LayerFixture, ReadStbTriesFiveTimesAndRestoresTheTimeout) {
    // Far above what five short tries cost, so that a try that used it would show.
    constexpr ViUInt32 kSessionTimeoutMs = 20000;
    CVISAInstrument meter(&manager, "meter");
    ASSERT_TRUE(meter.Open(VI_EXCLUSIVE_LOCK, 1000));
    ASSERT_TRUE(meter.SetTimeout(kSessionTimeoutMs));
    device.stb = 0x10;
    ViUInt16 stb = 0;
    // A loaded machine may make a try miss its 10 ms and the next one answer,
    // now and then all five of a call: the call is repeated a few times then.
    int calls = 0;
    bool read = false;
    while (!read && calls < 10) {
        ++calls;
        read = meter.ReadSTB(stb);
        // Checked after failed calls too, since ReadSTB must put the session's time-out back
        // either way.
        EXPECT_EQ(kSessionTimeoutMs, Timeout(meter));
    }
    ASSERT_TRUE(read);
    EXPECT_EQ(0x10, stb);
    const int answered = device.stbRequests.load();
    // Each call sends between one and five requests, so three calls, for example, must give a
    // count from 3 to 15.
    EXPECT_GE(answered, calls);
    EXPECT_LE(answered, 5 * calls);

    // A silent device makes all five tries run out: at 10 ms each, the call takes at least 50 ms.
    device.stbSilent = true;
    long ms = ElapsedMs([&] { EXPECT_FALSE(meter.ReadSTB(stb)); });
    EXPECT_EQ(VI_ERROR_TMO, meter.LastStatus());
    EXPECT_EQ(kSessionTimeoutMs, Timeout(meter));
    EXPECT_GE(ms, 5 * 10);
    EXPECT_LT(ms, long(kSessionTimeoutMs)); // the session's own time-out was not used
    // The device counts requests on its own side and may lag behind the caller, so the test waits
    // up to 1000 times 10 ms for the fifth to arrive.
    for (int i = 0; i < 1000 && device.stbRequests.load() < answered + 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(answered + 5, device.stbRequests.load());
}

TEST_F(LayerFixture, UsbControlTransfersAndRawExchange) {
    CVISAInstrument box(&manager, "USB0::0x2C5E::0x4A37::1::RAW");
    ASSERT_TRUE(box.Open(VI_EXCLUSIVE_LOCK, 2000));
    ViByte one = 0;
    ViUInt16 got = 0;
    // 0xC0 marks a vendor request from device to host. Only one byte is asked for, so just the
    // first letter comes back.
    EXPECT_TRUE(box.UsbControlIn(0xC0, 0xFF, 0x370B, 0, 1, &one, got));
    EXPECT_EQ(1, got);
    EXPECT_EQ('b', one); // the device's control data, "box"
    // 0x41 is a vendor request to an interface. There is no data stage, hence length 0 and a null
    // pointer.
    EXPECT_TRUE(box.UsbControlOut(0x41, 0x02, 0x0002, 0, 0, nullptr));
    EXPECT_EQ(0x41, device.lastSetup.requestType);

    device.rawEcho = true;
    std::uint32_t word = 2, back = 0;
    // The device echoes the four bytes, so the word must come back unchanged whatever the host's
    // byte order.
    EXPECT_TRUE(box.Write(&word, 4));
    ViUInt32 n = 0;
    EXPECT_TRUE(box.Read(reinterpret_cast<ViByte*>(&back), 4, n));
    EXPECT_EQ(4u, n);
    EXPECT_EQ(2u, back);

    device.refuseControl = true;
    EXPECT_FALSE(box.UsbControlIn(0xC0, 0xFF, 0x370B, 0, 1, &one, got));
    EXPECT_EQ(VI_ERROR_IO, box.LastStatus());
}

TEST_F(LayerFixture, DriverTransactionsFromTwoThreadsDoNotInterleave) {
    // A driver holds the instrument lock across write and read; two threads
    // each get their own answer back.
    struct CDriver : CVISAInstrument {
        using CVISAInstrument::CVISAInstrument;
        // Keeps instrumentLock from the write until the reply is read, so another thread's query
        // can't slip in and take the answer. The reply is copied out while the lock is still held.
        std::string Query(const std::string& q) {
            CLockGuard<std::recursive_mutex> lock(instrumentLock);
            CVISABuffer reply(256);
            if (!Write(q.c_str()) || !Read(reply, false)) return "fail";
            return Used(reply);
        }
    };
    CDriver driver(&manager, "meter");
    ASSERT_TRUE(driver.Open(VI_EXCLUSIVE_LOCK, 1000));
    ASSERT_TRUE(driver.SetTimeout(2000));
    // Returns an empty string if all 50 replies were right, otherwise the first wrong one, so that
    // a failing test shows it.
    auto run = [&](const std::string& q) {
        for (int i = 0; i < 50; ++i) {
            std::string r = driver.Query(q);
            // Searching from position 0 makes rfind a prefix test: the reply to "A?" must begin
            // with "A?=".
            if (r.rfind(q + "=", 0) != 0) return r;
        }
        return std::string();
    };
    // The async policy gives each query loop its own thread; a deferred run would never let the
    // two overlap.
    auto a = std::async(std::launch::async, run, "A?");
    auto b = std::async(std::launch::async, run, "B?");
    EXPECT_EQ("", a.get());
    EXPECT_EQ("", b.get());
}
