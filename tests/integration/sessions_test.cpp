// Enumeration and sessions against the real camera server: sources from its configuration, the
// whole open and close, events and their replies, the server's faults, concurrency across
// threads and processes, and a soak of open/close cycles.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/source_list.h"
#include "module/ptp_client.h"
#include "module/socket_library.h"
#include "platform/module.h"
#include "platform/thread.h"
#include "transport_fixture.h"
#include "zivodizu/codes.h"

namespace zv::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The folder of the test program: the private installation with lmCamDat and the servers.
std::string ProgramFolder() {
    std::string path;
    EXPECT_TRUE(platform::GetOwnModulePath(path));
    return platform::FolderOf(path);
}

// --- A stream that keeps the items it receives ---

struct ItemLog {
    std::mutex mutex;
    std::vector<Bytes> writes;
    int opens = 0;
    int closes = 0;
    size_t failWrite = SIZE_MAX;
};

uint32_t ZV_CDECL ItemOpen(uintptr_t context, uint32_t, uint32_t* error) {
    auto& log = *reinterpret_cast<ItemLog*>(context);
    const std::lock_guard<std::mutex> guard(log.mutex);
    ++log.opens;
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL ItemClose(uintptr_t context, uint32_t* error) {
    auto& log = *reinterpret_cast<ItemLog*>(context);
    const std::lock_guard<std::mutex> guard(log.mutex);
    ++log.closes;
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL ItemWrite(uintptr_t context, const void* buffer, uint32_t* length,
                            uint32_t* error) {
    auto& log = *reinterpret_cast<ItemLog*>(context);
    const std::lock_guard<std::mutex> guard(log.mutex);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    log.writes.emplace_back(bytes, bytes + *length);
    *error = log.writes.size() - 1 == log.failWrite ? 0x7001u : 0;
    return 0;
}

StreamTable ItemStream(ItemLog& log) {
    StreamTable table{};
    table.context = reinterpret_cast<uintptr_t>(&log);
    table.open = ItemOpen;
    table.close = ItemClose;
    table.write = ItemWrite;
    return table;
}

SourceRecord RecordOf(const Bytes& item) {
    SourceRecord record{};
    std::memcpy(&record, item.data() + 12, sizeof record);
    return record;
}

// --- Events as the callback sees them ---

struct EventLog {
    std::mutex mutex;
    std::vector<std::pair<uint32_t, Bytes>> events;
    uint32_t answer = 0;

    size_t Count() {
        const std::lock_guard<std::mutex> guard(mutex);
        return events.size();
    }
};

uint32_t ZV_CDECL LogEvent(uint32_t code, const void* data, uint32_t length, uintptr_t context) {
    auto& log = *reinterpret_cast<EventLog*>(context);
    const std::lock_guard<std::mutex> guard(log.mutex);
    const auto* bytes = static_cast<const uint8_t*>(data);
    log.events.emplace_back(code, Bytes(bytes, bytes + length));
    return log.answer;
}

// A camera section of the server's configuration.
std::vector<std::string> Camera(const std::string& model, const std::string& port,
                                std::vector<std::string> more = {}) {
    std::vector<std::string> lines = {"[camera]", "model = " + model, "port = " + port};
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

class SessionsServerTest : public TransportServerTest {
  protected:
    void TearDown() override {
        client_.Terminate();
        TransportServerTest::TearDown();
    }

    // Writes the configuration: the server's idle time first, then the cameras.
    void Configure(std::initializer_list<std::vector<std::string>> cameras,
                   const std::string& idle = "idle-exit-ms = 300") {
        std::vector<std::string> lines = {idle};
        for (const auto& camera : cameras) {
            lines.insert(lines.end(), camera.begin(), camera.end());
        }
        ConfigureServer(lines);
    }
    void Start() { ASSERT_EQ(0u, client_.Initialise()); }
    // Ends the client and waits for its server to withdraw, so that the next configuration
    // reaches a new server.
    void Restart() {
        client_.Terminate();
        EXPECT_TRUE(WaitFor([this] { return Objects().empty(); }, 5000));
    }

    // Enumerates and returns the source records the caller's stream received.
    std::vector<SourceRecord> Sources(CPTPClient& client) {
        ItemLog log;
        StreamTable stream = ItemStream(log);
        uint32_t count = 0;
        EXPECT_EQ(0u, client.EnumSources(&count, &stream));
        std::vector<SourceRecord> records;
        for (const Bytes& item : log.writes) {
            EXPECT_EQ(340u, item.size());
            records.push_back(RecordOf(item));
        }
        EXPECT_EQ(count, records.size());
        return records;
    }
    std::vector<SourceRecord> Sources() { return Sources(client_); }

    CPTPClient client_{ProgramFolder(), SystemSocketLibrary()};
    EventLog events_;
};

TEST_F(SessionsServerTest, EnumeratesTheConfiguredCameras) {
    Configure({Camera("VX-100", "usb\\VX100-0001", {"port-kind = 2", "port-parameter = 1"}),
               Camera("VX-200", "usb\\VX200-0002")});
    Start();
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(2u, sources.size());
    EXPECT_STREQ("VX-100", sources[0].modelName);
    EXPECT_EQ(2u, sources[0].portKind);
    EXPECT_EQ(1u, sources[0].portParameter);
    EXPECT_EQ(u"usb\\VX100-0001", std::u16string(sources[0].portName));
    EXPECT_STREQ("VX-200", sources[1].modelName);
}

TEST_F(SessionsServerTest, ZeroSourcesOpenAndCloseTheStreamOnly) {
    Configure({});
    Start();
    ItemLog log;
    StreamTable stream = ItemStream(log);
    uint32_t count = 99;
    EXPECT_EQ(0u, client_.EnumSources(&count, &stream));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(1, log.opens);
    EXPECT_EQ(1, log.closes);
    EXPECT_TRUE(log.writes.empty());
}

TEST_F(SessionsServerTest, FailingSecondWriteStopsTheItemsButClosesTheStream) {
    Configure({Camera("A", "a"), Camera("B", "b"), Camera("C", "c")});
    Start();
    ItemLog log;
    log.failWrite = 1;
    StreamTable stream = ItemStream(log);
    uint32_t count = 99;
    EXPECT_EQ(0x7001u, client_.EnumSources(&count, &stream));
    EXPECT_EQ(99u, count);
    EXPECT_EQ(2u, log.writes.size());
    EXPECT_EQ(1, log.closes);
}

TEST_F(SessionsServerTest, PortKind4NamesReachTheCallerAsPointers) {
    const std::string longPort(90, 'p');
    Configure({Camera("VX-100", "usb\\CAM4", {"port-kind = 4"}),
               Camera("VX-200", longPort, {"port-kind = 4"})});
    Start();
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(2u, sources.size());
    ASSERT_NE(nullptr, SourceNameCopy(sources[0]));
    EXPECT_EQ(u"usb\\CAM4", std::u16string(SourceNameCopy(sources[0])));
    EXPECT_EQ(std::u16string(90, u'p'), std::u16string(SourceNameCopy(sources[1])));

    // The copy's name opens the session.
    SessionHandle handle = nullptr;
    ASSERT_EQ(0u, client_.OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(0u, client_.CloseSession(handle));
}

TEST_F(SessionsServerTest, OpensAndClosesASession) {
    Configure({Camera("VX-100", "usb\\VX100-0001",
                      {"property = 0xD02E u32 65536", "property = 0xD02F u32 32768"})});
    Start();
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    SessionHandle handle = nullptr;
    char tag[12] = {};
    ASSERT_EQ(0u, client_.OpenSession(&sources[0], LogEvent, reinterpret_cast<uintptr_t>(&events_),
                                      &handle, tag));
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ('M', tag[0]);
    EXPECT_GT(std::atoi(tag + 1), 0);
    SessionSnapshot snapshot{};
    ASSERT_GE(client_.sessions().CopySession(handle, snapshot), 0);
    EXPECT_EQ(65536u, snapshot.maxIncomingDataSize);
    EXPECT_EQ(32768u, snapshot.maxOutgoingDataSize);
    EXPECT_STREQ("VX-100", snapshot.modelName);
    EXPECT_EQ(0u, client_.CloseSession(handle));
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, client_.CloseSession(handle));
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, client_.CloseSession(nullptr));
}

// --- Process measurements for the soak and the listener's end ---

size_t EntriesOf(const char* folder) {
    size_t count = 0;
    if (DIR* directory = opendir(folder)) {
        while (const dirent* entry = readdir(directory)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(directory);
    }
    return count;
}
size_t OpenFiles() {
    return EntriesOf("/proc/self/fd");
}
size_t Threads() {
    return EntriesOf("/proc/self/task");
}
// Resident set size in KiB.
size_t ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoul(line.substr(6));
        }
    }
    return 0;
}
// Threads end a moment after they signal; waits a little for the count to settle.
bool ThreadsSettleAt(size_t count) {
    for (int i = 0; i < 400 && Threads() != count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Threads() == count;
}

TEST_F(SessionsServerTest, SessionOpensOnTheSecondAttemptWhenTheFirstLinesFail) {
    Configure({Camera("VX-100", "p", {"lines-fail = 1"})});
    Start();
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    SessionHandle handle = nullptr;
    ASSERT_EQ(0u, client_.OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(0u, client_.CloseSession(handle));
}

TEST_F(SessionsServerTest, SessionThatCannotAttachTwiceFailsAndTheNextOpenWorks) {
    Configure({Camera("VX-100", "p", {"lines-fail = 2"})});
    Start();
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    SessionHandle handle = nullptr;
    EXPECT_EQ(VX_ERR_COMMUNICATION,
              client_.OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(nullptr, handle);
    // Both failing line pairs went to this open: the next one attaches at once.
    ASSERT_EQ(0u, client_.OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(0u, client_.CloseSession(handle));
}

TEST_F(SessionsServerTest, RefusedOpenSessionIsReturned) {
    // The server withdraws at the end (checked by the fixture) only if the control channel
    // was closed after the refusal.
    Configure({Camera("VX-100", "p", {"open-result = 0x2019"}), Camera("VX-200", "q")});
    Start();
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(2u, sources.size());
    SessionHandle handle = nullptr;
    EXPECT_EQ(0x2019u, client_.OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(nullptr, handle);
    ASSERT_EQ(0u, client_.OpenSession(&sources[1], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(0u, client_.CloseSession(handle));
}

TEST_F(SessionsServerTest, RefusalsOnTheSessionChannelAreReturned) {
    Configure({Camera("A", "a", {"session-open-result = 0x2002"}),
               Camera("B", "b", {"register-result = 0x2003"})});
    Start();
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(2u, sources.size());
    SessionHandle handle = nullptr;
    EXPECT_EQ(0x2002u, client_.OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(0x2003u, client_.OpenSession(&sources[1], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(nullptr, handle);
}

TEST_F(SessionsServerTest, TransferAbortFlagAndDescriptorBlock) {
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
        Start();
        const std::vector<SourceRecord> sources = Sources();
        ASSERT_EQ(1u, sources.size());
        SessionHandle handle = nullptr;
        ASSERT_EQ(0u, client_.OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
        SessionSnapshot snapshot{};
        ASSERT_GE(client_.sessions().CopySession(handle, snapshot), 0);
        EXPECT_EQ(c.canAbort, snapshot.canAbortTransfer);
        EXPECT_EQ(c.versionAndFlags, snapshot.versionAndFlags);
        EXPECT_EQ(c.blockSize, snapshot.descriptorBlockSize);
        if (c.blockSize != 0) {
            // Served from the cache.
            uint32_t length = 0;
            EXPECT_EQ(0u, client_.ReadDescriptorBlock(handle, nullptr, &length));
            EXPECT_EQ(c.blockSize, length);
            uint16_t present = 0;
            uint32_t value = 0;
            EXPECT_EQ(0u, client_.GetDescriptorEntry(handle, 5, &present, &value));
            EXPECT_EQ(0u, present);
        }
        if (c.blockSize == 816) {
            // Entry 26 adjusted by VX-100's model data (codes 2, 3 and 4 give 1, 0 and 1).
            uint16_t present = 0;
            uint32_t value = 0;
            EXPECT_EQ(0u, client_.GetDescriptorEntry(handle, 26, &present, &value));
            EXPECT_EQ(1u, present);
            EXPECT_EQ(0x100u | 0x10000u | 0x80000u | 0x20000u, value);
        }
        EXPECT_EQ(0u, client_.CloseSession(handle));
        Restart();
    }
}

TEST_F(SessionsServerTest, EventsReachTheCallbackAndTheirRepliesTheServer) {
    // The server sends the second event only after the reply to the first.
    Configure({Camera("VX-100", "p",
                      {"[event]", "code = 0x4006", "data = 2E D0 00 00", "[event]", "code = 0x400D",
                       "after-ms = 20"})});
    Start();
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    events_.answer = 0x2001;
    SessionHandle handle = nullptr;
    ASSERT_EQ(0u, client_.OpenSession(&sources[0], LogEvent, reinterpret_cast<uintptr_t>(&events_),
                                      &handle, nullptr));
    ASSERT_TRUE(WaitFor([this] { return events_.Count() >= 2; }, 5000));
    EXPECT_EQ(0u, client_.CloseSession(handle));
    ASSERT_EQ(2u, events_.events.size());
    EXPECT_EQ(0x4006u, events_.events[0].first);
    EXPECT_EQ(Bytes({0x2E, 0xD0, 0, 0}), events_.events[0].second);
    EXPECT_EQ(0x400Du, events_.events[1].first);
    EXPECT_TRUE(events_.events[1].second.empty());
}

TEST_F(SessionsServerTest, ListenerStopsAtAFinalEventOrAMalformedOne) {
    struct Case {
        const char* what;
        std::vector<std::string> firstEvent;
    } cases[] = {
        {"code with 4 in bits 16 to 19", {"code = 0x44006"}},
        {"length field below 9", {"code = 0x4006", "length = 5"}},
        {"length field beyond what arrived", {"code = 0x4006", "data = 01 02", "length = 200"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> camera = {"event-reply-timeout-ms = 200", "[event]"};
        camera.insert(camera.end(), c.firstEvent.begin(), c.firstEvent.end());
        camera.insert(camera.end(), {"[event]", "code = 0x400D", "after-ms = 10"});
        Configure({Camera("VX-100", "p", camera)});
        Start();
        const std::vector<SourceRecord> sources = Sources();
        ASSERT_EQ(1u, sources.size());
        EventLog log;
        SessionHandle handle = nullptr;
        ASSERT_EQ(0u, client_.OpenSession(&sources[0], LogEvent, reinterpret_cast<uintptr_t>(&log),
                                          &handle, nullptr));
        SessionRecord& record = *static_cast<SessionRecord*>(handle);
        EXPECT_EQ(platform::WaitResult::kSignaled,
                  platform::WaitThread(record.listenerThread, 5000));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(0u, client_.CloseSession(handle));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900))
            << "the close does not wait for a listener that has ended";
        EXPECT_EQ(c.firstEvent[0] == "code = 0x44006" ? 1u : 0u, log.Count());
        Restart();
    }
}

TEST_F(SessionsServerTest, CloseWhoseExchangeFailsStillEndsAndFreesEverything) {
    Configure({Camera("VX-100", "p", {"close-result = 0x2002"})});
    Start();
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    const size_t threads = Threads();
    const size_t files = OpenFiles();
    SessionHandle handle = nullptr;
    ASSERT_EQ(0u, client_.OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
    EXPECT_EQ(threads + 1, Threads()) << "the listener";
    EXPECT_EQ(0x2002u, client_.CloseSession(handle));
    EXPECT_TRUE(ThreadsSettleAt(threads));
    EXPECT_EQ(files, OpenFiles());
    EXPECT_EQ(-1, client_.sessions().FindSession(handle));
}

TEST_F(SessionsServerTest, ListenerWithoutAnEndMarkerIsEndedWithinTheWait) {
    Configure({Camera("VX-100", "p", {"end-marker = no"})});
    Start();
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    const size_t threads = Threads();
    SessionHandle handle = nullptr;
    ASSERT_EQ(0u, client_.OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0u, client_.CloseSession(handle));
    // 1000 ms of waiting, then the forced end; a generous bound for the rest.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
    EXPECT_TRUE(ThreadsSettleAt(threads));
}

TEST_F(SessionsServerTest, CloseWaitsForAnOperationInProgress) {
    // Every answer on the session's command line is delayed: the operation is still in progress
    // when the close begins, unless the close won the race for the lock (the operation then
    // finds no session, and the round is repeated).
    Configure({Camera("VX-100", "p", {"response-delay-ms = 100", "descriptor-count = 21"})});
    Start();
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    bool overlapped = false;
    for (int round = 0; round < 3 && !overlapped; ++round) {
        SessionHandle handle = nullptr;
        ASSERT_EQ(0u, client_.OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
        std::atomic<bool> operationDone{false};
        uint32_t count = 0;
        uint32_t operation = 99;
        std::thread worker([&] {
            operation = client_.VendorOp9D08(handle, &count, 1);
            operationDone = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_EQ(0u, client_.CloseSession(handle));
        const bool doneAtClose = operationDone;
        worker.join();
        if (operation == VX_ERR_INVALID_ARGUMENT) {
            continue;
        }
        overlapped = true;
        EXPECT_TRUE(doneAtClose) << "the close returned before the operation ended";
        EXPECT_EQ(0u, operation);
        EXPECT_EQ(21u, count);
    }
    EXPECT_TRUE(overlapped) << "the operation never started before the close";
}

TEST_F(SessionsServerTest, EightThreadsEnumerateAndOpenAtOnce) {
    std::initializer_list<std::vector<std::string>> cameras = {
        Camera("VX-1", "p1"), Camera("VX-2", "p2"), Camera("VX-3", "p3"), Camera("VX-4", "p4"),
        Camera("VX-5", "p5"), Camera("VX-6", "p6"), Camera("VX-7", "p7"), Camera("VX-8", "p8")};
    Configure(cameras);
    Start();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                ItemLog log;
                StreamTable stream = ItemStream(log);
                uint32_t count = 0;
                if (client_.EnumSources(&count, &stream) != 0 || count != 8) {
                    ++failures;
                    continue;
                }
                // Any thread's list is the current one: records of kind 1 carry their names.
                const SourceRecord source = RecordOf(log.writes[static_cast<size_t>(t)]);
                SessionHandle handle = nullptr;
                if (client_.OpenSession(&source, LogEvent, 0, &handle, nullptr) != 0 ||
                    client_.CloseSession(handle) != 0) {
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

TEST_F(SessionsServerTest, TwoProcessesEnumerateAndOpenAtOnce) {
    Configure({Camera("VX-1", "p1"), Camera("VX-2", "p2")});
    // Each process runs its own client: enumerations, and sessions on its own camera.
    auto run = [](size_t camera) {
        CPTPClient client(ProgramFolder(), SystemSocketLibrary());
        if (client.Initialise() != 0) {
            return 1;
        }
        int failures = 0;
        for (int round = 0; round < 10; ++round) {
            ItemLog log;
            StreamTable stream = ItemStream(log);
            uint32_t count = 0;
            if (client.EnumSources(&count, &stream) != 0 || count != 2) {
                ++failures;
                continue;
            }
            const SourceRecord source = RecordOf(log.writes[camera]);
            SessionHandle handle = nullptr;
            if (client.OpenSession(&source, LogEvent, 0, &handle, nullptr) != 0 ||
                client.CloseSession(handle) != 0) {
                ++failures;
            }
        }
        client.Terminate();
        return failures;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(run(1));
    }
    EXPECT_EQ(0, run(0));
    int status = -1;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(SessionsServerTest, ThousandOpenCloseCyclesLeaveTheProcessAsTheyFoundIt) {
    Configure({Camera("VX-100", "p")}, "idle-exit-ms = 2000");
    Start();
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());
    auto cycle = [&] {
        SessionHandle handle = nullptr;
        ASSERT_EQ(0u, client_.OpenSession(&sources[0], LogEvent, 0, &handle, nullptr));
        ASSERT_EQ(0u, client_.CloseSession(handle));
    };
    // A few cycles first, so that what is made once (buffers, the control channel) exists.
    for (int i = 0; i < 20; ++i) {
        cycle();
    }
    ASSERT_TRUE(ThreadsSettleAt(Threads()));
    const size_t threads = Threads();
    const size_t files = OpenFiles();
    const size_t resident = ResidentKiB();
    for (int i = 0; i < 1000 && !HasFatalFailure(); ++i) {
        cycle();
    }
    EXPECT_TRUE(ThreadsSettleAt(threads));
    EXPECT_EQ(files, OpenFiles());
    // Loosely: a leak of a session's buffers per cycle would be far above this.
    EXPECT_LT(ResidentKiB(), resident + 16 * 1024);
}

}  // namespace
}  // namespace zv::test
