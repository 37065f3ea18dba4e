// A soak: eight threads run ten thousand operations over four sessions of two cameras while
// events flow (files appear in the storage folders, captures add pictures). Every operation
// succeeds, every session closes, and the process ends with as many descriptors and threads as
// after the warm-up, and about as much memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/ptp_client.h"
#include "client/socket_library.h"
#include "fault_support.h"
#include "module/settings.h"
#include "platform/time.h"
#include "transport_fixture.h"
#include "zivodizu/codes.h"
#include "zivodizu/records.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 8;
constexpr int kSessions = 4;
constexpr int kWarmUpOperations = 800;
constexpr int kOperations = 10000;
// Resident memory may grow this much (KiB): allocator caches and the sanitizers' own books;
// a leak of a session's buffers or of a transfer's would be far above it. AddressSanitizer
// keeps freed memory in its quarantine (up to 256 MiB) instead, so resident memory says nothing
// there; its leak check at the program's end stands in.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCompareResidentMemory = false;
#else
constexpr bool kCompareResidentMemory = true;
#endif
constexpr size_t kResidentSlackKiB = 24 * 1024;

class SoakTest : public TransportServerTest {
  protected:
    void SetUp() override {
        TransportServerTest::SetUp();
        std::vector<std::string> lines = {"idle-exit-ms = 500"};
        for (int camera = 0; camera < 2; ++camera) {
            const std::string folder = root_ + "/storage" + std::to_string(camera);
            fs::create_directories(folder);
            std::ofstream(folder + "/small.txt") << std::string(3000, 's');
            const std::vector<std::string> section =
                Camera("VX-" + std::to_string(camera + 1), "port" + std::to_string(camera + 1),
                       {"storage = " + folder, "poll-ms = 50", "property = 0xD02E u32 65536",
                        "property = 0xD030 u32 0x100600"});
            lines.insert(lines.end(), section.begin(), section.end());
            folders_.push_back(folder);
        }
        ConfigureServer(lines);
    }
    void TearDown() override {
        client_.Terminate();
        TransportServerTest::TearDown();
    }

    bool OpenAll() {
        const SourceRecord sources[2] = {SourceOf("VX-1", u"port1", 0),
                                         SourceOf("VX-2", u"port2", 0)};
        for (int s = 0; s < kSessions; ++s) {
            if (client_.OpenSession(&sources[s % 2], CountEvent,
                                    reinterpret_cast<uintptr_t>(&events_), &sessions_[s],
                                    nullptr) != 0) {
                return false;
            }
        }
        return true;
    }
    bool CloseAll() {
        bool closed = true;
        for (SessionHandle& session : sessions_) {
            closed = client_.CloseSession(session) == 0 && closed;
            session = nullptr;
        }
        return closed;
    }

    // One operation of a mix that covers the shapes: a count, a list into a stream, a record, a
    // whole object into a stream, a device property, a vendor query, and now and then a capture.
    uint32_t Operation(SessionHandle session, int n) {
        Sink sink;
        StreamTable table = sink.Table();
        switch (n % 16) {
            case 0:
            case 1:
            case 2: {
                uint32_t count = 0;
                return client_.GetNumObjects(session, 0xFFFFFFFFu, 0, 0, &count);
            }
            case 3:
            case 4:
            case 5:
                return client_.GetObjectHandles(session, 0xFFFFFFFFu, 0, 0, &table);
            case 6:
            case 7: {
                ObjectInfoRecord info{};
                return client_.GetObjectInfo(session, 1, &info);
            }
            case 8:
            case 9: {
                const uint32_t result = client_.GetObject(session, 1, 0, &table, 1);
                return result == 0 && sink.bytes.size() != 3000 ? 0xBAD : result;
            }
            case 10:
            case 11: {
                StorageInfoRecord info{};
                return client_.GetStorageInfo(session, 0x00010001, &info);
            }
            case 12:
            case 13: {
                uint32_t count = 0;
                return client_.VendorOp9D08(session, &count, 1);
            }
            case 14:
                return client_.GetDeviceInfo(session, &table);
            default:
                return n % 400 == 15 ? client_.InitiateCapture(session, 0, 0)
                       : client_.GetThumb(session, 1, &table) == 0x2010 ? 0
                                                                        : 0xBAD;
        }
    }

    // Runs count operations spread over the threads, two threads per session; the failures.
    int Run(int count) {
        std::atomic<int> next{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int n = next++; n < count; n = next++) {
                    if (Operation(sessions_[t % kSessions], n) != 0) {
                        ++failures;
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        return failures;
    }

    CPTPClient client_{ReadSettingsFile, ProgramFolder(), SystemSocketLibrary()};
    std::vector<std::string> folders_;
    SessionHandle sessions_[kSessions] = {};
    std::atomic<int> events_{0};
};

TEST_F(SoakTest, TenThousandOperationsOnFourSessionsLeaveTheProcessFlat) {
    ASSERT_EQ(VX_OK, client_.Initialise());
    // Files appear in both storages all along, each an ObjectAdded event on the sessions of its
    // camera.
    std::atomic<bool> writing{true};
    std::mutex writerFile;  // held while the writer has a file open
    std::thread writer([&] {
        // Named to sort after small.txt, which keeps handle 1.
        const auto file = [&](int i) {
            return folders_[i % 2] + "/z" + std::to_string(i) + ".jpg";
        };
        for (int i = 0; writing; ++i) {
            {
                const std::lock_guard<std::mutex> guard(writerFile);
                std::ofstream(file(i)) << "x";
            }
            // The storages stay small: each file goes again a few files later.
            if (i >= 6) {
                std::error_code ignored;
                fs::remove(file(i - 6), ignored);
            }
            platform::SleepMs(20);
        }
    });

    const size_t idle = Threads();
    ASSERT_TRUE(OpenAll());
    EXPECT_EQ(0, Run(kWarmUpOperations));
    ASSERT_TRUE(CloseAll());
    ASSERT_TRUE(ThreadsSettleAt(idle));
    const size_t threads = Threads();
    size_t files = 0;
    {
        const std::lock_guard<std::mutex> guard(writerFile);
        files = OpenFiles();
    }
    const size_t resident = ResidentKiB();
    const int warmUpEvents = events_;

    ASSERT_TRUE(OpenAll());
    const int64_t start = NowMs();
    EXPECT_EQ(0, Run(kOperations));
    const int64_t took = NowMs() - start;
    EXPECT_TRUE(CloseAll());
    EXPECT_TRUE(ThreadsSettleAt(threads));
    {
        const std::lock_guard<std::mutex> guard(writerFile);
        EXPECT_EQ(files, OpenFiles());
    }
    const size_t residentAfter = ResidentKiB();
    if (kCompareResidentMemory) {
        EXPECT_LT(residentAfter, resident + kResidentSlackKiB);
    }
    writing = false;
    writer.join();
    EXPECT_GT(events_ - warmUpEvents, 10) << "events flowed during the run";
    RecordProperty("operations_ms", std::to_string(took));
    std::printf("%d operations in %lld ms, %d events, resident memory %zu KiB, then %zu KiB\n",
                kOperations, static_cast<long long>(took), events_ - warmUpEvents, resident,
                residentAfter);
}

}  // namespace
}  // namespace zv::test
