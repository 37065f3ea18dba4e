// Object transfer: whole and chunked reads, object information and chunked
// writes, with their chunk kinds, progress, aborts, closing steps and stream
// errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops_fixture.h"

namespace zv::test {
namespace {

using Calls = std::vector<std::string>;

// Checks how objects are moved in pieces between the scripted device and the caller's stream. The
// tests set the session limits to 400 bytes, script the chunk requests in the order they must go
// out, run one transfer and compare the stream's call log. Position, length and chunk kind
// together tell the device where a transfer stands, so much of the checking is about how they
// follow from the bytes that really moved. The rest covers interruption: which error is returned,
// whether the remaining chunks are still exchanged, and when a closing request ends the transfer.
// The helpers cut expected data out of one shared object, so a misplaced chunk shows up as wrong
// bytes.
constexpr uint32_t kHandle = 0x00000042;
// Unlike the result codes and the close errors used here, so a test that returns it shows that the
// stream's own read, write or progress error came through unchanged.
constexpr uint32_t kStreamFailure = 0x55;

// The position is absolute within the object, so callers add the start offset of a partial read
// themselves.
OperationRequest ReadChunk(uint32_t position, uint32_t length, uint32_t kind) {
    return MakeRequest(0x901B, {kHandle, position, length, kind}, DATA_IN);
}

// Carries no object handle, unlike the read request; position, length and kind are all it names.
OperationRequest WriteChunk(uint32_t position, uint32_t length, uint32_t kind) {
    return MakeRequest(0x9019, {position, length, kind}, DATA_OUT);
}

class TransferTest : public OperationTest {
  protected:
    // With limits of 400, an object of 1000 bytes moves as 400 + 400 + 200, which is first, middle
    // and last chunk in one short transfer. Tests that need other limits change them afterwards.
    void SetUp() override {
        OperationTest::SetUp();
        head().maxIncomingDataSize = 400;
        head().maxOutgoingDataSize = 400;
    }
    // One chunk request of a read of object_ and its answer: the bytes asked for
    // (or `answer` of them).
    void ExpectReadChunk(uint32_t offset, uint32_t position, uint32_t length, uint32_t kind,
                         uint32_t answer = UINT32_MAX) {
        // UINT32_MAX stands for "as many as asked for", because 0 would be a meaningful answer
        // length.
        const uint32_t sent = answer == UINT32_MAX ? length : answer;
        // `position` counts from the start of the range read, so the offset is added both to the
        // request and to the place in object_ that the answer is cut from.
        Expect(ReadChunk(offset + position, length, kind),
               ResponseMessage(0, {}, Slice(object_, offset + position, sent)));
    }
    // The closing step asks for a single byte with the last-chunk kind and may be answered without
    // data. The position is absolute here; no offset is added.
    void ExpectClosingRead(uint32_t position) {
        Expect(ReadChunk(position, 1, CHUNK_LAST), ResponseMessage(0));
    }
    // The data is compared as well as the request, so a chunk with the right numbers but the wrong
    // part of the object does not match. A nonzero `result` makes the device refuse the chunk.
    void ExpectWriteChunk(uint32_t position, uint32_t length, uint32_t kind, uint32_t result = 0) {
        Expect(WriteChunk(position, length, kind), ResponseMessage(result),
               Slice(object_, position, length));
    }

    // Long enough for the offsets used. The pattern repeats after 251 bytes, which does not divide
    // 400, so neighbouring chunks differ: the one at 400 starts with 400 % 251 + 1 = 150, not 1.
    Bytes object_ = Pattern(4000);
};

struct KindsCase {
    uint32_t size;
    // The pieces in order; their lengths have to add up to `size`, since the test derives each
    // position from them.
    std::vector<std::pair<uint32_t, uint32_t>> chunks;  // length, kind
};

class ChunkKindsTest : public TransferTest, public ::testing::WithParamInterface<KindsCase> {};

// The offset of 100 keeps positions in the object apart from positions in the range: a read of 401
// bytes must ask for 400 at 100 and then for 1 at 500. Each answer becomes exactly one write.
TEST_P(ChunkKindsTest, ReadRequestsEachPieceWithItsPositionAndKind) {
    const KindsCase& c = GetParam();
    const uint32_t offset = 100;
    uint32_t position = 0;
    Calls expectedCalls = {"open 3"};
    for (const auto& [length, kind] : c.chunks) {
        ExpectReadChunk(offset, position, length, kind);
        position += length;
        expectedCalls.push_back("write " + std::to_string(length));
    }
    expectedCalls.push_back("close");
    TestStream stream;
    EXPECT_EQ(0u, client_.VendorOp901BChunked(session(), kHandle, offset, c.size, stream.table()));
    EXPECT_EQ(expectedCalls, stream.calls);
    EXPECT_EQ(Slice(object_, offset, c.size), stream.written);
}

// The sizes sit on the borders of the limit of 400. An exact fit is a single only-chunk, one byte
// more adds a last chunk of 1, and 800 ends with a full last chunk and no empty one after it.
INSTANTIATE_TEST_SUITE_P(Sizes, ChunkKindsTest,
                         ::testing::Values(KindsCase{1, {{1, CHUNK_ONLY}}},
                                           KindsCase{400, {{400, CHUNK_ONLY}}},
                                           KindsCase{401, {{400, CHUNK_FIRST}, {1, CHUNK_LAST}}},
                                           KindsCase{800, {{400, CHUNK_FIRST}, {400, CHUNK_LAST}}},
                                           KindsCase{1201,
                                                     {{400, CHUNK_FIRST},
                                                      {400, CHUNK_MIDDLE},
                                                      {400, CHUNK_MIDDLE},
                                                      {1, CHUNK_LAST}}}));

// The same 1000-byte read seen through one kind of progress reporting, with the complete call log
// it must leave.
struct ProgressCase {
    const char* name;
    uint16_t kind;
    // False takes the progress function out of the table, which must silence reporting and not
    // fail the transfer.
    bool hasEntry;
    Calls calls;
};

class ReadProgressTest : public TransferTest, public ::testing::WithParamInterface<ProgressCase> {};

// GetObject in mode 0 uses the same chunk requests as VendorOp901BChunked, here starting at offset
// 0.
TEST_P(ReadProgressTest, ReportsAfterEachChunkAndAtTheEndAsTheStreamAsks) {
    const ProgressCase& c = GetParam();
    ExpectReadChunk(0, 0, 400, CHUNK_FIRST);
    ExpectReadChunk(0, 400, 400, CHUNK_MIDDLE);
    ExpectReadChunk(0, 800, 200, CHUNK_LAST);
    TestStream stream(c.kind);
    if (!c.hasEntry) {
        stream.Remove(kStreamProgress);
    }
    EXPECT_EQ(0u, client_.GetObject(session(), kHandle, 1000, stream.table(), 0));
    EXPECT_EQ(c.calls, stream.calls);
}

// The percentage reported after a chunk is that of the chunk's start: 0, 400 and 800 of 1000 give
// 0, 40 and 80. The 100 is a separate report before the close, and it is the single one for the
// final-only kind.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadProgressTest,
    ::testing::Values(ProgressCase{"PerChunk",
                                   kProgressPerChunk,
                                   true,
                                   {"open 3", "write 400", "progress 0", "write 400", "progress 40",
                                    "write 200", "progress 80", "progress 100", "close"}},
                      ProgressCase{"FinalOnly",
                                   kProgressFinalOnly,
                                   true,
                                   {"open 3", "write 400", "write 400", "write 200", "progress 100",
                                    "close"}},
                      ProgressCase{"None",
                                   kProgressNone,
                                   true,
                                   {"open 3", "write 400", "write 400", "write 200", "close"}},
                      ProgressCase{"NoEntry",
                                   kProgressPerChunk,
                                   false,
                                   {"open 3", "write 400", "write 400", "write 200", "close"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The next request starts where the data ended, not where the last request would have ended. After
// 250 bytes, 750 are left, so the chunk at 250 is a full middle one; at 650 the remaining 350 fit
// and make the last. The percentages follow the same positions: 250 is 25 and 650 is 65.
TEST_F(TransferTest, ShortChunkAnswersAdvanceByWhatArrived) {
    ExpectReadChunk(0, 0, 400, CHUNK_FIRST, 250);
    ExpectReadChunk(0, 250, 400, CHUNK_MIDDLE);
    ExpectReadChunk(0, 650, 350, CHUNK_LAST);
    TestStream stream(kProgressPerChunk);
    EXPECT_EQ(0u, client_.VendorOp901BChunked(session(), kHandle, 0, 1000, stream.table()));
    EXPECT_EQ(Slice(object_, 0, 1000), stream.written);
    EXPECT_EQ((std::vector<uint32_t>{0, 25, 65, 100}), stream.percentages);
}

TEST_F(TransferTest, BytesBeyondTheChunkAskedForAreNotDelivered) {
    ExpectReadChunk(0, 0, 400, CHUNK_FIRST);
    // The last chunk asks for 100 bytes; the device sends 400.
    ExpectReadChunk(0, 400, 100, CHUNK_LAST, 400);
    // Of the 400 bytes in the last answer just 100 are passed on, so the caller gets the 500 it
    // asked for and nothing behind them.
    TestStream stream;
    EXPECT_EQ(0u, client_.VendorOp901BChunked(session(), kHandle, 0, 500, stream.table()));
    EXPECT_EQ(Slice(object_, 0, 500), stream.written);
}

// The second chunk counts as transferred although its write failed: the device did send it, so the
// closing request names 500 + 800 = 1300. The third chunk is not requested, and no progress is
// reported after the failure.
TEST_F(TransferTest, WriteErrorWithAbortStopsAtOnceAndClosesTheTransferWhereItStands) {
    head().canAbortTransfer = 1;
    ExpectReadChunk(500, 0, 400, CHUNK_FIRST);
    ExpectReadChunk(500, 400, 400, CHUNK_MIDDLE);
    ExpectClosingRead(500 + 800);
    TestStream stream(kProgressPerChunk);
    // Indexes count from 0, so this is the second write.
    stream.writeErrors[1] = kStreamFailure;
    EXPECT_EQ(kStreamFailure,
              client_.VendorOp901BChunked(session(), kHandle, 500, 1000, stream.table()));
    EXPECT_EQ((Calls{"open 3", "write 400", "progress 0", "write 400", "close"}), stream.calls);
}

// With canAbortTransfer left as set up, the device is read to the end: the third chunk is
// requested but not written. It is a last chunk and so ends the transfer itself, which makes a
// closing request unnecessary.
TEST_F(TransferTest, WriteErrorWithoutAbortDrainsTheRestWithoutClosingStep) {
    ExpectReadChunk(0, 0, 400, CHUNK_FIRST);
    ExpectReadChunk(0, 400, 400, CHUNK_MIDDLE);
    ExpectReadChunk(0, 800, 200, CHUNK_LAST);
    TestStream stream(kProgressPerChunk);
    stream.writeErrors[1] = kStreamFailure;
    // The close fails as well, to show that the earlier write error is the one returned.
    stream.closeError = 7;
    EXPECT_EQ(kStreamFailure,
              client_.VendorOp901BChunked(session(), kHandle, 0, 1000, stream.table()));
    EXPECT_EQ((Calls{"open 3", "write 400", "progress 0", "write 400", "close"}), stream.calls);
}

// The error comes with the first report, after one chunk was written. With abort allowed the
// closing request follows at 400; without it the two remaining chunks are still fetched and
// discarded. The caller sees the same calls and the same result either way.
TEST_F(TransferTest, ProgressErrorCancelsLikeAWriteError) {
    for (const uint16_t canAbort : {1, 0}) {
        head().canAbortTransfer = canAbort;
        ExpectReadChunk(0, 0, 400, CHUNK_FIRST);
        if (canAbort != 0) {
            ExpectClosingRead(400);
        } else {
            ExpectReadChunk(0, 400, 400, CHUNK_MIDDLE);
            ExpectReadChunk(0, 800, 200, CHUNK_LAST);
        }
        TestStream stream(kProgressPerChunk);
        stream.progressErrors[0] = kStreamFailure;
        EXPECT_EQ(kStreamFailure,
                  client_.VendorOp901BChunked(session(), kHandle, 0, 1000, stream.table()));
        EXPECT_EQ((Calls{"open 3", "write 400", "progress 0", "close"}), stream.calls)
            << "canAbortTransfer " << canAbort;
        channel_.Verify();
    }
}

// A chunk that failed does not count, so the closing request repeats its position, 400. That
// differs from a failed write, where the chunk did arrive and the position moves past it.
TEST_F(TransferTest, FailedChunkEndsTheReadWithTheClosingStepWhenMidWay) {
    // The 41-byte answer without data is an error too: accepting it would leave the position where
    // it was, with no progress towards the end.
    struct Case {
        const char* name;
        Bytes reply;
        uint32_t expected;
    } cases[] = {
        {"server result", ResponseMessage(0x2002), 0x2002},
        {"no data", ResponseMessage(0), ::VX_ERR_COMMUNICATION},
        {"short message", Slice(ResponseMessage(0), 0, 10), ::VX_ERR_COMMUNICATION},
    };
    for (const Case& c : cases) {
        ExpectReadChunk(0, 0, 400, CHUNK_FIRST);
        Expect(ReadChunk(400, 400, CHUNK_MIDDLE), c.reply);
        // The closing step's own failure is not reported.
        Expect(ReadChunk(400, 1, CHUNK_LAST), ResponseMessage(0x2001));
        // The log must end without a 100, which is kept for transfers that succeed.
        TestStream stream(kProgressFinalOnly);
        // The chunk's error came first, so the 9 from the close must not replace it.
        stream.closeError = 9;
        EXPECT_EQ(c.expected,
                  client_.VendorOp901BChunked(session(), kHandle, 0, 1000, stream.table()))
            << c.name;
        EXPECT_EQ((Calls{"open 3", "write 400", "close"}), stream.calls) << c.name;
        channel_.Verify();
    }
    // A failure of the last chunk needs no closing step.
    ExpectReadChunk(0, 0, 400, CHUNK_FIRST);
    // 100 bytes are left after 400, which makes this the last chunk. The device has been told that
    // the transfer ends here, so nothing more is sent.
    Expect(ReadChunk(400, 100, CHUNK_LAST), ResponseMessage(0x2002));
    TestStream stream;
    EXPECT_EQ(0x2002u, client_.VendorOp901BChunked(session(), kHandle, 0, 500, stream.table()));
}

// A stream that refuses to open is not closed, and the device is not asked for anything. An error
// from the close comes after all data and the final progress report, yet it still turns the result
// into a failure.
TEST_F(TransferTest, ReadStreamOpenAndCloseErrors) {
    TestStream refusing;
    refusing.openError = 4;
    EXPECT_EQ(4u, client_.VendorOp901BChunked(session(), kHandle, 0, 10, refusing.table()));
    EXPECT_EQ((Calls{"open 3"}), refusing.calls);
    EXPECT_TRUE(channel_.Sent(Line::kCommand).empty());

    ExpectReadChunk(0, 0, 10, CHUNK_ONLY);
    TestStream closing(kProgressFinalOnly);
    closing.closeError = 8;
    EXPECT_EQ(8u, client_.VendorOp901BChunked(session(), kHandle, 0, 10, closing.table()));
    EXPECT_EQ((Calls{"open 3", "write 10", "progress 100", "close"}), closing.calls);
}

// Just 10 bytes are to be moved, so it is the session's maximum that sizes the buffers, not the
// transfer. The limits are set apart because reading and sending use different ones.
TEST_F(TransferTest, BuffersThatCannotBeHadGive3BeforeTheStreamIsOpened) {
    head().maxIncomingDataSize = UINT32_MAX;
    head().maxOutgoingDataSize = UINT32_MAX - 20;
    TestStream stream;
    EXPECT_EQ(::VX_ERR_NO_MEMORY,
              client_.VendorOp901BChunked(session(), kHandle, 0, 10, stream.table()));
    EXPECT_EQ(::VX_ERR_NO_MEMORY, client_.SendObject(session(), 10, stream.table(), 0));
    EXPECT_TRUE(stream.calls.empty());
    EXPECT_TRUE(channel_.Sent(Line::kCommand).empty());
}

// An empty range still produces one request, with length 0 at the given offset, and one empty
// write. Even a per-chunk stream gets just the final 100, with no 0 before it.
TEST_F(TransferTest, ReadOfSizeZeroIsOneEmptyRequest) {
    Expect(ReadChunk(300, 0, CHUNK_ONLY), ResponseMessage(0));
    TestStream stream(kProgressPerChunk);
    EXPECT_EQ(0u, client_.VendorOp901BChunked(session(), kHandle, 300, 0, stream.table()));
    EXPECT_EQ((Calls{"open 3", "write 0", "progress 100", "close"}), stream.calls);
}

// The end of the range may be exactly 4 GiB but not beyond: 0xFFFFFF00 + 0x100 is 0x100000000 and
// passes, while a size of 0x101 is refused before the stream is opened.
TEST_F(TransferTest, ReadRangesEndingBeyond4GiBGive96) {
    TestStream stream;
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
              client_.VendorOp901BChunked(session(), kHandle, 0xFFFFFF00u, 0x101, stream.table()));
    EXPECT_TRUE(stream.calls.empty());
    EXPECT_TRUE(channel_.Sent(Line::kCommand).empty());

    // Built by hand because ExpectReadChunk would cut its answer from object_, which has just 4000
    // bytes.
    Expect(MakeRequest(0x901B, {kHandle, 0xFFFFFF00u, 0x100, CHUNK_ONLY}, DATA_IN),
           ResponseMessage(0, {}, Pattern(0x100)));
    EXPECT_EQ(0u,
              client_.VendorOp901BChunked(session(), kHandle, 0xFFFFFF00u, 0x100, stream.table()));
}

// Three ways of receiving an object share the rule: in pieces, whole in mode 1, and the thumbnail.
TEST_F(TransferTest, ReadMissingStreamEntriesGive96) {
    for (const StreamEntry entry : {kStreamOpen, kStreamClose, kStreamWrite}) {
        TestStream stream;
        stream.Remove(entry);
        EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
                  client_.VendorOp901BChunked(session(), kHandle, 0, 10, stream.table()));
        EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT,
                  client_.GetObject(session(), kHandle, 10, stream.table(), 1));
        EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.GetThumb(session(), kHandle, stream.table()));
    }
    EXPECT_TRUE(channel_.Sent(Line::kCommand).empty());
}

// One request and one write, with no progress calls even though the stream asks for them per
// chunk. The mode 0x00070001 counts as 1, and the size of 12345 neither reaches the request nor is
// compared with the 400 bytes received.
TEST_F(TransferTest, GetObjectInModeOneReadsTheWholeObjectInOneDataPhase) {
    const OperationRequest request = MakeRequest(0x1009, {kHandle, 1}, DATA_IN);
    Expect(request, ResponseMessage(0, {}, Slice(object_, 0, 400)));
    TestStream stream(kProgressPerChunk);
    // Only the low 16 bits of the mode count; the size is not used.
    EXPECT_EQ(0u, client_.GetObject(session(), kHandle, 12345, stream.table(), 0x00070001));
    EXPECT_EQ((Calls{"open 3", "write 400", "close"}), stream.calls);
    EXPECT_EQ(Slice(object_, 0, 400), stream.written);
    channel_.Verify();

    // An object without data is an error in this mode, found before the stream is opened. GetThumb
    // accepts the same answer.
    Expect(request, ResponseMessage(0));
    TestStream empty;
    EXPECT_EQ(::VX_ERR_COMMUNICATION, client_.GetObject(session(), kHandle, 0, empty.table(), 1));
    EXPECT_TRUE(empty.calls.empty());
}

TEST_F(TransferTest, GetThumbDeliversEvenAnEmptyThumbnail) {
    const OperationRequest request = MakeRequest(0x100A, {kHandle}, DATA_IN);
    Expect(request, ResponseMessage(0, {}, Slice(object_, 0, 321)));
    TestStream stream;
    EXPECT_EQ(0u, client_.GetThumb(session(), kHandle, stream.table()));
    EXPECT_EQ(Slice(object_, 0, 321), stream.written);
    channel_.Verify();

    // The 41-byte answer is enough here: the stream is opened, given a write of 0 bytes and
    // closed.
    Expect(request, ResponseMessage(0));
    TestStream empty;
    EXPECT_EQ(0u, client_.GetThumb(session(), kHandle, empty.table()));
    EXPECT_EQ((Calls{"open 3", "write 0", "close"}), empty.calls);
    channel_.Verify();

    // One byte less than the fixed part is refused, which puts the minimum at exactly 41.
    Expect(request, Slice(ResponseMessage(0), 0, 40));
    EXPECT_EQ(::VX_ERR_COMMUNICATION, client_.GetThumb(session(), kHandle, empty.table()));
}

// The record goes out in one piece of 582 bytes whatever the session's outgoing maximum is; a
// maximum of 100 does not split it. The three out-values are the answer's first three parameters,
// in that order.
TEST_F(TransferTest, SendObjectInfoSendsTheWholeRecordAndHandsBackTheThreeValues) {
    ObjectInfoRecord info;
    const Bytes record = Pattern(sizeof info);
    std::memcpy(&info, record.data(), sizeof info);
    // A session maximum below the record's size still sends the whole record.
    for (const uint32_t maximum : {1024u, 100u}) {
        head().maxOutgoingDataSize = maximum;
        Expect(MakeRequest(0x100C, {0x00010001, 0xFFFFFFFF}, DATA_OUT),
               ResponseMessage(0, {0x00010001, 0x20, 0x99}), record);
        // Reset in each round, so values left by the first cannot satisfy the second.
        uint32_t storage = 0, parent = 0, handle = 0;
        EXPECT_EQ(0u, client_.SendObjectInfo(session(), 0x00010001, 0xFFFFFFFF, &info, &storage,
                                             &parent, &handle));
        EXPECT_EQ(0x00010001u, storage);
        EXPECT_EQ(0x20u, parent);
        EXPECT_EQ(0x99u, handle);
        channel_.Verify();
    }

    // The failing answer carries 7 three times, yet the caller's 1, 2 and 3 stay: out-values are
    // written on success alone.
    Expect(MakeRequest(0x100C, {1, 2}, DATA_OUT), ResponseMessage(0x200C, {7, 7, 7}), record);
    uint32_t storage = 1, parent = 2, handle = 3;
    EXPECT_EQ(0x200Cu, client_.SendObjectInfo(session(), 1, 2, &info, &storage, &parent, &handle));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), (std::vector<uint32_t>{storage, parent, handle}));
}

// The mirror of the chunked read: the stream is opened with mode 1, and each chunk is read from it
// before being sent. Positions run from 0 and the percentages are again those of the chunk's
// start.
TEST_F(TransferTest, SendObjectSendsChunksWithPositionsKindsAndProgress) {
    ExpectWriteChunk(0, 400, CHUNK_FIRST);
    ExpectWriteChunk(400, 400, CHUNK_MIDDLE);
    ExpectWriteChunk(800, 200, CHUNK_LAST);
    TestStream stream(kProgressPerChunk);
    stream.source = Slice(object_, 0, 1000);
    EXPECT_EQ(0u, client_.SendObject(session(), 1000, stream.table(), 0));
    EXPECT_EQ((Calls{"open 1", "read 400", "progress 0", "read 400", "progress 40", "read 200",
                     "progress 80", "progress 100", "close"}),
              stream.calls);
}

// The mode's upper half is ignored, so 0x00010000 is mode 0 and the object goes out as a chunk.
// Exactly 400 bytes need no second one.
TEST_F(TransferTest, SendObjectThatFitsOneChunkIsOneChunkOnlyRequest) {
    ExpectWriteChunk(0, 400, CHUNK_ONLY);
    TestStream stream(kProgressPerChunk);
    stream.source = Slice(object_, 0, 400);
    EXPECT_EQ(0u, client_.SendObject(session(), 400, stream.table(), 0x00010000));
    EXPECT_EQ((Calls{"open 1", "read 400", "progress 0", "progress 100", "close"}), stream.calls);
}

TEST_F(TransferTest, SendObjectFollowsWhatTheStreamDelivers) {
    // Reads that deliver less than asked make shorter chunks; a claim of more
    // than was asked for sends only what fits.
    ExpectWriteChunk(0, 250, CHUNK_FIRST);
    // The kind depends on what was delivered, not on what was asked. After 250 + 250 bytes 100 of
    // 600 are still to come, so the second chunk is a middle one.
    ExpectWriteChunk(250, 250, CHUNK_MIDDLE);
    ExpectWriteChunk(500, 100, CHUNK_LAST);
    TestStream stream(kProgressFinalOnly);
    stream.source = Slice(object_, 0, 600);
    stream.readLimit = 250;
    EXPECT_EQ(0u, client_.SendObject(session(), 600, stream.table(), 0));
    // Each read asks for the smaller of 400 and what is left: 600 gives 400, then 350, then 100.
    EXPECT_EQ((Calls{"open 1", "read 400", "read 350", "read 100", "progress 100", "close"}),
              stream.calls);
    channel_.Verify();

    ExpectWriteChunk(0, 400, CHUNK_FIRST);
    ExpectWriteChunk(400, 100, CHUNK_LAST);
    TestStream claiming;
    claiming.source = Slice(object_, 0, 500);
    // The first read claims 450 and the second 150, but the chunks must stay at the 400 and 100
    // that were asked for.
    claiming.readOverclaim = 50;
    EXPECT_EQ(0u, client_.SendObject(session(), 500, claiming.table(), 0));
}

// The size is sent as a parameter and the data follows in one message. Progress is reported as for
// a single chunk, 0 and then 100, unlike the mode 1 read, which reports nothing.
TEST_F(TransferTest, SendObjectInModeOneSendsWholeObjectRequests) {
    Expect(MakeRequest(0x100D, {300, 1}, DATA_OUT), ResponseMessage(0), Slice(object_, 0, 300));
    TestStream stream(kProgressPerChunk);
    stream.source = Slice(object_, 0, 300);
    EXPECT_EQ(0u, client_.SendObject(session(), 300, stream.table(), 0x00020001));
    EXPECT_EQ((Calls{"open 1", "read 300", "progress 0", "progress 100", "close"}), stream.calls);
    channel_.Verify();

    // Mode 1 cannot split, so one byte above the limit of 400 is refused before the stream is
    // opened.
    TestStream large;
    EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.SendObject(session(), 401, large.table(), 1));
    EXPECT_TRUE(large.calls.empty());
}

// Both modes send the same chunk request, with length 0 and position 1. The stream is opened and
// closed but never read, and the final 100 comes just when the device accepted the request.
TEST_F(TransferTest, SendObjectOfAnEmptyObjectIsOneRequestWithoutData) {
    for (const uint32_t mode : {0u, 1u}) {
        Expect(WriteChunk(1, 0, CHUNK_ONLY), ResponseMessage(0));
        TestStream stream(kProgressFinalOnly);
        EXPECT_EQ(0u, client_.SendObject(session(), 0, stream.table(), mode));
        EXPECT_EQ((Calls{"open 1", "progress 100", "close"}), stream.calls) << "mode " << mode;
        channel_.Verify();
    }
    Expect(WriteChunk(1, 0, CHUNK_ONLY), ResponseMessage(0x2008));
    TestStream stream(kProgressFinalOnly);
    EXPECT_EQ(0x2008u, client_.SendObject(session(), 0, stream.table(), 0));
    EXPECT_EQ((Calls{"open 1", "close"}), stream.calls);
}

// Each case breaks off after the first chunk. The closing request is sent for all three, and
// neither its own failure nor the close error 6 may hide the reason for stopping.
TEST_F(TransferTest, SendObjectStoppedMidWayEndsWithTheClosingStep) {
    struct Case {
        const char* name;
        std::map<size_t, uint32_t> readErrors;
        size_t sourceSize;
        uint32_t chunkResult;
        uint32_t expected;
    } cases[] = {
        {"read error", {{1, kStreamFailure}}, 1000, 0, kStreamFailure},
        {"stream ends early", {}, 400, 0, ::VX_ERR_INVALID_ARGUMENT},
        {"chunk refused", {}, 1000, 0x2019, 0x2019},
    };
    for (const Case& c : cases) {
        ExpectWriteChunk(0, 400, CHUNK_FIRST, c.chunkResult);
        if (c.chunkResult == 0) {
            // The closing step names the position after the last byte sent, plus one.
            Expect(WriteChunk(401, 1, CHUNK_LAST), ResponseMessage(0x2002));
        } else {
            // A refused chunk does not count as sent, so the position is still 0 and the closing
            // request names 0 + 1 = 1, against 400 + 1 after an accepted one.
            Expect(WriteChunk(1, 1, CHUNK_LAST), ResponseMessage(0));
        }
        TestStream stream(kProgressFinalOnly);
        stream.source = Slice(object_, 0, c.sourceSize);
        stream.readErrors = c.readErrors;
        stream.closeError = 6;
        EXPECT_EQ(c.expected, client_.SendObject(session(), 1000, stream.table(), 0)) << c.name;
        // Just the last call is compared, because the number of reads before it differs between
        // the cases.
        EXPECT_EQ("close", stream.calls.back()) << c.name;
        channel_.Verify();
    }
}

// A progress error does not stop the sending: the third chunk is still read from the stream and
// sent, so the device gets the whole object. Reporting does stop, which is why neither 80 nor 100
// follows, and the error is returned at the end.
TEST_F(TransferTest, SendObjectProgressErrorFinishesTheTransferAndIsTheResult) {
    ExpectWriteChunk(0, 400, CHUNK_FIRST);
    ExpectWriteChunk(400, 400, CHUNK_MIDDLE);
    ExpectWriteChunk(800, 200, CHUNK_LAST);
    TestStream stream(kProgressPerChunk);
    stream.source = Slice(object_, 0, 1000);
    stream.progressErrors[1] = kStreamFailure;
    EXPECT_EQ(kStreamFailure, client_.SendObject(session(), 1000, stream.table(), 0));
    EXPECT_EQ(
        (Calls{"open 1", "read 400", "progress 0", "read 400", "progress 40", "read 200", "close"}),
        stream.calls);
}

TEST_F(TransferTest, SendObjectStreamChecksAndOpenError) {
    // Sending needs the read entry where receiving needs the write entry; open and close are
    // required in both directions.
    for (const StreamEntry entry : {kStreamOpen, kStreamClose, kStreamRead}) {
        TestStream stream;
        stream.Remove(entry);
        EXPECT_EQ(::VX_ERR_INVALID_ARGUMENT, client_.SendObject(session(), 10, stream.table(), 0));
    }
    TestStream refusing;
    refusing.openError = 4;
    EXPECT_EQ(4u, client_.SendObject(session(), 10, refusing.table(), 0));
    EXPECT_EQ((Calls{"open 1"}), refusing.calls);
    // Covers the refused tables and the failed open alike: none of them may lead to a request.
    EXPECT_TRUE(channel_.Sent(Line::kCommand).empty());
}

}  // namespace
}  // namespace zv::test
