// The server's end of the Windows 9x family transfer, against a client end made of platform
// objects in this process: chunk sizes, the wait for each acknowledgement, and its time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mailslot/names.h"
#include "mailslot/transfer.h"
#include "platform/errors.h"
#include "platform/event.h"
#include "platform/mailslot.h"
#include "platform/time.h"

namespace zv::server {
namespace {

constexpr const char* kClientName = "00000012.340";

class Win9xWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::EventHandle event = nullptr;
        ASSERT_EQ(platform::CreateEventObject(MakeEventName(kClientName),
                                              platform::EventReset::kManual, false, &event),
                  platform::kOk);
        event_.Reset(event);
        platform::MailslotHandle mailslot = nullptr;
        ASSERT_EQ(platform::CreateMailslotReader(kClientName, 2000, nullptr, &mailslot),
                  platform::kOk);
        mailslot_.Reset(mailslot);
        ASSERT_EQ(writer_.Open(kClientName, true), platform::kOk);
    }

    // The next chunk, or an empty one when none arrives within timeoutMs.
    std::vector<uint8_t> NextChunk(uint32_t timeoutMs) {
        std::vector<uint8_t> chunk(8192);
        uint32_t received = 0;
        if (platform::SetMailslotReadTimeout(mailslot_.Get(), timeoutMs) != platform::kOk ||
            platform::ReadMailslotMessage(mailslot_.Get(), chunk.data(),
                                          static_cast<uint32_t>(chunk.size()),
                                          &received) != platform::kOk) {
            return {};
        }
        chunk.resize(received);
        return chunk;
    }

    platform::Event event_;
    platform::Mailslot mailslot_;
    MailslotWriter writer_;
    std::atomic<bool> cancel_{false};
};

TEST_F(Win9xWriterTest, WritesChunksOfAtMost4092BytesEachAfterTheLastWasAcknowledged) {
    std::vector<uint8_t> message(10000);
    for (size_t i = 0; i < message.size(); ++i) {
        message[i] = static_cast<uint8_t>(i * 7);
    }
    std::atomic<bool> sent{false};
    std::thread sender([&] { sent = writer_.Send(message, 2000, cancel_); });

    std::vector<uint8_t> received;
    std::vector<size_t> sizes;
    while (received.size() < message.size()) {
        const std::vector<uint8_t> chunk = NextChunk(2000);
        ASSERT_FALSE(chunk.empty());
        sizes.push_back(chunk.size());
        received.insert(received.end(), chunk.begin(), chunk.end());
        // Until this chunk is acknowledged, the next one does not come.
        if (received.size() < message.size()) {
            EXPECT_TRUE(NextChunk(50).empty());
        }
        ASSERT_EQ(platform::SetEventObject(event_.Get()), platform::kOk);
    }
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(sizes, (std::vector<size_t>{4092, 4092, 1816}));
    EXPECT_EQ(received, message);
}

TEST_F(Win9xWriterTest, FailsWhenTheClientDoesNotAcknowledge) {
    const uint32_t start = platform::TickCount();
    EXPECT_FALSE(writer_.Send(std::vector<uint8_t>(5000, 1), 100, cancel_));
    EXPECT_GE(platform::TickCount() - start, 100u);
    EXPECT_EQ(NextChunk(0).size(), 4092u);
    EXPECT_TRUE(NextChunk(0).empty()) << "nothing after the unacknowledged chunk";
}

TEST_F(Win9xWriterTest, GivesUpWaitingOnceCancelled) {
    cancel_ = true;
    const uint32_t start = platform::TickCount();
    EXPECT_FALSE(writer_.Send(std::vector<uint8_t>(10), 60000, cancel_));
    EXPECT_LT(platform::TickCount() - start, 5000u);
}

TEST_F(Win9xWriterTest, AnEmptyMessageWritesNothing) {
    EXPECT_TRUE(writer_.Send({}, 100, cancel_));
    EXPECT_TRUE(NextChunk(0).empty());
}

// The probe of how large a message the mailslots carry: the whole size asked for where they carry
// it, else the size at which a message just passes whole and one byte more does not.
TEST(MessageCapProbeTest, FindsTheLargestMessageThatPassesWhole) {
    constexpr uint32_t kWanted = 1048576 + 47;
    const uint32_t cap = ProbeMessageCap("00000077.015", kWanted);
    ASSERT_NE(cap, 0u);
    ASSERT_LE(cap, kWanted);
    if (cap == kWanted) {
        return;
    }
    EXPECT_EQ(ProbeMessageCap("00000077.025", cap), cap);
    EXPECT_EQ(ProbeMessageCap("00000077.035", cap + 1), cap);
}

}  // namespace
}  // namespace zv::server
