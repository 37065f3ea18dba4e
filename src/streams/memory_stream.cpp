/*
 * Implements a growable byte buffer behind a table of function pointers. The table's context is
 * the address of a heap record that every entry casts back, and the entries report failure through
 * *error rather than their return value. Open allocates the buffer on first use, Write and Seek
 * enlarge it through Grow, and the record's position and length persist between calls.
 * CreateMemoryStream and DestroyMemoryStream begin and end the record's life, while
 * QueryMemoryStream measures a stream by going through its table entries.
 */
#include "streams/memory_stream.h"

#include <cstring>
#include <memory>
#include <utility>

#include "platform/owner.h"

#include "streams/result.h"
#include "streams/stream_calls.h"

namespace zv {
namespace {

MemoryStreamRecord* RecordOf(uintptr_t context) {
    return reinterpret_cast<MemoryStreamRecord*>(context);
}

// Makes room for `needed` bytes (a 64-bit count, so that position + count never
// wraps): nothing when the capacity suffices, else the capacity grows by the
// growth step when that covers the need and to exactly the need otherwise.
// Returns 0, or 3 with the old buffer kept.
Result Grow(MemoryStreamRecord& record, uint64_t needed) {
    if (record.capacity >= needed) {
        return VX_OK;
    }
    const uint64_t stepped = uint64_t{record.capacity} + record.growthStep;
    // With capacity 102400 and step 10240, a need of 102401 gives 112640, while a need of 200000
    // gives exactly 200000.
    const uint64_t capacity = stepped >= needed ? stepped : needed;
    // The capacity field has 32 bits, so a larger result is refused before the cast below could
    // truncate it.
    if (capacity > UINT32_MAX) {
        return VX_ERR_NO_MEMORY;
    }
    std::unique_ptr<uint8_t[]> data = platform::NewOwnedBytes(capacity);
    if (data == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    std::memcpy(data.get(), record.data.get(), record.capacity);
    // Frees the old buffer, so an address obtained earlier from QueryMemoryStream is no longer
    // valid after growth.
    record.data = std::move(data);
    record.capacity = static_cast<uint32_t>(capacity);
    return VX_OK;
}

uint32_t ZV_CDECL Open(uintptr_t context, uint32_t mode, uint32_t* error) {
    MemoryStreamRecord& record = *RecordOf(context);
    *error = ::VX_OK;
    // Only the low 16 bits select the mode. Emptying just resets the length: the old bytes stay in
    // the buffer, but Read stops at the length and so cannot reach them.
    if ((mode & 0xFFFFu) == kStreamModeWrite) {
        record.length = 0;
    }
    if (record.data == nullptr) {
        record.data = platform::NewOwnedBytes(record.initialSize);
        if (record.data == nullptr) {
            *error = ::VX_ERR_NO_MEMORY;
            return 0;
        }
        record.capacity = record.initialSize;
    }
    record.position = 0;
    return 0;
}

uint32_t ZV_CDECL Close(uintptr_t context, uint32_t* error) {
    MemoryStreamRecord& record = *RecordOf(context);
    *error = ::VX_OK;
    // A null buffer means never opened, not currently closed. Since the buffer survives a close,
    // reading, writing or closing again after one still works.
    if (record.data == nullptr) {
        *error = kStreamErrorNotOpened;
        return 0;
    }
    record.position = 0;
    return 0;
}

uint32_t ZV_CDECL Read(uintptr_t context, void* buffer, uint32_t* length, uint32_t* error) {
    MemoryStreamRecord& record = *RecordOf(context);
    *error = ::VX_OK;
    if (record.data == nullptr) {
        *length = 0;
        *error = kStreamErrorNotOpened;
        return 0;
    }
    // A seek may have left the position beyond the data: nothing is left to read
    // there.
    const uint32_t available =
        record.position < record.length ? record.length - record.position : 0;
    // A short read is no error: with length 100 and position 90, a request for 20 returns 10
    // bytes, and the next one returns 0 with VX_OK.
    const uint32_t count = *length < available ? *length : available;
    if (count > 0) {
        std::memcpy(buffer, record.data.get() + record.position, count);
    }
    record.position += count;
    *length = count;
    return 0;
}

uint32_t ZV_CDECL Write(uintptr_t context, const void* buffer, uint32_t* length, uint32_t* error) {
    MemoryStreamRecord& record = *RecordOf(context);
    *error = ::VX_OK;
    if (record.data == nullptr) {
        *length = 0;
        *error = kStreamErrorNotOpened;
        return 0;
    }
    const uint32_t count = *length;
    const auto grown = Grow(record, uint64_t{record.position} + count);
    // Nothing in the record has changed at this point, so a failed write leaves the data, length
    // and position as they were.
    if (grown != VX_OK) {
        *length = 0;
        *error = grown.value();
        return 0;
    }
    // Bytes between the end of the data and a position sought beyond it read as
    // zeros.
    if (record.position > record.length) {
        // With length 10 and position 15, bytes 10 to 14 are cleared; they may hold data from
        // before a reopen for writing. Grow has already made the capacity reach the position, even
        // for a write of 0 bytes.
        std::memset(record.data.get() + record.length, 0, record.position - record.length);
    }
    if (count > 0) {
        std::memcpy(record.data.get() + record.position, buffer, count);
    }
    record.position += count;
    // Overwriting inside the data does not shorten it: 5 bytes written at position 20 of 100 leave
    // the position at 25 and the length at 100.
    if (record.position > record.length) {
        record.length = record.position;
    }
    return 0;
}

uint32_t ZV_CDECL Seek(uintptr_t context, uint32_t origin, uint32_t offset, uint32_t* error) {
    MemoryStreamRecord& record = *RecordOf(context);
    *error = ::VX_OK;
    if (record.data == nullptr) {
        *error = kStreamErrorNotOpened;
        return 0;
    }
    uint32_t base = 0;
    // Again only the low 16 bits count, and any origin other than current or end is taken as the
    // start. The offset is unsigned and is added in 64 bits, so a seek cannot go back from its
    // base.
    switch (origin & 0xFFFFu) {
        case kStreamSeekCurrent:
            base = record.position;
            break;
        case kStreamSeekEnd:
            base = record.length;
            break;
        default:
            break;
    }
    const uint64_t target = uint64_t{base} + offset;
    // A seek beyond the end reserves the room at once but leaves the length alone; only a later
    // write extends the data.
    const auto grown = Grow(record, target);
    if (grown != VX_OK) {
        *error = grown.value();
        return 0;
    }
    record.position = static_cast<uint32_t>(target);
    return 0;
}

uint32_t ZV_CDECL Tell(uintptr_t context, uint32_t* error) {
    const MemoryStreamRecord& record = *RecordOf(context);
    *error = ::VX_OK;
    if (record.data == nullptr) {
        *error = kStreamErrorNotOpened;
        return 0;
    }
    return record.position;
}

uint32_t ZV_CDECL Progress(uintptr_t context, uint32_t percentage, uint32_t* error) {
    const MemoryStreamRecord& record = *RecordOf(context);
    *error = ::VX_OK;
    // Needs no buffer, so progress can be reported on a stream that was never opened.
    if (record.progressFunction != nullptr) {
        *error = record.progressFunction(percentage & 0xFFFFu, record.progressContext,
                                         record.progressExtra);
    }
    return 0;
}

}  // namespace

Result CreateMemoryStream(uint32_t initialSize, uint32_t growthStep, uintptr_t progressContext,
                          MemoryStreamProgressFunction progressFunction, uint32_t progressExtra,
                          uint32_t progressKind, StreamTable* table) {
    if (table == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    std::unique_ptr<MemoryStreamRecord> owned = platform::NewOwned<MemoryStreamRecord>();
    if (owned == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    // The table owns the record from here on; DestroyMemoryStream frees it.
    MemoryStreamRecord* const record = owned.release();
    record->progressContext = progressContext;
    record->progressFunction = progressFunction;
    record->progressExtra = progressExtra;
    record->initialSize = initialSize;
    record->growthStep = growthStep;

    // The previous contents are overwritten without being freed, so a table that still owns a
    // memory stream must go through DestroyMemoryStream first, as ScopedMemoryStream::Create does.
    table->context = reinterpret_cast<uintptr_t>(record);
    table->formatWord = kStreamFormatWord;
    table->progressKind = static_cast<uint16_t>(progressKind);
    table->open = &Open;
    table->close = &Close;
    table->read = &Read;
    table->write = &Write;
    table->seek = &Seek;
    table->tell = &Tell;
    table->progress = &Progress;
    return VX_OK;
}

Result CreateLibraryMemoryStream(StreamTable* table) {
    return CreateMemoryStream(kMemoryStreamInitialSize, kMemoryStreamGrowthStep, 1, nullptr, 0,
                              kProgressNone, table);
}

// The kind is read last because the context may be dereferenced as a record only once all seven
// entries have matched.
bool IsMemoryStream(const StreamTable* table) {
    // The entries identify the table: a caller's context is never taken for a
    // record.
    return table != nullptr && table->context != 0 && table->open == &Open &&
           table->close == &Close && table->read == &Read && table->write == &Write &&
           table->seek == &Seek && table->tell == &Tell && table->progress == &Progress &&
           RecordOf(table->context)->kind == kMemoryStreamKind;
}

const MemoryStreamRecord* MemoryStreamOf(const StreamTable* table) {
    return IsMemoryStream(table) ? RecordOf(table->context) : nullptr;
}

Result DestroyMemoryStream(StreamTable* table) {
    if (!IsMemoryStream(table)) {
        return VX_OK;
    }
    // Takes back the ownership that CreateMemoryStream released; the record's destructor frees the
    // buffer with it. Zeroing the table makes a second call do nothing.
    const std::unique_ptr<MemoryStreamRecord> record(RecordOf(table->context));
    *table = StreamTable{};
    return VX_OK;
}

Result QueryMemoryStream(const StreamTable* table, uint32_t* length, const uint8_t** data) {
    if (table == nullptr || table->context == 0) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // Read before the open below, so a memory stream that was never opened yields a null address
    // even though that open then allocates its buffer.
    if (data != nullptr) {
        const MemoryStreamRecord* record = MemoryStreamOf(table);
        *data = record != nullptr ? record->data.get() : nullptr;
    }
    if (length == nullptr) {
        return VX_OK;
    }
    if (!HasStreamEntries(table, kStreamOpen | kStreamSeek | kStreamTell | kStreamClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    const auto opened = StreamOpen(*table, kStreamModeRead);
    if (opened != VX_OK) {
        return opened;
    }
    // Offset 0 from the end lands exactly on the length, so on a memory stream this seek never
    // grows the buffer and the told position is the byte count.
    auto result = StreamSeek(*table, kStreamSeekEnd, 0);
    if (result == VX_OK) {
        uint32_t position = 0;
        result = StreamTell(*table, position);
        if (result == VX_OK) {
            *length = position;
        }
    }
    const auto closed = StreamClose(*table);
    return result != VX_OK ? result : closed;
}

}  // namespace zv
