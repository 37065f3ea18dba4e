/*
 * Runs the mailslot calls against real readers and writers, within this process and across helper
 * processes that are waited for or killed. Nearly all tests open a reader first, because a writer
 * cannot open a name without one, then send numbered pattern messages and compare what arrives by
 * copy or by loan. Many write everything before the first read on the same thread, so they finish
 * only if a write returns without waiting for the reader. Where Wine's limits rule that out, a
 * test uses smaller sizes or is skipped.
 */
#include "platform/mailslot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/helpers/message_pattern.h"
#include "platform/ipc_support.h"

namespace zv::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The tag tells writers or calls apart and the number gives the place in the order. On a
// little-endian machine Expected(7, 1, 20) is 7, 0, 0, 0, 1, 0, 0, 0 and then twelve bytes of 1.
// Below 8 bytes the number is not stored as such, and a message of up to 4 bytes holds nothing but
// tag bytes.
std::vector<unsigned char> Expected(uint32_t tag, uint32_t number, uint32_t size) {
    return test::PatternMessage(tag, number, size);
}

// Wine's mailslots carry at most 212960 bytes per message, block a writer once about that much
// is unread, deliver no empty message, and let writes to a reader that has gone succeed.
constexpr const char* kWineLimits =
    "Wine's mailslots block writers and refuse messages beyond about 208 KiB; Windows and the "
    "POSIX backend take any size without waiting";

class MailslotTest : public test::IpcTest {
  protected:
    Mailslot Reader(const std::string& base, uint32_t timeoutMs = 0) {
        MailslotHandle handle = nullptr;
        // A function that returns a value cannot use ASSERT, so a failed create is recorded and
        // the test goes on. With the default time-out of 0, a read of an empty mailslot gives up
        // at once.
        EXPECT_EQ(CreateMailslotReader(Name(base), timeoutMs, nullptr, &handle), kOk);
        return Mailslot(handle);
    }
    Mailslot Writer(const std::string& base) {
        MailslotHandle handle = nullptr;
        EXPECT_EQ(OpenMailslotWriter(Name(base), &handle), kOk);
        return Mailslot(handle);
    }
    static void Write(const Mailslot& writer, const std::vector<unsigned char>& message) {
        uint32_t written = 0;
        // A failed ASSERT leaves only this helper, not the test that called it. Tests that must
        // stop have to ask for the failure themselves.
        ASSERT_EQ(WriteMailslotMessage(writer.Get(), message.data(),
                                       static_cast<uint32_t>(message.size()), &written),
                  kOk);
        EXPECT_EQ(written, message.size());
    }
    // Reads one message with a buffer of exactly its expected size and checks it.
    static void ExpectMessage(const Mailslot& reader, const std::vector<unsigned char>& expected) {
        // The spare byte gives an empty message a real buffer address. It also lets a message that
        // is one byte too long be read, so that it fails the size check below.
        std::vector<unsigned char> buffer(expected.size() + 1);
        uint32_t received = 0;
        ASSERT_EQ(ReadMailslotMessage(reader.Get(), buffer.data(),
                                      static_cast<uint32_t>(buffer.size()), &received),
                  kOk);
        ASSERT_EQ(received, expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    }
};

TEST_F(MailslotTest, NameHasOneReaderAndWritersNeedIt) {
    MailslotHandle handle = nullptr;
    EXPECT_EQ(OpenMailslotWriter(Name("slot"), &handle), kErrorFileNotFound);
    EXPECT_EQ(handle, nullptr);
    Mailslot reader = Reader("slot");
    EXPECT_EQ(CreateMailslotReader(Name("slot"), 0, nullptr, &handle), kErrorAlreadyExists);
    EXPECT_EQ(handle, nullptr);
    Mailslot writer = Writer("slot");
    Mailslot second = Writer("slot");
    // Both writers close before the reader, so no handle to the name is left when it is opened
    // again below.
    writer.Reset();
    second.Reset();
    reader.Reset();
    EXPECT_EQ(OpenMailslotWriter(Name("slot"), &handle), kErrorFileNotFound);
    Mailslot again = Reader("slot");
    EXPECT_TRUE(again);
}

TEST_F(MailslotTest, ReaderWithUserOnlySecurityIsReachedByTheUsersWriters) {
    // Declared before the reader and the writer, so the owner below releases the security object
    // after both have closed.
    SecurityHandle security = nullptr;
    ASSERT_EQ(CreateUserOnlySecurity(&security), kOk);
    const Security owner(security);
    MailslotHandle handle = nullptr;
    ASSERT_EQ(CreateMailslotReader(Name("secure"), 0, security, &handle), kOk);
    const Mailslot reader(handle);
    Mailslot writer = Writer("secure");
    Write(writer, Expected(4, 0, 16));
    ExpectMessage(reader, Expected(4, 0, 16));
}

TEST_F(MailslotTest, MessagesOfEverySizeArriveWholeAndInOrder) {
    Mailslot reader = Reader("slot");
    Mailslot writer = Writer("slot");
    // Wine delivers no empty message and nothing beyond about 208 KiB (kWineLimits).
    const std::vector<uint32_t> sizes =
        test::RunningUnderWine()
            ? std::vector<uint32_t>{1, 20, 32768, 32769, 3}
            : std::vector<uint32_t>{0, 1, 20, 32768, 32769, 200000, 5u << 20, 3};
    // All messages are queued before the first read. Under Wine they add up to 65561 bytes, which
    // stays below the amount at which a writer blocks.
    for (uint32_t i = 0; i < sizes.size(); ++i) {
        Write(writer, Expected(7, i, sizes[i]));
    }
    uint32_t next = 0;
    uint32_t count = 0;
    ASSERT_EQ(GetMailslotState(reader.Get(), &next, &count), kOk);
    // Outside Wine the first message is empty, so the size reported here is 0 although a message
    // waits. The count of 8 confirms that the empty one is queued like the others.
    EXPECT_EQ(next, sizes[0]);
    if (!test::RunningUnderWine()) {  // Wine counts 1 whenever any message waits
        EXPECT_EQ(count, sizes.size());
    }
    for (uint32_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        ExpectMessage(reader, Expected(7, i, sizes[i]));
    }
    ASSERT_EQ(GetMailslotState(reader.Get(), &next, &count), kOk);
    EXPECT_EQ(next, kMailslotNoMessage);
    EXPECT_EQ(count, 0u);
}

TEST_F(MailslotTest, MessageOfSixtyFourMebibytesArrivesWhole) {
    if (test::RunningUnderWine()) {
        GTEST_SKIP() << kWineLimits;
    }
    Mailslot reader = Reader("slot");
    Mailslot writer = Writer("slot");
    // That is 67108864 bytes, written in one call before anything reads. Blocks 1 to 16383 carry
    // their index, so a piece put in the wrong place is noticed.
    const uint32_t size = 64u << 20;
    Write(writer, Expected(1, 2, size));
    ExpectMessage(reader, Expected(1, 2, size));
}

// A message built in the writer's reserved view arrives as built, also when fewer bytes are posted
// than were reserved, in order with written ones; the view of a large message is reserved again
// after the reader took the last one.
TEST_F(MailslotTest, ReservedMessagesArriveAsBuiltAndInOrder) {
    Mailslot reader = Reader("slot");
    Mailslot writer = Writer("slot");
    struct Case {
        uint32_t reserved;
        uint32_t posted;
    };
    // Wine takes no empty message and nothing beyond about 208 KiB (kWineLimits).
    const std::vector<Case> cases =
        test::RunningUnderWine()
            ? std::vector<Case>{{20, 20}, {100000, 100000}, {100000, 30}, {200000, 1}}
            : std::vector<Case>{{20, 20},         {100000, 100000},      {100000, 30},
                                {0, 0},           {5u << 20, 5u << 20},  {5u << 20, 70000},
                                {5u << 20, 4096}, {40u << 20, 40u << 20}};
    for (uint32_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Built for the posted size, not the reserved one: for {100000, 30} the reader must
        // receive 30 bytes and nothing of the unused rest.
        const auto expected = Expected(3, i, cases[i].posted);
        void* view = nullptr;
        ASSERT_EQ(ReserveMailslotMessage(writer.Get(), cases[i].reserved, &view), kOk);
        // Holds for the {0, 0} case as well: a reserve of no bytes still has to give a usable
        // address.
        ASSERT_NE(view, nullptr);
        std::copy(expected.begin(), expected.end(), static_cast<unsigned char*>(view));
        uint32_t written = 0;
        ASSERT_EQ(PostMailslotMessage(writer.Get(), cases[i].posted, &written), kOk);
        EXPECT_EQ(written, cases[i].posted);
        // A plain write follows each post, with tag 4 instead of 3, so a swap of the two would
        // show. Both are read before the next round reserves again.
        Write(writer, Expected(4, i, 10));
        ExpectMessage(reader, expected);
        ExpectMessage(reader, Expected(4, i, 10));
    }
}

TEST_F(MailslotTest, PostWithoutAReserveOrBeyondItFails) {
    Mailslot reader = Reader("slot");
    Mailslot writer = Writer("slot");
    // Starts at 99, so that the 0 checked below must have been stored by the failing call.
    uint32_t written = 99;
    EXPECT_EQ(PostMailslotMessage(writer.Get(), 1, &written), kErrorInvalidParameter);
    EXPECT_EQ(written, 0u);
    void* view = nullptr;
    ASSERT_EQ(ReserveMailslotMessage(writer.Get(), 10, &view), kOk);
    // One byte more than the 10 reserved. Posting 10 would be within the limit, which is why the
    // same call after the write below can fail only because the reserve is gone.
    EXPECT_EQ(PostMailslotMessage(writer.Get(), 11, &written), kErrorInvalidParameter);
    // A write drops the reserved view.
    Write(writer, Expected(5, 0, 10));
    EXPECT_EQ(PostMailslotMessage(writer.Get(), 10, &written), kErrorInvalidParameter);
    ExpectMessage(reader, Expected(5, 0, 10));
    // With the written message read, an empty queue proves that none of the three refused posts
    // sent anything.
    uint32_t next = 0;
    uint32_t count = 0;
    ASSERT_EQ(GetMailslotState(reader.Get(), &next, &count), kOk);
    EXPECT_EQ(next, kMailslotNoMessage);
}

TEST_F(MailslotTest, CheckTellsWhetherTheReaderIsThere) {
    Mailslot reader = Reader("slot");
    Mailslot writer = Writer("slot");
    // Asked before and after a write, since the answer must not depend on whether a message is
    // waiting.
    EXPECT_EQ(CheckMailslotReader(writer.Get()), kOk);
    Write(writer, Expected(6, 0, 10));
    EXPECT_EQ(CheckMailslotReader(writer.Get()), kOk);
    ExpectMessage(reader, Expected(6, 0, 10));
    reader.Reset();
    // Only failure is required; the error value is left open.
    EXPECT_NE(CheckMailslotReader(writer.Get()), kOk);
}

TEST_F(MailslotTest, SmallBufferGives122AndLeavesTheMessageQueued) {
    for (const uint32_t size : {100u, 100000u}) {
        SCOPED_TRACE(size);
        Mailslot reader = Reader("slot" + std::to_string(size));
        Mailslot writer = Writer("slot" + std::to_string(size));
        Write(writer, Expected(3, 0, size));
        Write(writer, Expected(3, 1, 10));
        // One byte short: 99 for the message of 100. The refused read must report 0 bytes
        // received, and the state below must still give the full size and both messages.
        std::vector<unsigned char> buffer(size - 1);
        uint32_t received = 99;
        EXPECT_EQ(ReadMailslotMessage(reader.Get(), buffer.data(), size - 1, &received),
                  kErrorInsufficientBuffer);
        EXPECT_EQ(received, 0u);
        uint32_t next = 0;
        uint32_t count = 0;
        ASSERT_EQ(GetMailslotState(reader.Get(), &next, &count), kOk);
        EXPECT_EQ(next, size);
        EXPECT_EQ(count, 2u);
        ExpectMessage(reader, Expected(3, 0, size));
        ExpectMessage(reader, Expected(3, 1, 10));
    }
}

// A lent message: its bytes where the reader holds them, compared with the expected ones.
void ExpectLent(const Mailslot& reader, const std::vector<unsigned char>& expected,
                uint32_t capacity) {
    // The view points into memory that the reader manages, so it is not freed here. The message
    // stays lent on return, and the caller either lends the next one or releases it.
    const uint8_t* view = nullptr;
    uint32_t received = 0;
    ASSERT_EQ(LendMailslotMessage(reader.Get(), capacity, &view, &received), kOk);
    ASSERT_EQ(received, expected.size());
    // Checked for an empty message too, which must come with an address although it has no bytes.
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), view));
}

TEST_F(MailslotTest, LentMessagesArriveWholeAndInOrder) {
    Mailslot reader = Reader("slot");
    Mailslot writer = Writer("slot");
    // Under Wine all of them stay within what a writer may leave unread (kWineLimits).
    const std::vector<uint32_t> sizes =
        test::RunningUnderWine() ? std::vector<uint32_t>{1, 20, 65536, 65537, 3}
                                 : std::vector<uint32_t>{0, 1, 20, 65536, 65537, 5u << 20, 3};
    for (uint32_t i = 0; i < sizes.size(); ++i) {
        Write(writer, Expected(8, i, sizes[i]));
    }
    // The first is taken off the connection into the reader's queue before it is lent.
    uint32_t next = 0;
    // The count is not wanted here, and a null pointer for it is accepted.
    ASSERT_EQ(GetMailslotState(reader.Get(), &next, nullptr), kOk);
    for (uint32_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        // The capacity equals the message size, the smallest that must succeed. No release comes
        // between the rounds, so lending the next message has to end the loan before it.
        ExpectLent(reader, Expected(8, i, sizes[i]), sizes[i]);
    }
    // The second call finds nothing lent and must do no harm.
    ReleaseMailslotView(reader.Get());
    ReleaseMailslotView(reader.Get());
}

TEST_F(MailslotTest, LendBeyondTheCapacityGives122AndLeavesTheMessageQueued) {
    for (const uint32_t size : {100u, 100000u}) {
        SCOPED_TRACE(size);
        Mailslot reader = Reader("slot" + std::to_string(size));
        Mailslot writer = Writer("slot" + std::to_string(size));
        Write(writer, Expected(4, 0, size));
        const uint8_t* view = nullptr;
        uint32_t received = 99;
        // A capacity one byte too small must leave both outputs cleared, so that a caller never
        // holds a view of a message it was refused. The same message is then lent with enough
        // capacity.
        EXPECT_EQ(LendMailslotMessage(reader.Get(), size - 1, &view, &received),
                  kErrorInsufficientBuffer);
        EXPECT_EQ(received, 0u);
        EXPECT_EQ(view, nullptr);
        ExpectLent(reader, Expected(4, 0, size), size);
    }
}

TEST_F(MailslotTest, LentMessageStaysWhileTheWriterSendsTheNext) {
    if (test::RunningUnderWine()) {
        GTEST_SKIP() << kWineLimits;
    }
    Mailslot reader = Reader("slot");
    Mailslot writer = Writer("slot");
    const uint32_t size = 1u << 20;
    Write(writer, Expected(5, 0, size));
    const uint8_t* view = nullptr;
    uint32_t received = 0;
    ASSERT_EQ(LendMailslotMessage(reader.Get(), size, &view, &received), kOk);
    // Written while the first is lent: the writer must not reuse the memory that holds it.
    Write(writer, Expected(5, 1, size));
    // Compared only now, after the second write, through the view obtained before it. Had the
    // writer reused that memory, the bytes would carry number 1 instead of 0.
    const std::vector<unsigned char> first = Expected(5, 0, size);
    ASSERT_EQ(received, size);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), view));
    ExpectLent(reader, Expected(5, 1, size), size);
    // Handed back, the memory serves the writer again; every message still arrives whole.
    ReleaseMailslotView(reader.Get());
    for (uint32_t i = 2; i < 5; ++i) {
        Write(writer, Expected(5, i, size));
        ExpectLent(reader, Expected(5, i, size), size);
        ReleaseMailslotView(reader.Get());
    }
}

TEST_F(MailslotTest, ReadTimesOutOnAnEmptyMailslot) {
    Mailslot reader = Reader("slot");
    Mailslot writer = Writer("slot");
    unsigned char buffer[16];
    uint32_t received = 0;
    for (const uint32_t timeout : {0u, 100u}) {
        SCOPED_TRACE(timeout);
        ASSERT_EQ(SetMailslotReadTimeout(reader.Get(), timeout), kOk);
        const auto start = Clock::now();
        EXPECT_EQ(ReadMailslotMessage(reader.Get(), buffer, sizeof buffer, &received),
                  kErrorSemTimeout);
        const auto elapsed = Clock::now() - start;
        // The limit of 95 ms for a wait of 100 ms allows for one that ends slightly early by this
        // clock. The upper limit is wide, to bear a busy machine.
        EXPECT_GE(elapsed, std::chrono::milliseconds(timeout == 0 ? 0 : 95));
        EXPECT_LT(elapsed, std::chrono::seconds(5));
    }
    // A message that arrives during the wait ends it.
    ASSERT_EQ(SetMailslotReadTimeout(reader.Get(), 10000), kOk);
    // The thread uses the test's locals by reference, so it must be joined before they go. A
    // failure inside ExpectMessage returns only from that helper, so the join is still reached.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Write(writer, Expected(1, 1, 12));
    });
    ExpectMessage(reader, Expected(1, 1, 12));
    late.join();
}

TEST_F(MailslotTest, WakeEndsABlockedReadAndEveryLaterOne) {
    Mailslot reader = Reader("slot", kMailslotWaitForever);
    std::atomic<Error> result{kOk};
    std::thread blocked([&] {
        unsigned char buffer[16];
        uint32_t received = 0;
        result = ReadMailslotMessage(reader.Get(), buffer, sizeof buffer, &received);
    });
    // Gives the thread time to block in the read. Should it be later than that, the test still
    // holds, because a wake also ends reads that begin after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result, kOk);
    ASSERT_EQ(WakeMailslotReader(reader.Get()), kOk);
    blocked.join();
    EXPECT_EQ(result, kErrorHandleEof);
    unsigned char buffer[16];
    uint32_t received = 0;
    // This reader waits forever, so if the wake had served just one read, this call would hang.
    EXPECT_EQ(ReadMailslotMessage(reader.Get(), buffer, sizeof buffer, &received), kErrorHandleEof);
}

TEST_F(MailslotTest, WriterNeverWaitsForASlowReader) {
    if (test::RunningUnderWine()) {
        GTEST_SKIP() << kWineLimits;
    }
    // The time-out is for the reads after the writer has closed, when messages may still be on
    // their way.
    Mailslot reader = Reader("slot", 10000);
    Mailslot writer = Writer("slot");
    // Far more unread data than any socket buffer holds.
    const uint32_t count = 30000;
    // 30000 messages of 300 bytes make 9000000 bytes. Nothing reads during this loop, so a write
    // that waited for room would never return.
    for (uint32_t i = 0; i < count; ++i) {
        Write(writer, Expected(5, i, 300));
    }
    writer.Reset();  // what is still queued in the writer is handed on after the close
    for (uint32_t i = 0; i < count; ++i) {
        ExpectMessage(reader, Expected(5, i, 300));
        // Stops at the first bad message. Without this, one lost message would make the later ones
        // fail too, each with its own report.
        if (HasFatalFailure() || HasNonfatalFailure()) {
            FAIL() << "message " << i;
        }
    }
}

TEST_F(MailslotTest, BigMessagesOfAnotherProcessWaitWhileTheReaderSleeps) {
    if (test::RunningUnderWine()) {
        GTEST_SKIP() << kWineLimits;
    }
    Mailslot reader = Reader("slot", 10000);
    test::Child child;
    const uint32_t size = 10u << 20;
    ASSERT_TRUE(child.Start(
        {"write-messages", MarkerPath("w"), Name("slot"), "10", std::to_string(size), "9"}));
    // The helper must exit with 0 before the first read. Its ten messages of 10 MiB, 100 MiB
    // together, therefore have to outlast the process that wrote them.
    EXPECT_EQ(child.Wait(30000), 0);
    for (uint32_t i = 0; i < 10; ++i) {
        ExpectMessage(reader, Expected(9, i, size));
    }
}

TEST_F(MailslotTest, SeveralWritersKeepTheirOwnOrder) {
    Mailslot reader = Reader("slot", 10000);
    constexpr uint32_t kWriters = 3;
    constexpr uint32_t kEach = 200;
    test::Child children[kWriters];
    for (uint32_t w = 0; w < kWriters; ++w) {
// GCC 12 reports an overlapping copy inside libstdc++ here when optimising (GCC bug 105329): the
// literal and the string's own buffer are distinct objects, so the copy never overlaps.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
        ASSERT_TRUE(
            children[w].Start({"write-messages", MarkerPath("w" + std::to_string(w)), Name("slot"),
                               std::to_string(kEach), "64", std::to_string(w)}));
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif
    }
    // Holds, for each tag, the number its next message must have. Messages of different writers
    // may mix freely, but the third from writer 1 must be number 2, so a lost, doubled or swapped
    // one shows.
    uint32_t seen[kWriters] = {};
    for (uint32_t i = 0; i < kWriters * kEach; ++i) {
        unsigned char buffer[64];
        uint32_t received = 0;
        ASSERT_EQ(ReadMailslotMessage(reader.Get(), buffer, sizeof buffer, &received), kOk);
        ASSERT_EQ(received, 64u);
        uint32_t tag = 0;
        uint32_t number = 0;
        std::memcpy(&tag, buffer, 4);
        std::memcpy(&number, buffer + 4, 4);
        // The tag comes from received bytes and indexes the array next, so a value of 3 or more
        // has to end the test here.
        ASSERT_LT(tag, kWriters);
        EXPECT_EQ(number, seen[tag]);
        const auto expected = Expected(tag, number, 64);
        EXPECT_EQ(std::memcmp(buffer, expected.data(), 64), 0);
        ++seen[tag];
    }
    // The exit codes are asked for after the reading, so a writer that was held up by unread
    // messages could still finish.
    for (auto& child : children) {
        EXPECT_EQ(child.Wait(10000), 0);
    }
}

TEST_F(MailslotTest, WriterWhoseReaderClosedFails) {
    if (test::RunningUnderWine()) {
        GTEST_SKIP() << "Wine lets a write to a mailslot whose reader has closed succeed";
    }
    Mailslot reader = Reader("slot");
    Mailslot writer = Writer("slot");
    Write(writer, Expected(1, 0, 10));
    reader.Reset();
    const auto message = Expected(1, 1, 10);
    uint32_t written = 99;
    // The first message is still unread when the reader closes, and the next write must fail all
    // the same and set the count from 99 to 0.
    EXPECT_NE(WriteMailslotMessage(writer.Get(), message.data(), 10, &written), kOk);
    EXPECT_EQ(written, 0u);
}

TEST_F(MailslotTest, NameOfAKilledReaderIsFree) {
    test::Child child;
    ASSERT_TRUE(child.Start({"hold-reader", MarkerPath("r"), Name("slot")}));
    // Without this wait the create below could come before the helper's and succeed.
    ASSERT_TRUE(WaitForFile(MarkerPath("r")));
    MailslotHandle handle = nullptr;
    EXPECT_EQ(CreateMailslotReader(Name("slot"), 0, nullptr, &handle), kErrorAlreadyExists);
    child.Kill();
    // Checked right after the kill without a retry: Kill has reaped the helper, and the name must
    // be free by then.
    EXPECT_EQ(OpenMailslotWriter(Name("slot"), &handle), kErrorFileNotFound);
    Mailslot reader = Reader("slot");
    ASSERT_TRUE(reader);
    Mailslot writer = Writer("slot");
    Write(writer, Expected(2, 0, 10));
    ExpectMessage(reader, Expected(2, 0, 10));
}

TEST_F(MailslotTest, WritersOfAKilledReaderFail) {
    if (test::RunningUnderWine()) {
        GTEST_SKIP() << "Wine lets a write to a mailslot whose reader has gone succeed";
    }
    test::Child child;
    ASSERT_TRUE(child.Start({"hold-reader", MarkerPath("r"), Name("slot")}));
    ASSERT_TRUE(WaitForFile(MarkerPath("r")));
    Mailslot writer = Writer("slot");
    // Shows that the writer reached the living reader, so the failures below come from the kill
    // and not from a bad open.
    Write(writer, Expected(1, 0, 10));
    child.Kill();
    for (const uint32_t size : {10u, 100000u}) {
        const auto message = Expected(1, 1, size);
        uint32_t written = 0;
        EXPECT_NE(WriteMailslotMessage(writer.Get(), message.data(), size, &written), kOk);
    }
    // A new reader of the name is not reached through the old writer.
    Mailslot reader = Reader("slot");
    const auto message = Expected(1, 2, 10);
    uint32_t written = 0;
    EXPECT_NE(WriteMailslotMessage(writer.Get(), message.data(), 10, &written), kOk);
}

}  // namespace
}  // namespace zv::platform
