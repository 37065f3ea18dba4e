// Moving messages through real mailslots of this process: the NT family's
// one-message transfer with its one-byte rule, and the Windows 9x family's
// acknowledged chunks between two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/event.h"
#include "platform/mailslot.h"
#include "platform/os_family.h"
#include "platform/time.h"
#include "platform/version.h"
#include "transport/mailslot_session_channel.h"
#include "zivodizu/codes.h"
#include "zivodizu/stream_table.h"

namespace zv {
namespace {

using Bytes = std::vector<uint8_t>;

// A message of size bytes that starts with its own length, then a counting
// pattern.
Bytes Message(uint32_t size) {
    Bytes bytes(size);
    for (uint32_t i = 0; i < size; ++i) {
        // The factor 7 is odd, so the pattern repeats only every 256 bytes: 3, 10, 17 and so on,
        // with i = 37 wrapping round to 6. A full 9x chunk has 4092 bytes, which is no multiple of
        // 256, so a chunk lost or swapped on the way shows up as a break in the pattern.
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    // Under four bytes there is no room for the length and the plain pattern stays. The length
    // matters on the 9x family, whose chunks carry no header of their own: when a message is
    // exactly one full chunk of 4092 bytes, no shorter chunk follows to mark its end.
    if (size >= 4) {
        std::memcpy(bytes.data(), &size, 4);
    }
    return bytes;
}

// A sink that records every write.
struct RecordingSink {
    // One entry per Write call, so a test can check how a message was divided as well as what it
    // held.
    std::vector<Bytes> writes;
    int opens = 0;
    int closes = 0;
    uint32_t openMode = 0;
    // Reported through the error pointer while Write itself still returns 0, which is how a sink
    // says that it was called but could not do its work. closeError goes the same way through
    // Close.
    uint32_t writeError = 0;
    uint32_t closeError = 0;

    static uint32_t Open(uintptr_t context, uint32_t mode, uint32_t* error) {
        // The context is the address that Table() stored, so a sink must stay alive and in place
        // for as long as a table made from it is in use.
        auto* self = reinterpret_cast<RecordingSink*>(context);
        ++self->opens;
        self->openMode = mode;
        *error = 0;
        return 0;
    }
    static uint32_t Close(uintptr_t context, uint32_t* error) {
        auto* self = reinterpret_cast<RecordingSink*>(context);
        ++self->closes;
        *error = self->closeError;
        return 0;
    }
    static uint32_t Write(uintptr_t context, const void* buffer, uint32_t* length,
                          uint32_t* error) {
        auto* self = reinterpret_cast<RecordingSink*>(context);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // The bytes are copied, since the buffer belongs to the caller and may be reused after the
        // call. They are recorded even when writeError is set, so a failing sink still shows what
        // it was offered.
        self->writes.emplace_back(bytes, bytes + *length);
        *error = self->writeError;
        return 0;
    }
    [[nodiscard]] Bytes Joined() const {
        Bytes all;
        for (const Bytes& write : writes) {
            all.insert(all.end(), write.begin(), write.end());
        }
        return all;
    }
    StreamTable Table() {
        // Only open, close and write are filled in. The table holds the sink's address and no copy
        // of its fields, so an error set on the sink after this call still takes effect.
        return StreamTable{reinterpret_cast<uintptr_t>(this),
                           kStreamFormatWord,
                           kProgressNone,
                           Open,
                           Close,
                           nullptr,
                           Write,
                           nullptr,
                           nullptr,
                           nullptr};
    }
};

// One channel object plays both ends of the line. On the NT family a test can write first and read
// afterwards on one thread; on the 9x family WriteMailslot waits for the acknowledgement of each
// chunk, so it runs on a second thread while the test reads.
class TransportMailslotTransfer : public testing::Test {
  protected:
    void TearDown() override {
        // The version override and the remembered family belong to the process, not to the
        // fixture. Both have to go, or the next test in this program would run with the family
        // chosen here.
        platform::ClearOsVersionForTesting();
        platform::ForgetOsFamilyForTesting();
    }

    // Selects the family, then makes a mailslot (read time-out 0, as the channel
    // makes its own) and a writer to it; on the 9x family also the reader's
    // event.
    void Prepare(int32_t family) {
        // Only the sign of family is looked at: a positive one selects NT 5.1, which is family 3,
        // and any other selects 9x 4.10, which is family -2. The check below therefore accepts no
        // values but 3 and -2.
        const platform::OsVersion version =
            family > 0 ? platform::OsVersion{platform::kPlatformWindowsNt, 5, 1, 2600}
                       : platform::OsVersion{platform::kPlatformWindows9x, 4, 10, 0};
        platform::SetOsVersionForTesting(version);
        // GetOsFamily keeps a nonzero answer, so without this step the second pass of a loop over
        // families would still see the first one.
        platform::ForgetOsFamilyForTesting();
        ASSERT_EQ(static_cast<int32_t>(platform::GetOsFamily()), family);
        std::random_device random;
        // Random, so that tests running side by side do not meet on one name. The mask clears the
        // top bit because ids are printed as signed numbers and would otherwise begin with a minus
        // sign.
        const uint32_t id = random() & 0x7FFFFFFFu;
        const std::string name = MakeMailslotName(id, 0);
        platform::MailslotHandle raw = nullptr;
        // The reader comes first: a mailslot exists from the moment its reading end is created,
        // and a writer can only open one that exists.
        ASSERT_EQ(platform::CreateMailslotReader(name, 0, nullptr, &raw), platform::kOk);
        reader_.Reset(raw);
        ASSERT_EQ(platform::OpenMailslotWriter(name, &raw), platform::kOk);
        writer_.Reset(raw);
        // event_ is set on the 9x family alone and is not cleared for NT, which is why the loops
        // over both families run 3 before -2.
        if (family < 0) {
            platform::EventHandle event = nullptr;
            // With manual reset the event stays set until someone resets it. The tests only ever
            // set it, so clearing it between two chunks is up to the channel.
            ASSERT_EQ(platform::CreateEventObject("", platform::EventReset::kManual, false, &event),
                      platform::kOk);
            event_.Reset(event);
        }
    }

    void Put(const Bytes& message) {
        uint32_t written = 0;
        // Goes past the channel: one raw message, neither cut into chunks nor waiting for an
        // acknowledgement. That lets a test on one thread queue several messages, on the 9x family
        // too.
        ASSERT_EQ(platform::WriteMailslotMessage(writer_.Get(), message.data(),
                                                 static_cast<uint32_t>(message.size()), &written),
                  platform::kOk);
    }

    Result Read(Bytes& into, uint32_t capacity, uint32_t timeout) {
        // The filler makes bytes that were never written recognisable. Size goes in as the
        // capacity and comes back as the message's length; after a failure into keeps its full
        // capacity.
        into.assign(capacity, 0xEE);
        uint32_t size = capacity;
        const auto result =
            channel_.ReadMailslot(reader_.Get(), line_, into.data(), &size, timeout, event_.Get());
        if (result == VX_OK) {
            into.resize(size);
        }
        return result;
    }

    // LendMailslot into a buffer of capacity bytes: the message, wherever it was lent, copied out.
    Result Lend(Bytes& into, uint32_t capacity, uint32_t timeout) {
        Bytes buffer(capacity, 0xEE);
        uint32_t size = capacity;
        const uint8_t* message = nullptr;
        const Result result = channel_.LendMailslot(reader_.Get(), line_, buffer.data(), &size,
                                                    &message, timeout, event_.Get());
        // Unlike Read, a failed Lend leaves an empty vector.
        into.clear();
        if (result == VX_OK) {
            // The lent message may lie in the local buffer or in line_, so it is copied out before
            // the buffer goes away at the return and before the next read uses line_ again.
            into.assign(message, message + size);
        }
        return result;
    }

    // Wine's mailslots cut a message that does not fit the reader's buffer instead of failing
    // with 122 and keeping it; what rests on that rule cannot be tested there.
    [[nodiscard]] bool MailslotsCutLongMessages() {
        // Eight bytes are offered to a buffer of four. Call this right after Prepare, with the
        // mailslot still empty, because it reads whatever message comes first.
        Put(Message(8));
        uint8_t small[4];
        uint32_t received = 0;
        const auto result =
            platform::ReadMailslotMessage(reader_.Get(), small, sizeof small, &received);
        // Here the message was refused but is still queued, so it is read out in full and the test
        // starts with an empty mailslot. In the other case the short read has already removed it.
        if (result == platform::kErrorInsufficientBuffer) {
            Bytes rest;
            EXPECT_EQ(Read(rest, 8, 0), VX_OK);
            return false;
        }
        return true;
    }

    [[nodiscard]] uint32_t Waiting() const {
        uint32_t next = 0;
        uint32_t count = 0;
        // An EXPECT and not an ASSERT, as googletest's fatal checks need a function returning
        // void. If the query fails, the count stays 0.
        EXPECT_EQ(platform::GetMailslotState(reader_.Get(), &next, &count), platform::kOk);
        return count;
    }

    CMailslotSessionChannel channel_;
    // Handed to every read of the fixture, so what one read leaves behind in it is there for the
    // next. Several tests read a small message after a large one for that reason.
    LineBuffer line_;
    platform::Mailslot reader_;
    platform::Mailslot writer_;
    platform::Event event_;
};

TEST_F(TransportMailslotTransfer, NtOneByteMessageIsReadOver) {
    Prepare(3);
    // A lone byte in front of a real message is dropped within the same read, so the 20 bytes are
    // the first answer.
    Put(Bytes{0x00});
    Put(Message(20));
    Bytes got;
    ASSERT_EQ(Read(got, 100, 1000), VX_OK);
    EXPECT_EQ(got, Message(20));

    // Two in a row: the second is the answer.
    Put(Bytes{0xFF});
    // The rule drops one byte message per read, not a whole run. The values play no part on this
    // family: 0xFF is passed over just as 0x00 was, while on the 9x family it ends the read.
    Put(Bytes{0x42});
    ASSERT_EQ(Read(got, 100, 1000), VX_OK);
    EXPECT_EQ(got, Bytes{0x42});
    EXPECT_EQ(Waiting(), 0u);
}

TEST_F(TransportMailslotTransfer, NtTooLargeMessageGives2AndIsConsumed) {
    Prepare(3);
    if (MailslotsCutLongMessages()) {
        GTEST_SKIP() << "this platform's mailslots cut long messages instead of failing with 122";
    }
    Put(Message(5000));
    // Queued behind the large message to prove that it was removed. The system call itself refuses
    // a message that does not fit and keeps it, so without a further step in the channel the
    // second read would meet the 5000 bytes again.
    Put(Message(8));
    Bytes got;
    EXPECT_EQ(Read(got, 100, 1000), VX_ERR_COMMUNICATION);
    ASSERT_EQ(Read(got, 100, 1000), VX_OK);
    EXPECT_EQ(got, Message(8));
}

TEST_F(TransportMailslotTransfer, LentReadsKeepTheRulesOfReads) {
    for (const int32_t family : {3, -2}) {
        SCOPED_TRACE(family);
        Prepare(family);
        const bool cuts = MailslotsCutLongMessages();
        Bytes got;
        EXPECT_EQ(Lend(got, 100, 0), VX_ERR_TIMEOUT_OR_CLOSED);
        // A message of every size in order, a large one lent where it arrived (within Wine's
        // largest mailslot message).
        const uint32_t large = cuts || family < 0 ? 9000 : 200000;
        // The small message after the large one checks that a lent read leaves the line ready for
        // an ordinary one. On the 9x family the large message takes three chunks: 4092 + 4092 +
        // 816 = 9000.
        for (const uint32_t size : {20u, large, 41u}) {
            if (family < 0) {
                std::thread writer([&] {
                    uint32_t sent = size;
                    const Bytes message = Message(size);
                    EXPECT_EQ(
                        channel_.WriteMailslot(writer_.Get(), message.data(), &sent, event_.Get()),
                        VX_OK);
                });
                // The capacity equals the largest size, so the large message has to fit to the
                // last byte.
                EXPECT_EQ(Lend(got, large, 5000), VX_OK);
                writer.join();
            } else {
                Put(Message(size));
                EXPECT_EQ(Lend(got, large, 1000), VX_OK);
            }
            EXPECT_EQ(got, Message(size)) << size;
        }
        // What follows queues raw messages and relies on the NT rules, on a system that refuses a
        // message too long for the buffer.
        if (family < 0 || cuts) {
            continue;
        }
        // The one-byte rule, and a message beyond the capacity: 2, consumed.
        Put(Bytes{0x00});
        Put(Message(5000));
        Put(Message(8));
        // The zero byte is passed over and the same call goes on to the 5000 bytes, which exceed
        // the 100 offered. One call thus consumes two messages.
        EXPECT_EQ(Lend(got, 100, 1000), VX_ERR_COMMUNICATION);
        ASSERT_EQ(Lend(got, 100, 1000), VX_OK);
        EXPECT_EQ(got, Message(8));
        EXPECT_EQ(Waiting(), 0u);
    }
}

TEST_F(TransportMailslotTransfer, EmptyMailslotTimesOutWith129) {
    for (const int32_t family : {3, -2}) {
        Prepare(family);
        Bytes got;
        EXPECT_EQ(Read(got, 100, 0), VX_ERR_TIMEOUT_OR_CLOSED) << family;
        // A wait that runs out gives the same code as a read that does not wait at all.
        EXPECT_EQ(Read(got, 100, 50), VX_ERR_TIMEOUT_OR_CLOSED) << family;
    }
}

TEST_F(TransportMailslotTransfer, UnsupportedFamilyOpensNoMailslot) {
    platform::SetOsVersionForTesting(platform::OsVersion{platform::kPlatformWindowsNt, 6, 1, 0});
    platform::ForgetOsFamilyForTesting();
    CMailslotSessionChannel session;
    std::random_device random;
    // The cleared lowest bit leaves room for id + 1: the largest id is 0x7FFFFFFE, and its
    // neighbour 0x7FFFFFFF is still positive as a signed number.
    const uint32_t id = random() & 0x7FFFFFFEu;
    const LinePair ids{id, id + 1};
    EXPECT_EQ(session.Open(&ids, "UNSUPPORTED", nullptr, Remote::kNo), VX_ERR_COMMUNICATION);
    // Nothing was created: the same line can be made by hand.
    platform::MailslotHandle raw = nullptr;
    ASSERT_EQ(platform::CreateMailslotReader(MakeMailslotName(ids.command, 0), 0, nullptr, &raw),
              platform::kOk);
    // This handle was never given to a platform::Mailslot, so it is closed by hand.
    platform::CloseMailslot(raw);
}

TEST_F(TransportMailslotTransfer, NullHandlesGive2) {
    Prepare(3);
    uint8_t byte = 0;
    uint32_t size = 1;
    EXPECT_EQ(channel_.WriteMailslot(nullptr, &byte, &size, nullptr), VX_ERR_COMMUNICATION);
    EXPECT_EQ(channel_.ReadMailslot(nullptr, line_, &byte, &size, 0, nullptr),
              VX_ERR_COMMUNICATION);
    RecordingSink sink;
    StreamTable table = sink.Table();
    EXPECT_EQ(channel_.ReadMailslotToStream(nullptr, line_, &table, 0, nullptr),
              VX_ERR_COMMUNICATION);
    // The handle is checked before the sink is opened, so there is nothing to close either.
    EXPECT_EQ(sink.opens, 0);
}

TEST_F(TransportMailslotTransfer, NtLargeMessageReachesTheStreamInOneWrite) {
    Prepare(3);
    if (MailslotsCutLongMessages()) {
        GTEST_SKIP() << "this platform's mailslots cut long messages instead of failing with 122";
    }
    const Bytes message = Message(200000);
    uint32_t size = static_cast<uint32_t>(message.size());
    // No event and no second thread: on the NT family the whole message goes out at once and
    // nobody has to acknowledge it.
    ASSERT_EQ(channel_.WriteMailslot(writer_.Get(), message.data(), &size, nullptr), VX_OK);
    EXPECT_EQ(size, 200000u);
    RecordingSink sink;
    StreamTable table = sink.Table();
    sink.closeError = 0x55;
    // Every byte arrived, yet the error that Close reported becomes the result of the whole read.
    EXPECT_EQ(channel_.ReadMailslotToStream(reader_.Get(), line_, &table, 1000, nullptr),
              Result(0x55u));
    EXPECT_EQ(sink.openMode, kStreamModeWrite);
    EXPECT_EQ(sink.closes, 1);
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0], message);

    // A single byte is delivered like any other message; a failed write gives 2.
    Put(Bytes{0x01});
    RecordingSink failing;
    failing.writeError = 9;
    table = failing.Table();
    EXPECT_EQ(channel_.ReadMailslotToStream(reader_.Get(), line_, &table, 1000, nullptr),
              VX_ERR_COMMUNICATION);
    // The byte did reach the sink, so the result 2 comes from the error that Write reported and
    // not from a byte dropped on the way.
    EXPECT_EQ(failing.writes, std::vector<Bytes>{Bytes{0x01}});
    EXPECT_EQ(failing.closes, 1);

    // A time-out still closes the sink.
    RecordingSink idle;
    table = idle.Table();
    EXPECT_EQ(channel_.ReadMailslotToStream(reader_.Get(), line_, &table, 0, nullptr),
              VX_ERR_TIMEOUT_OR_CLOSED);
    EXPECT_EQ(idle.closes, 1);
    EXPECT_TRUE(idle.writes.empty());
}

TEST_F(TransportMailslotTransfer, Win9xChunksAreEachAcknowledgedBeforeTheNext) {
    Prepare(-2);
    const Bytes message = Message(10000);
    // Starts at a value that is no expected result, so a writer that never finished cannot pass
    // for one that succeeded.
    std::atomic<uint32_t> writeResult{0xFFFFFFFFu};
    std::atomic<uint32_t> written{0};
    std::thread writer([&] {
        uint32_t size = static_cast<uint32_t>(message.size());
        writeResult =
            channel_.WriteMailslot(writer_.Get(), message.data(), &size, event_.Get()).value();
        written = size;
    });
    std::vector<uint32_t> chunks;
    Bytes joined;
    // The limit of five ends the loop should the chunks come out smaller than expected; three are
    // enough for 10000 bytes.
    while (joined.size() < message.size() && chunks.size() < 5) {
        // Twice the room a chunk needs, so a chunk larger than 4092 would be received whole and
        // show in the recorded sizes.
        Bytes chunk(8192);
        uint32_t received = 0;
        // The mailslot was made with read time-out 0. Without this the read would return at once,
        // perhaps before the writer thread has sent anything.
        ASSERT_EQ(platform::SetMailslotReadTimeout(reader_.Get(), 5000), platform::kOk);
        ASSERT_EQ(platform::ReadMailslotMessage(reader_.Get(), chunk.data(), 8192, &received),
                  platform::kOk);
        chunks.push_back(received);
        joined.insert(joined.end(), chunk.begin(), chunk.begin() + received);
        // Until the acknowledgement, the writer sends nothing more.
        platform::SleepMs(20);
        EXPECT_EQ(Waiting(), 0u);
        ASSERT_EQ(platform::SetEventObject(event_.Get()), platform::kOk);
    }
    writer.join();
    // 10000 - 2 * 4092 = 1816, and the joined bytes equal the message, so nothing is added around
    // a chunk.
    EXPECT_EQ(chunks, (std::vector<uint32_t>{4092, 4092, 1816}));
    EXPECT_EQ(joined, message);
    EXPECT_EQ(writeResult.load(), ::VX_OK);
    EXPECT_EQ(written.load(), 10000u);
}

TEST_F(TransportMailslotTransfer, Win9xWriterGivesUpWithoutAcknowledgement) {
    Prepare(-2);
    // Shortens the wait for the acknowledgement, which never comes because nobody reads.
    channel_.SetDefaultTimeoutForTesting(30);
    const Bytes message = Message(5000);
    uint32_t size = static_cast<uint32_t>(message.size());
    EXPECT_EQ(channel_.WriteMailslot(writer_.Get(), message.data(), &size, event_.Get()),
              VX_ERR_COMMUNICATION);
    // The count covers what was put into the mailslot, acknowledged or not: the first 4092 bytes.
    // They stay queued, and the remaining 908 are never sent.
    EXPECT_EQ(size, 4092u);
    EXPECT_EQ(Waiting(), 1u);
}

TEST_F(TransportMailslotTransfer, Win9xEmptyMessageIsNotWritten) {
    Prepare(-2);
    uint32_t size = 0;
    // With size 0 the data pointer may be null. There is no chunk and so no acknowledgement to
    // wait for, which lets this run on a single thread.
    EXPECT_EQ(channel_.WriteMailslot(writer_.Get(), nullptr, &size, event_.Get()), VX_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Waiting(), 0u);
}

TEST_F(TransportMailslotTransfer, Win9xChunkedMessageRoundTrips) {
    Prepare(-2);
    // 4 is a message of nothing but its length, 4092 is exactly one chunk, and 4093 leaves a
    // second chunk of one byte. That byte has to count as data, although a single byte at the
    // start of a message is a control byte.
    for (const uint32_t length : {4u, 4092u, 4093u, 10000u}) {
        const Bytes message = Message(length);
        uint32_t writeResult = 0xFFFFFFFFu;
        std::thread writer([&] {
            uint32_t size = length;
            writeResult =
                channel_.WriteMailslot(writer_.Get(), message.data(), &size, event_.Get()).value();
        });
        Bytes got;
        EXPECT_EQ(Read(got, 20000, 5000), VX_OK) << length;
        // The join comes before writeResult is looked at, which is why a plain integer will do.
        writer.join();
        EXPECT_EQ(writeResult, ::VX_OK) << length;
        EXPECT_EQ(got, message) << length;
    }
}

TEST_F(TransportMailslotTransfer, Win9xControlBytes) {
    Prepare(-2);
    Put(Bytes{0x00});
    Put(Message(12));
    Bytes got;
    ASSERT_EQ(Read(got, 100, 1000), VX_OK);
    EXPECT_EQ(got, Message(12));

    Put(Bytes{0xFF});
    // The close byte gives the code of a time-out, so a caller cannot tell the two apart by the
    // result.
    EXPECT_EQ(Read(got, 100, 1000), VX_ERR_TIMEOUT_OR_CLOSED);

    // Into a stream: the probe starts the message over, the close byte ends the
    // read.
    Put(Bytes{0x00});
    Put(Message(9));
    RecordingSink sink;
    StreamTable table = sink.Table();
    EXPECT_EQ(channel_.ReadMailslotToStream(reader_.Get(), line_, &table, 1000, event_.Get()),
              VX_OK);
    EXPECT_EQ(sink.Joined(), Message(9));
    Put(Bytes{0xFF});
    RecordingSink closing;
    table = closing.Table();
    EXPECT_EQ(channel_.ReadMailslotToStream(reader_.Get(), line_, &table, 1000, event_.Get()),
              VX_ERR_TIMEOUT_OR_CLOSED);
    EXPECT_EQ(closing.closes, 1);
}

TEST_F(TransportMailslotTransfer, Win9xMessageLargerThanTheBufferGives2) {
    Prepare(-2);
    Put(Message(300));
    Put(Message(16));
    Bytes got;
    EXPECT_EQ(Read(got, 100, 1000), VX_ERR_COMMUNICATION);
    // Counted before the next read: the refused message is gone, and the one behind it was not
    // taken along.
    EXPECT_EQ(Waiting(), 1u);
    ASSERT_EQ(Read(got, 100, 1000), VX_OK);
    EXPECT_EQ(got, Message(16));
}

TEST_F(TransportMailslotTransfer, Win9xMessageOfSeveralChunksIntoATooSmallBufferIsTakenWhole) {
    Prepare(-2);
    if (MailslotsCutLongMessages()) {
        GTEST_SKIP() << "this platform's mailslots cut long messages instead of failing with 122";
    }
    channel_.SetDefaultTimeoutForTesting(2000);
    const Bytes message = Message(10000);
    const Bytes next = Message(16);
    // The chunk that overflows is the first, the second, or the one after a buffer filled to
    // its last byte.
    for (const uint32_t capacity : {100u, 5000u, 4092u}) {
        uint32_t writeResult = 0xFFFFFFFFu;
        uint32_t nextResult = 0xFFFFFFFFu;
        // Both messages go out from one thread, so the second starts only after every chunk of the
        // first has been acknowledged.
        std::thread writer([&] {
            uint32_t size = static_cast<uint32_t>(message.size());
            writeResult =
                channel_.WriteMailslot(writer_.Get(), message.data(), &size, event_.Get()).value();
            size = static_cast<uint32_t>(next.size());
            nextResult =
                channel_.WriteMailslot(writer_.Get(), next.data(), &size, event_.Get()).value();
        });
        Bytes got;
        // With capacity 100 the first chunk is already too long; with 5000 the second finds only
        // 908 bytes left; with 4092 it finds none. In each case the read must go on taking and
        // acknowledging the rest, or the writer would give up after its 2000 ms.
        EXPECT_EQ(Read(got, capacity, 5000), VX_ERR_COMMUNICATION) << capacity;
        // The line stays in step: the message behind is read as it was sent.
        EXPECT_EQ(Read(got, 100, 5000), VX_OK) << capacity;
        writer.join();
        EXPECT_EQ(got, next) << capacity;
        EXPECT_EQ(writeResult, ::VX_OK) << capacity;
        EXPECT_EQ(nextResult, ::VX_OK) << capacity;
        EXPECT_EQ(Waiting(), 0u) << capacity;
    }
}

TEST_F(TransportMailslotTransfer, Win9xLargeMessageReachesTheStreamInOrder) {
    Prepare(-2);
    if (MailslotsCutLongMessages()) {
        GTEST_SKIP() << "this platform's mailslots cut long messages instead of failing with 122";
    }
    const Bytes message = Message(200000);
    uint32_t writeResult = 0xFFFFFFFFu;
    std::thread writer([&] {
        uint32_t size = static_cast<uint32_t>(message.size());
        writeResult =
            channel_.WriteMailslot(writer_.Get(), message.data(), &size, event_.Get()).value();
    });
    RecordingSink sink;
    StreamTable table = sink.Table();
    EXPECT_EQ(channel_.ReadMailslotToStream(reader_.Get(), line_, &table, 10000, event_.Get()),
              VX_OK);
    writer.join();
    EXPECT_EQ(writeResult, ::VX_OK);
    EXPECT_EQ(sink.Joined(), message);
    // 200000 bytes arrive as 49 chunks, the last of 3584 bytes. They reach the sink in several
    // writes, where the NT family makes a single one.
    EXPECT_GE(sink.writes.size(), 2u);
    EXPECT_EQ(sink.closes, 1);
}

TEST_F(TransportMailslotTransfer, Win9xStreamThatFailsStillConsumesTheMessage) {
    Prepare(-2);
    if (MailslotsCutLongMessages()) {
        GTEST_SKIP() << "this platform's mailslots cut long messages instead of failing with 122";
    }
    // Long enough that the line buffer is handed on before the end: the first write fails.
    channel_.SetDefaultTimeoutForTesting(2000);
    const Bytes message = Message(200000);
    uint32_t writeResult = 0xFFFFFFFFu;
    std::thread writer([&] {
        uint32_t size = static_cast<uint32_t>(message.size());
        writeResult =
            channel_.WriteMailslot(writer_.Get(), message.data(), &size, event_.Get()).value();
    });
    RecordingSink failing;
    failing.writeError = 9;
    StreamTable table = failing.Table();
    EXPECT_EQ(channel_.ReadMailslotToStream(reader_.Get(), line_, &table, 10000, event_.Get()),
              VX_ERR_COMMUNICATION);
    // Joins only because the failed read kept acknowledging to the end; the writer's own result
    // shows whether it did.
    writer.join();
    // Every chunk was taken and acknowledged; nothing of the message is left for the next read.
    EXPECT_EQ(writeResult, ::VX_OK);
    EXPECT_EQ(failing.closes, 1);
    EXPECT_EQ(Waiting(), 0u);
    Put(Message(16));
    Bytes got;
    ASSERT_EQ(Read(got, 100, 1000), VX_OK);
    EXPECT_EQ(got, Message(16));
}

// A session channel whose name is set by hand, so that its lines connect without a handshake.
class NamedSessionChannel : public CMailslotSessionChannel {
  public:
    void SetName(const std::string& name) { name_ = name; }
};

TEST_F(TransportMailslotTransfer, ClosingALineWakesItsWaitingReceive) {
    for (const int32_t family : {3, -2}) {
        Prepare(family);
        std::random_device random;
        const uint32_t id = random() & 0x7FFFFFFFu;
        // The server's ends of both lines (and their events on the 9x family).
        std::vector<platform::Mailslot> server;
        std::vector<platform::Event> events;
        // These are the two mailslots a client writes to. They have to exist before ConnectLines,
        // which opens its writing ends on them.
        for (const uint32_t kind : {kMailslotCommandRequests, kMailslotEventReplies}) {
            platform::MailslotHandle raw = nullptr;
            ASSERT_EQ(platform::CreateMailslotReader(MakeMailslotName(id, kind), 0, nullptr, &raw),
                      platform::kOk);
            server.emplace_back(raw);
            platform::EventHandle event = nullptr;
            ASSERT_EQ(platform::CreateEventObject(MakeMailslotEventName(id, kind),
                                                  platform::EventReset::kManual, false, &event),
                      platform::kOk);
            events.emplace_back(event);
        }
        NamedSessionChannel session;
        session.SetName("REVIEW_WAKE");
        // Both lines may share one id here because the kind is part of each mailslot's name.
        const LinePair ids{id, id};
        ASSERT_EQ(session.ConnectLines(&ids, Remote::kNo), VX_OK) << family;

        std::atomic<uint32_t> received{0xFFFFFFFFu};
        std::thread listener([&] {
            uint8_t buffer[64];
            uint32_t size = sizeof buffer;
            received = session.ReceiveEventLine(buffer, &size, platform::kInfinite).value();
        });
        // Gives the listener time to enter its receive. A receive that started only after the
        // close would give 2, as checked at the end, and not the code of a woken one.
        platform::SleepMs(50);
        EXPECT_EQ(session.Close(), VX_OK) << family;
        // The close has woken the receive and waited for it.
        EXPECT_EQ(received.load(), ::VX_ERR_TIMEOUT_OR_CLOSED) << family;
        if (received.load() == 0xFFFFFFFFu) {
            listener.detach();
            return;
        }
        listener.join();
        uint8_t byte = 0;
        uint32_t size = 1;
        // Once the session is closed, a receive is refused with 2 at once and does not report a
        // time-out.
        EXPECT_EQ(session.ReceiveEventLine(&byte, &size, 0), VX_ERR_COMMUNICATION) << family;
    }
}

}  // namespace
}  // namespace zv
