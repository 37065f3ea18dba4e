// A StreamTable over a file: what vxcam hands the library to download into or upload from.
//
// The entries follow the library's stream rules: every call sets its error (0, or one of the
// codes below), the modes are 1 read, 2 read and write, 3 write new contents, the origins 1
// beginning, 2 current position, 3 end. Progress reports go to a ProgressBar when one is given,
// with the bytes read or written since the stream was opened (plus those it keeps, below).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "progress_bar.h"
#include "zivodizu/stream_table.h"

namespace vxcam {

// Errors of the file stream's entries.
inline constexpr uint32_t kFileErrorNotOpen = 6;       // the file is not open
inline constexpr uint32_t kFileErrorWrite = 29;        // writing or flushing failed
inline constexpr uint32_t kFileErrorRead = 30;         // reading failed
inline constexpr uint32_t kFileErrorSeek = 25;         // seeking or telling failed
inline constexpr uint32_t kFileErrorBadArgument = 87;  // an unknown mode or origin
inline constexpr uint32_t kFileErrorCannotOpen = 110;  // the file cannot be opened

class FileStream {
  public:
    // progress may be null (progress reports then do nothing); progressKind is the table's.
    // keep: opening for new contents (mode 3) keeps the file's first keep bytes and writes after
    // them, for a download that continues a partial file.
    FileStream(std::string path, ProgressBar* progress, uint16_t progressKind, uint64_t keep = 0);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    [[nodiscard]] StreamTable* table() { return &table_; }

  private:
    // Cuts the file to the bytes it keeps; false when it is shorter or cannot be cut.
    [[nodiscard]] bool Truncate() const;
    static FileStream& Of(uintptr_t context);
    static uint32_t ZV_CDECL Open(uintptr_t context, uint32_t mode, uint32_t* error);
    static uint32_t ZV_CDECL Close(uintptr_t context, uint32_t* error);
    static uint32_t ZV_CDECL Read(uintptr_t context, void* buffer, uint32_t* length,
                                  uint32_t* error);
    static uint32_t ZV_CDECL Write(uintptr_t context, const void* buffer, uint32_t* length,
                                   uint32_t* error);
    static uint32_t ZV_CDECL Seek(uintptr_t context, uint32_t origin, uint32_t offset,
                                  uint32_t* error);
    static uint32_t ZV_CDECL Tell(uintptr_t context, uint32_t* error);
    static uint32_t ZV_CDECL Progress(uintptr_t context, uint32_t percentage, uint32_t* error);

    std::string path_;
    ProgressBar* progress_;
    uint64_t keep_;
    uint64_t transferred_ = 0;
    std::FILE* file_ = nullptr;
    StreamTable table_{};
};

}  // namespace vxcam
