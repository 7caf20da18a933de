/*
 * Drives the instrument driver over VISA against a simulated teslameter and checks both ends: what
 * the caller gets back and which command text the simulator received. The fixture prepares the
 * resource manager, and each test then calls Start before it connects a driver, because the
 * settings may differ. Meter() reaches into the running simulator to plant faults, error reports
 * or replacement replies, which show in the result of a later driver call. Tests that provoke a
 * failure go on to a call that must work, so a stale reply or a lock left behind is noticed.
 */
#include "RQ6713InstrumentDriver/src/RQ6713Instrument.h"
#include "simulator/Simulator.h"
#include "simulator/SimulatorTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

using KSV::Instrument::CRQ6713Instrument;
using KSV::Instrument::CVISAResourceManager;
using namespace KSV::Simulator;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kUsb = "USB0::0x2C5E::0x6B2C::1234567::INSTR";
// Leads to the same simulated instrument as kUsb under another resource name, so two drivers can
// compete for one interface lock.
const char* const kEthernetAlias = "RQ6713-1234567";
// Default identity without its line end. GetIdentification returns this form, while the raw reply
// to *IDN? carries a trailing newline.
const std::string kIdn = "Kestrova,RQ6713,1234567,RQ-2.4.0-arm1.30";
constexpr uint32_t kTimeoutMs = 500;

// Reaches the transaction itself, to see the reply it leaves.
class CDriver : public CRQ6713Instrument {
public:
    using CRQ6713Instrument::CRQ6713Instrument;
    // Takes the length from UsedSize rather than from a terminating zero, and returns what the
    // buffer holds even when ok is false. Check ok before relying on the text.
    std::string Transact(const std::string& command, bool waitForMessage, bool& ok) {
        ok = l_WriteAndRead(command, m_replyBuffer, waitForMessage);
        return std::string(m_replyBuffer.Data(), m_replyBuffer.UsedSize());
    }
};

// A simulator of its own per test, in a fresh directory, with the VISA
// resource table pointed there.
class RQ6713Instrument : public ::testing::Test {
protected:
    // Prepares VISA only. The simulator pointer stays null until the test calls Start, so Meter()
    // must not be used before that.
    void SetUp() override { ASSERT_TRUE(rm.Initialize()); }
    void Start(sTeslameterSettings settings = Defaults()) {
        // Destroys a running simulator before the next one is built for the same socket directory;
        // this lets a test call Start repeatedly.
        simulator.reset();
        sSimulatorConfig config;
        config.socketDirectory = dir;
        config.teslameter = settings;
        simulator = std::make_unique<CSimulator>(config);
        std::string error;
        ASSERT_TRUE(simulator->Start(&error)) << error;
    }
    static sTeslameterSettings Defaults() {
        auto settings = DefaultTeslameterSettings();
        settings.routerDelayMs = 0;
        // 500 + 400 = 900 ms, so a late answer arrives after a 500 ms wait has already run out.
        settings.lateAnswerMs = kTimeoutMs + 400;
        return settings;
    }
    CRQ6713Teslameter& Meter() { return simulator->Teslameter(); }
    std::string LastMessage() {
        const auto messages = Meter().ReceivedMessages();
        return messages.empty() ? "" : messages.back();
    }

    // The order of these members matters. dir copies its path from directory, which must be
    // constructed first, and destruction runs backwards: resource manager, simulator, then the
    // directory they used.
    Testing::CTestDirectory directory{"znr-rq6713-test"};
    const std::string dir = directory.path;
    std::unique_ptr<CSimulator> simulator;
    CVISAResourceManager rm;
};

} // namespace

TEST_F(RQ6713Instrument, ConnectReadsIdentificationAndFirmwareFlags) {
    Start();
    struct Case {
        const char* firmware;
        uint32_t major, minor;
        bool atMost122, atMost121;
    };
    // The flags compare major before minor: 2.0 is above 1.22 although its minor 0 is less than
    // 22, and 0.99 is below 1.21 although 99 is greater than 21.
    const Case cases[] = {
        {"F3-arm1.21", 1, 21, true, true},
        {"F3-arm1.22", 1, 22, true, false},
        {"F3-arm2.0", 2, 0, false, false},
        {"F3-arm0.99", 0, 99, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmware);
        Meter().SetFirmware(c.firmware);
        for (const char* resource : {kUsb, kEthernetAlias}) {
            CRQ6713Instrument driver(&rm, resource);
            ASSERT_TRUE(driver.Connect(kTimeoutMs));
            const auto messages = Meter().ReceivedMessages();
            // Guards the index below: with fewer than two messages, size() - 2 would wrap around
            // to a huge unsigned value.
            ASSERT_GE(messages.size(), 2u);
            EXPECT_EQ("*CLS;*OPC?", messages[messages.size() - 2]);
            EXPECT_EQ("*IDN?", messages.back());
            const auto& id = driver.IdentificationInfoGet();
            // The stored reply keeps its newline, but the firmware field split from it does not.
            EXPECT_EQ("Kestrova,RQ6713,1234567," + std::string(c.firmware) + "\n", id.idnReply);
            EXPECT_EQ("Kestrova", id.manufacturer);
            EXPECT_EQ("RQ6713", id.model);
            EXPECT_EQ("1234567", id.serialNumber);
            EXPECT_EQ(c.firmware, id.firmwareVersion);
            const auto& version = driver.FirmwareVersionInfoGet();
            EXPECT_TRUE(version.valid);
            EXPECT_EQ(c.major, version.major);
            EXPECT_EQ(c.minor, version.minor);
            EXPECT_EQ(c.atMost122, version.atMost_1_22);
            EXPECT_EQ(c.atMost121, version.atMost_1_21);
            std::string idn;
            ASSERT_TRUE(driver.GetIdentification(idn));
            EXPECT_EQ("Kestrova,RQ6713,1234567," + std::string(c.firmware), idn);
        }
    }
}

TEST_F(RQ6713Instrument, ConnectRefusesOtherInstruments) {
    struct Case {
        const char* name;
        std::function<void(sTeslameterSettings&)> change;
    };
    // The model must match exactly, so a suffix such as B or + is refused. The firmware needs
    // "-arm" followed by two numbers: "arm1.30" would pass, while "arm130" has no minor part.
    const Case cases[] = {
        {"other manufacturer", [](sTeslameterSettings& s) { s.manufacturer = "Other"; }},
        {"model RQ6713B", [](sTeslameterSettings& s) { s.model = "RQ6713B"; }},
        {"model RQ6713+", [](sTeslameterSettings& s) { s.model = "RQ6713+"; }},
        {"firmware without -arm", [](sTeslameterSettings& s) { s.firmware = "F3-1.30"; }},
        {"firmware with one number", [](sTeslameterSettings& s) { s.firmware = "F3-arm130"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh defaults, so exactly one deviation is tested at a time.
        auto settings = Defaults();
        c.change(settings);
        Start(settings);
        CRQ6713Instrument driver(&rm, kUsb);
        EXPECT_FALSE(driver.Connect(kTimeoutMs));
        // A refused Connect must leave no trace of the identity it read: the strings are empty and
        // the version is zero and invalid.
        EXPECT_EQ("", driver.IdentificationInfoGet().idnReply);
        EXPECT_EQ("", driver.IdentificationInfoGet().model);
        EXPECT_FALSE(driver.FirmwareVersionInfoGet().valid);
        EXPECT_EQ(0u, driver.FirmwareVersionInfoGet().major);
        // The session is closed: the exclusive lock is free for another session.
        CRQ6713Instrument other(&rm, kUsb);
        EXPECT_TRUE(other.Open(VI_EXCLUSIVE_LOCK, 100));
        other.Close();
        std::string idn;
        EXPECT_FALSE(driver.GetIdentification(idn));
        EXPECT_EQ("", idn);
    }
    // Counter-check: with unchanged defaults the same resource connects, so the refusals above
    // come from the changed setting.
    Start();
    CRQ6713Instrument driver(&rm, kUsb);
    EXPECT_TRUE(driver.Connect(kTimeoutMs));
}

TEST_F(RQ6713Instrument, CompletionAnswerIsStripped) {
    Start();
    CDriver driver(&rm, kUsb);
    ASSERT_TRUE(driver.Connect(kTimeoutMs));
    struct Case {
        const char* override;  // the instrument's reply as sent; empty: its own
        const char* command;
        const char* sent;
        const char* reply;
    };
    // The driver appends ";*OPC?" and removes the resulting "1" again: "1;1\n" becomes "1", and a
    // lone "1\n" becomes empty. "5;1" shows that the line end may be absent. *IDN? is the
    // exception: it is sent as it stands and its reply keeps the newline.
    const Case cases[] = {
        {"1;1\n", ":SYST:LOCK:REQ?", ":SYST:LOCK:REQ?;*OPC?", "1"},
        {"1\n", ":INIT:CONT 0", ":INIT:CONT 0;*OPC?", ""},
        {"5;1", ":SYST:LOCK:REQ?", ":SYST:LOCK:REQ?;*OPC?", "5"},
        {"", "*CLS", "*CLS;*OPC?", ""},
        {"", ":SYST:CDAT?", ":SYST:CDAT?;*OPC?", "230115"},
        {"", "*IDN?", "*IDN?", "Kestrova,RQ6713,1234567,RQ-2.4.0-arm1.30\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Looks at the first character only; an empty string leaves the simulator's own reply in
        // place.
        if (*c.override)
            Meter().SetReplyOverride(c.command, c.override);
        bool ok = false;
        EXPECT_EQ(c.reply, driver.Transact(c.command, false, ok));
        EXPECT_TRUE(ok);
        EXPECT_EQ(c.sent, LastMessage());
    }
}

TEST_F(RQ6713Instrument, ErrorReportsAreCollectedNewestTwentyKept) {
    Start();
    CRQ6713Instrument driver(&rm, kUsb);
    ASSERT_TRUE(driver.Connect(kTimeoutMs));
    for (int i = 1; i <= 3; ++i)
        Meter().PushError(-200 - i, "report " + std::to_string(i));
    // The call fails because reports are pending, and collects them while doing so. Each one is
    // stored with the command that was running, without the appended *OPC?.
    EXPECT_FALSE(driver.LockInterface());
    ASSERT_EQ(3u, driver.ErrorQueueGet().size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(-201 - i, driver.ErrorQueueGet()[i].code);
        EXPECT_EQ("report " + std::to_string(i + 1), driver.ErrorQueueGet()[i].description);
        EXPECT_EQ(":SYST:LOCK:REQ?", driver.ErrorQueueGet()[i].context);
    }
    // The driver has read until the instrument's own queue was empty, which is why the next call
    // succeeds.
    EXPECT_TRUE(Meter().ErrorQueue().empty());
    EXPECT_TRUE(driver.LockInterface());

    for (int i = 1; i <= 25; ++i)
        Meter().PushError(-300 - i, "burst");
    EXPECT_FALSE(driver.UnlockInterface());
    const auto& queue = driver.ErrorQueueGet();
    ASSERT_EQ(20u, queue.size());
    // The burst has codes -301 to -325. Keeping the newest 20 leaves -306 to -325, oldest in
    // front, so the three reports collected earlier are gone too.
    EXPECT_EQ(-306, queue.front().code);
    EXPECT_EQ(-325, queue.back().code);
    EXPECT_EQ(":SYST:LOCK:REL", queue.back().context);
    EXPECT_TRUE(driver.UnlockInterface());
}

TEST_F(RQ6713Instrument, MalformedErrorEntryEndsTheCollection) {
    Start();
    CRQ6713Instrument driver(&rm, kUsb);
    ASSERT_TRUE(driver.Connect(kTimeoutMs));
    for (const char* entry : {"-300,no quotes\n", "-300,\"one quote\n", "no code,\"x\"\n"}) {
        SCOPED_TRACE(entry);
        // A real report has to be pending so that the driver asks for it; the override then
        // replaces the text of the answer.
        Meter().PushError(-300, "pushed");
        Meter().SetReplyOverride(":SYST:ERR?", entry);
        EXPECT_FALSE(driver.LockInterface());
        EXPECT_TRUE(driver.ErrorQueueGet().empty());
        // The unreadable entry costs one call only: nothing is stored from it, and the following
        // call finds no error left.
        EXPECT_TRUE(driver.LockInterface());
    }
}

TEST_F(RQ6713Instrument, EachFaultFailsOneCallWithinTheTimeout) {
    struct Case {
        const char* name;
        eFault fault;
        const char* match;
        bool connect;    // the faulty call is Connect, else LockInterface
        bool reconnect;  // the link is gone: the next working call is Connect
    };
    const Case cases[] = {
        {"no answer", eFault::NoAnswer, ":SYST:LOCK:REQ?", false, false},
        {"late answer", eFault::LateAnswer, ":SYST:LOCK:REQ?", false, false},
        {"dropped mid-reply", eFault::DropMidReply, ":SYST:LOCK:REQ?", false, true},
        {"garbled", eFault::Garbled, ":SYST:LOCK:REQ?", false, false},
        {"garbled identification", eFault::Garbled, "*IDN?", true, false},
        {"truncated identification", eFault::Truncated, "*IDN?", true, false},
        {"no answer to *CLS", eFault::NoAnswer, "*CLS", true, false},
    };
    Start();
    CRQ6713Instrument driver(&rm, kUsb);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs on a driver that is still connected from the previous case, so Connect must also
        // work on an open session.
        ASSERT_TRUE(driver.Connect(kTimeoutMs));
        Meter().SetFault(c.fault, 1, c.match);
        const auto start = Clock::now();
        // Only the selected call is made, and it is the one that sends the command named in match.
        EXPECT_FALSE(c.connect ? driver.Connect(kTimeoutMs) : driver.LockInterface());
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        // The limit is 3 * 500 + 1000 = 2500 ms, which leaves room for recovery after the timeout
        // but catches a call that hangs.
        EXPECT_LT(elapsed.count(), 3 * kTimeoutMs + 1000);
        // After a dropped link or a failed Connect there is no usable session, so LockInterface
        // can work only after a new Connect. In the other cases the old session must recover by
        // itself.
        if (c.reconnect || c.connect) {
            ASSERT_TRUE(driver.Connect(kTimeoutMs));
        }
        // In the late case the old answer can still be on its way here; it must not be taken for
        // the answer to this command.
        EXPECT_TRUE(driver.LockInterface());
        std::string idn;
        EXPECT_TRUE(driver.GetIdentification(idn));
        EXPECT_EQ(kIdn, idn);  // nothing of the faulty reply is left over
        EXPECT_TRUE(driver.UnlockInterface());
    }
}

TEST_F(RQ6713Instrument, MessageWaitIsBoundedByTheTimeout) {
    auto settings = Defaults();
    // 150 ms is well inside the 500 ms timeout, so the first query has to wait for its message and
    // still succeed.
    settings.routerDelayMs = 150;
    Start(settings);
    CDriver driver(&rm, kUsb);
    ASSERT_TRUE(driver.Connect(kTimeoutMs));
    bool ok = false;
    EXPECT_EQ("(1,kPwCamera,8081,4242,0,1)", driver.Transact(":ROUT:ESCAN?", true, ok));
    EXPECT_TRUE(ok);

    Meter().SetFault(eFault::NoAnswer, 1, ":ROUT:ESCAN?");
    const auto start = Clock::now();
    driver.Transact(":ROUT:ESCAN?", true, ok);
    EXPECT_FALSE(ok);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // The lower bound shows that the driver really waited the full 500 ms for the message instead
    // of giving up at once.
    EXPECT_GE(elapsed.count(), kTimeoutMs);
    EXPECT_LT(elapsed.count(), 3 * kTimeoutMs + 1000);
    EXPECT_EQ("(1,kPwCamera,8081,4242,0,1)", driver.Transact(":ROUT:ESCAN?", true, ok));
    EXPECT_TRUE(ok);
}

TEST_F(RQ6713Instrument, ReplyLongerThanTheBufferFailsAndLeavesNothingBehind) {
    Start();
    CRQ6713Instrument driver(&rm, kUsb);
    ASSERT_TRUE(driver.Connect(kTimeoutMs));
    // With the newline the reply is 5001 bytes larger than the buffer, so part of it is still
    // unread when the buffer is full.
    Meter().SetReplyOverride("*IDN?", std::string(CRQ6713Instrument::kReplyBufferSize + 5000, 'x') + "\n");
    // Filled beforehand to show that a failed call clears the output instead of leaving the old
    // text.
    std::string idn = "old";
    EXPECT_FALSE(driver.GetIdentification(idn));
    EXPECT_EQ("", idn);
    // Would return leftover x characters if the rest of the long reply had not been discarded.
    EXPECT_TRUE(driver.GetIdentification(idn));
    EXPECT_EQ(kIdn, idn);
    EXPECT_TRUE(driver.LockInterface());
}

TEST_F(RQ6713Instrument, DestructorAbortsAndReleasesTheInterface) {
    Start();
    // Declared outside the inner block so that it outlives the first driver and can try the lock
    // before and after its destruction.
    CRQ6713Instrument second(&rm, kEthernetAlias);
    ASSERT_TRUE(second.Connect(kTimeoutMs));
    {
        CRQ6713Instrument first(&rm, kUsb);
        ASSERT_TRUE(first.Connect(kTimeoutMs));
        ASSERT_TRUE(first.LockInterface());
        EXPECT_FALSE(second.LockInterface());
    }
    // Read after the block has ended, so the last two messages come from the destructor: first it
    // stops the measurement, then it gives up the lock.
    const auto messages = Meter().ReceivedMessages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(":INIT:CONT 0;:ABOR;*OPC?", messages[messages.size() - 2]);
    EXPECT_EQ(":SYST:LOCK:REL;*OPC?", messages.back());
    EXPECT_TRUE(second.LockInterface());
}

TEST_F(RQ6713Instrument, CallsFromSeveralThreadsAreSerialised) {
    Start();
    // Two threads share the USB driver; a third talks over Ethernet to the
    // same instrument at the same time.
    CRQ6713Instrument usb(&rm, kUsb), ethernet(&rm, kEthernetAlias);
    ASSERT_TRUE(usb.Connect(kTimeoutMs));
    ASSERT_TRUE(ethernet.Connect(kTimeoutMs));
    ASSERT_TRUE(usb.LockInterface());
    std::vector<std::thread> threads;
    // One counter per thread and a fixed size: no two threads write the same element, so no mutex
    // is needed.
    std::vector<int> failures(3, 0);
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            // Threads 0 and 1 share the driver that holds the lock, so LockInterface must return
            // true for them; thread 2 must be refused each time. Hence the comparison with t < 2
            // below.
            CRQ6713Instrument& driver = t < 2 ? usb : ethernet;
            for (int i = 0; i < 20; ++i) {
                std::string idn;
                if (!driver.GetIdentification(idn) || idn != kIdn || driver.LockInterface() != (t < 2))
                    ++failures[t];
            }
        });
    // The counters may be read only after every thread has been joined.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::vector<int>(3, 0), failures);
}
