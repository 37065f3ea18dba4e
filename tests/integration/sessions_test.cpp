// Enumeration and sessions against the real camera server, in local and network mode: sources from
// its configuration, the whole open and close, events and their replies, the server's faults,
// concurrency across threads and processes, and a soak of open/close cycles.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/ptp_client.h"
#include "client/socket_library.h"
#include "client/source_list.h"
#include "platform/thread.h"
#include "platform/time.h"
#include "platform_probe.h"
#include "server_modes.h"
#include "transport/control_block.h"
#include "zivodizu/codes.h"

namespace zv::test {
namespace {

// A camera whose first scripted event is a case's, followed by a regular one: the listener ends at
// the first, and the close then does not wait for it.
struct ListenerCase {
    const char* what;
    std::vector<std::string> firstEvent;
    size_t seen;  // the events that reach the callback
};

template <typename Fixture>
class SessionsFixture : public Fixture {
  protected:
    void ExpectListenerStops(const ListenerCase& c) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> camera = {"event-reply-timeout-ms = 200", "[event]"};
        camera.insert(camera.end(), c.firstEvent.begin(), c.firstEvent.end());
        camera.insert(camera.end(), {"[event]", "code = 0x400D", "after-ms = 10"});
        this->Configure({Camera("VX-100", "p", camera)});
        ASSERT_NO_FATAL_FAILURE(this->OpenFirstCamera());
        SessionRecord& record = *static_cast<SessionRecord*>(this->session_);
        EXPECT_EQ(platform::WaitResult::kSignaled,
                  platform::WaitThread(record.listenerThread.Get(), 5000));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(0u, this->CloseSession());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900))
            << "the close does not wait for a listener that has ended";
        EXPECT_EQ(c.seen, this->events_.Count());
        this->Restart();
        this->events_.events.clear();
    }
};

class SessionsTest : public SessionsFixture<ServerModesTest> {};

// Sessions in local mode only.
class LocalSessionsTest : public SessionsFixture<CameraServerTest> {};

SourceRecord RecordOf(const Bytes& item) {
    SourceRecord record{};
    std::memcpy(&record, item.data() + 12, sizeof record);
    return record;
}

TEST_P(SessionsTest, EnumeratesTheConfiguredCameras) {
    Configure({Camera("VX-100", "usb\\VX100-0001", {"port-kind = 2", "port-parameter = 1"}),
               Camera("VX-200", "usb\\VX200-0002")});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(2u, sources.size());
    EXPECT_STREQ("VX-100", sources[0].modelName);
    EXPECT_EQ(2u, sources[0].portKind);
    EXPECT_EQ(1u, sources[0].portParameter);
    EXPECT_EQ(u"usb\\VX100-0001", std::u16string(sources[0].portName));
    EXPECT_STREQ("VX-200", sources[1].modelName);
}

TEST_P(SessionsTest, ZeroSourcesOpenAndCloseTheStreamOnly) {
    Configure({});
    ASSERT_NO_FATAL_FAILURE(Start());
    TestStream stream;
    StreamTable table = stream.Table();
    uint32_t count = 99;
    EXPECT_EQ(0u, client().EnumSources(&count, &table));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(std::vector<uint32_t>{kStreamModeWrite}, stream.opens);
    EXPECT_EQ(1, stream.closes);
    EXPECT_TRUE(stream.writes.empty());
}

TEST_P(SessionsTest, FailingSecondWriteStopsTheItemsButClosesTheStream) {
    Configure({Camera("A", "a"), Camera("B", "b"), Camera("C", "c")});
    ASSERT_NO_FATAL_FAILURE(Start());
    TestStream stream;
    stream.failWrite = 1;
    StreamTable table = stream.Table();
    uint32_t count = 99;
    EXPECT_EQ(stream.writeError, client().EnumSources(&count, &table));
    EXPECT_EQ(99u, count);
    EXPECT_EQ(2u, stream.writes.size());
    EXPECT_EQ(1, stream.closes);
}

TEST_P(SessionsTest, PortKind4NamesReachTheCallerAsPointers) {
    const std::string longPort(90, 'p');
    Configure({Camera("VX-100", "usb\\CAM4", {"port-kind = 4"}),
               Camera("VX-200", longPort, {"port-kind = 4"})});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(2u, sources.size());
    ASSERT_NE(nullptr, SourceNameCopy(sources[0]));
    EXPECT_EQ(u"usb\\CAM4", std::u16string(SourceNameCopy(sources[0])));
    EXPECT_EQ(std::u16string(90, u'p'), std::u16string(SourceNameCopy(sources[1])));

    // The copy's name opens the session.
    SessionHandle handle = nullptr;
    ASSERT_EQ(0u, client().OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(0u, client().CloseSession(handle));
}

TEST_P(SessionsTest, OpensAndClosesASession) {
    Configure({Camera("VX-100", "usb\\VX100-0001",
                      {"property = 0xD02E u32 65536", "property = 0xD02F u32 32768"})});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    SessionHandle handle = nullptr;
    char tag[12] = {};
    ASSERT_EQ(0u, client().OpenSession(&sources[0], LogEvent, reinterpret_cast<uintptr_t>(&events_),
                                       &handle, tag));
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(LineTagLetter(), tag[0]);
    EXPECT_GT(std::atoi(tag + 1), 0);
    SessionSnapshot snapshot;
    {
        const SessionHold hold = client().sessions().Find(handle);
        ASSERT_TRUE(hold);
        snapshot = hold.snapshot();
    }
    EXPECT_EQ(65536u, snapshot.maxIncomingDataSize);
    EXPECT_EQ(32768u, snapshot.maxOutgoingDataSize);
    EXPECT_STREQ("VX-100", snapshot.modelName);
    EXPECT_EQ(0u, client().CloseSession(handle));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client().CloseSession(handle));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client().CloseSession(nullptr));
}

// --- Process measurements for the soak and the listener's end ---

TEST_P(SessionsTest, SessionOpensOnTheSecondAttemptWhenTheFirstLinesFail) {
    Configure({Camera("VX-100", "p", {"lines-fail = 1"})});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    SessionHandle handle = nullptr;
    ASSERT_EQ(0u, client().OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(0u, client().CloseSession(handle));
}

TEST_P(SessionsTest, SessionThatCannotAttachTwiceFailsAndTheNextOpenWorks) {
    Configure({Camera("VX-100", "p", {"lines-fail = 2"})});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    SessionHandle handle = nullptr;
    EXPECT_EQ(::VX_ERR_COMMUNICATION,
              client().OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(nullptr, handle);
    // Both failing line pairs went to this open: the next one attaches at once.
    ASSERT_EQ(0u, client().OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(0u, client().CloseSession(handle));
}

TEST_P(SessionsTest, RefusedOpenSessionIsReturned) {
    // The fixture's last check, that the server ends once the client has gone, holds only if the
    // control channel was closed after the refusal.
    Configure({Camera("VX-100", "p", {"open-result = 0x2019"}), Camera("VX-200", "q")});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(2u, sources.size());
    SessionHandle handle = nullptr;
    EXPECT_EQ(0x2019u, client().OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(nullptr, handle);
    ASSERT_EQ(0u, client().OpenSession(&sources[1], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(0u, client().CloseSession(handle));
}

TEST_P(SessionsTest, RefusalsOnTheSessionChannelAreReturned) {
    Configure({Camera("A", "a", {"session-open-result = 0x2002"}),
               Camera("B", "b", {"register-result = 0x2003"})});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(2u, sources.size());
    SessionHandle handle = nullptr;
    EXPECT_EQ(0x2002u, client().OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(0x2003u, client().OpenSession(&sources[1], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(nullptr, handle);
}

TEST_P(SessionsTest, TransferAbortFlagAndDescriptorBlock) {
    struct Case {
        const char* what;
        std::vector<std::string> camera;
        uint16_t canAbort;
        uint32_t versionAndFlags;
        uint32_t blockSize;  // 0: no block was read
    } cases[] = {
        {"port parameter 1: 0xD030 is never read",
         {"port-parameter = 1", "property = 0xD030 u32 0x100600"},
         1,
         0,
         0},
        {"bit 0x100000: no block", {"property = 0xD030 u32 0x100500"}, 1, 0x100500, 0},
        {"816 bytes, entry 0 with bit 30",
         {"property = 0xD030 u32 0x0500", "descriptor = 0 0x40000000", "descriptor = 26 0x100"},
         1,
         0x500,
         816},
        {"696 bytes, entry 0 without bit 30",
         {"property = 0xD030 u32 0x0600", "descriptor-count = 10", "descriptor = 0 0x1"},
         0,
         0x600,
         696},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure({Camera("VX-100", "p", c.camera)});
        ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
        SessionSnapshot snapshot;
        {
            const SessionHold hold = client().sessions().Find(session_);
            ASSERT_TRUE(hold);
            snapshot = hold.snapshot();
        }
        EXPECT_EQ(c.canAbort, snapshot.canAbortTransfer);
        EXPECT_EQ(c.versionAndFlags, snapshot.versionAndFlags);
        EXPECT_EQ(c.blockSize, snapshot.descriptorBlockSize);
        if (c.blockSize != 0) {
            // Served from the cache.
            uint32_t length = 0;
            EXPECT_EQ(0u, client().ReadDescriptorBlock(session_, nullptr, &length));
            EXPECT_EQ(c.blockSize, length);
            uint16_t present = 0;
            uint32_t value = 0;
            EXPECT_EQ(0u, client().GetDescriptorEntry(session_, 5, &present, &value));
            EXPECT_EQ(0u, present);
        }
        if (c.blockSize == 816) {
            // Entry 26 adjusted by VX-100's model data (codes 2, 3 and 4 give 1, 0 and 1).
            uint16_t present = 0;
            uint32_t value = 0;
            EXPECT_EQ(0u, client().GetDescriptorEntry(session_, 26, &present, &value));
            EXPECT_EQ(1u, present);
            EXPECT_EQ(0x100u | 0x10000u | 0x80000u | 0x20000u, value);
        }
        EXPECT_EQ(0u, CloseSession());
        Restart();
    }
}

TEST_P(SessionsTest, EventsReachTheCallbackAndTheirRepliesTheServer) {
    // The server sends the second event only after the reply to the first.
    Configure({Camera("VX-100", "p",
                      {"[event]", "code = 0x4006", "data = 2E D0 00 00", "[event]", "code = 0x400D",
                       "after-ms = 20"})});
    events_.answer = 0x2001;
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    ASSERT_TRUE(WaitFor([this] { return events_.Count() >= 2; }, 5000));
    EXPECT_EQ(0u, CloseSession());
    const auto events = events_.Events();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(0x4006u, events[0].first);
    EXPECT_EQ(Bytes({0x2E, 0xD0, 0, 0}), events[0].second);
    EXPECT_EQ(0x400Du, events[1].first);
    EXPECT_TRUE(events[1].second.empty());
}

TEST_P(SessionsTest, ListenerStopsAtAFinalEventOrAShortOne) {
    const ListenerCase cases[] = {
        {"code with 4 in bits 16 to 19", {"code = 0x44006"}, 1},
        {"length field below 9", {"code = 0x4006", "length = 5"}, 0},
    };
    for (const ListenerCase& c : cases) {
        ExpectListenerStops(c);
    }
}

// A mailslot message arrives whole, so a length field that claims more than arrived shows at once;
// on a TCP line the length field is what delimits the message, and the reader waits for the rest.
TEST_F(LocalSessionsTest, ListenerStopsAtAnEventLongerThanWhatArrived) {
    ExpectListenerStops(
        {"length field beyond what arrived", {"code = 0x4006", "data = 01 02", "length = 200"}, 0});
}

TEST_P(SessionsTest, CloseWhoseExchangeFailsStillEndsAndFreesEverything) {
    Configure({Camera("VX-100", "p", {"close-result = 0x2002"})});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    const size_t threads = Threads();
    const size_t files = OpenFiles();
    SessionHandle handle = nullptr;
    ASSERT_EQ(0u, client().OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(threads + 1, Threads()) << "the listener";
    EXPECT_EQ(0x2002u, client().CloseSession(handle));
    EXPECT_TRUE(ThreadsSettleAt(threads));
    EXPECT_EQ(files, OpenFiles());
    EXPECT_FALSE(client().sessions().Find(handle));
}

TEST_P(SessionsTest, ListenerWithoutAnEndMarkerIsEndedWithinTheWait) {
    Configure({Camera("VX-100", "p", {"end-marker = no"})});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    const size_t threads = Threads();
    SessionHandle handle = nullptr;
    ASSERT_EQ(0u, client().OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0u, client().CloseSession(handle));
    // 1000 ms of waiting, then the forced end; a generous bound for the rest.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
    EXPECT_TRUE(ThreadsSettleAt(threads));
}

TEST_P(SessionsTest, CloseWaitsForAnOperationInProgress) {
    // Every answer on the session's command line is delayed: the operation is still in progress
    // when the close begins, unless the close won the race for the lock (the operation then finds
    // no session, and the round is repeated).
    Configure({Camera("VX-100", "p", {"response-delay-ms = 100", "descriptor-count = 21"})});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    bool overlapped = false;
    for (int round = 0; round < 3 && !overlapped; ++round) {
        SessionHandle handle = nullptr;
        ASSERT_EQ(0u, client().OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
        std::atomic<bool> operationDone{false};
        uint32_t count = 0;
        uint32_t operation = 99;
        std::thread worker([&] {
            operation = client().VendorOp9D08(handle, &count, 1);
            operationDone = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_EQ(0u, client().CloseSession(handle));
        const bool doneAtClose = operationDone;
        worker.join();
        if (operation == ::VX_ERR_INVALID_ARGUMENT) {
            continue;
        }
        overlapped = true;
        EXPECT_TRUE(doneAtClose) << "the close returned before the operation ended";
        EXPECT_EQ(0u, operation);
        EXPECT_EQ(21u, count);
    }
    EXPECT_TRUE(overlapped) << "the operation never started before the close";
}

TEST_P(SessionsTest, EightThreadsEnumerateAndOpenAtOnce) {
    Configure({Camera("VX-1", "p1"), Camera("VX-2", "p2"), Camera("VX-3", "p3"),
               Camera("VX-4", "p4"), Camera("VX-5", "p5"), Camera("VX-6", "p6"),
               Camera("VX-7", "p7"), Camera("VX-8", "p8")});
    ASSERT_NO_FATAL_FAILURE(Start());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                TestStream stream;
                StreamTable table = stream.Table();
                uint32_t count = 0;
                if (client().EnumSources(&count, &table) != 0 || count != 8) {
                    ++failures;
                    continue;
                }
                // Any thread's list is the current one: records of kind 1 carry their names.
                const SourceRecord source = RecordOf(stream.Items()[static_cast<size_t>(t)]);
                SessionHandle handle = nullptr;
                if (client().OpenSession(&source, LogEvent, 0, &handle, nullptr) != 0 ||
                    client().CloseSession(handle) != 0) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, failures.load());
}

TEST_P(SessionsTest, ThousandOpenCloseCyclesLeaveTheProcessAsTheyFoundIt) {
    Configure({Camera("VX-100", "p")}, {"idle-exit-ms = 2000"});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    auto cycle = [&] {
        SessionHandle handle = nullptr;
        ASSERT_EQ(0u, client().OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
        ASSERT_EQ(0u, client().CloseSession(handle));
    };
    // A few cycles first, so that what is made once (buffers, the control channel) exists.
    for (int i = 0; i < 20; ++i) {
        cycle();
    }
    ASSERT_TRUE(ThreadsSettleAt(Threads()));
    const size_t threads = Threads();
    const size_t files = OpenFiles();
    const size_t resident = ResidentKiB();
    // Wine runs a cycle some twenty times slower than Linux does.
    const int cycles = RunningUnderWine() ? 100 : 1000;
    for (int i = 0; i < cycles && !HasFatalFailure(); ++i) {
        cycle();
    }
    EXPECT_TRUE(ThreadsSettleAt(threads));
    EXPECT_EQ(files, OpenFiles());
    // Loosely: a leak of a session's buffers per cycle would be far above this.
    EXPECT_LT(ResidentKiB(), resident + 16 * 1024);
}

// A caller's stream whose first write calls back into the client: an OpenSession (and its
// close) on the source that the write hands it, or another enumeration.
struct ReentrantStream {
    enum class Call { kOpenSession, kEnumSources };
    CPTPClient* client = nullptr;
    Call call = Call::kOpenSession;
    int writes = 0;
    uint32_t nested = 0xFFFFFFFFu;  // the nested call's result
    uint32_t closed = 0xFFFFFFFFu;  // the nested session's close
    std::chrono::steady_clock::duration took{};

    static uint32_t ZV_CDECL Open(uintptr_t, uint32_t, uint32_t* error) {
        *error = 0;
        return 0;
    }
    static uint32_t ZV_CDECL Close(uintptr_t, uint32_t* error) {
        *error = 0;
        return 0;
    }
    static uint32_t ZV_CDECL Write(uintptr_t context, const void* data, uint32_t* length,
                                   uint32_t* error) {
        auto& self = *reinterpret_cast<ReentrantStream*>(context);
        *error = 0;
        if (self.writes++ != 0) {
            return 0;
        }
        const auto start = std::chrono::steady_clock::now();
        if (self.call == Call::kOpenSession) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            const SourceRecord source = RecordOf(Bytes(bytes, bytes + *length));
            SessionHandle session = nullptr;
            self.nested = self.client->OpenSession(&source, LogEvent, 0, &session, nullptr);
            if (self.nested == ::VX_OK) {
                self.closed = self.client->CloseSession(session);
            }
        } else {
            TestStream inner;
            StreamTable table = inner.Table();
            uint32_t count = 0;
            self.nested = self.client->EnumSources(&count, &table);
        }
        self.took = std::chrono::steady_clock::now() - start;
        return 0;
    }
    StreamTable Table() {
        StreamTable table{};
        table.context = reinterpret_cast<uintptr_t>(this);
        table.progressKind = kProgressNone;
        table.open = Open;
        table.close = Close;
        table.write = Write;
        return table;
    }
};

TEST_P(SessionsTest, OpenSessionFromAnEnumerationsStreamWorksAndLeavesNothingOpen) {
    Configure({Camera("VX-100", "p"), Camera("VX-200", "q")});
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(2u, Sources().size());  // what is made once (the control channel) exists
    const size_t threads = Threads();
    const size_t files = OpenFiles();
    ReentrantStream stream;
    stream.client = &client();
    StreamTable table = stream.Table();
    uint32_t count = 0;
    EXPECT_EQ(0u, client().EnumSources(&count, &table));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(2, stream.writes);
    EXPECT_EQ(0u, stream.nested);
    EXPECT_EQ(0u, stream.closed);
    EXPECT_TRUE(ThreadsSettleAt(threads));
    EXPECT_EQ(files, OpenFiles()) << "the enumeration's lines were closed before the open";
    if (!network()) {
        // A server whose lines have all been closed withdraws once it has been idle.
        EXPECT_TRUE(
            WaitFor([] { return Slot(nullptr, kSlotServerMailslotId) == kServerStopped; }, 10000));
    }
}

TEST_P(SessionsTest, EnumerationFromAnEnumerationsStreamIsRefusedAtOnce) {
    Configure({Camera("VX-100", "p")});
    ASSERT_NO_FATAL_FAILURE(Start());
    ReentrantStream stream;
    stream.client = &client();
    stream.call = ReentrantStream::Call::kEnumSources;
    StreamTable table = stream.Table();
    uint32_t count = 0;
    EXPECT_EQ(0u, client().EnumSources(&count, &table));
    EXPECT_EQ(1u, count);
    // It would wait for ever for the machine-wide lock that its own thread holds.
    EXPECT_EQ(::VX_ERR_COMMUNICATION, stream.nested);
    EXPECT_LT(stream.took, std::chrono::seconds(1));
    EXPECT_EQ(1u, Sources().size()) << "the next enumeration works";
}

// An event callback that does not return until the test lets it; static, as it outlives a
// listener that is left to finish on its own.
struct StuckCallback {
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
    std::atomic<bool> left{false};
};
uint32_t ZV_CDECL StayInCallback(uint32_t, const void*, uint32_t, uintptr_t context) {
    auto& stuck = *reinterpret_cast<StuckCallback*>(context);
    stuck.entered = true;
    while (!stuck.released) {
        platform::SleepMs(1);
    }
    stuck.left = true;
    return 0;
}

TEST_P(SessionsTest, CallbackThatNeverReturnsDoesNotHoldTheCloseUp) {
    Configure({Camera("VX-100", "p", {"[event]", "code = 0x4006", "after-ms = 10"})});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    const size_t threads = Threads();
    static StuckCallback stuck;
    stuck.entered = false;
    stuck.released = false;
    stuck.left = false;
    SessionHandle handle = nullptr;
    ASSERT_EQ(0u, client().OpenSession(&sources[0], StayInCallback,
                                       reinterpret_cast<uintptr_t>(&stuck), &handle, nullptr));
    ASSERT_TRUE(WaitFor([] { return stuck.entered.load(); }, 5000));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0u, client().CloseSession(handle));
    // 1000 ms for the listener to end, as long again once the line is closed, then the end by
    // force or, where the platform leaves the thread running, the close's return; a generous
    // bound for the rest.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client().CloseSession(handle));
    // The listener returns when the callback does (POSIX), or was ended by force (Win32).
    stuck.released = true;
    EXPECT_TRUE(ThreadsSettleAt(threads));
}

INSTANTIATE_TEST_SUITE_P(, SessionsTest, BothModes(), ModeName);

}  // namespace
}  // namespace zv::test
