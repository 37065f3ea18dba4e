// The stream function table through which bulk data passes between the library and its caller.
//
// A caller builds a StreamTable around whatever it keeps its data in (a file, a buffer, a
// socket) and hands it to an operation; the library calls the entries only during that operation
// and keeps no reference afterwards. Every entry reports through its error out-parameter, which
// it sets on every call (0 = no error); the library decides by that value and ignores the return
// value of every entry except tell, whose return value is the position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zivodizu/abi.h"

extern "C" {

// Opens the stream. mode (low 16 bits): kStreamModeRead, kStreamModeReadWrite or kStreamModeWrite.
typedef uint32_t(ZV_CDECL* StreamOpenEntry)(uintptr_t context, uint32_t mode, uint32_t* error);
typedef uint32_t(ZV_CDECL* StreamCloseEntry)(uintptr_t context, uint32_t* error);
// length holds the wanted byte count on entry and the count done on return.
typedef uint32_t(ZV_CDECL* StreamReadEntry)(uintptr_t context, void* buffer, uint32_t* length,
                                            uint32_t* error);
typedef uint32_t(ZV_CDECL* StreamWriteEntry)(uintptr_t context, const void* buffer,
                                             uint32_t* length, uint32_t* error);
// origin (low 16 bits): kStreamSeekBegin, kStreamSeekCurrent or kStreamSeekEnd.
typedef uint32_t(ZV_CDECL* StreamSeekEntry)(uintptr_t context, uint32_t origin, uint32_t offset,
                                            uint32_t* error);
// Returns the current position.
typedef uint32_t(ZV_CDECL* StreamTellEntry)(uintptr_t context, uint32_t* error);
// percentage (low 16 bits): how much of the transfer is done, 0 to 100.
typedef uint32_t(ZV_CDECL* StreamProgressEntry)(uintptr_t context, uint32_t percentage,
                                                uint32_t* error);

}  // extern "C"

// Open modes.
inline constexpr uint32_t kStreamModeRead = 1;       // read the existing contents
inline constexpr uint32_t kStreamModeReadWrite = 2;  // read and write, keeping the contents
inline constexpr uint32_t kStreamModeWrite = 3;      // write new contents, the old ones discarded

// Seek origins.
inline constexpr uint32_t kStreamSeekBegin = 1;
inline constexpr uint32_t kStreamSeekCurrent = 2;
inline constexpr uint32_t kStreamSeekEnd = 3;

// Progress kinds: how the caller wants progress reported.
inline constexpr uint16_t kProgressNone = 1;       // no reports
inline constexpr uint16_t kProgressFinalOnly = 2;  // a final report only
inline constexpr uint16_t kProgressPerChunk = 3;   // a report per chunk and a final report

// The format word of the tables that the library builds; the library never reads it.
inline constexpr uint16_t kStreamFormatWord = 0x0200;

struct StreamTable {
    uintptr_t context;      // passed unchanged as the first argument of every entry
    uint16_t formatWord;    // not read by the library
    uint16_t progressKind;  // kProgressNone, kProgressFinalOnly or kProgressPerChunk
    StreamOpenEntry open;
    StreamCloseEntry close;
    StreamReadEntry read;
    StreamWriteEntry write;
    StreamSeekEntry seek;
    StreamTellEntry tell;
    StreamProgressEntry progress;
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
