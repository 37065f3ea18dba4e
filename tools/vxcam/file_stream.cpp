/*
 * Lets a library that works through C function pointers read and write a file on disk. The
 * constructor fills a StreamTable with static functions and with the object's own address as
 * context; each entry gets that address back and turns it into the object again. Before the first
 * Open and after Close, the entries that use the file fail with kFileErrorNotOpen. Errors travel
 * through *error; the return value is 0 except for the position that Tell gives.
 */
#include "file_stream.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace vxcam {

FileStream::FileStream(std::string path, ProgressBar* progress, uint16_t progressKind,
                       uint64_t keep)
    : path_(std::move(path)), progress_(progress), keep_(keep) {
    // The table points back at this very object, so the object must stay at its address and
    // outlive each use of the table; the deleted copy operations keep a copy from carrying a
    // pointer to another object.
    table_.context = reinterpret_cast<uintptr_t>(this);
    table_.formatWord = kStreamFormatWord;
    table_.progressKind = progressKind;
    table_.open = &Open;
    table_.close = &Close;
    table_.read = &Read;
    table_.write = &Write;
    table_.seek = &Seek;
    table_.tell = &Tell;
    table_.progress = &Progress;
}

FileStream::~FileStream() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool FileStream::Truncate() const {
    std::error_code failed;
    // file_size returns the largest uintmax_t on failure, which passes the comparison, so failed
    // has to be tested as well. A missing file therefore gives false.
    if (std::filesystem::file_size(path_, failed) < keep_ || failed) {
        return false;
    }
    std::filesystem::resize_file(path_, keep_, failed);
    return !failed;
}

FileStream& FileStream::Of(uintptr_t context) {
    return *reinterpret_cast<FileStream*>(context);
}

uint32_t FileStream::Open(uintptr_t context, uint32_t mode, uint32_t* error) {
    FileStream& stream = Of(context);
    *error = 0;
    const char* fopenMode = nullptr;
    // Only the low 16 bits choose the mode: 0x00010003 opens like 3.
    switch (mode & 0xFFFFu) {
        case kStreamModeRead:
            fopenMode = "rb";
            break;
        case kStreamModeReadWrite:
            fopenMode = "r+b";
            break;
        case kStreamModeWrite:
            // "wb" would empty the file and lose the kept bytes. "r+b" leaves them in place, and
            // the seek to the end after opening puts the first write behind them.
            fopenMode = stream.keep_ > 0 ? "r+b" : "wb";
            break;
        default:
            *error = kFileErrorBadArgument;
            return 0;
    }
    if (stream.file_ != nullptr) {
        std::fclose(stream.file_);
    }
    // The count starts again with each opening, while keep_ stays for the object's life.
    stream.transferred_ = 0;
    if ((mode & 0xFFFFu) == kStreamModeWrite && stream.keep_ > 0 && !stream.Truncate()) {
        *error = kFileErrorCannotOpen;
        return 0;
    }
    stream.file_ = std::fopen(stream.path_.c_str(), fopenMode);
    if (stream.file_ == nullptr) {
        *error = kFileErrorCannotOpen;
    } else if ((mode & 0xFFFFu) == kStreamModeWrite && stream.keep_ > 0 &&
               std::fseek(stream.file_, 0, SEEK_END) != 0) {
        *error = kFileErrorSeek;
    }
    return 0;
}

uint32_t FileStream::Close(uintptr_t context, uint32_t* error) {
    FileStream& stream = Of(context);
    *error = 0;
    if (stream.file_ == nullptr) {
        *error = kFileErrorNotOpen;
        return 0;
    }
    // The pointer is cleared whatever fclose returns, because the FILE is gone even when its last
    // flush fails. A second Close then reports kFileErrorNotOpen.
    if (std::fclose(std::exchange(stream.file_, nullptr)) != 0) {
        *error = kFileErrorWrite;
    }
    return 0;
}

uint32_t FileStream::Read(uintptr_t context, void* buffer, uint32_t* length, uint32_t* error) {
    FileStream& stream = Of(context);
    *error = 0;
    if (stream.file_ == nullptr) {
        *length = 0;
        *error = kFileErrorNotOpen;
        return 0;
    }
    // A short count at the end of the file is no error: with 100 bytes left, a request for 512
    // returns length 100 and error 0.
    const size_t done = *length == 0 ? 0 : std::fread(buffer, 1, *length, stream.file_);
    *length = static_cast<uint32_t>(done);
    stream.transferred_ += done;
    if (std::ferror(stream.file_) != 0) {
        *error = kFileErrorRead;
    }
    return 0;
}

uint32_t FileStream::Write(uintptr_t context, const void* buffer, uint32_t* length,
                           uint32_t* error) {
    FileStream& stream = Of(context);
    *error = 0;
    if (stream.file_ == nullptr) {
        *length = 0;
        *error = kFileErrorNotOpen;
        return 0;
    }
    const size_t done = *length == 0 ? 0 : std::fwrite(buffer, 1, *length, stream.file_);
    // Compared before *length is overwritten with the count done, or a short write would go
    // unnoticed.
    if (done != *length) {
        *error = kFileErrorWrite;
    }
    *length = static_cast<uint32_t>(done);
    stream.transferred_ += done;
    return 0;
}

uint32_t FileStream::Seek(uintptr_t context, uint32_t origin, uint32_t offset, uint32_t* error) {
    FileStream& stream = Of(context);
    *error = 0;
    if (stream.file_ == nullptr) {
        *error = kFileErrorNotOpen;
        return 0;
    }
    int whence = SEEK_SET;
    switch (origin & 0xFFFFu) {
        case kStreamSeekBegin:
            break;
        case kStreamSeekCurrent:
            whence = SEEK_CUR;
            break;
        case kStreamSeekEnd:
            whence = SEEK_END;
            break;
        default:
            *error = kFileErrorBadArgument;
            return 0;
    }
    // std::fseek takes a long, which is 32 bits wide on some targets.
    if (!std::in_range<long>(offset) ||
        std::fseek(stream.file_, static_cast<long>(offset), whence) != 0) {
        *error = kFileErrorSeek;
    }
    return 0;
}

uint32_t FileStream::Tell(uintptr_t context, uint32_t* error) {
    FileStream& stream = Of(context);
    *error = 0;
    if (stream.file_ == nullptr) {
        *error = kFileErrorNotOpen;
        return 0;
    }
    const long position = std::ftell(stream.file_);
    // Catches both ftell's -1 on failure and a position of 4 GiB or more, which the 32-bit return
    // value cannot hold.
    if (!std::in_range<uint32_t>(position)) {
        *error = kFileErrorSeek;
        return 0;
    }
    return static_cast<uint32_t>(position);
}

uint32_t FileStream::Progress(uintptr_t context, uint32_t percentage, uint32_t* error) {
    FileStream& stream = Of(context);
    *error = 0;
    if (stream.progress_ != nullptr) {
        // With 1000 bytes kept and 500 written since opening, the bar is told 1500.
        stream.progress_->Update(percentage & 0xFFFFu, stream.keep_ + stream.transferred_);
    }
    return 0;
}

}  // namespace vxcam
