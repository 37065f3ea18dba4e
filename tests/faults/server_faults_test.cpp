// The real camera server killed or stopped under a running client: mid-download, mid-upload and
// while events flow. The caller gets an error within the channel's time-out, its stream is
// closed, the session can be closed, nothing of the session stays behind in this process, and the
// next session (local mode: on a server the library starts afresh) works.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/ptp_client.h"
#include "client/socket_library.h"
#include "fault_support.h"
#include "module/settings.h"
#include "platform/process.h"
#include "platform/time.h"
#include "transport_fixture.h"
#include "zivodizu/codes.h"
#include "zivodizu/records.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

// The session channel's default time-out in these tests, and what an operation that waits for a
// dead or stopped server may take at most (the time-out, the close of the stream, and plenty of
// room for a loaded machine and the sanitizers).
constexpr uint32_t kSessionTimeoutMs = 1000;
constexpr int64_t kBoundMs = kSessionTimeoutMs + 4000;
// The control channel's: the attach to a new server.
constexpr uint32_t kControlTimeoutMs = 15000;

constexpr uint32_t kChunk = 65536;
constexpr uint32_t kObjectSize = 16 * kChunk;

uint32_t ZV_CDECL Ignore(uint32_t, const void*, uint32_t, uintptr_t) {
    return 0;
}

class ServerFaultTest : public KillTest {
  protected:
    void SetUp() override {
        KillTest::SetUp();
        storage_ = root_ + "/photos";
        fs::create_directories(storage_);
        std::ofstream(storage_ + "/big.bin", std::ios::binary) << std::string(kObjectSize, '\x5A');
    }

    void TearDown() override {
        for (pid_t pid : stopped_) {
            static_cast<void>(Signal(pid, SIGCONT));
        }
        client_.Terminate();
        TransportServerTest::TearDown();
    }

    // One camera with the storage folder and 64 KiB transfers, plus the lines given.
    void Configure(const std::vector<std::string>& more = {}) {
        std::vector<std::string> lines = {"idle-exit-ms = 300"};
        std::vector<std::string> camera = {"storage = " + storage_, "property = 0xD02E u32 65536",
                                           "property = 0xD02F u32 65536", "port-parameter = 1",
                                           "poll-ms = 20"};
        camera.insert(camera.end(), more.begin(), more.end());
        const std::vector<std::string> section = Camera("VX-100", "usb\\VX100-0001", camera);
        lines.insert(lines.end(), section.begin(), section.end());
        ConfigureServer(lines);
    }

    static SourceRecord CameraSource() { return SourceOf("VX-100", u"usb\\VX100-0001", 1); }

    SessionHandle Open(EventCallback callback = Ignore, uintptr_t context = 0) {
        SessionHandle handle = nullptr;
        const SourceRecord source = CameraSource();
        EXPECT_EQ(0u, client_.OpenSession(&source, callback, context, &handle, nullptr));
        return handle;
    }

    // The one server this test's library started.
    pid_t Server() {
        std::vector<pid_t> servers;
        EXPECT_TRUE(WaitFor(
            [&] {
                servers = ServersOf(runtime_);
                return servers.size() == 1;
            },
            5000));
        return servers.empty() ? 0 : servers.front();
    }

    // The session's next life: a fresh session on a server that works, which answers an
    // operation and closes cleanly.
    void ExpectAFreshSessionWorks() {
        SessionHandle handle = Open();
        ASSERT_NE(nullptr, handle);
        uint32_t count = 0;
        EXPECT_EQ(0u, client_.GetNumObjects(handle, 0xFFFFFFFFu, 0, 0, &count));
        EXPECT_GE(count, 1u);
        EXPECT_EQ(0u, client_.CloseSession(handle));
    }

    ShortTimeouts timeouts_{kSessionTimeoutMs, kControlTimeoutMs};
    CPTPClient client_{ReadSettingsFile, ProgramFolder(), SystemSocketLibrary()};
    std::string storage_;
    std::vector<pid_t> stopped_;
};

// Runs operation on its own thread; the test acts on the server meanwhile.
class Running {
  public:
    explicit Running(std::function<uint32_t()> operation)
        : thread_([this, operation] {
              started_ = NowMs();
              result_ = operation();
              ended_ = NowMs();
              done_ = true;
          }) {}
    ~Running() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    // Waits for the end and returns the result; 0xFFFFFFFF when it has not ended in time. The
    // thread is joined once it has ended, before the test goes on (a process that the library
    // forks meanwhile then inherits no record of it).
    uint32_t Result(int64_t withinMs) {
        const int64_t start = NowMs();
        while (!done_ && NowMs() - start < withinMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!done_) {
            return 0xFFFFFFFFu;
        }
        thread_.join();
        return result_;
    }
    [[nodiscard]] int64_t TookMs() const { return ended_ - started_; }

  private:
    std::atomic<uint32_t> result_{0};
    std::atomic<bool> done_{false};
    std::atomic<int64_t> started_{0};
    std::atomic<int64_t> ended_{0};
    std::thread thread_;
};

TEST_F(ServerFaultTest, ServerKilledMidTransferFailsTheTransferAndTheNextSessionWorks) {
    struct Case {
        const char* what;
        bool upload;
        bool awaitingAnswer;  // killed while the library waits for an answer, else between two
        uint32_t result;
    } cases[] = {
        {"download, killed while a chunk is awaited", false, true, ::VX_ERR_TIMEOUT_OR_CLOSED},
        {"download, killed between two chunks", false, false, ::VX_ERR_COMMUNICATION},
        {"upload, killed while a chunk is awaited", true, true, ::VX_ERR_TIMEOUT_OR_CLOSED},
        {"upload, killed between two chunks", true, false, ::VX_ERR_COMMUNICATION},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure({c.awaitingAnswer ? "response-delay-ms = 200" : "response-delay-ms = 0"});
        const uint32_t files = static_cast<uint32_t>(OpenFiles());
        const size_t threads = Threads();
        ASSERT_EQ(VX_OK, client_.Initialise());
        SessionHandle handle = Open();
        ASSERT_NE(nullptr, handle);
        const pid_t server = Server();
        ASSERT_NE(0, server);

        Sink sink;
        Source source;
        source.size = kObjectSize;
        const std::string name = "up" + std::to_string(round++) + ".bin";
        if (c.upload) {
            const ObjectInfoRecord info = FileInfo(name, kObjectSize);
            uint32_t storage = 0;
            uint32_t parent = 0;
            uint32_t object = 0;
            ASSERT_EQ(0u, client_.SendObjectInfo(handle, 0, 0, &info, &storage, &parent, &object));
        }
        // The transfer is held in the caller's stream at its second chunk (the first has been
        // answered); between two chunks the server dies while it is held, else just after the
        // next request has gone out.
        sink.holdAtWrite = 2;
        source.holdAtRead = 2;
        sink.hold = source.hold = true;
        StreamTable sinkTable = sink.Table();
        StreamTable sourceTable = source.Table();
        Running transfer([&] {
            return c.upload ? client_.SendObject(handle, kObjectSize, &sourceTable, 0)
                            : client_.GetObject(handle, 1, kObjectSize, &sinkTable, 0);
        });
        ASSERT_TRUE(WaitFor(
            [&] { return (c.upload ? source.reads.load() : sink.writes.load()) >= 2; }, 5000));
        NoteObjectsBeforeKill();
        if (c.awaitingAnswer) {
            sink.hold = source.hold = false;
            platform::SleepMs(50);
            ASSERT_TRUE(Signal(server, SIGKILL));
        } else {
            ASSERT_TRUE(Signal(server, SIGKILL));
            sink.hold = source.hold = false;
        }
        EXPECT_EQ(c.result, transfer.Result(kBoundMs));
        EXPECT_LT(transfer.TookMs(), kBoundMs);
        EXPECT_EQ(1, c.upload ? source.closes : sink.closes) << "the stream is closed";
        EXPECT_LT(sink.bytes.size(), kObjectSize);

        const int64_t start = NowMs();
        EXPECT_NE(0u, client_.CloseSession(handle));
        EXPECT_LT(NowMs() - start, kBoundMs);
        EXPECT_TRUE(ThreadsSettleAt(threads)) << "the listener has ended";

        ExpectAFreshSessionWorks();
        client_.Terminate();
        ExpectOnlyWhatTheKilledLeft();
        EXPECT_EQ(files, OpenFiles());
        EXPECT_TRUE(ThreadsSettleAt(threads));
    }
}

TEST_F(ServerFaultTest, ServerKilledWhileEventsFlowEndsTheSessionCleanly) {
    Configure({"[event]", "code = 0x4006", "data = 2E D0 00 00", "[event]", "code = 0x400D",
               "after-ms = 20"});
    const size_t files = OpenFiles();
    const size_t threads = Threads();
    ASSERT_EQ(VX_OK, client_.Initialise());
    std::atomic<int> events{0};
    SessionHandle handle = Open(CountEvent, reinterpret_cast<uintptr_t>(&events));
    ASSERT_NE(nullptr, handle);
    const pid_t server = Server();
    ASSERT_TRUE(WaitFor([&] { return events >= 2; }, 5000));
    // Files keep appearing, so the server has ObjectAdded events on their way when it dies.
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; writing && i < 500; ++i) {
            std::ofstream(storage_ + "/new" + std::to_string(i) + ".jpg") << "x";
            platform::SleepMs(5);
        }
    });
    ASSERT_TRUE(WaitFor([&] { return events >= 4; }, 5000));
    NoteObjectsBeforeKill();
    ASSERT_TRUE(Signal(server, SIGKILL));
    writing = false;
    writer.join();

    uint32_t count = 0;
    int64_t start = NowMs();
    EXPECT_EQ(::VX_ERR_COMMUNICATION, client_.GetNumObjects(handle, 0xFFFFFFFFu, 0, 0, &count));
    EXPECT_LT(NowMs() - start, kBoundMs);
    start = NowMs();
    EXPECT_NE(0u, client_.CloseSession(handle));
    EXPECT_LT(NowMs() - start, kBoundMs);
    EXPECT_TRUE(ThreadsSettleAt(threads));

    ExpectAFreshSessionWorks();
    client_.Terminate();
    ExpectOnlyWhatTheKilledLeft();
    EXPECT_EQ(files, OpenFiles());
    EXPECT_TRUE(ThreadsSettleAt(threads));
}

TEST_F(ServerFaultTest, StoppedServerTimesTheOperationOutAndTheSessionStillCloses) {
    Configure();
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "network mode" : "local mode");
        const size_t files = OpenFiles();
        const size_t threads = Threads();
        std::string folder = ProgramFolder();
        if (network) {
            const uint16_t port = FreePort();
            ASSERT_NE(0, port);
            ASSERT_EQ(platform::kOk,
                      platform::StartDetachedProcess(
                          "\"" + folder + "REZORUZO\" --listen 127.0.0.1:" + std::to_string(port)));
            folder = NetworkLibraryFolder(root_, port);
            ASSERT_FALSE(folder.empty());
        }
        CPTPClient client(ReadSettingsFile, folder, SystemSocketLibrary());
        ASSERT_EQ(VX_OK, client.Initialise());
        const SourceRecord source = CameraSource();
        SessionHandle handle = nullptr;
        // The standalone server may take a moment to listen.
        ASSERT_TRUE(WaitFor(
            [&] { return client.OpenSession(&source, Ignore, 0, &handle, nullptr) == 0; }, 5000));
        const pid_t server = Server();
        ASSERT_NE(0, server);
        ASSERT_TRUE(Signal(server, SIGSTOP));
        stopped_.push_back(server);

        uint32_t value = 0xABCD;
        int64_t start = NowMs();
        EXPECT_EQ(::VX_ERR_TIMEOUT_OR_CLOSED, client.VendorOp9D01(handle, &value));
        const int64_t took = NowMs() - start;
        EXPECT_GE(took, kSessionTimeoutMs - 100);
        EXPECT_LT(took, kBoundMs);
        EXPECT_EQ(0xABCDu, value);
        // The late answer may still come on the command line: the close leaves that line alone
        // (2, a closed line) and waits only for the listener.
        start = NowMs();
        EXPECT_EQ(::VX_ERR_COMMUNICATION, client.CloseSession(handle));
        EXPECT_LT(NowMs() - start, kBoundMs + 1000);

        // Woken up, the server answers the next session; the late answers on the lines that
        // were given up reach no one.
        ASSERT_TRUE(Signal(server, SIGCONT));
        stopped_.clear();
        handle = nullptr;
        ASSERT_EQ(0u, client.OpenSession(&source, Ignore, 0, &handle, nullptr));
        uint32_t count = 0;
        EXPECT_EQ(0u, client.GetNumObjects(handle, 0xFFFFFFFFu, 0, 0, &count));
        EXPECT_EQ(1u, count);
        EXPECT_EQ(0u, client.CloseSession(handle));
        client.Terminate();
        EXPECT_TRUE(WaitFor([&] { return ServersOf(runtime_).empty(); }, 10000));
        EXPECT_EQ(files, OpenFiles());
        EXPECT_TRUE(ThreadsSettleAt(threads));
    }
}

}  // namespace
}  // namespace zv::test
