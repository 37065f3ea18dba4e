// Device, storage and object information: requests, minimum lengths, delivery
// to the caller's stream or record, and the stream's errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ops_fixture.h"
#include "session/operation_lock.h"
#include "streams/memory_stream.h"

namespace zv::test {
namespace {

// Checks the information methods from both ends: the request each one puts on the scripted
// channel, and what the caller's stream or record holds afterwards. A test scripts one exchange
// with Expect, makes the call and compares the result, the stream's call log and the bytes
// delivered. The parameterised StreamInfoTest cases run the same checks on the three methods that
// write a dataset to a stream, while the InfoTest cases cover record filling, odd message lengths
// and the session's operation lock. Messages are built from an 11-byte header, a 30-byte response
// record and the data, so 41 bytes is the length of an answer without data.
class InfoTest : public OperationTest {
  protected:
    // The base set-up runs first because it asserts that the session was added, and the next step
    // works on that session's record. The assertions are fatal ones: Google Test skips the test
    // body when SetUp fails that way.
    void SetUp() override {
        OperationTest::SetUp();
        ASSERT_EQ(VX_OK, session_.record().responseStream.Create());
    }
};

// The three methods that hand a dataset to the caller's stream through the
// data-in shape.
struct StreamCase {
    // Becomes the suffix of the test's name, so it must be unique in the suite and hold just
    // letters, digits and underscores.
    const char* name;
    // Takes the client through its vxCPTPClient base and fixes a method's extra arguments inside
    // the lambda, so that methods with different parameter lists fit one signature.
    std::function<uint32_t(vxCPTPClient&, SessionHandle, StreamTable*)> call;
    // The exact request the channel expects when `call` runs; it has to match the arguments fixed
    // in the lambda.
    OperationRequest request;
    Bytes shortReply;    // one byte too short
    Bytes minimalReply;  // just long enough
};

// InfoTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class StreamInfoTest : public InfoTest, public ::testing::WithParamInterface<StreamCase> {};

// The stream is opened with mode 3 for received data, where SendObject opens it with mode 1. All
// 300 bytes must come in a single write, with neither a progress call nor an empty write after it.
TEST_P(StreamInfoTest, DeliversEveryDataByteInOneWrite) {
    const StreamCase& c = GetParam();
    const Bytes data = Pattern(300);
    Expect(c.request, ResponseMessage(0, {}, data));
    TestStream stream;
    EXPECT_EQ(0u, c.call(client_, session(), stream.table()));
    EXPECT_EQ((std::vector<std::string>{"open 3", "write 300", "close"}), stream.calls);
    EXPECT_EQ(data, stream.written);
}

// The minimum differs by method: GetDeviceInfo accepts 41 bytes, which is no data at all, while
// the two list methods need 4 data bytes, so 44 bytes fail and 45 pass.
TEST_P(StreamInfoTest, AnswerBelowTheMinimumGives2WithoutOpeningTheStream) {
    const StreamCase& c = GetParam();
    Expect(c.request, c.shortReply);
    TestStream stream;
    EXPECT_EQ(::VX_ERR_COMMUNICATION, c.call(client_, session(), stream.table()));
    EXPECT_TRUE(stream.calls.empty());
    channel_.Verify();

    // The same stream serves the second call. That works because the refused answer left it
    // untouched, so `written` holds just what this answer brings.
    Expect(c.request, c.minimalReply);
    EXPECT_EQ(0u, c.call(client_, session(), stream.table()));
    // The data starts at byte 41, after the header (11) and the response record (30). For
    // GetDeviceInfo this slice is empty; for the list methods it is 4 bytes.
    EXPECT_EQ(Slice(c.minimalReply, 41, c.minimalReply.size() - 41), stream.written);
}

// The answer carries 8 data bytes along with its error code. The code decides: the data is dropped
// and the stream is not even opened.
TEST_P(StreamInfoTest, ServerResultIsReturnedWithoutTouchingTheStream) {
    const StreamCase& c = GetParam();
    Expect(c.request, ResponseMessage(0x2013, {}, Pattern(8)));
    TestStream stream;
    EXPECT_EQ(0x2013u, c.call(client_, session(), stream.table()));
    EXPECT_TRUE(stream.calls.empty());
    channel_.Verify();
    // The lock was released: the session goes on working.
    Expect(c.request, ResponseMessage(0, {}, Pattern(8)));
    // Success here also shows that the failed call left no state behind in the session that would
    // block the next one.
    EXPECT_EQ(0u, c.call(client_, session(), stream.table()));
}

// The earliest error is the one returned. A failed open ends the call without a close, since there
// is nothing to close, but a failed write is still followed by the close, whose own error 7 then
// gives way to the write's 6.
TEST_P(StreamInfoTest, StreamErrorsArePassedOnOpenFirstThenWriteThenClose) {
    const StreamCase& c = GetParam();
    struct Case {
        uint32_t open, write, close, expected;
        std::vector<std::string> calls;
    } cases[] = {
        {5, 0, 0, 5, {"open 3"}},
        {0, 6, 7, 6, {"open 3", "write 8", "close"}},
        {0, 0, 7, 7, {"open 3", "write 8", "close"}},
    };
    // Each round builds a new stream, because error indexes count calls over a stream's lifetime;
    // index 0 must mean this round's write. Scripting a 0 there is the same as scripting no error.
    for (const Case& e : cases) {
        Expect(c.request, ResponseMessage(0, {}, Pattern(8)));
        TestStream stream;
        stream.openError = e.open;
        stream.writeErrors[0] = e.write;
        stream.closeError = e.close;
        EXPECT_EQ(e.expected, c.call(client_, session(), stream.table()));
        EXPECT_EQ(e.calls, stream.calls);
        channel_.Verify();
    }
}

// The table is checked before anything goes out, so a caller's mistake costs no exchange with the
// device. The entries needed are those a receiving transfer calls; read and progress are not among
// those tested here.
TEST_P(StreamInfoTest, MissingStreamEntriesGive96WithoutSending) {
    const StreamCase& c = GetParam();
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, c.call(client_, session(), nullptr));
    // A new stream for each round keeps exactly one entry missing at a time, so each of the three
    // is shown to be required by itself.
    for (const StreamEntry entry : {kStreamOpen, kStreamClose, kStreamWrite}) {
        TestStream stream;
        stream.Remove(entry);
        EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, c.call(client_, session(), stream.table()));
    }
    EXPECT_TRUE(channel_.Sent(Line::kCommand).empty());
}

// Each case pairs the longest answer that must fail with the shortest that must pass.
// ResponseMessage(0) is 41 bytes long, so its first 40 bytes are one too few, and 3 or 4 pattern
// bytes give 44 or 45.
INSTANTIATE_TEST_SUITE_P(
    Methods, StreamInfoTest,
    ::testing::Values(
        StreamCase{
            "GetDeviceInfo",
            [](vxCPTPClient& c, SessionHandle s, StreamTable* t) { return c.GetDeviceInfo(s, t); },
            MakeRequest(0x1001, {}, DATA_IN), Slice(ResponseMessage(0), 0, 40), ResponseMessage(0)},
        StreamCase{
            "GetStorageIDs",
            [](vxCPTPClient& c, SessionHandle s, StreamTable* t) { return c.GetStorageIDs(s, t); },
            MakeRequest(0x1004, {}, DATA_IN), ResponseMessage(0, {}, Pattern(3)),
            ResponseMessage(0, {}, Pattern(4))},
        StreamCase{"GetObjectHandles",
                   [](vxCPTPClient& c, SessionHandle s, StreamTable* t) {
                       // The middle value has its upper half set on purpose: 0xFFFF3801 must go
                       // out as 0x3801, while the values on either side keep all 32 bits.
                       return c.GetObjectHandles(s, 0xFFFFFFFF, 0xFFFF3801, 0x00000007, t);
                   },
                   MakeRequest(0x1007, {0xFFFFFFFF, 0x3801, 7}, DATA_IN),
                   ResponseMessage(0, {}, Pattern(3)), ResponseMessage(0, {}, Pattern(4))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InfoTest, GetDeviceInfoReceivesADatasetLargerThanTheSessionsMaximum) {
    // The limit of 64 is far below the 150000 bytes sent. It must neither cut the dataset nor
    // split its delivery into several writes.
    head().maxIncomingDataSize = 64;
    const Bytes data = Pattern(150000);
    Expect(MakeRequest(0x1001, {}, DATA_IN), ResponseMessage(0, {}, data));
    TestStream stream;
    EXPECT_EQ(0u, client_.GetDeviceInfo(session(), stream.table()));
    EXPECT_EQ((std::vector<std::string>{"open 3", "write 150000", "close"}), stream.calls);
    EXPECT_EQ(data, stream.written);
}

TEST_F(InfoTest, GetDeviceInfoShortOrInconsistentMessagesGive2) {
    const OperationRequest request = MakeRequest(0x1001, {}, DATA_IN);
    // The length field and the bytes that arrived must agree in one direction: the second case
    // claims 40 of 41 bytes, which is less than the fixed part, and the third claims 100 where 45
    // arrived.
    const Bytes cases[] = {
        Slice(ResponseMessage(0), 0, 40),  // shorter than the response record
        ResponseMessage(0, {}, {}, 40),    // a length field below the record
        ResponseMessage(0, {}, Pattern(4),
                        100),  // a length field beyond what arrived
    };
    for (const Bytes& reply : cases) {
        Expect(request, reply);
        TestStream stream;
        EXPECT_EQ(::VX_ERR_COMMUNICATION, client_.GetDeviceInfo(session(), stream.table()));
        EXPECT_TRUE(stream.calls.empty());
        channel_.Verify();
    }
    // A length field below what arrived: the message ends where its length says.
    Bytes longer = ResponseMessage(0, {}, Pattern(4));
    // 48 bytes arrive but the length field still says 45, so the three trailing bytes are ignored
    // and 45 - 41 = 4 data bytes reach the stream.
    longer.insert(longer.end(), {9, 9, 9});
    Expect(request, longer);
    TestStream stream;
    EXPECT_EQ(0u, client_.GetDeviceInfo(session(), stream.table()));
    EXPECT_EQ(Pattern(4), stream.written);
}

TEST_F(InfoTest, GetDeviceInfoTransportFailureIsReturnedAndTheLockReleased) {
    channel_.AcceptSend(Line::kCommand).FailReceive(Line::kCommand, ::VX_ERR_TIMEOUT_OR_CLOSED);
    TestStream stream;
    EXPECT_EQ(::VX_ERR_TIMEOUT_OR_CLOSED, client_.GetDeviceInfo(session(), stream.table()));
    // A wait of 0 succeeds at once if the lock is free and cannot hang the test if it is not. It
    // also takes the lock, which is why the release follows.
    EXPECT_EQ(platform::WaitResult::kSignaled,
              platform::WaitSemaphore(head().operationLock.Get(), 0));
    EXPECT_TRUE(ReleaseOperationLock(head().operationLock.Get()));
}

// No minimum of data applies here, in contrast to GetObjectInfo. From 600 data bytes the first 548
// fill the record and the last 52 are dropped.
TEST_F(InfoTest, GetStorageInfoCopies548BytesOfAnySuccessfulAnswer) {
    StorageInfoRecord info;
    // The filler makes visible any byte of the record that the call fails to write.
    std::memset(&info, 0xEE, sizeof info);
    Expect(MakeRequest(0x1005, {0x00010001}, DATA_IN), ResponseMessage(0, {}, Pattern(600)));
    EXPECT_EQ(0u, client_.GetStorageInfo(session(), 0x00010001, &info));
    EXPECT_EQ(Pattern(548), Bytes(info.bytes, info.bytes + sizeof info));
    channel_.Verify();

    // The bare 11-byte message is a success too: the record is all zeros.
    Bytes eleven = Slice(ResponseMessage(0), 0, 11);
    // The cut message would still claim its old length of 41 and be refused as longer than what
    // arrived; the first byte is set so that it claims 11.
    eleven[0] = 11;
    Expect(MakeRequest(0x1005, {2}, DATA_IN), eleven);
    EXPECT_EQ(0u, client_.GetStorageInfo(session(), 2, &info));
    // The record still held the first call's pattern, so the zeros prove that the whole of it was
    // overwritten.
    EXPECT_EQ(Bytes(548, 0), Bytes(info.bytes, info.bytes + sizeof info));
}

// The least accepted answer is 42 bytes, fixed part plus one. The record is written on success and
// left alone on failure, which the 0xEE filler shows in both failing cases.
TEST_F(InfoTest, GetObjectInfoWithOneDataByteZeroFillsTheRestAndNeedsThatByte) {
    ObjectInfoRecord info;
    std::memset(&info, 0xEE, sizeof info);
    const OperationRequest request = MakeRequest(0x1008, {0x42}, DATA_IN);
    Expect(request, ResponseMessage(0, {}, {0x7F}));
    EXPECT_EQ(0u, client_.GetObjectInfo(session(), 0x42, &info));
    Bytes expected(582, 0);
    expected[0] = 0x7F;
    EXPECT_EQ(expected, Bytes(info.bytes, info.bytes + sizeof info));
    channel_.Verify();

    // The first call overwrote the filler, so it is laid down again before checking that a failure
    // writes nothing.
    std::memset(&info, 0xEE, sizeof info);
    Expect(request, ResponseMessage(0));
    EXPECT_EQ(::VX_ERR_COMMUNICATION, client_.GetObjectInfo(session(), 0x42, &info));
    EXPECT_EQ(Bytes(582, 0xEE), Bytes(info.bytes, info.bytes + sizeof info));
    channel_.Verify();

    // Even a full 582 bytes of data do not reach the caller's record when the result code is an
    // error.
    Expect(request, ResponseMessage(0x2009, {}, Pattern(582)));
    EXPECT_EQ(0x2009u, client_.GetObjectInfo(session(), 0x42, &info));
    EXPECT_EQ(Bytes(582, 0xEE), Bytes(info.bytes, info.bytes + sizeof info));
}

// A session whose maximum is smaller than the fixed record still receives the whole record into
// a buffer that holds it; a shorter answer is copied and the rest of the record zeroed.
TEST_F(InfoTest, RecordsLargerThanTheSessionsMaximumArriveWhole) {
    head().maxIncomingDataSize = 16;
    // 582 fills the object record exactly and 16 leaves 566 bytes to be zeroed. Both are tried
    // under a maximum of 16, so the result must depend on what arrived and not on that limit.
    for (const uint32_t sent : {582u, 16u}) {
        ObjectInfoRecord info;
        std::memset(&info, 0xEE, sizeof info);
        Expect(MakeRequest(0x1008, {1}, DATA_IN), ResponseMessage(0, {}, Pattern(sent)));
        EXPECT_EQ(0u, client_.GetObjectInfo(session(), 1, &info));
        Bytes expected = Pattern(sent);
        expected.resize(582, 0);
        EXPECT_EQ(expected, Bytes(info.bytes, info.bytes + sizeof info)) << sent;

        StorageInfoRecord storage;
        // The storage record is smaller, so 582 is capped to 548 here, while 16 stays as it is.
        const uint32_t storageSent = std::min(sent, 548u);
        Expect(MakeRequest(0x1005, {1}, DATA_IN), ResponseMessage(0, {}, Pattern(storageSent)));
        EXPECT_EQ(0u, client_.GetStorageInfo(session(), 1, &storage));
        expected = Pattern(storageSent);
        expected.resize(548, 0);
        EXPECT_EQ(expected, Bytes(storage.bytes, storage.bytes + sizeof storage)) << sent;
    }
    channel_.Verify();
}

TEST_F(InfoTest, BufferThatCannotBeHadGives3AndReleasesTheLock) {
    // Eight below the largest 32-bit value, the maximum no longer leaves room in 32 bits for the
    // 41 bytes of header and record. The call must give up before it sends or opens the stream.
    head().maxIncomingDataSize = UINT32_MAX - 8;
    TestStream stream;
    EXPECT_EQ(::VX_ERR_NO_MEMORY, client_.GetStorageIDs(session(), stream.table()));
    EXPECT_TRUE(stream.calls.empty());
    EXPECT_TRUE(channel_.Sent(Line::kCommand).empty());
    // The lock can be taken at once, so the early exit gave it back too.
    EXPECT_EQ(platform::WaitResult::kSignaled,
              platform::WaitSemaphore(head().operationLock.Get(), 0));
    EXPECT_TRUE(ReleaseOperationLock(head().operationLock.Get()));
}

TEST_F(InfoTest, AFailedLockReleaseTurnsASuccessInto2) {
    // Something releases the session's lock in the middle of the exchange, so
    // that the method's own release finds the count at its maximum.
    channel_.AcceptSend(Line::kCommand)
        .Then([this] { EXPECT_TRUE(ReleaseOperationLock(head().operationLock.Get())); })
        .Receive(Line::kCommand, ResponseMessage(0, {}, Pattern(8)));
    TestStream stream;
    EXPECT_EQ(::VX_ERR_COMMUNICATION, client_.GetStorageIDs(session(), stream.table()));
    // The data had already been delivered by then, so an error result does not mean that the
    // stream stayed empty.
    EXPECT_EQ(Pattern(8), stream.written);
}

}  // namespace
}  // namespace zv::test
