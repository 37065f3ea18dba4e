// The memory stream: its seven entries, growth, and the query.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "streams/memory_stream.h"
#include "streams/stream_calls.h"
#include "zivodizu/codes.h"

namespace zv {
namespace {

// A memory stream created with small sizes so that growth is easy to follow.
class MemoryStreamTest : public ::testing::Test {
  protected:
    // The initial size is 16 and the growth step 8. The buffer itself is only allocated by the
    // first open, so each test opens the stream before it writes.
    void SetUp() override {
        ASSERT_EQ(CreateMemoryStream(16, 8, 1, nullptr, 0, kProgressNone, &table_), VX_OK);
    }
    // The tests leave the stream open, closed or never opened, and destroying it must succeed from
    // each of these states.
    void TearDown() override { EXPECT_EQ(DestroyMemoryStream(&table_), VX_OK); }

    const MemoryStreamRecord& record() const { return *MemoryStreamOf(&table_); }

    // The length goes in as the bytes offered and comes back as the bytes taken: all of them on
    // success, 0 on an error. Each write made through this helper checks that.
    Result Write(const std::vector<uint8_t>& bytes) {
        uint32_t length = static_cast<uint32_t>(bytes.size());
        const auto error = StreamWrite(table_, bytes.data(), length);
        EXPECT_EQ(length, error == VX_OK ? bytes.size() : 0u);
        return error;
    }
    // Reads from the current position, not from the start, and moves it forward by what it read.
    // Up to 1024 bytes are asked for, more than the small tests hold, so the count that comes back
    // is what was left.
    std::vector<uint8_t> ReadAll() {
        std::vector<uint8_t> bytes(1024, 0xEE);
        uint32_t length = static_cast<uint32_t>(bytes.size());
        EXPECT_EQ(StreamRead(table_, bytes.data(), length), VX_OK);
        bytes.resize(length);
        return bytes;
    }
    uint32_t Position() {
        uint32_t position = 0;
        EXPECT_EQ(StreamTell(table_, position), VX_OK);
        return position;
    }

    StreamTable table_{};
};

// Values count up from first and wrap after 255. Different starting values let a test see which
// write a byte came from.
std::vector<uint8_t> Bytes(size_t count, uint8_t first = 1) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

TEST(MemoryStreamCreate, FillsTableAndRecord) {
    StreamTable table{};
    ASSERT_EQ(CreateMemoryStream(100, 10, 7, nullptr, 9, kProgressPerChunk, &table), VX_OK);
    EXPECT_NE(table.context, 0u);
    EXPECT_EQ(table.formatWord, 0x0200);
    EXPECT_EQ(table.progressKind, kProgressPerChunk);
    EXPECT_TRUE(HasStreamEntries(&table, kStreamOpen | kStreamClose | kStreamRead | kStreamWrite |
                                             kStreamSeek | kStreamTell | kStreamProgress));
    const MemoryStreamRecord* record = MemoryStreamOf(&table);
    ASSERT_NE(record, nullptr);
    // The table's context is the address of the record, which is how the entries find their state.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record), table.context);
    EXPECT_EQ(record->kind, 2);
    EXPECT_EQ(record->progressContext, 7u);
    EXPECT_EQ(record->progressExtra, 9u);
    EXPECT_EQ(record->initialSize, 100u);
    EXPECT_EQ(record->growthStep, 10u);
    EXPECT_EQ(record->length, 0u);
    EXPECT_EQ(record->position, 0u);
    // Creating the stream stores the sizes but allocates no buffer; capacity and data stay empty
    // until the open.
    EXPECT_EQ(record->capacity, 0u);
    EXPECT_EQ(record->data, nullptr);

    EXPECT_EQ(DestroyMemoryStream(&table), VX_OK);
    const StreamTable zero{};
    // Destroying clears the whole table, so a second destroy finds no stream in it and cannot free
    // the record twice.
    EXPECT_EQ(std::memcmp(&table, &zero, sizeof(table)), 0);
    EXPECT_EQ(DestroyMemoryStream(&table), VX_OK);  // a zeroed table is left alone
    EXPECT_EQ(DestroyMemoryStream(nullptr), VX_OK);
}

TEST(MemoryStreamCreate, LibraryValuesAndNullTable) {
    EXPECT_EQ(CreateMemoryStream(1, 1, 0, nullptr, 0, kProgressNone, nullptr),
              VX_ERR_INVALID_ARGUMENT);
    ScopedMemoryStream stream;
    ASSERT_EQ(stream.Create(), VX_OK);
    const MemoryStreamRecord* record = MemoryStreamOf(&stream.table());
    ASSERT_NE(record, nullptr);
    // Without arguments the stream takes the library's sizes: 102400 is 100 * 1024, and the step
    // of 10240 is 10 * 1024.
    EXPECT_EQ(record->initialSize, 102400u);
    EXPECT_EQ(record->growthStep, 10240u);
    EXPECT_EQ(record->progressContext, 1u);
    EXPECT_EQ(record->progressFunction, nullptr);
    EXPECT_EQ(record->progressExtra, 0u);
    EXPECT_EQ(stream.table().progressKind, kProgressNone);
    EXPECT_EQ(stream.table().formatWord, kStreamFormatWord);
}

TEST_F(MemoryStreamTest, EntriesOfANeverOpenedStreamFailWith161) {
    uint8_t byte = 0;
    uint32_t length = 1;
    EXPECT_EQ(StreamClose(table_), Result(kStreamErrorNotOpened));
    uint32_t position = 99;
    // The position starts at 99 to show that a failed tell still writes its output, as 0.
    EXPECT_EQ(StreamTell(table_, position), Result(kStreamErrorNotOpened));
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(StreamRead(table_, &byte, length), Result(kStreamErrorNotOpened));
    EXPECT_EQ(length, 0u);
    // The failed read set the length to 0, so it is set again; otherwise the next call would be a
    // write of nothing.
    length = 1;
    EXPECT_EQ(StreamWrite(table_, &byte, length), Result(kStreamErrorNotOpened));
    EXPECT_EQ(StreamSeek(table_, kStreamSeekBegin, 0), Result(kStreamErrorNotOpened));
    EXPECT_EQ(StreamProgress(table_, 50),
              VX_OK);  // no progress function: nothing happens
    // None of the failed calls may allocate the buffer as a side effect.
    EXPECT_EQ(record().data, nullptr);
}

TEST_F(MemoryStreamTest, OpenAllocatesTheInitialSizeAndWritesReadBack) {
    ASSERT_EQ(StreamOpen(table_, kStreamModeWrite), VX_OK);
    EXPECT_NE(record().data, nullptr);
    EXPECT_EQ(record().capacity, 16u);
    EXPECT_EQ(Write(Bytes(5)), VX_OK);
    EXPECT_EQ(Write(Bytes(3, 100)), VX_OK);
    EXPECT_EQ(Position(), 8u);
    EXPECT_EQ(record().length, 8u);
    // Reads and writes share one position, which stands at 8 after the writes, so the stream is
    // rewound before reading back.
    ASSERT_EQ(StreamSeek(table_, kStreamSeekBegin, 0), VX_OK);
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 100, 101, 102}));
    EXPECT_TRUE(ReadAll().empty());  // at the end: a count of 0 and no error
    EXPECT_EQ(Position(), 8u);
    EXPECT_EQ(StreamClose(table_), VX_OK);
    // Closing rewinds the position but leaves the length, so the data can be read again after a
    // reopen.
    EXPECT_EQ(record().position, 0u);
    EXPECT_EQ(record().length, 8u);  // close keeps the data
}

TEST_F(MemoryStreamTest, ReadIsCutToTheDataLeft) {
    ASSERT_EQ(StreamOpen(table_, kStreamModeWrite), VX_OK);
    ASSERT_EQ(Write(Bytes(10)), VX_OK);
    ASSERT_EQ(StreamSeek(table_, kStreamSeekBegin, 4), VX_OK);
    uint8_t buffer[3] = {};
    uint32_t length = sizeof(buffer);
    ASSERT_EQ(StreamRead(table_, buffer, length), VX_OK);
    EXPECT_EQ(length, 3u);
    // The stream holds 1 to 10, so offset 4 is the value 5. Three bytes are read, 5 to 7, which
    // leaves the position at 7 and three bytes for the next read.
    EXPECT_EQ(buffer[0], 5);
    EXPECT_EQ(Position(), 7u);
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{8, 9, 10}));
}

TEST_F(MemoryStreamTest, ReopenKeepsOrDiscardsByMode) {
    ASSERT_EQ(StreamOpen(table_, kStreamModeWrite), VX_OK);
    ASSERT_EQ(Write(Bytes(20)), VX_OK);  // grown to 24
    ASSERT_EQ(StreamClose(table_), VX_OK);
    // The raw address is remembered so that the checks below can tell a kept buffer from a new one
    // with the same contents.
    const uint8_t* data = record().data.get();

    for (uint32_t mode : {kStreamModeRead, kStreamModeReadWrite, 0x10000u | kStreamModeRead}) {
        // Moving to the end first makes the position of 0 after the open meaningful. In the first
        // round the stream is closed, and the seek still works because it has been opened once.
        ASSERT_EQ(StreamSeek(table_, kStreamSeekEnd, 0), VX_OK);
        ASSERT_EQ(StreamOpen(table_, mode), VX_OK) << mode;
        EXPECT_EQ(Position(), 0u) << mode;  // rewound
        EXPECT_EQ(ReadAll(), Bytes(20)) << mode;
        EXPECT_EQ(record().data.get(), data) << mode;  // the buffer is kept
    }

    // Only the low 16 bits of the mode count.
    ASSERT_EQ(StreamOpen(table_, 0x10000u | kStreamModeWrite), VX_OK);
    EXPECT_EQ(record().length, 0u);
    EXPECT_EQ(record().capacity, 24u);  // the capacity stays
    EXPECT_EQ(record().data.get(), data);
    // The old bytes are still in the buffer, but reads stop at the length, which is now 0.
    EXPECT_TRUE(ReadAll().empty());
}

TEST_F(MemoryStreamTest, WritePastTheCapacityGrowsByTheStepOrToTheNeed) {
    ASSERT_EQ(StreamOpen(table_, kStreamModeWrite), VX_OK);
    // When a write needs more than the capacity, the new capacity is the larger of the old one
    // plus the step and the exact need. The rows build on each other: the data ends at 16, 17, 24,
    // 33 and 41 bytes.
    struct Case {
        size_t write;
        uint32_t capacity;
    } cases[] = {
        {16, 16},  // fills the initial size exactly: no growth
        {1, 24},   // 16 + 8 covers 17
        {7, 24},   // 24 needed, 24 held
        {9, 33},   // 24 + 8 = 32 does not cover 33: exactly 33
        {8, 41},   // 33 + 8 covers 41
    };
    std::vector<uint8_t> expected;
    for (const Case& c : cases) {
        // Each block continues the count where the data so far ends, so a byte lost or moved by a
        // growth shows up in the final comparison.
        const std::vector<uint8_t> bytes = Bytes(c.write, static_cast<uint8_t>(expected.size()));
        ASSERT_EQ(Write(bytes), VX_OK);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        EXPECT_EQ(record().capacity, c.capacity) << expected.size();
    }
    ASSERT_EQ(StreamSeek(table_, kStreamSeekBegin, 0), VX_OK);
    EXPECT_EQ(ReadAll(), expected);  // the data survives every growth
}

TEST(MemoryStreamGrowth, LibraryStreamGrowsBy10240) {
    ScopedMemoryStream stream;
    ASSERT_EQ(stream.Create(), VX_OK);
    StreamTable& table = stream.table();
    ASSERT_EQ(StreamOpen(table, kStreamModeWrite), VX_OK);
    EXPECT_EQ(MemoryStreamOf(&table)->capacity, 102400u);
    ASSERT_EQ(StreamSeek(table, kStreamSeekBegin, 102400), VX_OK);
    const uint8_t byte = 0x5A;
    uint32_t length = 1;
    // The write ends at 102401, one byte past the initial size, and one step then gives 102400 +
    // 10240 = 112640.
    ASSERT_EQ(StreamWrite(table, &byte, length), VX_OK);
    EXPECT_EQ(MemoryStreamOf(&table)->capacity, 112640u);
    // Index 102400 is the first byte outside the initial buffer, so this also checks that the
    // write went into the grown one.
    EXPECT_EQ(MemoryStreamOf(&table)->data[102400], 0x5A);
}

TEST_F(MemoryStreamTest, SeekBeyondTheLengthGrowsTheCapacityOnly) {
    ASSERT_EQ(StreamOpen(table_, kStreamModeWrite), VX_OK);
    ASSERT_EQ(Write(Bytes(4)), VX_OK);

    // The rows run in order on one stream, because the position and capacity carry over. With a
    // length of 4, End plus 20 is 24, which 16 + 8 just covers; position 30 then takes the
    // capacity to 24 + 8 = 32. Seeking back never shrinks it, and high bits in the origin are
    // ignored.
    struct Case {
        uint32_t origin;
        uint32_t offset;
        uint32_t position;
        uint32_t capacity;
    } cases[] = {
        {kStreamSeekBegin, 2, 2, 16},
        {kStreamSeekCurrent, 3, 5, 16},
        {kStreamSeekEnd, 1, 5, 16},
        {kStreamSeekEnd, 20, 24, 24},
        {kStreamSeekCurrent, 0, 24, 24},
        {0x10000u | kStreamSeekEnd, 0, 4, 24},
        {7, 30, 30, 32},  // any other origin counts from 0
        {0, 1, 1, 32},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(StreamSeek(table_, c.origin, c.offset), VX_OK) << c.origin << " " << c.offset;
        EXPECT_EQ(Position(), c.position) << c.origin << " " << c.offset;
        EXPECT_EQ(record().capacity, c.capacity) << c.origin << " " << c.offset;
        // Seeking past the data does not lengthen it; that takes a write there.
        EXPECT_EQ(record().length, 4u) << c.origin << " " << c.offset;
    }
}

TEST_F(MemoryStreamTest, BeyondTheDataNothingIsReadAndAGapReadsAsZeros) {
    ASSERT_EQ(StreamOpen(table_, kStreamModeWrite), VX_OK);
    ASSERT_EQ(Write(Bytes(10)), VX_OK);
    ASSERT_EQ(StreamOpen(table_, kStreamModeWrite),
              VX_OK);  // length 0, old bytes still held
    // The buffer now holds 50, 51 and then the earlier 3 to 10, which are beyond the new length of
    // 2.
    ASSERT_EQ(Write(Bytes(2, 50)), VX_OK);
    ASSERT_EQ(StreamSeek(table_, kStreamSeekBegin, 30), VX_OK);
    EXPECT_TRUE(ReadAll().empty());
    // A read from beyond the data returns nothing and also leaves the position where it was.
    EXPECT_EQ(Position(), 30u);

    ASSERT_EQ(StreamSeek(table_, kStreamSeekBegin, 6), VX_OK);
    ASSERT_EQ(Write(Bytes(2, 70)), VX_OK);
    // The write at 6 extends the length from 2 to 8, which brings the gap at offsets 2 to 5 into
    // the data.
    EXPECT_EQ(record().length, 8u);
    ASSERT_EQ(StreamSeek(table_, kStreamSeekBegin, 0), VX_OK);
    // The gap held 3, 4, 5 and 6 from before the reopen. It must be cleared when it becomes part
    // of the data, or a reader would see those old bytes.
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{50, 51, 0, 0, 0, 0, 70, 71}));
}

TEST_F(MemoryStreamTest, SizesBeyond32BitsFailWith3AndChangeNothing) {
    ASSERT_EQ(StreamOpen(table_, kStreamModeWrite), VX_OK);
    ASSERT_EQ(Write(Bytes(10)), VX_OK);
    // 10 + 0xFFFFFFFF is 0x100000009, which would wrap to 9 in 32 bits and pass for a valid
    // position. The sum must be checked before it is stored.
    EXPECT_EQ(StreamSeek(table_, kStreamSeekCurrent, 0xFFFFFFFFu), VX_ERR_NO_MEMORY);
    EXPECT_EQ(Position(), 10u);
    EXPECT_EQ(record().capacity, 16u);

    uint8_t byte = 0;
    // The same sum overflows for a write. Only one byte stands behind the pointer, so the refusal
    // has to come before anything is copied.
    uint32_t length = 0xFFFFFFFFu;
    EXPECT_EQ(StreamWrite(table_, &byte, length), VX_ERR_NO_MEMORY);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(record().length, 10u);
    EXPECT_EQ(Position(), 10u);
}

TEST_F(MemoryStreamTest, ZeroLengthWriteAndReadChangeNothing) {
    ASSERT_EQ(StreamOpen(table_, kStreamModeWrite), VX_OK);
    uint32_t length = 0;
    // A null buffer is accepted when the length is 0.
    EXPECT_EQ(StreamWrite(table_, nullptr, length), VX_OK);
    EXPECT_EQ(StreamRead(table_, nullptr, length), VX_OK);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(record().length, 0u);
    EXPECT_EQ(Position(), 0u);
}

struct ProgressCall {
    uint32_t percentage;
    uintptr_t context;
    uint32_t extra;
};
// The progress callback is a plain function and cannot capture anything, so its calls are
// collected in a global.
std::vector<ProgressCall> gProgressCalls;

uint32_t RecordProgress(uint32_t percentage, uintptr_t context, uint32_t extra) {
    gProgressCalls.push_back({percentage, context, extra});
    // One percentage gives a value other than 0, so the test can see that the callback's result is
    // passed on.
    return percentage == 99 ? 1223 : 0;
}

TEST(MemoryStreamProgress, CallsTheFunctionWithTheLow16BitsAndReturnsItsResult) {
    // The list is shared by the whole process, so calls from an earlier run of the test are
    // dropped first.
    gProgressCalls.clear();
    StreamTable table{};
    ASSERT_EQ(CreateMemoryStream(4, 4, 0xABCD, &RecordProgress, 77, kProgressPerChunk, &table),
              VX_OK);
    EXPECT_EQ(StreamProgress(table, 0x70032),
              VX_OK);  // works before the first open
    EXPECT_EQ(StreamProgress(table, 99), Result(1223u));
    ASSERT_EQ(gProgressCalls.size(), 2u);
    // 0x70032 is cut to its low 16 bits, 0x32, before the callback sees it.
    EXPECT_EQ(gProgressCalls[0].percentage, 0x32u);
    EXPECT_EQ(gProgressCalls[0].context, 0xABCDu);
    EXPECT_EQ(gProgressCalls[0].extra, 77u);
    EXPECT_EQ(gProgressCalls[1].percentage, 99u);
    EXPECT_EQ(DestroyMemoryStream(&table), VX_OK);
}

TEST_F(MemoryStreamTest, QueryGivesLengthAndDataAndRewinds) {
    ASSERT_EQ(StreamOpen(table_, kStreamModeWrite), VX_OK);
    ASSERT_EQ(Write(Bytes(11)), VX_OK);
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    ASSERT_EQ(QueryMemoryStream(&table_, &length, &data), VX_OK);
    EXPECT_EQ(length, 11u);
    // The query hands out the stream's own buffer, not a copy, so the pointer is good only as long
    // as the stream keeps that buffer.
    EXPECT_EQ(data, record().data.get());
    // The write had left the position at 11; the query puts it back to 0, so a caller in the
    // middle of reading or writing loses its place.
    EXPECT_EQ(record().position, 0u);
    EXPECT_EQ(record().length, 11u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + length), Bytes(11));

    data = nullptr;
    // Either output may be null, and the other is still filled in; with both null the query still
    // succeeds.
    EXPECT_EQ(QueryMemoryStream(&table_, nullptr, &data), VX_OK);
    EXPECT_EQ(data, record().data.get());
    length = 5;
    EXPECT_EQ(QueryMemoryStream(&table_, &length, nullptr), VX_OK);
    EXPECT_EQ(length, 11u);
    EXPECT_EQ(QueryMemoryStream(&table_, nullptr, nullptr), VX_OK);
}

TEST_F(MemoryStreamTest, QueryOfANeverOpenedStream) {
    // The pointer starts as some address other than null, so the null expected below must have
    // been written by the query.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(&table_);
    uint32_t length = 5;
    // The data address is taken before the length query opens the stream.
    ASSERT_EQ(QueryMemoryStream(&table_, &length, &data), VX_OK);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
    // The stream has a buffer by now although the caller was given null, so a null data pointer
    // does not mean that the stream was never opened.
    EXPECT_NE(record().data.get(), nullptr);
}

TEST(MemoryStreamQuery, NullTableOrContextGives96) {
    uint32_t length = 5;
    const uint8_t* data = nullptr;
    EXPECT_EQ(QueryMemoryStream(nullptr, &length, &data), VX_ERR_INVALID_ARGUMENT);
    StreamTable table{};
    EXPECT_EQ(QueryMemoryStream(&table, &length, &data), VX_ERR_INVALID_ARGUMENT);
    // A refused query leaves the caller's length alone.
    EXPECT_EQ(length, 5u);
}

// A caller's stream behind a table: QueryMemoryStream works through its
// entries.
struct ForeignStream {
    std::vector<std::string> calls;
    // Each of these values is what the matching entry reports through its error pointer; 0 lets
    // the entry succeed.
    uint32_t openError = 0;
    uint32_t seekError = 0;
    uint32_t tellError = 0;
    uint32_t closeError = 0;
};

ForeignStream& Foreign(uintptr_t context) {
    return *reinterpret_cast<ForeignStream*>(context);
}

// The table holds only the address of the stream, so the stream must outlive it. Read, write and
// progress stay null, as the length query needs just the four entries set here.
StreamTable ForeignTable(ForeignStream& stream) {
    StreamTable table{};
    table.context = reinterpret_cast<uintptr_t>(&stream);
    table.open = [](uintptr_t c, uint32_t mode, uint32_t* error) -> uint32_t {
        Foreign(c).calls.push_back("open " + std::to_string(mode));
        *error = Foreign(c).openError;
        return 0;
    };
    table.seek = [](uintptr_t c, uint32_t origin, uint32_t offset, uint32_t* error) -> uint32_t {
        Foreign(c).calls.push_back("seek " + std::to_string(origin) + " " + std::to_string(offset));
        *error = Foreign(c).seekError;
        return 0;
    };
    table.tell = [](uintptr_t c, uint32_t* error) -> uint32_t {
        Foreign(c).calls.push_back("tell");
        *error = Foreign(c).tellError;
        // The position is returned even when an error is reported, so a query that overlooked the
        // error would store 4321.
        return 4321;
    };
    table.close = [](uintptr_t c, uint32_t* error) -> uint32_t {
        Foreign(c).calls.push_back("close");
        *error = Foreign(c).closeError;
        return 0;
    };
    return table;
}

TEST(MemoryStreamQuery, ForeignStreamsAreAskedThroughTheirEntries) {
    using Calls = std::vector<std::string>;
    const Calls all = {"open 1", "seek 3 0", "tell", "close"};
    // The failing member is a pointer to one of the error fields, so a row picks which entry
    // fails. After a failed open there is nothing to close, while a failed seek or tell must still
    // be followed by the close. If only the close fails, the length has already been stored, so
    // the caller gets both 4321 and the error 34.
    struct Case {
        const char* name;
        uint32_t ForeignStream::*failing;
        uint32_t result;
        Calls calls;
        uint32_t length;
    } cases[] = {
        {"success", nullptr, ::VX_OK, all, 4321},
        {"open fails: no close", &ForeignStream::openError, 31, {"open 1"}, 5},
        {"seek fails: still closed",
         &ForeignStream::seekError,
         32,
         {"open 1", "seek 3 0", "close"},
         5},
        {"tell fails: still closed", &ForeignStream::tellError, 33, all, 5},
        {"close fails", &ForeignStream::closeError, 34, all, 4321},
    };
    for (const Case& c : cases) {
        ForeignStream stream;
        if (c.failing != nullptr) {
            stream.*c.failing = c.result;
        }
        const StreamTable table = ForeignTable(stream);
        uint32_t length = 5;
        const uint8_t* data = reinterpret_cast<const uint8_t*>(&stream);
        // The result is the failing entry's own code, so a later close that succeeds must not hide
        // an earlier error.
        EXPECT_EQ(QueryMemoryStream(&table, &length, &data).value(), c.result) << c.name;
        EXPECT_EQ(stream.calls, c.calls) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
        EXPECT_EQ(data, nullptr) << c.name;  // not a memory stream
    }
}

TEST(MemoryStreamQuery, ForeignStreamWithoutTheNeededEntriesGives96) {
    ForeignStream stream;
    StreamTable table = ForeignTable(stream);
    // One needed entry is taken away. The query must notice this before it calls anything, or the
    // stream would be opened with no way to finish; the empty call list shows that.
    table.tell = nullptr;
    uint32_t length = 5;
    EXPECT_EQ(QueryMemoryStream(&table, &length, nullptr), VX_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(stream.calls.empty());
    EXPECT_FALSE(IsMemoryStream(&table));
    EXPECT_EQ(DestroyMemoryStream(&table), VX_OK);  // not ours: left alone
    // The context still points to the caller's stream: a table that is not a memory stream is
    // neither freed nor cleared, although the destroy returns VX_OK.
    EXPECT_EQ(table.context, reinterpret_cast<uintptr_t>(&stream));
}

}  // namespace
}  // namespace zv
