/// @file
/// The stream function table through which bulk data passes between the library and its caller.
///
/// A caller builds a StreamTable around whatever it keeps its data in (a file, a buffer, a
/// socket) and hands it to an operation; the library calls the entries only during that operation
/// and keeps no reference afterwards. Every entry reports through its error out-parameter, which
/// it sets on every call (0 = no error); the library decides by that value and ignores the return
/// value of every entry except tell, whose return value is the position. An error that an entry
/// reports ends the operation, which returns it. streams.h has ready tables over a file, a
/// buffer and a std::vector.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zivodizu/abi.h"

extern "C" {

/// Opens the stream: (context, mode, error). mode (low 16 bits): kStreamModeRead,
/// kStreamModeReadWrite or kStreamModeWrite. Returns nothing the library reads.
typedef uint32_t(ZV_CDECL* StreamOpenEntry)(uintptr_t context, uint32_t mode, uint32_t* error);
/// Closes the stream: (context, error). Returns nothing the library reads.
typedef uint32_t(ZV_CDECL* StreamCloseEntry)(uintptr_t context, uint32_t* error);
/// Reads from the stream: (context, buffer, length, error); length holds the wanted byte count on
/// entry and the count read on return (0 at the end). Returns nothing the library reads.
typedef uint32_t(ZV_CDECL* StreamReadEntry)(uintptr_t context, void* buffer, uint32_t* length,
                                            uint32_t* error);
/// Writes to the stream: (context, buffer, length, error); length holds the byte count on entry
/// and the count written on return. Returns nothing the library reads.
typedef uint32_t(ZV_CDECL* StreamWriteEntry)(uintptr_t context, const void* buffer,
                                             uint32_t* length, uint32_t* error);
/// Moves the stream's position: (context, origin, offset, error). origin (low 16 bits):
/// kStreamSeekBegin, kStreamSeekCurrent or kStreamSeekEnd. Returns nothing the library reads.
typedef uint32_t(ZV_CDECL* StreamSeekEntry)(uintptr_t context, uint32_t origin, uint32_t offset,
                                            uint32_t* error);
/// Tells the stream's position: (context, error); returns the position.
typedef uint32_t(ZV_CDECL* StreamTellEntry)(uintptr_t context, uint32_t* error);
/// Reports progress: (context, percentage, error); percentage (low 16 bits) is how much of the
/// transfer is done, 0 to 100. An error stops the transfer. Returns nothing the library reads.
typedef uint32_t(ZV_CDECL* StreamProgressEntry)(uintptr_t context, uint32_t percentage,
                                                uint32_t* error);

}  // extern "C"

/// Open mode: read the existing contents.
inline constexpr uint32_t kStreamModeRead = 1;
/// Open mode: read and write, keeping the contents.
inline constexpr uint32_t kStreamModeReadWrite = 2;
/// Open mode: write new contents, the old ones discarded.
inline constexpr uint32_t kStreamModeWrite = 3;

/// Seek origin: from the beginning.
inline constexpr uint32_t kStreamSeekBegin = 1;
/// Seek origin: from the current position.
inline constexpr uint32_t kStreamSeekCurrent = 2;
/// Seek origin: from the end.
inline constexpr uint32_t kStreamSeekEnd = 3;

/// Progress kind: no reports.
inline constexpr uint16_t kProgressNone = 1;
/// Progress kind: a final report only.
inline constexpr uint16_t kProgressFinalOnly = 2;
/// Progress kind: a report per chunk and a final report.
inline constexpr uint16_t kProgressPerChunk = 3;

/// The format word of the tables that the library builds; the library never reads it.
inline constexpr uint16_t kStreamFormatWord = 0x0200;

/// A stream function table: the caller's context and seven entries, in natural alignment (36
/// bytes on 32-bit targets, 72 on 64-bit ones). An operation names the entries it needs; a
/// missing one gives VX_ERR_INVALID_ARGUMENT (96) before anything is sent.
struct StreamTable {
    uintptr_t context;             ///< passed unchanged as the first argument of every entry
    uint16_t formatWord;           ///< not read by the library
    uint16_t progressKind;         ///< kProgressNone, kProgressFinalOnly or kProgressPerChunk
    StreamOpenEntry open;          ///< opens the stream
    StreamCloseEntry close;        ///< closes it
    StreamReadEntry read;          ///< reads from it (uploads, pulls)
    StreamWriteEntry write;        ///< writes to it (downloads, data-in operations)
    StreamSeekEntry seek;          ///< moves its position (server-driven exchanges)
    StreamTellEntry tell;          ///< tells its position (server-driven exchanges)
    StreamProgressEntry progress;  ///< receives progress reports; may be null
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(StreamTable) == 36, "StreamTable is 36 bytes on 32-bit targets");
static_assert(offsetof(StreamTable, formatWord) == 4 && offsetof(StreamTable, progressKind) == 6 &&
              offsetof(StreamTable, open) == 8 && offsetof(StreamTable, close) == 12 &&
              offsetof(StreamTable, read) == 16 && offsetof(StreamTable, write) == 20 &&
              offsetof(StreamTable, seek) == 24 && offsetof(StreamTable, tell) == 28 &&
              offsetof(StreamTable, progress) == 32);
#else
static_assert(sizeof(StreamTable) == 72, "StreamTable is 72 bytes on 64-bit targets");
static_assert(offsetof(StreamTable, formatWord) == 8 && offsetof(StreamTable, progressKind) == 10 &&
              offsetof(StreamTable, open) == 16 && offsetof(StreamTable, close) == 24 &&
              offsetof(StreamTable, read) == 32 && offsetof(StreamTable, write) == 40 &&
              offsetof(StreamTable, seek) == 48 && offsetof(StreamTable, tell) == 56 &&
              offsetof(StreamTable, progress) == 64);
#endif
