// A session closed while eight threads run operations on it, against the real camera server in
// network mode: every operation gets its own result, or 96 once the session has gone, and the
// process keeps no thread or descriptor of the session afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform_probe.h"
#include "server_modes.h"
#include "zivodizu/codes.h"

namespace zv::test {
namespace {

constexpr uint32_t kAllStorages = 0xFFFFFFFF;
constexpr uint32_t kObjectSize = 3 * 1024 * 1024;
constexpr uint32_t kChunk = 256 * 1024;

Bytes Pattern(size_t size) {
    Bytes bytes(size);
    uint32_t state = 0x12345678;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

uint32_t U32(const uint8_t* at) {
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

class CloseDuringOperationsTest : public CameraServerTest {
  protected:
    CloseDuringOperationsTest() : CameraServerTest(Mode::kNetwork) {}
};

TEST_F(CloseDuringOperationsTest, EveryOperationGetsItsOwnResultOr96) {
    const Bytes contents = Pattern(kObjectSize);
    WriteStorageFile("big.bin", contents);
    Configure({Camera("VX-900", "usb\\CAM",
                      {StorageLine(), "property = 0xD02E u32 " + std::to_string(kChunk)})},
              {"idle-exit-ms = 2000"});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<SourceRecord> sources = Sources();
    ASSERT_EQ(1u, sources.size());

    // The eight operations, one per thread; each returns its result and checks what it received.
    uint32_t object = 0;
    using Operation = std::function<uint32_t(SessionHandle)>;
    const auto toStream = [this](uint32_t (CPTPClient::*method)(SessionHandle, StreamTable*)) {
        return [this, method](SessionHandle session) {
            TestStream stream;
            StreamTable table = stream.Table();
            return (client().*method)(session, &table);
        };
    };
    const std::vector<Operation> operations = {
        [&](SessionHandle session) {
            TestStream stream;
            stream.written.reserve(kObjectSize);
            StreamTable table = stream.Table(kProgressPerChunk);
            const uint32_t result =
                client().VendorOp901BChunked(session, object, 0, kObjectSize, &table);
            EXPECT_TRUE(result != ::VX_OK || stream.written == contents);
            return result;
        },
        [&](SessionHandle session) {
            uint32_t count = 0;
            const uint32_t result = client().GetNumObjects(session, kAllStorages, 0, 0, &count);
            EXPECT_TRUE(result != ::VX_OK || count == 1) << count;
            return result;
        },
        toStream(&CPTPClient::GetStorageIDs),
        toStream(&CPTPClient::GetDeviceInfo),
        [&](SessionHandle session) {
            ObjectInfoRecord info{};
            return client().GetObjectInfo(session, object, &info);
        },
        [&](SessionHandle session) {
            uint8_t value[16] = {};
            uint32_t size = sizeof value;
            const uint32_t result = client().GetDevicePropValue(session, 0xD02E, value, &size, 0);
            EXPECT_TRUE(result != ::VX_OK || (size == 4 && U32(value) == kChunk));
            return result;
        },
        [&](SessionHandle session) {
            uint32_t count = 0;
            return client().VendorOp9D08(session, &count, 1);
        },
        [&](SessionHandle session) {
            TestStream stream;
            StreamTable table = stream.Table();
            return client().GetObjectHandles(session, kAllStorages, 0, 0, &table);
        },
    };

    constexpr int rounds = 100;
    std::atomic<int> unexpected{0};
    int completed = 0;
    int refused = 0;
    // Measured after the first round, once what is made once (the control channel, the sanitizer's
    // own thread) exists.
    size_t threads = 0;
    size_t files = 0;
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        if (round == 1) {
            threads = Threads();
            files = OpenFiles();
        }
        SessionHandle session = nullptr;
        ASSERT_EQ(0u, client().OpenSession(&sources[0], LogEvent, 0, &session, nullptr));
        if (object == 0) {
            TestStream stream;
            StreamTable table = stream.Table();
            ASSERT_EQ(0u, client().GetObjectHandles(session, kAllStorages, 0, 0, &table));
            ASSERT_EQ(8u, stream.written.size());
            object = U32(stream.written.data() + 4);
        }
        std::atomic<int> done{0};
        std::vector<std::vector<uint32_t>> results(operations.size());
        std::vector<std::thread> workers;
        for (size_t t = 0; t < operations.size(); ++t) {
            workers.emplace_back([&, t] {
                // Until the session has gone, with a bound in case the close never comes.
                for (int i = 0; i < 10000; ++i) {
                    const uint32_t result = operations[t](session);
                    results[t].push_back(result);
                    if (result == ::VX_ERR_INVALID_ARGUMENT) {
                        return;
                    }
                    ++done;
                }
            });
        }
        // The close comes after a few operations, later from round to round, so that it meets
        // every operation at some point of its exchanges.
        while (done.load() < round % 16) {
            std::this_thread::yield();
        }
        EXPECT_EQ(0u, client().CloseSession(session));
        for (std::thread& worker : workers) {
            worker.join();
        }
        for (const std::vector<uint32_t>& list : results) {
            for (const uint32_t result : list) {
                if (result == ::VX_OK) {
                    ++completed;
                } else if (result == ::VX_ERR_INVALID_ARGUMENT) {
                    ++refused;
                } else {
                    ++unexpected;
                    ADD_FAILURE() << "round " << round << ": result " << result;
                }
            }
            EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, list.back()) << "ended by the close";
        }
    }
    EXPECT_EQ(0, unexpected.load());
    EXPECT_GT(completed, 0);
    EXPECT_GE(refused, rounds * static_cast<int>(operations.size()));
    EXPECT_TRUE(ThreadsSettleAt(threads));
    EXPECT_EQ(files, OpenFiles());
}

}  // namespace
}  // namespace zv::test
