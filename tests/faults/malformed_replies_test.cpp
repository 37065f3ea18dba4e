// Replies that no sound server sends, from a fake server in network mode: cut short, longer in
// their length field than what arrives, claiming 4 GiB, or random bytes, on the command line (to
// an operation received into a buffer and to one received into a stream) and on the event line.
// The caller gets a failure, never a success, a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "client/ptp_client.h"
#include "client/socket_library.h"
#include "fake_server.h"
#include "fault_support.h"
#include "module/settings.h"
#include "platform/thread.h"
#include "session/session.h"
#include "transport_fixture.h"
#include "zivodizu/codes.h"

namespace zv::test {
namespace {

constexpr uint32_t kSessionTimeoutMs = 1000;
constexpr int64_t kBoundMs = kSessionTimeoutMs + 4000;

using Bytes = std::vector<uint8_t>;

Bytes LengthThenBytes(uint32_t length, size_t sent) {
    Bytes bytes(sent, 0);
    for (size_t i = 0; i < sent; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    std::memcpy(bytes.data(), &length, sizeof length);
    if (sent >= 11) {
        std::memset(bytes.data() + 7, 0, 4);  // a result field that says success
    }
    return bytes;
}

Bytes RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

class MalformedReplyTest : public TransportServerTest {
  protected:
    void TearDown() override {
        client_.reset();
        TransportServerTest::TearDown();
    }

    // A client in network mode that talks to the fake server.
    void UseServer(uint16_t port) {
        const std::string folder = NetworkLibraryFolder(root_, port);
        ASSERT_FALSE(folder.empty());
        client_ = std::make_unique<CPTPClient>(ReadSettingsFile, folder, SystemSocketLibrary());
        ASSERT_EQ(VX_OK, client_->Initialise());
    }

    SessionHandle Open(std::atomic<int>* events) {
        const SourceRecord source = SourceOf("VX-100", u"p", 1);
        SessionHandle handle = nullptr;
        EXPECT_EQ(0u, client_->OpenSession(&source, CountEvent, reinterpret_cast<uintptr_t>(events),
                                           &handle, nullptr));
        return handle;
    }

    ShortTimeouts timeouts_{kSessionTimeoutMs, 5000};
    std::unique_ptr<CPTPClient> client_;
};

TEST_F(MalformedReplyTest, CommandLineRepliesThatBreakTheFramingFail) {
    struct Case {
        const char* what;
        Bytes reply;
        bool close;
        uint32_t result;
    } cases[] = {
        {"8 bytes, below a response's header", LengthThenBytes(8, 8), true, ::VX_ERR_COMMUNICATION},
        {"a length field of 2 with 11 bytes after it", LengthThenBytes(2, 11), true,
         ::VX_ERR_COMMUNICATION},
        {"a length of 1000 with 100 bytes sent, then closed", LengthThenBytes(1000, 100), true,
         ::VX_ERR_COMMUNICATION},
        {"a length of 1000 with 100 bytes sent, then silence", LengthThenBytes(1000, 100), false,
         ::VX_ERR_TIMEOUT_OR_CLOSED},
        {"a length of 4 GiB with 256 KiB sent, then closed",
         LengthThenBytes(0xFFFFFFFFu, 256 * 1024), true, ::VX_ERR_COMMUNICATION},
        {"random bytes, then closed", RandomBytes(70000, 1), true, ::VX_ERR_COMMUNICATION},
    };
    // VendorOp9D01 receives its answer into the session's buffer, GetDeviceInfo into the
    // session's memory stream.
    for (const bool intoStream : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) +
                         (intoStream ? ", into a stream" : ", into a buffer"));
            const size_t files = OpenFiles();
            const size_t threads = Threads();
            {
                FakeServer server({c.reply, c.close, {}, {}});
                ASSERT_NE(0, server.Port());
                ASSERT_NO_FATAL_FAILURE(UseServer(server.Port()));
                std::atomic<int> events{0};
                SessionHandle handle = Open(&events);
                ASSERT_NE(nullptr, handle);
                ASSERT_TRUE(server.SessionOpened());

                Sink sink;
                StreamTable table = sink.Table();
                uint32_t value = 0xABCD;
                const int64_t start = NowMs();
                const uint32_t result = intoStream ? client_->GetDeviceInfo(handle, &table)
                                                   : client_->VendorOp9D01(handle, &value);
                EXPECT_LT(NowMs() - start, kBoundMs);
                EXPECT_TRUE(server.Replied());
                EXPECT_EQ(c.result, result);
                EXPECT_EQ(0xABCDu, value) << "no out-value from a failed exchange";
                EXPECT_TRUE(sink.bytes.empty());

                // Closing ends the session whatever became of its lines.
                const int64_t closing = NowMs();
                static_cast<void>(client_->CloseSession(handle));
                EXPECT_LT(NowMs() - closing, kBoundMs);
                EXPECT_FALSE(client_->sessions().Find(handle));
                client_.reset();
            }
            EXPECT_TRUE(ThreadsSettleAt(threads));
            EXPECT_EQ(files, OpenFiles());
        }
    }
}

TEST_F(MalformedReplyTest, EventLineGarbageEndsTheListenerWithoutACallback) {
    Bytes shortEvent(9, 0);
    shortEvent[0] = 5;
    shortEvent[4] = 2;
    struct Case {
        const char* what;
        Bytes event;
    } cases[] = {
        {"a length field of 5", shortEvent},
        {"a length of 4 GiB, then closed", LengthThenBytes(0xFFFFFFFFu, 20000)},
        {"random bytes, then closed", RandomBytes(30000, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A reply that closes every connection follows the event, so that the event line ends
        // whatever the listener made of what came before.
        FakeServer server({LengthThenBytes(8, 8), true, c.event, {}});
        ASSERT_NE(0, server.Port());
        ASSERT_NO_FATAL_FAILURE(UseServer(server.Port()));
        std::atomic<int> events{0};
        SessionHandle handle = Open(&events);
        ASSERT_NE(nullptr, handle);
        uint32_t count = 0;
        EXPECT_EQ(::VX_ERR_COMMUNICATION,
                  client_->GetNumObjects(handle, 0xFFFFFFFFu, 0, 0, &count));
        SessionRecord& record = *static_cast<SessionRecord*>(handle);
        EXPECT_EQ(platform::WaitResult::kSignaled,
                  platform::WaitThread(record.listenerThread.Get(), kBoundMs));
        EXPECT_EQ(0, events.load());
        EXPECT_NE(0u, client_->CloseSession(handle));
        client_.reset();
    }
}

// An enumeration answer with count sources (Parameter1) and the records given.
Bytes Enumeration(uint32_t count, const std::vector<SourceRecord>& records) {
    Bytes data(records.size() * sizeof(SourceRecord));
    if (!records.empty()) {
        std::memcpy(data.data(), records.data(), data.size());
    }
    Bytes message = ResponseBytes(0, data);
    std::memcpy(message.data() + 21, &count, sizeof count);
    return message;
}

// The message with its last bytes cut off; its length field (and the peer's close) say more.
Bytes CutShort(Bytes message, size_t cut) {
    message.resize(message.size() - cut);
    return message;
}

TEST_F(MalformedReplyTest, EnumerationsThatLieAboutTheirRecordsAreRefusedOrKeptInBounds) {
    // Names without their terminators, filling their whole fields.
    SourceRecord unterminated{};
    std::memset(unterminated.modelName, 'M', sizeof unterminated.modelName);
    unterminated.portKind = 4;
    std::fill(std::begin(unterminated.portName), std::end(unterminated.portName), u'P');
    struct Case {
        const char* what;
        Bytes answer;
        uint32_t result;
    } cases[] = {
        {"more sources than records", Enumeration(1000, {SourceOf("VX-100", u"p", 1)}),
         ::VX_ERR_COMMUNICATION},
        {"a count of 2^32 - 1 without records", Enumeration(0xFFFFFFFFu, {}),
         ::VX_ERR_COMMUNICATION},
        {"a record cut short", CutShort(Enumeration(1, {unterminated}), 100),
         ::VX_ERR_COMMUNICATION},
        {"names without terminators", Enumeration(1, {unterminated}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer server({{}, true, {}, c.answer});
        ASSERT_NE(0, server.Port());
        ASSERT_NO_FATAL_FAILURE(UseServer(server.Port()));
        Sink sink;
        StreamTable table = sink.Table();
        uint32_t count = 0xABCD;
        EXPECT_EQ(c.result, client_->EnumSources(&count, &table));
        EXPECT_TRUE(server.Replied());
        if (c.result != 0) {
            EXPECT_EQ(0xABCDu, count);
            EXPECT_EQ(0, sink.opens) << "nothing reaches the caller's stream";
            client_.reset();
            continue;
        }
        // The source as the caller got it opens no session, and reads nothing beyond its
        // fields on the way (the server refuses the name).
        ASSERT_EQ(1u, count);
        ASSERT_EQ(sizeof(SourceItem), sink.bytes.size());
        SourceRecord source{};
        std::memcpy(&source, sink.bytes.data() + 12, sizeof source);
        SessionHandle handle = nullptr;
        EXPECT_NE(0u, client_->OpenSession(&source, CountEvent, 0, &handle, nullptr));
        EXPECT_EQ(nullptr, handle);
        client_.reset();
    }
}

}  // namespace
}  // namespace zv::test
