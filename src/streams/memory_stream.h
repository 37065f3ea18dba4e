// The library's memory stream: a growable byte buffer behind a StreamTable.
//
// The library builds this one kind of stream table itself, to receive whole
// response messages of any size (the session's response stream, the enumeration
// answer). Its seven entries follow the stream calling rules; their errors are
// 3 (the buffer could not be allocated or grown) and 161 (the stream was never
// opened, so it has no buffer). The buffer is allocated at the first open and
// kept across close and reopen; a reopen with kStreamModeWrite empties it (the
// capacity stays). A memory stream is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "streams/result.h"
#include "zivodizu/stream_table.h"

namespace zv {

// Called by the progress entry with the percentage (low 16 bits), the progress
// context and the progress extra; its result becomes the entry's error.
using MemoryStreamProgressFunction = uint32_t (*)(uint32_t percentage, uintptr_t context,
                                                  uint32_t extra);

// The entries' error when the stream has no buffer yet.
inline constexpr uint32_t kStreamErrorNotOpened = 161;

// The values the library always creates its memory streams with.
inline constexpr uint32_t kMemoryStreamInitialSize = 102400;
inline constexpr uint32_t kMemoryStreamGrowthStep = 10240;

inline constexpr uint8_t kMemoryStreamKind = 2;

// The context of a memory stream's table, owned by the table.
struct MemoryStreamRecord {
    uint8_t kind = kMemoryStreamKind;
    uintptr_t progressContext = 0;
    MemoryStreamProgressFunction progressFunction = nullptr;  // null: progress does nothing
    uint32_t progressExtra = 0;
    uint32_t initialSize = 0;         // bytes allocated at the first open
    uint32_t growthStep = 0;          // minimum growth of the buffer
    uint32_t length = 0;              // bytes of valid data
    uint32_t position = 0;            // current read/write position
    uint32_t capacity = 0;            // bytes allocated
    std::unique_ptr<uint8_t[]> data;  // null until the first open
};

// Allocates the record and fills *table: context = the record, format word
// 0x0200, the progress kind (low 16 bits) and the seven memory stream entries.
// Returns 0, 96 when table is null, or 3 when the record cannot be allocated
// (the table is then left as it was).
[[nodiscard]] Result CreateMemoryStream(uint32_t initialSize, uint32_t growthStep,
                                        uintptr_t progressContext,
                                        MemoryStreamProgressFunction progressFunction,
                                        uint32_t progressExtra, uint32_t progressKind,
                                        StreamTable* table);

// CreateMemoryStream with the library's values: initial size 102400, growth
// step 10240, progress context 1, no progress function, progress extra 0,
// progress kind 1.
[[nodiscard]] Result CreateLibraryMemoryStream(StreamTable* table);

// Frees the buffer and the record of a memory stream and zeroes the whole
// table. A null table, a zeroed table, or a table that is not a memory stream's
// is left alone. Returns 0.
Result DestroyMemoryStream(StreamTable* table);

// True when table is a memory stream's table (its context is a record made by
// CreateMemoryStream).
[[nodiscard]] bool IsMemoryStream(const StreamTable* table);

// The record behind a memory stream's table, or null when the table is not one.
[[nodiscard]] const MemoryStreamRecord* MemoryStreamOf(const StreamTable* table);

// Asks a stream for its data. Returns 96 when table or its context is null.
// When data is not null it receives the buffer's address (null when the table
// is not a memory stream's). When length is not null the stream is opened with
// kStreamModeRead, sought to its end, told and closed, and *length receives the
// told position; the result is the first error of these steps (the close is
// made after a failed seek or tell too, not after a failed open; a missing
// entry counts as 96). The position is 0 afterwards.
[[nodiscard]] Result QueryMemoryStream(const StreamTable* table, uint32_t* length,
                                       const uint8_t** data);

// Owns one memory stream with the library's values (for one operation, or for
// a session).
class ScopedMemoryStream {
  public:
    ScopedMemoryStream() = default;
    ~ScopedMemoryStream() { DestroyMemoryStream(&table_); }
    ScopedMemoryStream(const ScopedMemoryStream&) = delete;
    ScopedMemoryStream& operator=(const ScopedMemoryStream&) = delete;

    // 0, or 3 when the stream cannot be created.
    [[nodiscard]] Result Create() {
        DestroyMemoryStream(&table_);
        return CreateLibraryMemoryStream(&table_);
    }
    // Frees the stream; the table is zeroed.
    void Destroy() { DestroyMemoryStream(&table_); }
    [[nodiscard]] StreamTable& table() { return table_; }

  private:
    StreamTable table_{};
};

}  // namespace zv
