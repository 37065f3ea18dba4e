// The server-driven exchanges: the server's step messages in scripted sequences (in any order, of
// any kind, malformed), the library's reply to each, what the caller's stream saw, and the result.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "unit/vendor_fixture.h"
#include "zivodizu/codes.h"

namespace zv::test::vendor {
namespace {

using Strings = std::vector<std::string>;

// Runs the loop in which the server drives an operation step by step and the library answers from
// the caller's stream. Small builders assemble requests, steps and replies as raw bytes, and two
// tables of cases combine them into push scripts, which write to the stream, and pull scripts,
// which read from it. The parameterised test loads one case into the channel, runs the operation
// and compares result, stream calls and received bytes. The edge tests at the end cover failed
// sends and receives, refused arguments, the lock and large transfers. The script has to be
// complete before the operation is called, since that call runs the whole exchange.
constexpr uint32_t kA = 0x11;
constexpr uint32_t kB = 0x22;
constexpr char kName[] = "file.bin";

// A step message as the server sends it: u32 length, u8 type, u32 count, then a 38-byte
// OperationRequest with the step kind, the 16-bit value and the 32-bit value as its first three
// parameters, then the data. length 0 means the real length (47 + data).
Bytes Step(uint32_t kind, uint32_t count, uint32_t value16, uint32_t value32,
           const Bytes& data = {}, uint32_t length = 0) {
    Bytes bytes;
    // 47 is 4 (length) + 1 (type) + 4 (count) + 38 (request), so three data bytes give 50. A
    // nonzero length overrides the field alone and leaves the real size as it is, which is how the
    // malformed cases are made.
    PutU32(bytes, length != 0 ? length : static_cast<uint32_t>(47 + data.size()));
    PutU8(bytes, 0);
    PutU32(bytes, count);
    PutU16(bytes, 0);  // OperationCode
    PutU32(bytes, 0);  // SessionID
    PutU32(bytes, 0);  // TransactionID
    PutU32(bytes, kind);
    // Written as a full 32-bit parameter although the step's value has 16 bits, so a case can fill
    // the upper half and show that it is ignored: 0xABCD0028 must reach the stream as 0x28, which
    // is 40.
    PutU32(bytes, value16);
    PutU32(bytes, value32);
    PutU32(bytes, 0);
    PutU32(bytes, 0);
    PutU32(bytes, 3);  // NumParameters
    PutU32(bytes, 0);  // DataPhase
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// The payload length travels only in the length field; count stays 0, unlike in a read step.
Bytes DataStep(const Bytes& data) {
    return Step(STEP_DATA, 0, 0, 0, data);
}
// The number of bytes wanted goes in the count field ahead of the request, not in a parameter.
Bytes ReadStep(uint32_t count) {
    return Step(STEP_READ, count, 0, 0);
}
// The origin takes the 16-bit slot and the offset the 32-bit one, so junk above the origin's low
// 16 bits must not change the seek.
Bytes SeekStep(uint32_t origin, uint32_t offset) {
    return Step(STEP_SEEK, 0, origin, offset);
}
Bytes TellStep() {
    return Step(STEP_TELL, 0, 0, 0);
}
// The percentage sits in the 16-bit slot, the same one a seek uses for its origin.
Bytes ProgressStep(uint32_t percentage) {
    return Step(STEP_PROGRESS, 0, percentage, 0);
}

// A step reply: u32 41 + data, u8 0, u16 code, u32 status, 10 zero bytes, u32 the step kind,
// u32 the position, 12 zero bytes, data.
Bytes Reply(uint16_t code, uint32_t status, uint32_t kind, uint32_t position = 0,
            const Bytes& data = {}) {
    Bytes bytes;
    // 41 is 4 + 1 + 2 + 4 + 10 + 4 + 4 + 12, the fixed part up to the data. A reply with 4 data
    // bytes therefore announces 45.
    PutU32(bytes, static_cast<uint32_t>(41 + data.size()));
    PutU8(bytes, 0);
    PutU16(bytes, code);
    PutU32(bytes, status);
    bytes.insert(bytes.end(), 10, 0);
    PutU32(bytes, kind);
    // Stays 0 except in the answer to a successful tell. Seek replies do not report the new
    // position, and a failed tell leaves it 0 too.
    PutU32(bytes, position);
    bytes.insert(bytes.end(), 12, 0);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Ends the exchange and gets no reply. It is told from a step by its size: up to 42 bytes is a
// final response, while 43 bytes already count as a step.
Bytes Final(uint32_t result) {
    return ResponseMessage(result);
}

// The terminating zero is part of the request's data, so "file.bin" takes 9 bytes on the wire.
Bytes Text(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// The push operation opens the stream with mode 3 and writes to it; the three pull operations open
// it with mode 1 and read from it. That split decides which step kinds are accepted.
enum class Operation { kPush9D06, kPull9D09, kPull9D0A, kPull9D0C };

// Pull replies carry this code, except a successful read's data reply, which has 0x9D09 for each
// of the three. Push replies carry 0 instead.
uint16_t CodeOf(Operation operation) {
    switch (operation) {
        case Operation::kPush9D06:
            return 0x9D06;
        case Operation::kPull9D09:
            return 0x9D09;
        case Operation::kPull9D0A:
            return 0x9D0A;
        case Operation::kPull9D0C:
            return 0x9D0C;
    }
    // Reached only by a value outside the four enumerators, as each case above returns.
    return 0;
}

// The request message each operation opens its exchange with (the stream's progress kind 3).
Bytes RequestOf(Operation operation) {
    // The progress kind is the first parameter in each request. 0x9D06 and 0x9D0A add the caller's
    // two numbers after it, and the pull operations send the name as data behind the request,
    // while the push has no name.
    switch (operation) {
        case Operation::kPush9D06:
            return RequestMessage(MakeRequest(0x9D06, {kProgressPerChunk, kA, kB}, DATA_IN));
        case Operation::kPull9D0A:
            return RequestMessage(MakeRequest(0x9D0A, {kProgressPerChunk, kA, kB}, 0), Text(kName));
        case Operation::kPull9D09:
        case Operation::kPull9D0C:
            return RequestMessage(MakeRequest(CodeOf(operation), {kProgressPerChunk}, 0),
                                  Text(kName));
    }
    return {};
}

// Passes the same kA, kB and kName that RequestOf encodes. The two functions have to change
// together, or the first expected send no longer matches.
uint32_t RunOperation(vxCPTPClient& client, void* session, Operation operation,
                      StreamTable* stream) {
    switch (operation) {
        case Operation::kPush9D06:
            return client.VendorOp9D06(session, kA, kB, stream);
        case Operation::kPull9D09:
            return client.VendorOp9D09(session, kName, stream);
        case Operation::kPull9D0A:
            return client.VendorOp9D0A(session, kName, kA, kB, stream);
        case Operation::kPull9D0C:
            return client.VendorOp9D0C(session, kName, stream);
    }
    return 0;
}

// One message from the server and the reply the library must send to it (none: it must not).
struct Exchange {
    Bytes message;
    // An empty {} in the tables means no reply at all, not a reply of zero bytes. It stands after
    // final responses and after steps the library rejects, which end the exchange unanswered.
    std::optional<Bytes> reply;
};

// Rows are filled by position, so the order of these fields matters: a case that needs setup but
// receives no bytes has to give {} for written first.
struct StepCase {
    std::string name;
    Operation operation;
    // Played in order after the operation's own request, which the test adds itself and the rows
    // leave out.
    std::vector<Exchange> exchanges;
    // Comes from one of three sides: the server's final response, an error of the stream's entry,
    // or the library's own verdict, such as 2 for a step that is malformed or not accepted.
    uint32_t result;
    Strings calls;                                     // what the caller's stream saw
    Bytes written = {};                                // what it received (push)
    std::function<void(RecordingStream&)> setup = {};  // its contents and errors
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

// Cuts the bytes but not the length field inside them, which goes on announcing the old size. A
// tell step cut to 46 bytes still says 47.
Bytes Truncated(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// A stream error is sent to the server as the reply's status and then ends the exchange with that
// same value, so those rows have no final response. Rejected steps instead give 2 with no reply
// and no stream call beyond open and close. The three bad length fields, 60, 48 and 45, all sit on
// a message of 50 real bytes: one too long, one too short, and one below the 47-byte minimum. A
// close error replaces a result of 0.
std::vector<StepCase> PushCases() {
    const Operation push = Operation::kPush9D06;
    return {
        {"FinalRightAway", push, {{Final(0), {}}}, 0, {"open 3", "close"}},
        {"FinalOf42Bytes",
         push,
         {{ResponseMessage(0x2005, {}, {0}), {}}},
         0x2005,
         {"open 3", "close"}},
        // 43 bytes are a step, and one shorter than a step's 47 is malformed.
        {"43BytesAreAStep", push, {{ResponseMessage(0, {}, {0, 0}), {}}}, 2, {"open 3", "close"}},
        {"EmptyData",
         push,
         {{DataStep({}), Reply(0, 0, STEP_DATA)}, {Final(0), {}}},
         0,
         {"open 3", "write 0", "close"}},
        {"DataAndProgress",
         push,
         {{DataStep(Pattern(3)), Reply(0, 0, STEP_DATA)},
          {ProgressStep(0xABCD0028), Reply(0, 0, STEP_PROGRESS)},
          {DataStep(Pattern(2, 9)), Reply(0, 0, STEP_DATA)},
          {Final(0), {}}},
         0,
         {"open 3", "write 3", "progress 40", "write 2", "close"},
         {1, 2, 3, 9, 10}},
        {"ServerEndsWithItsResult",
         push,
         {{DataStep(Pattern(3)), Reply(0, 0, STEP_DATA)}, {Final(0x2019), {}}},
         0x2019,
         {"open 3", "write 3", "close"},
         Pattern(3)},
        {"ReadIsNotAccepted", push, {{ReadStep(10), {}}}, 2, {"open 3", "close"}},
        {"SeekIsNotAccepted", push, {{SeekStep(1, 0), {}}}, 2, {"open 3", "close"}},
        {"UnknownKind", push, {{Step(9, 0, 0, 0), {}}}, 2, {"open 3", "close"}},
        {"WriteErrorIsRepliedThenEnds",
         push,
         {{DataStep(Pattern(3)), Reply(0, 0x51, STEP_DATA)}},
         0x51,
         {"open 3", "write 3", "close"},
         {},
         [](RecordingStream& s) { s.writeError = 0x51; }},
        {"ProgressWithoutEntry",
         push,
         {{ProgressStep(50), Reply(0, 0, STEP_PROGRESS)}, {Final(0), {}}},
         0,
         {"open 3", "close"},
         {},
         [](RecordingStream& s) { s.table.progress = nullptr; }},
        {"ProgressError",
         push,
         {{ProgressStep(50), Reply(0, 0x71, STEP_PROGRESS)}},
         0x71,
         {"open 3", "progress 50", "close"},
         {},
         [](RecordingStream& s) { s.progressError = 0x71; }},
        {"LengthFieldBeyondWhatArrived",
         push,
         {{Step(STEP_DATA, 0, 0, 0, Pattern(3), 60), {}}},
         2,
         {"open 3", "close"}},
        {"LengthFieldShortOfWhatArrived",
         push,
         {{Step(STEP_DATA, 0, 0, 0, Pattern(3), 48), {}}},
         2,
         {"open 3", "close"}},
        {"LengthFieldBelow47",
         push,
         {{Step(STEP_DATA, 0, 0, 0, Pattern(3), 45), {}}},
         2,
         {"open 3", "close"}},
        {"FinalWithBrokenLengthField",
         push,
         {{ResponseMessage(0, {}, {}, 5), {}}},
         2,
         {"open 3", "close"}},
        {"FinalShorterThanAResponse", push, {{Truncated(Final(0), 9), {}}}, 2, {"open 3", "close"}},
        {"CloseErrorAfterSuccess",
         push,
         {{Final(0), {}}},
         0x58,
         {"open 3", "close"},
         {},
         [](RecordingStream& s) { s.closeError = 0x58; }},
    };
}

// Traces the position through mixed steps. In AnyOrder the source holds 1 to 7: reading 3 leaves
// the position at 3, seeking 2 from the current position gives 5, tell answers 5, and the next
// read of 2 returns 6 and 7. A short read is a success with fewer bytes, down to none at the end.
// In the oversized read, 0xFFFFFFFF - 40 + 41 is exactly 2^32, one more than the length field
// holds, so it is refused with status 3 before the stream is read.
std::vector<StepCase> PullCases() {
    const Operation p09 = Operation::kPull9D09;
    const Operation p0A = Operation::kPull9D0A;
    const Operation p0C = Operation::kPull9D0C;
    const auto source = [](size_t size) {
        // size is captured by value because the inner function runs later, inside the test, when
        // the call that made it has long returned.
        return [size](RecordingStream& s) { s.source = Pattern(size); };
    };
    return {
        {"FinalRightAway", p09, {{Final(0), {}}}, 0, {"open 1", "close"}},
        {"ReadAnswersWithTheBytes",
         p09,
         {{ReadStep(4), Reply(0x9D09, 0, STEP_READ, 0, Pattern(4))}, {Final(0), {}}},
         0,
         {"open 1", "read 4", "close"},
         {},
         source(10)},
        // The data reply carries 0x9D09 whichever operation runs.
        {"ReadNearTheEndFor9D0A",
         p0A,
         {{ReadStep(100), Reply(0x9D09, 0, STEP_READ, 0, Pattern(60))}, {Final(0), {}}},
         0,
         {"open 1", "read 100", "close"},
         {},
         source(60)},
        {"ReadAtTheEndFor9D0C",
         p0C,
         {{SeekStep(kStreamSeekEnd, 0), Reply(0x9D0C, 0, STEP_SEEK)},
          {ReadStep(8), Reply(0x9D09, 0, STEP_READ)},
          {Final(0), {}}},
         0,
         {"open 1", "seek 3 0", "read 8", "close"},
         {},
         source(8)},
        {"TellAt5000",
         p0C,
         {{SeekStep(0xFFFF0001, 5000), Reply(0x9D0C, 0, STEP_SEEK)},
          {TellStep(), Reply(0x9D0C, 0, STEP_TELL, 5000)},
          {Final(0), {}}},
         0,
         {"open 1", "seek 1 5000", "tell", "close"}},
        {"AnyOrder",
         p0A,
         {{ProgressStep(10), Reply(0x9D0A, 0, STEP_PROGRESS)},
          {TellStep(), Reply(0x9D0A, 0, STEP_TELL, 0)},
          {ReadStep(3), Reply(0x9D09, 0, STEP_READ, 0, Pattern(3))},
          {SeekStep(kStreamSeekCurrent, 2), Reply(0x9D0A, 0, STEP_SEEK)},
          {TellStep(), Reply(0x9D0A, 0, STEP_TELL, 5)},
          {ReadStep(2), Reply(0x9D09, 0, STEP_READ, 0, Pattern(2, 6))},
          {ProgressStep(100), Reply(0x9D0A, 0, STEP_PROGRESS)},
          {Final(0x2001), {}}},
         0x2001,
         {"open 1", "progress 10", "tell", "read 3", "seek 2 2", "tell", "read 2", "progress 100",
          "close"},
         {},
         source(7)},
        {"ReadErrorIsRepliedThenEnds",
         p0C,
         {{ReadStep(10), Reply(0x9D0C, 0x61, STEP_READ)}},
         0x61,
         {"open 1", "read 10", "close"},
         {},
         [](RecordingStream& s) { s.readError = 0x61; }},
        {"SeekError",
         p09,
         {{SeekStep(1, 7), Reply(0x9D09, 0x62, STEP_SEEK)}},
         0x62,
         {"open 1", "seek 1 7", "close"},
         {},
         [](RecordingStream& s) { s.seekError = 0x62; }},
        {"TellErrorCarriesNoPosition",
         p09,
         {{TellStep(), Reply(0x9D09, 0x63, STEP_TELL)}},
         0x63,
         {"open 1", "tell", "close"},
         {},
         [](RecordingStream& s) {
             // The stream's tell returns its position even when it reports an error. With 77 here,
             // a library that copied that value into the failed reply would not match the expected
             // 0.
             s.position = 77;
             s.tellError = 0x63;
         }},
        {"MissingSeekEntry",
         p0A,
         {{SeekStep(1, 7), Reply(0x9D0A, 96, STEP_SEEK)}},
         96,
         {"open 1", "close"},
         {},
         [](RecordingStream& s) { s.table.seek = nullptr; }},
        {"MissingTellEntry",
         p0A,
         {{TellStep(), Reply(0x9D0A, 96, STEP_TELL)}},
         96,
         {"open 1", "close"},
         {},
         [](RecordingStream& s) { s.table.tell = nullptr; }},
        // A reply of 41 + count bytes would not fit the 32-bit length field.
        {"ReadCountBeyond32Bits",
         p09,
         {{ReadStep(0xFFFFFFFFu - 40), Reply(0x9D09, 3, STEP_READ)}},
         3,
         {"open 1", "close"}},
        {"ProgressWithoutEntry",
         p09,
         {{ProgressStep(50), Reply(0x9D09, 0, STEP_PROGRESS)}, {Final(0), {}}},
         0,
         {"open 1", "close"},
         {},
         [](RecordingStream& s) { s.table.progress = nullptr; }},
        {"DataIsNotAccepted", p09, {{DataStep(Pattern(3)), {}}}, 2, {"open 1", "close"}},
        {"UnknownKind", p0C, {{Step(5, 0, 0, 0), {}}}, 2, {"open 1", "close"}},
        {"MalformedStep",
         p0C,
         {{TellStep(), Reply(0x9D0C, 0, STEP_TELL)}, {Truncated(TellStep(), 46), {}}},
         2,
         {"open 1", "tell", "close"}},
        {"42ByteFinalAfterSteps",
         p09,
         {{TellStep(), Reply(0x9D09, 0, STEP_TELL)}, {ResponseMessage(0x2002, {}, {1}), {}}},
         0x2002,
         {"open 1", "tell", "close"}},
    };
}

class StepExchangeTest : public VendorTest, public ::testing::WithParamInterface<StepCase> {
  protected:
    // Creates the response stream before the operation runs; the shared fixture leaves that to
    // each test class.
    void SetUp() override { CreateResponseStream(); }
};

// Scripts the request and then each message with its reply, so the channel sees the strict
// alternation of one step, one answer. An unexpected or missing message shows up through the
// channel, whose script is verified in TearDown, while the checks here cover the result and the
// caller's side.
TEST_P(StepExchangeTest, RepliesToEveryStepAndEndsAsTheServerOrTheStreamSays) {
    const StepCase& c = GetParam();
    channel_.ExpectSend(Line::kCommand, RequestOf(c.operation));
    for (const Exchange& exchange : c.exchanges) {
        channel_.Receive(Line::kCommand, exchange.message);
        if (exchange.reply) {
            channel_.ExpectSend(Line::kCommand, *exchange.reply);
        }
    }
    RecordingStream stream(kProgressPerChunk);
    // Has to run before the operation: it fills the source, sets errors or removes table entries,
    // and the library works from that same table.
    if (c.setup) {
        c.setup(stream);
    }
    EXPECT_EQ(c.result, RunOperation(client_, handle_, c.operation, &stream.table));
    EXPECT_EQ(c.calls, stream.calls);
    EXPECT_EQ(c.written, stream.written);
}

// The test framework accepts letters, digits and underscores here and wants names unique within
// one instantiation. FinalRightAway may appear in both tables because the Push and Pull prefixes
// keep them apart.
std::string StepCaseName(const ::testing::TestParamInfo<StepCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Push, StepExchangeTest, ::testing::ValuesIn(PushCases()), StepCaseName);
INSTANTIATE_TEST_SUITE_P(Pull, StepExchangeTest, ::testing::ValuesIn(PullCases()), StepCaseName);

// Shares the setup of the table-driven class but takes no parameter, for tests that script send or
// receive failures, look into the session record or call the operations directly.
class StepExchangeEdgeTest : public VendorTest {
  protected:
    void SetUp() override { CreateResponseStream(); }
};

TEST_F(StepExchangeEdgeTest, EveryOperationSendsItsRequestWithTheProgressKind) {
    for (const Operation operation :
         {Operation::kPush9D06, Operation::kPull9D09, Operation::kPull9D0A, Operation::kPull9D0C}) {
        // The script grows by one exchange in each pass on the same session, so an operation that
        // left the lock held or the session unusable would disturb the next one.
        channel_.ExpectSend(Line::kCommand, RequestOf(operation)).Receive(Line::kCommand, Final(0));
        RecordingStream stream(kProgressPerChunk);
        EXPECT_EQ(0u, RunOperation(client_, handle_, operation, &stream.table))
            << CodeOf(operation);
    }
    // Stops the test here if the count is wrong, since the lines below index into the list.
    ASSERT_EQ(4u, Sent().size());
    EXPECT_EQ(47u, Sent()[0].size());
    // The name's data follows the 47 bytes of a bare request: sizeof kName is 9 with its zero, so
    // 48 + 9 - 1 is 56, that is 47 + 9.
    EXPECT_EQ(48u + sizeof kName - 1, Sent()[1].size());
}

// Nothing is scripted, so validation has to finish before the request goes out and before the
// stream is opened.
TEST_F(StepExchangeEdgeTest, RefusedArgumentsSendNothing) {
    RecordingStream noWrite;
    noWrite.table.write = nullptr;
    RecordingStream noRead;
    noRead.table.read = nullptr;
    RecordingStream complete;
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.VendorOp9D06(handle_, 1, 2, nullptr));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.VendorOp9D06(handle_, 1, 2, &noWrite.table));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.VendorOp9D06(nullptr, 1, 2, &complete.table));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.VendorOp9D09(handle_, nullptr, &complete.table));
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.VendorOp9D09(handle_, kName, &noRead.table));
    // A pull operation refuses a table without a write entry although it would only read from the
    // stream.
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.VendorOp9D0A(handle_, kName, 1, 2, &noWrite.table));
    // The handle here is a valid pointer but not to a session, so a check for null alone would not
    // refuse it.
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.VendorOp9D0C(&complete, kName, &complete.table));
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(complete.calls.empty());
}

TEST_F(StepExchangeEdgeTest, AFailedRequestSendEndsBeforeTheStreamIsOpened) {
    // The last argument is the result the channel gives for this send; the operation has to return
    // it unchanged.
    channel_.ExpectSend(Line::kCommand, RequestOf(Operation::kPull9D09), 0x81);
    RecordingStream stream(kProgressPerChunk);
    EXPECT_EQ(0x81u, client_.VendorOp9D09(handle_, kName, &stream.table));
    EXPECT_TRUE(stream.calls.empty());
}

TEST_F(StepExchangeEdgeTest, AStreamThatCannotBeOpenedIsNotClosed) {
    // The request has already gone out when open fails, yet no further message is scripted: the
    // operation returns the stream's error without answering the server.
    channel_.ExpectSend(Line::kCommand, RequestOf(Operation::kPush9D06));
    RecordingStream stream(kProgressPerChunk);
    stream.openError = 0x44;
    EXPECT_EQ(0x44u, client_.VendorOp9D06(handle_, kA, kB, &stream.table));
    EXPECT_EQ((Strings{"open 3"}), stream.calls);
}

// The data is written before its reply is sent, so a failing send cannot undo the write. The
// stream is still closed, and the send's result is what the caller gets.
TEST_F(StepExchangeEdgeTest, AFailedReplySendEndsWithItsResult) {
    channel_.ExpectSend(Line::kCommand, RequestOf(Operation::kPush9D06))
        .Receive(Line::kCommand, DataStep(Pattern(2)))
        .ExpectSend(Line::kCommand, Reply(0, 0, STEP_DATA), 0x82);
    RecordingStream stream(kProgressPerChunk);
    EXPECT_EQ(0x82u, client_.VendorOp9D06(handle_, kA, kB, &stream.table));
    EXPECT_EQ((Strings{"open 3", "write 2", "close"}), stream.calls);
}

// The first tell arrives together with the notice that the line closed after the data, and it must
// still be carried out and answered. Only the next receive, which brings nothing, ends the
// exchange, and its timeout code is turned into the communication error.
TEST_F(StepExchangeEdgeTest, AReceiveFailureGives2AndAClosedLineAfterTheDataCounts) {
    channel_.ExpectSend(Line::kCommand, RequestOf(Operation::kPull9D0C))
        .Receive(Line::kCommand, TellStep(), ::VX_CLOSED_AFTER_DATA)
        .ExpectSend(Line::kCommand, Reply(0x9D0C, 0, STEP_TELL))
        .FailReceive(Line::kCommand, ::VX_ERR_TIMEOUT_OR_CLOSED);
    RecordingStream stream(kProgressPerChunk);
    EXPECT_EQ(::VX_ERR_COMMUNICATION, client_.VendorOp9D0C(handle_, kName, &stream.table));
    EXPECT_EQ((Strings{"open 1", "tell", "close"}), stream.calls);
}

TEST_F(StepExchangeEdgeTest, TheOperationLockIsHeldFromRequestToClose) {
    SessionRecord& record = session_.record();
    // Starts false, so the test also fails if the callback in the script never runs.
    bool heldDuringStep = false;
    channel_.ExpectSend(Line::kCommand, RequestOf(Operation::kPush9D06))
        .Receive(Line::kCommand, DataStep(Pattern(2)))
        .Then([&] {
            // A wait of 0 only polls: a timeout means somebody holds the semaphore, here the
            // running operation. The lock is tested for existence first, so a missing one counts
            // as not held.
            heldDuringStep =
                record.operationLock && platform::WaitSemaphore(record.operationLock.Get(), 0) ==
                                            platform::WaitResult::kTimeout;
        })
        .ExpectSend(Line::kCommand, Reply(0, 0, STEP_DATA))
        .Receive(Line::kCommand, Final(0));
    RecordingStream stream(kProgressPerChunk);
    EXPECT_EQ(0u, client_.VendorOp9D06(handle_, kA, kB, &stream.table));
    EXPECT_TRUE(heldDuringStep);
    // This poll succeeds only if the operation has released the lock, and in succeeding it takes
    // the lock itself.
    ASSERT_EQ(platform::WaitResult::kSignaled,
              platform::WaitSemaphore(record.operationLock.Get(), 0))
        << "released at the end";
    // Gives back what the poll above took, so the session is left with its lock free.
    EXPECT_EQ(platform::kOk, platform::ReleaseSemaphoreObject(record.operationLock.Get()));
}

// 200000 bytes is far above the 1024 the fixture passes to the session as its maximum outgoing
// size. The reply is still expected as one message of 41 + 200000 bytes, with the header and data
// together.
TEST_F(StepExchangeEdgeTest, ALargeReadIsAnsweredFromTheSessionBuffer) {
    const Bytes data = Pattern(200000);
    channel_.ExpectSend(Line::kCommand, RequestOf(Operation::kPull9D09))
        .Receive(Line::kCommand, ReadStep(200000))
        .ExpectSend(Line::kCommand, Reply(0x9D09, 0, STEP_READ, 0, data))
        .Receive(Line::kCommand, Final(0));
    RecordingStream stream(kProgressPerChunk);
    stream.source = data;
    EXPECT_EQ(0u, client_.VendorOp9D09(handle_, kName, &stream.table));
}

TEST_F(StepExchangeEdgeTest, ALargePushReachesTheStreamInOneWritePerStep) {
    const Bytes data = Pattern(300000);
    channel_.ExpectSend(Line::kCommand, RequestOf(Operation::kPush9D06))
        .Receive(Line::kCommand, DataStep(data))
        .ExpectSend(Line::kCommand, Reply(0, 0, STEP_DATA))
        .Receive(Line::kCommand, Final(0));
    RecordingStream stream(kProgressPerChunk);
    EXPECT_EQ(0u, client_.VendorOp9D06(handle_, kA, kB, &stream.table));
    // A write split into pieces would deliver the same bytes and pass the last check; the call
    // list is what shows that one step became one write.
    EXPECT_EQ((Strings{"open 3", "write 300000", "close"}), stream.calls);
    EXPECT_EQ(data, stream.written);
}

}  // namespace
}  // namespace zv::test::vendor
