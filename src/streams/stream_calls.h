// Calling a caller's stream table.
//
// The operation methods never call a StreamTable entry directly: they check the
// entries they need before anything is sent (RequireStreamEntries) and then
// call through the helpers below. Each helper hands the entry a fresh error
// out-value of 0 and returns what the entry left in it, so that the result is
// the entry's error and never its return value (tell alone also hands out its
// return value, the position). A helper whose entry is missing returns 96
// without calling.
#pragma once

#include <cstdint>

#include "streams/result.h"
#include "zivodizu/stream_table.h"

namespace zv {

// The entries of a stream table, as a set of bits for RequireStreamEntries.
enum StreamEntry : uint32_t {
    kStreamOpen = 1u << 0,
    kStreamClose = 1u << 1,
    kStreamRead = 1u << 2,
    kStreamWrite = 1u << 3,
    kStreamSeek = 1u << 4,
    kStreamTell = 1u << 5,
    kStreamProgress = 1u << 6,
};

// The set most data-in methods need: the stream is opened, written and closed.
inline constexpr uint32_t kStreamOpenWriteClose = kStreamOpen | kStreamWrite | kStreamClose;
// The set data-out methods need: the stream is opened, read and closed.
inline constexpr uint32_t kStreamOpenReadClose = kStreamOpen | kStreamRead | kStreamClose;

// True when the table is not null and every entry named in `entries` is
// present.
[[nodiscard]] bool HasStreamEntries(const StreamTable* table, uint32_t entries);
// 0 when HasStreamEntries holds, else 96 (VX_ERR_INVALID_ARGUMENT).
[[nodiscard]] Result RequireStreamEntries(const StreamTable* table, uint32_t entries);

// mode: kStreamModeRead, kStreamModeReadWrite or kStreamModeWrite.
[[nodiscard]] Result StreamOpen(const StreamTable& table, uint32_t mode);
[[nodiscard]] Result StreamClose(const StreamTable& table);
// length: the wanted count on entry, the count done on return (0 when the entry
// is missing).
[[nodiscard]] Result StreamRead(const StreamTable& table, void* buffer, uint32_t& length);
[[nodiscard]] Result StreamWrite(const StreamTable& table, const void* buffer, uint32_t& length);
// Writes length bytes in one call of the write entry; the count done is not
// looked at.
[[nodiscard]] Result StreamWriteBlock(const StreamTable& table, const void* buffer,
                                      uint32_t length);
// origin: kStreamSeekBegin, kStreamSeekCurrent or kStreamSeekEnd.
[[nodiscard]] Result StreamSeek(const StreamTable& table, uint32_t origin, uint32_t offset);
// position receives tell's return value (0 when the entry is missing).
[[nodiscard]] Result StreamTell(const StreamTable& table, uint32_t& position);
// percentage: 0 to 100.
[[nodiscard]] Result StreamProgress(const StreamTable& table, uint32_t percentage);

// Delivery of one block of incoming data, the shape every data-in method
// shares: open with mode 3, then (only when the open succeeded) one write of
// the whole block and a close. The result is the open's error, else the
// write's, else the close's.
[[nodiscard]] Result DeliverToStream(const StreamTable& table, const void* data, uint32_t length);

}  // namespace zv
