// The exchange of one operation: the request message on the wire, the unpacking of the response,
// and the operation lock around it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fixtures/scripted_channel.h"
#include "fixtures/test_session.h"
#include "session/exchange.h"
#include "session/operation_lock.h"
#include "session/session_table.h"
#include "session/transaction.h"
#include "streams/memory_stream.h"
#include "transport/channel.h"
#include "zivodizu/codes.h"

namespace zv::test {
namespace {

// A response record with room for m data bytes, filled with a marker so that a test can tell
// what the exchange wrote.
struct ResponseSpace {
    // These tests run one operation at three levels: DoOperation finds the session and handles its
    // lock, ExchangeOperation builds the message and unpacks the answer, and Exchange does the
    // bare send and receive on a channel. A ScriptedChannel plays the server, so a test first
    // scripts the sends and answers, then makes the call and checks the result and outputs. A
    // request message is 47 bytes plus its data, a response 41 bytes plus its data, of which 30
    // are the response record. A failed exchange must leave the caller's outputs alone and may bar
    // the command line until the channel is opened again.
    explicit ResponseSpace(uint32_t m) : bytes(sizeof(OperationResponse) + m, 0xA5) {}
    // Points into bytes, so it holds only as long as that vector is not resized.
    OperationResponse* record() { return reinterpret_cast<OperationResponse*>(bytes.data()); }
    Bytes bytes;
};

// A request record followed by its outgoing data, as a method lays it out.
Bytes RequestRecord(const OperationRequest& request, const Bytes& data) {
    // The data follows the record without a gap, which is where ExchangeOn looks for it.
    Bytes bytes(sizeof request);
    std::memcpy(bytes.data(), &request, sizeof request);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

class TransactionTest : public ::testing::Test {
  protected:
    // ExchangeOperation on the test's session, with a request record followed by its n data
    // bytes, as a method lays it out.
    Result ExchangeOn(const OperationRequest* request, uint32_t n, OperationResponse* response,
                      uint32_t m, uint32_t* received, Announce announce) {
        // request + 1 is the address right behind the record. A test that passes a lone record
        // gives n = 0, so there is nothing to read there; a test with data must pass a record made
        // by RequestRecord.
        return ExchangeOperation(session_.record(), *request, request + 1, n, response, m, received,
                                 announce);
    }

    // The session is built on the table and channel_ refers into the session, so the order of
    // these members matters.
    SessionTable table_;
    TestSession session_{table_};
    ScriptedChannel& channel_ = session_.channel();
};

struct FramingCase {
    // n is the number of outgoing data bytes and m the room for incoming ones; announce says
    // whether the request states that room to the server.
    uint32_t n;
    uint32_t m;
    bool announce;
};

class RequestFramingTest : public TransactionTest,
                           public ::testing::WithParamInterface<FramingCase> {};

TEST_P(RequestFramingTest, SendsTheRequestRecordBehindTheNineByteHeader) {
    const FramingCase c = GetParam();
    Bytes data(c.n);
    for (uint32_t i = 0; i < c.n; ++i) {
        // Counts from 1 and wraps after 255, so shifted or dropped bytes would show.
        data[i] = static_cast<uint8_t>(i + 1);
    }
    const OperationRequest request = MakeRequest(0x9019, {1, 2, 3}, DATA_OUT);
    // The announced number covers the response record as well as the data: m = 16 gives 46 and m =
    // 4 gives 34. Without the announcement it is 0.
    const Bytes expected = RequestMessage(request, data, c.announce ? 30 + c.m : 0);
    // 47 is the 9-byte header plus the 38-byte request record; 300 data bytes make a message of
    // 347.
    ASSERT_EQ(47u + c.n, expected.size());
    channel_.ExpectSend(Line::kCommand, expected)
        .WithTimeout(kDefaultTimeout)
        .Receive(Line::kCommand, ResponseMessage(0))
        .WithTimeout(kDefaultTimeout);

    const Bytes record = RequestRecord(request, data);
    ResponseSpace response(c.m);
    // A marker that the call has to overwrite.
    uint32_t received = 77;
    EXPECT_EQ(VX_OK, ExchangeOn(reinterpret_cast<const OperationRequest*>(record.data()), c.n,
                                response.record(), c.m, &received,
                                c.announce ? Announce::kResponseCapacity : Announce::kNo));
    // Counts the record and the data that came, not the room: the answer has no data, so it is 30
    // even where m is 16.
    EXPECT_EQ(30u, received);
}

// Covers requests with and without data, each with and without the announcement, up to 2048 bytes
// of data.
INSTANTIATE_TEST_SUITE_P(Sizes, RequestFramingTest,
                         ::testing::Values(FramingCase{0, 0, false}, FramingCase{0, 16, true},
                                           FramingCase{5, 0, false}, FramingCase{300, 4, true},
                                           FramingCase{2048, 0, false}));

TEST_F(TransactionTest, CopiesTheResponseRecordAndZeroFillsWhatTheServerDidNotSend) {
    const Bytes data = {1, 2, 3};
    channel_.AcceptSend(Line::kCommand)
        .Receive(Line::kCommand, ResponseMessage(0, {11, 12, 13, 14, 15}, data));
    // Room for 8 data bytes while the server sends 3; the 0xA5 marker in the other 5 must become
    // 0.
    ResponseSpace response(8);
    uint32_t received = 0;
    const OperationRequest request = MakeRequest(0x1001, {}, DATA_IN);
    ASSERT_EQ(VX_OK, ExchangeOn(&request, 0, response.record(), 8, &received, Announce::kNo));
    // 30 bytes of record and 3 of data; the zero-filled rest is not counted.
    EXPECT_EQ(33u, received);
    // The unary plus makes a copy of the field. The 30-byte record is packed, and the test macro
    // takes its arguments by reference, which a packed field does not allow.
    EXPECT_EQ(11u, +response.record()->Parameter1);
    EXPECT_EQ(15u, +response.record()->Parameter5);
    const Bytes expectedData = {1, 2, 3, 0, 0, 0, 0, 0};
    EXPECT_EQ(expectedData, Bytes(response.bytes.begin() + 30, response.bytes.end()));
}

// The session's buffers are reused: a short request or response after a long one carries
// nothing of it (the request's bytes are exact, the record beyond the short answer is zero).
TEST_F(TransactionTest, ShortExchangeAfterALongOneSeesNothingOfIt) {
    // The two exchanges use different fill bytes, 0xEE out and 0xDD in, so leftovers in either
    // direction would show in the second one.
    const Bytes longData(300, 0xEE);
    const OperationRequest longRequest = MakeRequest(0x9019, {1, 2, 3}, DATA_OUT);
    const Bytes longRecord = RequestRecord(longRequest, longData);
    channel_.ExpectSend(Line::kCommand, RequestMessage(longRequest, longData, 0))
        .Receive(Line::kCommand, ResponseMessage(0, {7, 7, 7, 7, 7}, Bytes(64, 0xDD)));
    ResponseSpace first(64);
    uint32_t received = 0;
    ASSERT_EQ(VX_OK, ExchangeOn(reinterpret_cast<const OperationRequest*>(longRecord.data()), 300,
                                first.record(), 64, &received, Announce::kNo));

    const OperationRequest shortRequest = MakeRequest(0x1001, {}, DATA_IN);
    channel_.ExpectSend(Line::kCommand, RequestMessage(shortRequest, {}, 0))
        .Receive(Line::kCommand, ResponseMessage(0, {5}, {1, 2}));
    ResponseSpace second(64);
    // The second answer has one parameter and two data bytes, against five parameters and 64 bytes
    // before. received is 30 + 2 = 32, and the other 62 data bytes must be zero, not 0xDD.
    ASSERT_EQ(VX_OK, ExchangeOn(&shortRequest, 0, second.record(), 64, &received, Announce::kNo));
    EXPECT_EQ(32u, received);
    EXPECT_EQ(5u, +second.record()->Parameter1);
    EXPECT_EQ(0u, +second.record()->Parameter2);
    EXPECT_EQ(0u, +second.record()->Parameter5);
    Bytes expectedData(64, 0);
    expectedData[0] = 1;
    expectedData[1] = 2;
    EXPECT_EQ(expectedData, Bytes(second.bytes.begin() + 30, second.bytes.end()));
    channel_.Verify();
}

TEST_F(TransactionTest, ElevenByteResponseIsSuccessWithAnAllZeroRecord) {
    // Built by hand: 4 bytes of length, 3 that are skipped and 4 of result make 11, a header with
    // no record behind it.
    Bytes eleven;
    PutU32(eleven, 11);
    eleven.insert(eleven.end(), {9, 9, 9});  // not read
    PutU32(eleven, 0);
    channel_.AcceptSend(Line::kCommand).Receive(Line::kCommand, eleven);
    ResponseSpace response(4);
    uint32_t received = 99;
    const OperationRequest request = MakeRequest(0x1006);
    ASSERT_EQ(VX_OK, ExchangeOn(&request, 0, response.record(), 4, &received, Announce::kNo));
    EXPECT_EQ(0u, received);
    // The 30-byte record and the 4 data bytes are all cleared, and received drops from 99 to 0, so
    // a caller does not take old contents for an answer.
    EXPECT_EQ(Bytes(34, 0), response.bytes);
}

TEST_F(TransactionTest, ReceiveThatSawThePeerCloseAfterTheDataIsSuccess) {
    // The result of this receive is not VX_OK, but the whole message came with it, so the exchange
    // must go by the message.
    channel_.AcceptSend(Line::kCommand)
        .Receive(Line::kCommand, ResponseMessage(0, {42}), ::VX_CLOSED_AFTER_DATA);
    ResponseSpace response(0);
    uint32_t received = 0;
    const OperationRequest request = MakeRequest(0x1006);
    EXPECT_EQ(VX_OK, ExchangeOn(&request, 0, response.record(), 0, &received, Announce::kNo));
    EXPECT_EQ(42u, +response.record()->Parameter1);
}

TEST_F(TransactionTest, ServerResultIsReturnedAndLeavesTheOutputsUntouched) {
    channel_.AcceptSend(Line::kCommand)
        .Receive(Line::kCommand, ResponseMessage(0x2019, {5}, {1, 2}));
    ResponseSpace response(2);
    // Kept for comparison: on a server error neither the parameter 5 nor the data 1, 2 may reach
    // the caller, though both came with the answer.
    const Bytes before = response.bytes;
    uint32_t received = 1234;
    const OperationRequest request = MakeRequest(0x1006);
    EXPECT_EQ(Result(0x2019u),
              ExchangeOn(&request, 0, response.record(), 2, &received, Announce::kNo));
    EXPECT_EQ(before, response.bytes);
    EXPECT_EQ(1234u, received);
}

struct ShortCase {
    const char* name;
    Bytes message;
};

class ShortResponseTest : public TransactionTest,
                          public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortResponseTest, IsACommunicationFailure) {
    channel_.AcceptSend(Line::kCommand).Receive(Line::kCommand, GetParam().message);
    ResponseSpace response(16);
    // The message is judged before anything is unpacked, so the caller's record and count must
    // stay as they were.
    const Bytes before = response.bytes;
    uint32_t received = 5;
    const OperationRequest request = MakeRequest(0x1006);
    EXPECT_EQ(VX_ERR_COMMUNICATION,
              ExchangeOn(&request, 0, response.record(), 16, &received, Announce::kNo));
    EXPECT_EQ(before, response.bytes);
    EXPECT_EQ(5u, received);
}

Bytes Truncated(Bytes bytes, size_t size) {
    // Cuts the tail off but leaves the length field as it was, so a cut message claims more than
    // it holds. A size above the message's own would pad it with zeros.
    bytes.resize(size);
    return bytes;
}

// An 11-byte header is the least that counts as an answer, so 0 and 10 bytes are too few. The
// third message has 45 bytes and claims 60; the fourth is whole but claims 10, less than its own
// header.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortResponseTest,
    ::testing::Values(ShortCase{"Empty", {}},
                      ShortCase{"TenBytes", Truncated(ResponseMessage(0), 10)},
                      // The length field claims more than arrived (the data is cut off).
                      ShortCase{"LengthBeyondReceived", ResponseMessage(0, {}, {1, 2, 3, 4}, 60)},
                      // The length field is below the message header.
                      ShortCase{"LengthBelowHeader", ResponseMessage(0, {}, {}, 10)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransactionTest, ResponseLongerThanTheCapacityIsCutToIt) {
    // The line delivers at most 41 + m bytes; the length field then claims more than arrived.
    channel_.AcceptSend(Line::kCommand)
        .Receive(Line::kCommand, ResponseMessage(0, {}, Bytes(100, 7)));
    // Room for 41 + 4 = 45 bytes, while the message is 141 long and says so. The result is a
    // communication failure, not a success with shortened data.
    ResponseSpace response(4);
    uint32_t received = 0;
    const OperationRequest request = MakeRequest(0x1006);
    EXPECT_EQ(VX_ERR_COMMUNICATION,
              ExchangeOn(&request, 0, response.record(), 4, &received, Announce::kNo));
}

TEST_F(TransactionTest, TransportFailuresAreReturnedUnchanged) {
    const OperationRequest request = MakeRequest(0x1006);
    ResponseSpace response(0);
    uint32_t received = 0;

    // The send fails, so no receive may follow; none is scripted.
    channel_.AcceptSend(Line::kCommand, ::VX_ERR_TIMEOUT_OR_CLOSED);
    EXPECT_EQ(VX_ERR_TIMEOUT_OR_CLOSED,
              ExchangeOn(&request, 0, response.record(), 0, &received, Announce::kNo));
    channel_.Verify();

    // The failed send has put the line out of step; a new Open starts it afresh.
    channel_.ExpectOpen();
    ASSERT_EQ(VX_OK, channel_.Open(nullptr, "", nullptr, Remote::kNo));
    // A code that the session layer has no name for here must come through as it is, without being
    // mapped to a general failure.
    channel_.AcceptSend(Line::kCommand).FailReceive(Line::kCommand, 0x0C00008Bu);
    EXPECT_EQ(Result(0x0C00008Bu),
              ExchangeOn(&request, 0, response.record(), 0, &received, Announce::kNo));
}

TEST_F(TransactionTest, UnknownOrNullHandleGives96WithoutSending) {
    const OperationRequest request = MakeRequest(0x1006);
    ResponseSpace response(0);
    uint32_t received = 0;
    // Its address is not in the table, so it stands for a handle that was never given out or is
    // already closed.
    int other = 0;
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, DoOperation(table_, &other, &request, 0, response.record(),
                                                   0, &received, Locking::kHeldByCaller));
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, DoOperation(table_, nullptr, &request, 0, response.record(),
                                                   0, &received, Locking::kTake));
    // Neither call touched the lock of the session that does exist: the handle is looked up before
    // any lock is made.
    EXPECT_FALSE(session_.record().operationLock);
}

TEST_F(TransactionTest, SizesThatWouldWrapGive3WithoutSending) {
    const OperationRequest request = MakeRequest(0x9019, {}, DATA_OUT);
    ResponseSpace response(0);
    uint32_t received = 0;
    // Adding the 47 bytes of header and record to this n would wrap around to 6 in 32 bits. The
    // refusal must come before any data is read, as there is only a lone record behind the
    // pointer.
    EXPECT_EQ(VX_ERR_NO_MEMORY, ExchangeOn(&request, UINT32_MAX - 40, response.record(), 0,
                                           &received, Announce::kNo));
    // The same for the answer: UINT32_MAX - 40 plus 41 would wrap to exactly 0.
    EXPECT_EQ(VX_ERR_NO_MEMORY, ExchangeOn(&request, 0, response.record(), UINT32_MAX - 40,
                                           &received, Announce::kNo));
    EXPECT_TRUE(channel_.Sent(Line::kCommand).empty());
}

TEST_F(TransactionTest, ReusesTheSessionBuffersAndGrowsThemWhenNeeded) {
    ASSERT_TRUE(EnsureRequestCapacity(session_.record(), 100));
    // 100 bytes are more than the 47 of a request without data, so the first exchange must keep
    // this very buffer.
    uint8_t* const small = session_.record().requestBuffer.data();
    const OperationRequest request = MakeRequest(0x1006);
    ResponseSpace response(0);
    uint32_t received = 0;
    channel_.AcceptSend(Line::kCommand).Receive(Line::kCommand, ResponseMessage(0));
    ASSERT_EQ(VX_OK, ExchangeOn(&request, 0, response.record(), 0, &received, Announce::kNo));
    EXPECT_EQ(small, session_.record().requestBuffer.data());

    // 200 data bytes make a message of 247, more than the 100 reserved, so the buffer has to grow.
    const Bytes record = RequestRecord(request, Bytes(200, 1));
    channel_.AcceptSend(Line::kCommand).Receive(Line::kCommand, ResponseMessage(0));
    ASSERT_EQ(VX_OK, ExchangeOn(reinterpret_cast<const OperationRequest*>(record.data()), 200,
                                response.record(), 0, &received, Announce::kNo));
    EXPECT_GE(session_.record().requestBuffer.capacity(), 247u);
    // The message is as long as its contents, whatever the buffer's capacity is.
    EXPECT_EQ(247u, channel_.Sent(Line::kCommand).back().size());
}

TEST_F(TransactionTest, DoOperationTakesAndReleasesTheSessionLock) {
    const OperationRequest request = MakeRequest(0x100B, {7, 0x3001}, NO_DATA);
    channel_.ExpectSend(Line::kCommand, RequestMessage(request))
        .Receive(Line::kCommand, ResponseMessage(0));
    OperationResponse response{};
    uint32_t received = 0;
    ASSERT_EQ(VX_OK, DoOperation(table_, session_.handle(), &request, 0, &response, 0, &received,
                                 Locking::kTake));
    platform::SemaphoreHandle lock = session_.record().operationLock.Get();
    // The record starts without a semaphore; the first operation that takes the lock creates it.
    ASSERT_NE(nullptr, lock);
    // Released: it can be taken again at once.
    EXPECT_EQ(platform::WaitResult::kSignaled, platform::WaitSemaphore(lock, 0));
    EXPECT_TRUE(ReleaseOperationLock(lock));
}

TEST_F(TransactionTest, DoOperationWithoutTheLockFlagLeavesTheLockAlone) {
    channel_.AcceptSend(Line::kCommand).Receive(Line::kCommand, ResponseMessage(0));
    const OperationRequest request = MakeRequest(0x9D08);
    OperationResponse response{};
    uint32_t received = 0;
    EXPECT_EQ(VX_OK, DoOperation(table_, session_.handle(), &request, 0, &response, 0, &received,
                                 Locking::kHeldByCaller));
    // The slot is still empty: with Locking::kHeldByCaller the semaphore is not even created.
    EXPECT_FALSE(session_.record().operationLock);
}

TEST_F(TransactionTest, FailedReleaseTurnsOnlyASuccessInto2) {
    // Something releases the session's lock in the middle of the exchange, so that the
    // operation's own release finds the count at its maximum and fails.
    auto releaseBehindTheOperation = [this] {
        // Raises the count from 0 to its maximum of 1 while the operation believes it holds the
        // lock.
        EXPECT_TRUE(ReleaseOperationLock(session_.record().operationLock.Get()));
    };
    const OperationRequest request = MakeRequest(0x1006);
    OperationResponse response{};
    uint32_t received = 0;

    // The extra release runs between send and receive, when the operation has the lock and its
    // semaphore exists.
    channel_.AcceptSend(Line::kCommand)
        .Then(releaseBehindTheOperation)
        .Receive(Line::kCommand, ResponseMessage(0));
    // The server reported success, so the failed release is the only error and must not be lost.
    EXPECT_EQ(VX_ERR_COMMUNICATION, DoOperation(table_, session_.handle(), &request, 0, &response,
                                                0, &received, Locking::kTake));
    channel_.Verify();

    // The count is back at 1 after the first round, so this operation can take the lock. The
    // server's 0x201D came before the failed release and is the one returned.
    channel_.AcceptSend(Line::kCommand)
        .Then(releaseBehindTheOperation)
        .Receive(Line::kCommand, ResponseMessage(0x201D));
    EXPECT_EQ(Result(0x201Du), DoOperation(table_, session_.handle(), &request, 0, &response, 0,
                                           &received, Locking::kTake));
}

TEST_F(TransactionTest, LockedOperationsOnOneSessionRunOneAfterTheOther) {
    ASSERT_TRUE(table_.EnsureOperationLock(session_.record()));
    // This thread plays the first operation: it holds the lock and starts no exchange.
    ASSERT_TRUE(AcquireOperationLock(session_.record().operationLock, nullptr));

    // Scripted before the thread starts, because the channel may be used as soon as the lock is
    // free.
    channel_.AcceptSend(Line::kCommand).Receive(Line::kCommand, ResponseMessage(0));
    std::atomic<bool> done{false};
    std::thread other([&] {
        const OperationRequest request = MakeRequest(0x1006);
        OperationResponse response{};
        uint32_t received = 0;
        EXPECT_EQ(VX_OK, DoOperation(table_, session_.handle(), &request, 0, &response, 0,
                                     &received, Locking::kTake));
        done = true;
    });
    // Gives the other thread time to reach the lock. Nothing may have been sent by then, so the
    // lock must be taken before the message goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load()) << "the second operation ran while the first held the lock";
    EXPECT_TRUE(channel_.Sent(Line::kCommand).empty());
    EXPECT_TRUE(ReleaseOperationLock(session_.record().operationLock.Get()));
    // The join makes sure that the operation is over before done is read for the last time.
    other.join();
    EXPECT_TRUE(done.load());
}

TEST_F(TransactionTest, LockedOperationsOnTwoSessionsRunInParallel) {
    TestSession second(table_);
    ASSERT_TRUE(table_.EnsureOperationLock(session_.record()));
    // Only the first session is locked; the lock belongs to the record and not to the table, so
    // the second session must not wait for it.
    ASSERT_TRUE(AcquireOperationLock(session_.record().operationLock, nullptr));
    second.channel().AcceptSend(Line::kCommand).Receive(Line::kCommand, ResponseMessage(0));
    std::thread other([&] {
        const OperationRequest request = MakeRequest(0x1006);
        OperationResponse response{};
        uint32_t received = 0;
        EXPECT_EQ(VX_OK, DoOperation(table_, second.handle(), &request, 0, &response, 0, &received,
                                     Locking::kTake));
    });
    other.join();  // completes although the first session's lock is held
    EXPECT_TRUE(ReleaseOperationLock(session_.record().operationLock.Get()));
}

TEST(ExchangeTest, SendsWithTheDefaultTimeOutAndReceivesWithTheGivenOne) {
    ScriptedChannel channel;
    const Bytes request = RequestMessage(MakeRequest(0x9D02, {1}, NO_DATA));
    // The long time of 120000 applies to the wait for the answer only; the send keeps the default.
    channel.ExpectSend(Line::kCommand, request)
        .WithTimeout(kDefaultTimeout)
        .Receive(Line::kCommand, ResponseMessage(0x2019, {7}))
        .WithTimeout(120000);
    uint8_t response[41] = {};
    Exchange exchange(channel);
    EXPECT_EQ(Result(0x2019u),
              exchange.Transact(request.data(), response, sizeof response, 120000));
    // answered() says that a whole answer came, not that it was a success: here the result is
    // 0x2019 and its parameters can still be read.
    EXPECT_TRUE(exchange.answered());
    EXPECT_EQ(7u, exchange.response().Parameter(1));
}

TEST(ExchangeTest, ReceivesAWholeMessageIntoAMemoryStream) {
    ScriptedChannel channel;
    const Bytes request = RequestMessage(MakeRequest(0x1001, {}, DATA_IN));
    // 200041 bytes in all, received without the caller having to know the size beforehand.
    const Bytes reply = ResponseMessage(0, {}, Bytes(200000, 3));
    channel.AcceptSend(Line::kCommand).Receive(Line::kCommand, reply);
    ScopedMemoryStream stream;
    ASSERT_EQ(VX_OK, stream.Create());
    Exchange exchange(channel);
    ASSERT_EQ(VX_OK, exchange.TransactWhole(request.data(), stream.table(), kDefaultTimeout));
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    ASSERT_EQ(VX_OK, QueryMemoryStream(&stream.table(), &length, &data));
    EXPECT_EQ(reply.size(), length);
    EXPECT_EQ(0, std::memcmp(reply.data(), data, reply.size()));
    EXPECT_EQ(200000u, exchange.response().dataLength());
    // The response is a view into the stream's own memory, 41 bytes in, and not a copy, so the
    // stream must outlive its use.
    EXPECT_EQ(data + 41, exchange.response().data());
}

TEST(ExchangeTest, StreamReceiveRules) {
    const Bytes request = RequestMessage(MakeRequest(0x1001, {}, DATA_IN));
    Bytes lying = ResponseMessage(0);
    // The message has 41 bytes and now claims 42: one missing byte is enough to make it unusable.
    lying[0] = 42;
    struct Case {
        Bytes reply;
        uint32_t receiveResult;
        uint32_t expected;
        bool answered;
    } cases[] = {
        {ResponseMessage(0), 0, 0, true},
        {ResponseMessage(0), ::VX_CLOSED_AFTER_DATA, 0, true},
        {ResponseMessage(0x2005), 0, 0x2005, true},
        {Truncated(ResponseMessage(0), 10), 0, ::VX_ERR_COMMUNICATION, false},
        {lying, 0, ::VX_ERR_COMMUNICATION, false},
        {{}, ::VX_ERR_TIMEOUT_OR_CLOSED, ::VX_ERR_TIMEOUT_OR_CLOSED, false},
    };
    for (const Case& c : cases) {
        // Each row gets a new channel, because a failed receive puts the command line out of step
        // for whatever follows.
        ScriptedChannel channel;
        channel.AcceptSend(Line::kCommand).Receive(Line::kCommand, c.reply, c.receiveResult);
        ScopedMemoryStream stream;
        ASSERT_EQ(VX_OK, stream.Create());
        Exchange exchange(channel);
        EXPECT_EQ(
            c.expected,
            exchange.TransactWhole(request.data(), stream.table(), platform::kInfinite).value())
            << "reply of " << c.reply.size() << " bytes, receive result " << c.receiveResult;
        EXPECT_EQ(c.answered, exchange.answered()) << c.reply.size();
    }
}

TEST(ExchangeTest, TheEventLineCarriesTheSameExchange) {
    ScriptedChannel channel;
    const Bytes request = RequestMessage(MakeRequest(0x1002, {1}));
    channel.ExpectSend(Line::kEvent, request)
        .WithTimeout(kDefaultTimeout)
        .Receive(Line::kEvent, ResponseMessage(0))
        .WithTimeout(kDefaultTimeout);
    uint8_t response[41] = {};
    // The line is chosen when the Exchange is made; the calls are the same as for the command
    // line.
    Exchange exchange(channel, ExchangeLine::kEvent);
    EXPECT_EQ(VX_OK, exchange.Transact(request.data(), response, sizeof response, kDefaultTimeout));
    EXPECT_TRUE(channel.Sent(Line::kCommand).empty());
}

// A command line whose message or answer did not go through whole: the server's late answer (or
// its rest) would come next on the line, so no later exchange may use the line until the channel
// is opened again. The same on the lines of both kinds of channel.
struct OutOfStepCase {
    const char* name;
    uint32_t sendResult;
    // The failing receive's result and the bytes it handed back (none when the send failed).
    uint32_t receiveResult;
    // The bytes matter in the two cut-short cases: part of an answer must be treated like none.
    Bytes received;
    // Chooses between the two receiving calls, TransactWhole and Transact, which must obey the
    // same rule.
    bool intoStream;
};

// Pairs each of the two channel kinds with each of the seven failures, so 14 tests run.
class OutOfStepTest : public ::testing::TestWithParam<std::tuple<uint32_t, OutOfStepCase>> {};

TEST_P(OutOfStepTest, NoLaterExchangeUsesTheLineUntilItIsOpenedAgain) {
    const auto& [kind, c] = GetParam();
    ScriptedChannel channel(kind);
    const Bytes request = RequestMessage(MakeRequest(0x901B, {1, 0x200000, 0x100000, 2}, DATA_IN));
    channel.ExpectSend(Line::kCommand, request, c.sendResult);
    // After a failed send the exchange must not wait for an answer, so a receive is scripted only
    // for a send that went through.
    if (c.sendResult == ::VX_OK) {
        channel.Receive(Line::kCommand, c.received, c.receiveResult);
    }
    ScopedMemoryStream stream;
    ASSERT_EQ(VX_OK, stream.Create());
    uint8_t response[41 + 16] = {};
    // Whichever step fails, its own code is what the first exchange returns; only the exchanges
    // after it get the general failure.
    const uint32_t failed = c.sendResult != ::VX_OK ? c.sendResult : c.receiveResult;
    if (c.intoStream) {
        EXPECT_EQ(failed, Exchange(channel)
                              .TransactWhole(request.data(), stream.table(), kDefaultTimeout)
                              .value());
    } else {
        EXPECT_EQ(
            failed,
            Exchange(channel).Transact(request.data(), response, sizeof response, 5000).value());
    }
    EXPECT_FALSE(channel.commandLineInStep());

    // Nothing more is scripted: any send or receive would fail the test.
    const Bytes next = RequestMessage(MakeRequest(0x1007, {0xFFFFFFFF, 0}, DATA_IN));
    // A new Exchange is refused as well, because the state is kept by the channel and not by the
    // object that failed.
    Exchange later(channel);
    EXPECT_EQ(VX_ERR_COMMUNICATION, later.Transact(next.data(), response, sizeof response, 5000));
    EXPECT_FALSE(later.answered());
    EXPECT_EQ(VX_ERR_COMMUNICATION, later.TransactWhole(next.data(), stream.table(), 5000));
    uint32_t received = 99;
    EXPECT_EQ(VX_ERR_COMMUNICATION, later.ReceiveAny(response, sizeof response, 5000, received));
    // A refused receive sets the count to 0, so the 99 cannot be taken for bytes that arrived.
    EXPECT_EQ(0u, received);
    // The refusal comes before the send: the line has still carried nothing but the first request.
    EXPECT_EQ(std::vector<Bytes>{request}, channel.Sent(Line::kCommand));
    // The first script must be used up before new steps are added below.
    channel.Verify();

    // The event line goes on: the session's close still sends its notice there.
    channel.ExpectSend(Line::kEvent, next);
    EXPECT_EQ(VX_OK, Exchange(channel, ExchangeLine::kEvent).Send(next.data()));

    channel.ExpectOpen();
    ASSERT_EQ(VX_OK, channel.Open(nullptr, "", nullptr, Remote::kNo));
    EXPECT_TRUE(channel.commandLineInStep());
    channel.ExpectSend(Line::kCommand, next).Receive(Line::kCommand, ResponseMessage(0, {3}));
    // later was made while the line was barred and works after the open, so the state is asked for
    // at each call and not kept from the start.
    EXPECT_EQ(VX_OK, later.Transact(next.data(), response, sizeof response, 5000));
    EXPECT_EQ(3u, later.response().Parameter(1));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, OutOfStepTest,
    ::testing::Combine(
        ::testing::Values(kChannelKindMailslot, kChannelKindSocket),
        ::testing::Values(
            OutOfStepCase{"ReceiveTimedOut", 0, ::VX_ERR_TIMEOUT_OR_CLOSED, {}, false},
            // The first 20 bytes of the answer came, then the time ran out.
            OutOfStepCase{"ReceiveCutShort", 0, ::VX_ERR_TIMEOUT_OR_CLOSED,
                          Truncated(ResponseMessage(0, {}, Bytes(16, 9)), 20), false},
            OutOfStepCase{"ReceiveOutOfMemory", 0, ::VX_ERR_NO_MEMORY, {}, false},
            OutOfStepCase{"StreamReceiveTimedOut", 0, ::VX_ERR_TIMEOUT_OR_CLOSED, {}, true},
            OutOfStepCase{"StreamReceiveCutShort", 0, ::VX_ERR_TIMEOUT_OR_CLOSED,
                          Truncated(ResponseMessage(0, {}, Bytes(16, 9)), 20), true},
            // Part of the request may have gone out: the server would take the next
            // request's bytes for its rest.
            OutOfStepCase{"SendTimedOut", ::VX_ERR_TIMEOUT_OR_CLOSED, 0, {}, false},
            OutOfStepCase{"SendFailed", ::VX_ERR_COMMUNICATION, 0, {}, true})),
    [](const auto& info) {
        // Gives names such as SocketSendFailed; the kind has to be part of them, since each
        // failure occurs once per kind and test names must differ.
        return std::string(std::get<0>(info.param) == kChannelKindSocket ? "Socket" : "Mailslot") +
               std::get<1>(info.param).name;
    });

// Answers that came whole, whatever they say, leave the line in step for the next request; so
// does a receive's 2, which the lines give for an answer longer than the room (read to its end
// and thrown away), as a caller that asks again with more room relies on.
TEST(ExchangeTest, AnswersThatCameWholeKeepTheLineInStep) {
    const Bytes request = RequestMessage(MakeRequest(0x1006));
    // The third reply is 10 bytes and ends there, so nothing of it can follow later. The fourth
    // holds 41 of 141 bytes together with the failure that stands for an answer that was too long.
    struct Case {
        Bytes reply;
        uint32_t receiveResult;
        uint32_t expected;
    } cases[] = {
        {ResponseMessage(0x2019), 0, 0x2019},
        {ResponseMessage(0), ::VX_CLOSED_AFTER_DATA, 0},
        {Truncated(ResponseMessage(0), 10), 0, ::VX_ERR_COMMUNICATION},
        {Truncated(ResponseMessage(0, {}, Bytes(100, 7)), 41), ::VX_ERR_COMMUNICATION,
         ::VX_ERR_COMMUNICATION},
    };
    for (const uint32_t kind : {kChannelKindMailslot, kChannelKindSocket}) {
        for (const Case& c : cases) {
            ScriptedChannel channel(kind);
            // The same request goes out twice; the second answer carries 4, so it cannot be
            // confused with the first.
            channel.ExpectSend(Line::kCommand, request)
                .Receive(Line::kCommand, c.reply, c.receiveResult)
                .ExpectSend(Line::kCommand, request)
                .Receive(Line::kCommand, ResponseMessage(0, {4}));
            uint8_t response[41] = {};
            EXPECT_EQ(
                c.expected,
                Exchange(channel).Transact(request.data(), response, sizeof response, 100).value())
                << "kind " << kind << ", reply of " << c.reply.size() << " bytes";
            // Succeeds only if the first exchange, even one that returned an error, left the line
            // open for use.
            Exchange next(channel);
            EXPECT_EQ(VX_OK, next.Transact(request.data(), response, sizeof response, 100));
            EXPECT_EQ(4u, next.response().Parameter(1));
        }
    }
}

// An operation after one whose answer timed out fails at once with 2 and leaves the caller's
// outputs alone; it never returns the late answer as its own.
TEST_F(TransactionTest, OperationAfterATimedOutOneFailsAtOnce) {
    const OperationRequest chunk = MakeRequest(0x901B, {1, 0x200000, 1024, 2}, DATA_IN);
    // Only one send is scripted, so the second operation would fail the test if it reached the
    // line.
    channel_.ExpectSend(Line::kCommand, RequestMessage(chunk))
        .FailReceive(Line::kCommand, ::VX_ERR_TIMEOUT_OR_CLOSED);
    ResponseSpace response(16);
    // 77 must survive both calls, the one that times out and the one that is refused.
    uint32_t received = 77;
    EXPECT_EQ(VX_ERR_TIMEOUT_OR_CLOSED,
              ExchangeOn(&chunk, 0, response.record(), 16, &received, Announce::kNo));
    const OperationRequest next = MakeRequest(0x901B, {1, 0, 1024, 1}, DATA_IN);
    EXPECT_EQ(VX_ERR_COMMUNICATION,
              ExchangeOn(&next, 0, response.record(), 16, &received, Announce::kNo));
    EXPECT_EQ(77u, received);
    // Still the marker throughout, in the 30-byte record and in the 16 data bytes.
    EXPECT_EQ(Bytes(sizeof(OperationResponse) + 16, 0xA5), response.bytes);
    EXPECT_EQ(1u, channel_.Sent(Line::kCommand).size());
}

}  // namespace
}  // namespace zv::test
