/*
 * Calls a caller's stream functions and turns the error that a function leaves behind into a
 * Result. The wrappers test their own table entry before using it, so a missing one gives
 * VX_ERR_INVALID_ARGUMENT instead of a call through a null pointer. DeliverToStream chains open,
 * write and close for one block of data. No state is kept here between calls.
 */
#include "streams/stream_calls.h"

#include "streams/result.h"

namespace zv {

// Stops at the first wanted bit whose pointer is null. With entries 11 (open 1, close 2, write 8)
// and a table without write, 11 & 8 is 8 and the answer is false; a missing seek would not matter,
// since 11 & 16 is 0. A bit that no row names is ignored, and entries 0 needs only a non-null
// table.
bool HasStreamEntries(const StreamTable* table, uint32_t entries) {
    if (table == nullptr) {
        return false;
    }
    const struct {
        uint32_t bit;
        bool present;
    } checks[] = {
        {kStreamOpen, table->open != nullptr},         {kStreamClose, table->close != nullptr},
        {kStreamRead, table->read != nullptr},         {kStreamWrite, table->write != nullptr},
        {kStreamSeek, table->seek != nullptr},         {kStreamTell, table->tell != nullptr},
        {kStreamProgress, table->progress != nullptr},
    };
    for (const auto& check : checks) {
        if ((entries & check.bit) != 0 && !check.present) {
            return false;
        }
    }
    return true;
}

Result RequireStreamEntries(const StreamTable* table, uint32_t entries) {
    return HasStreamEntries(table, entries) ? VX_OK : VX_ERR_INVALID_ARGUMENT;
}

Result StreamOpen(const StreamTable& table, uint32_t mode) {
    if (table.open == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    uint32_t error = 0;
    (void)table.open(table.context, mode, &error);
    return Result(error);
}

Result StreamClose(const StreamTable& table) {
    if (table.close == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    uint32_t error = 0;
    (void)table.close(table.context, &error);
    return Result(error);
}

Result StreamRead(const StreamTable& table, void* buffer, uint32_t& length) {
    if (table.read == nullptr) {
        length = 0;
        return VX_ERR_INVALID_ARGUMENT;
    }
    uint32_t error = 0;
    (void)table.read(table.context, buffer, &length, &error);
    return Result(error);
}

Result StreamWrite(const StreamTable& table, const void* buffer, uint32_t& length) {
    if (table.write == nullptr) {
        length = 0;
        return VX_ERR_INVALID_ARGUMENT;
    }
    uint32_t error = 0;
    (void)table.write(table.context, buffer, &length, &error);
    return Result(error);
}

Result StreamWriteBlock(const StreamTable& table, const void* buffer, uint32_t length) {
    // The entry writes its count back through a pointer, so it gets a local copy to change.
    uint32_t done = length;
    return StreamWrite(table, buffer, done);
}

Result StreamSeek(const StreamTable& table, uint32_t origin, uint32_t offset) {
    if (table.seek == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    uint32_t error = 0;
    (void)table.seek(table.context, origin, offset, &error);
    return Result(error);
}

Result StreamTell(const StreamTable& table, uint32_t& position) {
    if (table.tell == nullptr) {
        position = 0;
        return VX_ERR_INVALID_ARGUMENT;
    }
    uint32_t error = 0;
    position = table.tell(table.context, &error);
    return Result(error);
}

Result StreamProgress(const StreamTable& table, uint32_t percentage) {
    if (table.progress == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    uint32_t error = 0;
    (void)table.progress(table.context, percentage, &error);
    return Result(error);
}

Result DeliverToStream(const StreamTable& table, const void* data, uint32_t length) {
    const auto opened = StreamOpen(table, kStreamModeWrite);
    if (opened != VX_OK) {
        return opened;
    }
    const auto written = StreamWriteBlock(table, data, length);
    // Runs after a failed write too, so that a stream that was opened is not left open. The
    // write's error takes precedence: write 5 and close 7 give 5.
    const auto closed = StreamClose(table);
    return written != VX_OK ? written : closed;
}

}  // namespace zv
