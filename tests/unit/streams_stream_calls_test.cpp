// Calling a caller's stream table: entry checks, the error out-value, delivery
// of a block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "streams/stream_calls.h"
#include "zivodizu/codes.h"

namespace zv {
namespace {

// A caller's stream that records every call and answers with scripted errors
// and return values.
struct ScriptedStream {
    // Each entry appends one line here with its arguments, so a test can compare order, count and
    // values in one check.
    std::vector<std::string> calls;
    uint32_t openError = 0;
    uint32_t writeError = 0;
    uint32_t closeError = 0;
    uint32_t readError = 0;
    bool leaveErrorUnset = false;  // an entry that forgets to set its error
    uint32_t returnValue = 0;      // what every entry returns (only tell's counts)
    uint32_t readDone = 0;         // count a read reports
    std::vector<uint8_t> written;
};

// The context is the address that ScriptedTable stored, so the ScriptedStream must still be alive
// whenever an entry of its table is called.
ScriptedStream& Scripted(uintptr_t context) {
    return *reinterpret_cast<ScriptedStream*>(context);
}

// With leaveErrorUnset the caller's variable is not touched, so whatever it held before the call
// is what the caller reads back.
void SetError(ScriptedStream& stream, uint32_t* error, uint32_t value) {
    if (!stream.leaveErrorUnset) {
        *error = value;
    }
}

// The lambdas capture nothing, which lets them convert to plain function pointers; all state is
// reached through the context argument. The table holds only the address of the stream, and copies
// of the table share that stream.
StreamTable ScriptedTable(ScriptedStream& stream) {
    StreamTable table{};
    table.context = reinterpret_cast<uintptr_t>(&stream);
    table.open = [](uintptr_t c, uint32_t mode, uint32_t* error) -> uint32_t {
        ScriptedStream& s = Scripted(c);
        s.calls.push_back("open " + std::to_string(mode));
        SetError(s, error, s.openError);
        return s.returnValue;
    };
    table.close = [](uintptr_t c, uint32_t* error) -> uint32_t {
        ScriptedStream& s = Scripted(c);
        s.calls.push_back("close");
        SetError(s, error, s.closeError);
        return s.returnValue;
    };
    // The buffer is never filled. The requested length is logged before readDone overwrites it, so
    // the log shows what was asked for and the length variable shows what was reported.
    table.read = [](uintptr_t c, void*, uint32_t* length, uint32_t* error) -> uint32_t {
        ScriptedStream& s = Scripted(c);
        s.calls.push_back("read " + std::to_string(*length));
        *length = s.readDone;
        SetError(s, error, s.readError);
        return s.returnValue;
    };
    table.write = [](uintptr_t c, const void* buffer, uint32_t* length,
                     uint32_t* error) -> uint32_t {
        ScriptedStream& s = Scripted(c);
        s.calls.push_back("write " + std::to_string(*length));
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // Copies the block, so a test can check the content after the caller's buffer is gone. A
        // length of 0 gives an empty range and is valid even with a null buffer.
        s.written.insert(s.written.end(), bytes, bytes + *length);
        SetError(s, error, s.writeError);
        return s.returnValue;
    };
    // Seek, tell and progress have no scripted error: they report 0, or nothing at all when
    // leaveErrorUnset is set.
    table.seek = [](uintptr_t c, uint32_t origin, uint32_t offset, uint32_t* error) -> uint32_t {
        ScriptedStream& s = Scripted(c);
        s.calls.push_back("seek " + std::to_string(origin) + " " + std::to_string(offset));
        SetError(s, error, 0);
        return s.returnValue;
    };
    table.tell = [](uintptr_t c, uint32_t* error) -> uint32_t {
        ScriptedStream& s = Scripted(c);
        s.calls.push_back("tell");
        SetError(s, error, 0);
        return s.returnValue;
    };
    table.progress = [](uintptr_t c, uint32_t percentage, uint32_t* error) -> uint32_t {
        ScriptedStream& s = Scripted(c);
        s.calls.push_back("progress " + std::to_string(percentage));
        SetError(s, error, 0);
        return s.returnValue;
    };
    return table;
}

// Runs both checks over the same tables: HasStreamEntries answers with a bool,
// RequireStreamEntries turns the same answer into VX_OK or VX_ERR_INVALID_ARGUMENT. A missing
// entry counts only if its flag is in the required mask, so a table without read passes for open,
// write and close but fails for open, read and close.
TEST(StreamEntries, RequiredEntriesMustBePresent) {
    ScriptedStream stream;
    const StreamTable full = ScriptedTable(stream);
    const struct {
        const char* name;
        void (*clear)(StreamTable&);
        uint32_t required;
        bool present;
    } cases[] = {
        {"all present", [](StreamTable&) {}, kStreamOpenWriteClose, true},
        {"no open", [](StreamTable& t) { t.open = nullptr; }, kStreamOpenWriteClose, false},
        {"no close", [](StreamTable& t) { t.close = nullptr; }, kStreamOpenWriteClose, false},
        {"no write", [](StreamTable& t) { t.write = nullptr; }, kStreamOpenWriteClose, false},
        {"no read, not needed", [](StreamTable& t) { t.read = nullptr; }, kStreamOpenWriteClose,
         true},
        {"no read", [](StreamTable& t) { t.read = nullptr; }, kStreamOpenReadClose, false},
        {"no progress, optional", [](StreamTable& t) { t.progress = nullptr; },
         kStreamOpenReadClose, true},
        {"no progress", [](StreamTable& t) { t.progress = nullptr; }, kStreamProgress, false},
        {"no seek", [](StreamTable& t) { t.seek = nullptr; }, kStreamSeek | kStreamTell, false},
        {"no tell", [](StreamTable& t) { t.tell = nullptr; }, kStreamSeek | kStreamTell, false},
        {"nothing needed", [](StreamTable& t) { t = StreamTable{}; }, 0, true},
    };
    for (const auto& c : cases) {
        // Each case clears entries in its own copy, so one case cannot affect the next.
        StreamTable table = full;
        c.clear(table);
        EXPECT_EQ(HasStreamEntries(&table, c.required), c.present) << c.name;
        EXPECT_EQ(RequireStreamEntries(&table, c.required),
                  c.present ? VX_OK : VX_ERR_INVALID_ARGUMENT)
            << c.name;
    }
    // A null table fails even with nothing required, whereas the empty table in the last case
    // passes with the same mask of 0.
    EXPECT_FALSE(HasStreamEntries(nullptr, 0));
    EXPECT_EQ(RequireStreamEntries(nullptr, kStreamOpenWriteClose), VX_ERR_INVALID_ARGUMENT);
}

TEST(StreamCalls, PassArgumentsAndReturnTheErrorOutValueNotTheReturnValue) {
    ScriptedStream stream;
    stream.returnValue = 55;  // ignored by everything but tell
    stream.readDone = 3;
    const StreamTable table = ScriptedTable(stream);
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};

    EXPECT_EQ(StreamOpen(table, kStreamModeWrite), VX_OK);
    // The length goes in as the buffer size and comes out as the count done: 8 in, readDone 3 out.
    uint32_t length = 8;
    EXPECT_EQ(StreamRead(table, buffer, length), VX_OK);
    EXPECT_EQ(length, 3u);
    // The read left 3 here, so the length has to be set again before the write.
    length = 4;
    EXPECT_EQ(StreamWrite(table, buffer, length), VX_OK);
    EXPECT_EQ(StreamSeek(table, kStreamSeekEnd, 9), VX_OK);
    uint32_t position = 0;
    EXPECT_EQ(StreamTell(table, position), VX_OK);
    // Tell is the exception: its return value is the position, and its success still comes from
    // the error out-value.
    EXPECT_EQ(position, 55u);
    EXPECT_EQ(StreamProgress(table, 100), VX_OK);
    EXPECT_EQ(StreamClose(table), VX_OK);
    // The log shows the numeric values the entries receive: kStreamModeWrite arrives as 3 and
    // kStreamSeekEnd as 3.
    EXPECT_EQ(stream.calls, (std::vector<std::string>{"open 3", "read 8", "write 4", "seek 3 9",
                                                      "tell", "progress 100", "close"}));
    // Only the first 4 of the 8 buffer bytes are written, because the length passed was 4.
    EXPECT_EQ(stream.written, (std::vector<uint8_t>{1, 2, 3, 4}));

    // A nonzero error is handed back unchanged as the Result: 38 in, 38 out.
    stream.readError = 38;
    length = 8;
    EXPECT_EQ(StreamRead(table, buffer, length), Result(38u));
}

// The entry stores no error, so VX_OK depends on the error variable being zero before the call.
// The return value of 1 would show up if a wrapper took it for the result.
TEST(StreamCalls, AnEntryThatLeavesItsErrorUnsetCountsAsSuccess) {
    ScriptedStream stream;
    stream.leaveErrorUnset = true;
    stream.returnValue = 1;
    const StreamTable table = ScriptedTable(stream);
    EXPECT_EQ(StreamOpen(table, kStreamModeRead), VX_OK);
    EXPECT_EQ(StreamClose(table), VX_OK);
    uint32_t position = 0;
    EXPECT_EQ(StreamTell(table, position), VX_OK);
    EXPECT_EQ(position, 1u);
}

TEST(StreamCalls, AMissingEntryGives96WithoutACall) {
    const StreamTable empty{};
    uint8_t byte = 0;
    uint32_t length = 1;
    // Starts at a nonzero value so that the later check for 0 proves the failed tell cleared it.
    uint32_t position = 7;
    EXPECT_EQ(StreamOpen(empty, kStreamModeWrite), VX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(StreamClose(empty), VX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(StreamRead(empty, &byte, length), VX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(length, 0u);
    // The failed read has just set the length to 0; it goes back to 1 so the write has to clear it
    // by itself.
    length = 1;
    EXPECT_EQ(StreamWrite(empty, &byte, length), VX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(length, 0u);
    // StreamWriteBlock takes its length by value, so there is no count to check afterwards.
    EXPECT_EQ(StreamWriteBlock(empty, &byte, 1), VX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(StreamSeek(empty, kStreamSeekBegin, 0), VX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(StreamTell(empty, position), VX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(StreamProgress(empty, 100), VX_ERR_INVALID_ARGUMENT);
}

TEST(DeliverToStream, OpensWritesOnceAndClosesWithWriteErrorBeforeCloseError) {
    using Calls = std::vector<std::string>;
    // Error codes differ per step, so the result tells which one won. With write 41 and close 42
    // the result is 41, yet close is still in the log; with open 40 nothing after the open is
    // called.
    const struct {
        const char* name;
        uint32_t openError, writeError, closeError, result;
        Calls calls;
    } cases[] = {
        {"success", 0, 0, 0, ::VX_OK, {"open 3", "write 5", "close"}},
        {"open fails: no write, no close", 40, 0, 0, 40, {"open 3"}},
        {"write fails: still closed", 0, 41, 42, 41, {"open 3", "write 5", "close"}},
        {"close fails", 0, 0, 42, 42, {"open 3", "write 5", "close"}},
    };
    const uint8_t data[5] = {9, 8, 7, 6, 5};
    for (const auto& c : cases) {
        // A new stream for each case starts with an empty log and no leftover errors.
        ScriptedStream stream;
        stream.openError = c.openError;
        stream.writeError = c.writeError;
        stream.closeError = c.closeError;
        EXPECT_EQ(DeliverToStream(ScriptedTable(stream), data, sizeof(data)).value(), c.result)
            << c.name;
        EXPECT_EQ(stream.calls, c.calls) << c.name;
    }
}

// A null pointer is accepted with size 0: the write entry is still called, with length 0, between
// open and close.
TEST(DeliverToStream, AnEmptyBlockIsStillOneWrite) {
    ScriptedStream stream;
    EXPECT_EQ(DeliverToStream(ScriptedTable(stream), nullptr, 0), VX_OK);
    EXPECT_EQ(stream.calls, (std::vector<std::string>{"open 3", "write 0", "close"}));
}

}  // namespace
}  // namespace zv
