/// @file
/// Ready stream tables: a StreamTable over a file (FileStream), over the caller's memory
/// (MemoryStream) and over a std::vector (VectorStream), for the operations that take a stream:
/// downloads and uploads, device information, ID lists, property descriptions, enumeration.
///
/// Header-only, like the other helpers: compiled into the caller, nothing exported by the
/// library. Each object owns its table; hand table() to an operation, and keep the object alive
/// and in place for as long as the operation runs (it is neither copied nor moved). The entries
/// follow the rules of stream_table.h: every call sets its error out-parameter, 0 or one of the
/// kStreamError codes below, which the operation then returns; nothing is thrown out of an entry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "zivodizu/abi.h"
#include "zivodizu/stream_table.h"

namespace zivodizu {

/// @name Errors of the helpers' entries
/// Windows error numbers, as the library's own codes are; an operation returns them unchanged.
/// @{
inline constexpr uint32_t kStreamErrorNoMemory = 14;  ///< the memory for the data ran out
inline constexpr uint32_t kStreamErrorNotOpen = 21;   ///< the stream is not open
inline constexpr uint32_t kStreamErrorSeek = 25;      ///< a seek or tell failed, or went too far
inline constexpr uint32_t kStreamErrorWrite = 29;     ///< writing or flushing failed
inline constexpr uint32_t kStreamErrorRead = 30;      ///< reading failed
inline constexpr uint32_t kStreamErrorInvalidArgument = 87;  ///< an unknown mode or origin
inline constexpr uint32_t kStreamErrorCannotOpen = 110;      ///< the file cannot be opened
inline constexpr uint32_t kStreamErrorFull = 112;            ///< a MemoryStream's buffer is full
/// The progress callback threw: the exception is kept (Stream::failure) and the transfer stops.
inline constexpr uint32_t kStreamErrorCancelled = 1223;
/// @}

/// What one of the errors above means, for a message.
/// @param error the error
/// @return a static text, or null for any other code
[[nodiscard]] inline const char* StreamErrorMessage(uint32_t error) noexcept {
    switch (error) {
        case kStreamErrorNoMemory:
            return "the stream ran out of memory";
        case kStreamErrorNotOpen:
            return "the stream is not open";
        case kStreamErrorSeek:
            return "the stream cannot seek or tell there";
        case kStreamErrorWrite:
            return "writing to the stream failed";
        case kStreamErrorRead:
            return "reading from the stream failed";
        case kStreamErrorInvalidArgument:
            return "the stream was given an unknown mode or origin";
        case kStreamErrorCannotOpen:
            return "the stream's file cannot be opened";
        case kStreamErrorFull:
            return "the stream's buffer is full";
        case kStreamErrorCancelled:
            return "the progress callback failed";
        default:
            return nullptr;
    }
}

/// Called on the operation's thread with the percentage done (0 to 100; the last call of a
/// transfer that completes gives 100) and the bytes read or written since the stream was
/// opened. Returns the error to report: 0 to go on, anything else stops the transfer, which
/// then returns that value.
using ProgressCallback = std::function<uint32_t(uint32_t percentage, uint64_t bytes)>;

/// The common part of the stream helpers: the table, the progress callback and the byte count.
/// A subclass implements the six data entries; this class turns the table's calls into them.
class Stream {
  public:
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream() = default;

    /// @return the table to hand to an operation; valid while this object lives
    [[nodiscard]] StreamTable* table() noexcept { return &table_; }

    /// Sets the callback that receives progress reports, and how many the operation makes.
    /// @param callback receives the reports; an empty one turns them off
    /// @param kind kProgressPerChunk (a report per chunk and a final one) or kProgressFinalOnly
    void SetProgress(ProgressCallback callback, uint16_t kind = kProgressPerChunk) {
        progress_ = std::move(callback);
        table_.progressKind = progress_ ? kind : kProgressNone;
    }

    /// @return the bytes read or written since the stream was last opened
    [[nodiscard]] uint64_t transferred() const noexcept { return transferred_; }

    /// @return the first exception that the progress callback threw, or null; rethrow it with
    ///         std::rethrow_exception once the operation has returned
    [[nodiscard]] std::exception_ptr failure() const noexcept { return failure_; }

  protected:
    Stream() noexcept {
        table_.context = reinterpret_cast<uintptr_t>(this);
        table_.formatWord = kStreamFormatWord;
        table_.progressKind = kProgressNone;
        table_.open = &OpenEntry;
        table_.close = &CloseEntry;
        table_.read = &ReadEntry;
        table_.write = &WriteEntry;
        table_.seek = &SeekEntry;
        table_.tell = &TellEntry;
        table_.progress = &ProgressEntry;
    }

    /// Opens the stream (the table's open entry).
    /// @param mode kStreamModeRead, kStreamModeReadWrite or kStreamModeWrite (cut to 16 bits)
    /// @return the entry's error, 0 for none
    virtual uint32_t Open(uint32_t mode) = 0;
    /// Closes the stream (the table's close entry).
    /// @return the entry's error, 0 for none
    virtual uint32_t Close() = 0;
    /// Reads from the position on (the table's read entry).
    /// @param buffer receives the bytes
    /// @param length the wanted count on entry, the count read on return (0 at the end)
    /// @return the entry's error, 0 for none
    virtual uint32_t Read(void* buffer, uint32_t& length) = 0;
    /// Writes at the position (the table's write entry).
    /// @param buffer the bytes
    /// @param length the count on entry, the count written on return
    /// @return the entry's error, 0 for none
    virtual uint32_t Write(const void* buffer, uint32_t& length) = 0;
    /// Moves the position (the table's seek entry).
    /// @param origin kStreamSeekBegin, kStreamSeekCurrent or kStreamSeekEnd (cut to 16 bits)
    /// @param offset the distance from origin, forwards
    /// @return the entry's error, 0 for none
    virtual uint32_t Seek(uint32_t origin, uint32_t offset) = 0;
    /// Tells the position (the table's tell entry).
    /// @param position receives the position
    /// @return the entry's error, 0 for none
    virtual uint32_t Tell(uint32_t& position) = 0;
    /// @return the byte count that progress reports give; FileStream adds the bytes it keeps
    [[nodiscard]] virtual uint64_t ProgressBytes() const noexcept { return transferred_; }

  private:
    // Runs one entry: the error out-parameter is always set, and no exception leaves.
    template <typename Body>
    static uint32_t Run(uintptr_t context, uint32_t* error, Body body) noexcept {
        auto& stream = *reinterpret_cast<Stream*>(context);
        uint32_t result = 0;
        uint32_t failed = 0;
        try {
            failed = body(stream, result);
        } catch (const std::bad_alloc&) {
            failed = kStreamErrorNoMemory;
        } catch (const std::length_error&) {
            failed = kStreamErrorNoMemory;
        } catch (...) {
            if (!stream.failure_) {
                stream.failure_ = std::current_exception();
            }
            failed = kStreamErrorCancelled;
        }
        if (error != nullptr) {
            *error = failed;
        }
        return result;
    }

    static uint32_t ZV_CDECL OpenEntry(uintptr_t context, uint32_t mode, uint32_t* error) {
        return Run(context, error, [mode](Stream& stream, uint32_t&) {
            stream.transferred_ = 0;
            return stream.Open(mode & 0xFFFFu);
        });
    }
    static uint32_t ZV_CDECL CloseEntry(uintptr_t context, uint32_t* error) {
        return Run(context, error, [](Stream& stream, uint32_t&) { return stream.Close(); });
    }
    static uint32_t ZV_CDECL ReadEntry(uintptr_t context, void* buffer, uint32_t* length,
                                       uint32_t* error) {
        return Run(context, error, [buffer, length](Stream& stream, uint32_t&) -> uint32_t {
            if (length == nullptr || (buffer == nullptr && *length != 0)) {
                return kStreamErrorInvalidArgument;
            }
            const uint32_t failed = stream.Read(buffer, *length);
            stream.transferred_ += *length;
            return failed;
        });
    }
    static uint32_t ZV_CDECL WriteEntry(uintptr_t context, const void* buffer, uint32_t* length,
                                        uint32_t* error) {
        return Run(context, error, [buffer, length](Stream& stream, uint32_t&) -> uint32_t {
            if (length == nullptr || (buffer == nullptr && *length != 0)) {
                return kStreamErrorInvalidArgument;
            }
            const uint32_t failed = stream.Write(buffer, *length);
            stream.transferred_ += *length;
            return failed;
        });
    }
    static uint32_t ZV_CDECL SeekEntry(uintptr_t context, uint32_t origin, uint32_t offset,
                                       uint32_t* error) {
        return Run(context, error, [origin, offset](Stream& stream, uint32_t&) {
            return stream.Seek(origin & 0xFFFFu, offset);
        });
    }
    static uint32_t ZV_CDECL TellEntry(uintptr_t context, uint32_t* error) {
        return Run(context, error,
                   [](Stream& stream, uint32_t& position) { return stream.Tell(position); });
    }
    static uint32_t ZV_CDECL ProgressEntry(uintptr_t context, uint32_t percentage,
                                           uint32_t* error) {
        return Run(context, error, [percentage](Stream& stream, uint32_t&) -> uint32_t {
            return stream.progress_ ? stream.progress_(percentage & 0xFFFFu, stream.ProgressBytes())
                                    : 0;
        });
    }

    StreamTable table_{};
    ProgressCallback progress_;
    uint64_t transferred_ = 0;
    std::exception_ptr failure_;
};

/// A stream over a file: downloads write it, uploads read it. Mode 1 opens the file to read,
/// 2 to read and write (it must exist), 3 to write new contents (created or emptied).
class FileStream final : public Stream {
  public:
    /// A stream over the file at path, which is opened by the stream's open entry.
    /// @param path the file
    /// @param keep for a download that continues a partial file: opening with mode 3 keeps the
    ///        file's first keep bytes (the file is cut to them) and writes after them; a file
    ///        shorter than keep cannot be opened. Progress reports count the kept bytes too.
    explicit FileStream(std::string path, uint64_t keep = 0)
        : path_(std::move(path)), keep_(keep) {}
    ~FileStream() override {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    /// @return the file's path
    [[nodiscard]] const std::string& path() const noexcept { return path_; }

  protected:
    uint32_t Open(uint32_t mode) override {
        const char* how = nullptr;
        switch (mode) {
            case kStreamModeRead:
                how = "rb";
                break;
            case kStreamModeReadWrite:
                how = "r+b";
                break;
            case kStreamModeWrite:
                how = keep_ > 0 ? "r+b" : "wb";
                break;
            default:
                return kStreamErrorInvalidArgument;
        }
        if (file_ != nullptr) {
            std::fclose(std::exchange(file_, nullptr));
        }
        if (mode == kStreamModeWrite && keep_ > 0) {
            std::error_code failed;
            const uintmax_t size = std::filesystem::file_size(path_, failed);
            if (failed || size < keep_) {
                return kStreamErrorCannotOpen;
            }
            std::filesystem::resize_file(path_, keep_, failed);
            if (failed) {
                return kStreamErrorCannotOpen;
            }
        }
        file_ = std::fopen(path_.c_str(), how);
        if (file_ == nullptr) {
            return kStreamErrorCannotOpen;
        }
        if (mode == kStreamModeWrite && keep_ > 0 && !SeekTo(0, SEEK_END)) {
            return kStreamErrorSeek;
        }
        return 0;
    }
    uint32_t Close() override {
        if (file_ == nullptr) {
            return kStreamErrorNotOpen;
        }
        return std::fclose(std::exchange(file_, nullptr)) == 0 ? 0 : kStreamErrorWrite;
    }
    uint32_t Read(void* buffer, uint32_t& length) override {
        if (file_ == nullptr) {
            length = 0;
            return kStreamErrorNotOpen;
        }
        length = length == 0 ? 0 : static_cast<uint32_t>(std::fread(buffer, 1, length, file_));
        return std::ferror(file_) != 0 ? kStreamErrorRead : 0;
    }
    uint32_t Write(const void* buffer, uint32_t& length) override {
        if (file_ == nullptr) {
            length = 0;
            return kStreamErrorNotOpen;
        }
        const size_t done = length == 0 ? 0 : std::fwrite(buffer, 1, length, file_);
        const uint32_t failed = done == length ? 0 : kStreamErrorWrite;
        length = static_cast<uint32_t>(done);
        return failed;
    }
    uint32_t Seek(uint32_t origin, uint32_t offset) override {
        if (file_ == nullptr) {
            return kStreamErrorNotOpen;
        }
        const int whence = origin == kStreamSeekBegin     ? SEEK_SET
                           : origin == kStreamSeekCurrent ? SEEK_CUR
                           : origin == kStreamSeekEnd     ? SEEK_END
                                                          : -1;
        if (whence < 0) {
            return kStreamErrorInvalidArgument;
        }
        return SeekTo(offset, whence) ? 0 : kStreamErrorSeek;
    }
    uint32_t Tell(uint32_t& position) override {
        if (file_ == nullptr) {
            return kStreamErrorNotOpen;
        }
#if defined(_WIN32)
        const int64_t at = _ftelli64(file_);
#else
        const int64_t at = ftello(file_);
#endif
        if (at < 0 || static_cast<uint64_t>(at) > UINT32_MAX) {
            return kStreamErrorSeek;
        }
        position = static_cast<uint32_t>(at);
        return 0;
    }
    [[nodiscard]] uint64_t ProgressBytes() const noexcept override {
        return keep_ + transferred();
    }

  private:
    // Seeks with 64-bit offsets, so that positions beyond 2 GiB work where long is 32 bits.
    bool SeekTo(uint32_t offset, int whence) noexcept {
#if defined(_WIN32)
        return _fseeki64(file_, static_cast<int64_t>(offset), whence) == 0;
#else
        return fseeko(file_, static_cast<off_t>(offset), whence) == 0;
#endif
    }

    std::string path_;
    uint64_t keep_;
    std::FILE* file_ = nullptr;
};

/// A stream over memory that the caller owns and keeps alive: a fixed buffer that uploads read
/// from, or that downloads and other data-in operations write into, never beyond its capacity.
class MemoryStream final : public Stream {
  public:
    /// A stream to write into (and read back). Mode 3 empties it; a write beyond the capacity
    /// stores what fits and fails with kStreamErrorFull.
    /// @param buffer the caller's memory, which must outlive the stream
    /// @param capacity its size in bytes
    /// @param length how many of its first bytes are the current contents
    MemoryStream(void* buffer, size_t capacity, size_t length) noexcept
        : data_(static_cast<unsigned char*>(buffer)),
          capacity_(buffer == nullptr ? 0 : capacity),
          length_(length < capacity_ ? length : capacity_) {}
    /// A stream to read from only. Opening it with mode 2 or 3 fails with
    /// kStreamErrorInvalidArgument.
    /// @param data the caller's bytes, which must outlive the stream
    /// @param size their number
    MemoryStream(const void* data, size_t size) noexcept
        : readOnly_(static_cast<const unsigned char*>(data)),
          capacity_(data == nullptr ? 0 : size),
          length_(capacity_) {}

    /// @return the bytes of the current contents (what the last data-in operation wrote)
    [[nodiscard]] size_t length() const noexcept { return length_; }

  protected:
    uint32_t Open(uint32_t mode) override {
        if (mode != kStreamModeRead && mode != kStreamModeReadWrite && mode != kStreamModeWrite) {
            return kStreamErrorInvalidArgument;
        }
        if (data_ == nullptr && mode != kStreamModeRead) {
            return kStreamErrorInvalidArgument;
        }
        if (mode == kStreamModeWrite) {
            length_ = 0;
        }
        open_ = true;
        writable_ = mode != kStreamModeRead;
        position_ = 0;
        return 0;
    }
    uint32_t Close() override {
        if (!open_) {
            return kStreamErrorNotOpen;
        }
        open_ = false;
        return 0;
    }
    uint32_t Read(void* buffer, uint32_t& length) override {
        if (!open_) {
            length = 0;
            return kStreamErrorNotOpen;
        }
        const size_t left = position_ < length_ ? length_ - position_ : 0;
        length = static_cast<uint32_t>(length < left ? length : left);
        if (length > 0) {
            std::memcpy(buffer, Bytes() + position_, length);
        }
        position_ += length;
        return 0;
    }
    uint32_t Write(const void* buffer, uint32_t& length) override {
        if (!open_ || !writable_) {
            length = 0;
            return open_ ? kStreamErrorWrite : kStreamErrorNotOpen;
        }
        const size_t room = position_ < capacity_ ? capacity_ - position_ : 0;
        const uint32_t wanted = length;
        length = static_cast<uint32_t>(wanted < room ? wanted : room);
        if (length > 0) {
            if (position_ > length_) {
                std::memset(data_ + length_, 0, position_ - length_);  // a gap left by a seek
            }
            std::memcpy(data_ + position_, buffer, length);
            position_ += length;
            if (position_ > length_) {
                length_ = position_;
            }
        }
        return length == wanted ? 0 : kStreamErrorFull;
    }
    uint32_t Seek(uint32_t origin, uint32_t offset) override {
        if (!open_) {
            return kStreamErrorNotOpen;
        }
        const size_t base = origin == kStreamSeekBegin     ? 0
                            : origin == kStreamSeekCurrent ? position_
                            : origin == kStreamSeekEnd     ? length_
                                                           : SIZE_MAX;
        if (base == SIZE_MAX) {
            return kStreamErrorInvalidArgument;
        }
        if (offset > capacity_ - base) {
            return kStreamErrorSeek;
        }
        position_ = base + offset;
        return 0;
    }
    uint32_t Tell(uint32_t& position) override {
        if (!open_) {
            return kStreamErrorNotOpen;
        }
        if (position_ > UINT32_MAX) {
            return kStreamErrorSeek;
        }
        position = static_cast<uint32_t>(position_);
        return 0;
    }

  private:
    [[nodiscard]] const unsigned char* Bytes() const noexcept {
        return data_ != nullptr ? data_ : readOnly_;
    }

    unsigned char* data_ = nullptr;
    const unsigned char* readOnly_ = nullptr;
    size_t capacity_;
    size_t length_;
    size_t position_ = 0;
    bool open_ = false;
    bool writable_ = false;
};

/// A stream over a std::vector that it owns and grows as data arrives: the simplest target for
/// device information, ID lists and property descriptions, and a source for uploads.
class VectorStream final : public Stream {
  public:
    /// An empty stream.
    VectorStream() = default;
    /// A stream with contents (to upload them, or to add to them with mode 2).
    /// @param bytes the contents, which the stream takes over
    explicit VectorStream(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    /// @return the current contents (what the last data-in operation wrote)
    [[nodiscard]] const std::vector<unsigned char>& bytes() const noexcept { return bytes_; }
    /// Hands the contents over, leaving the stream empty.
    /// @return the contents
    [[nodiscard]] std::vector<unsigned char> TakeBytes() noexcept { return std::move(bytes_); }

  protected:
    uint32_t Open(uint32_t mode) override {
        if (mode != kStreamModeRead && mode != kStreamModeReadWrite && mode != kStreamModeWrite) {
            return kStreamErrorInvalidArgument;
        }
        if (mode == kStreamModeWrite) {
            bytes_.clear();
        }
        open_ = true;
        position_ = 0;
        return 0;
    }
    uint32_t Close() override {
        if (!open_) {
            return kStreamErrorNotOpen;
        }
        open_ = false;
        return 0;
    }
    uint32_t Read(void* buffer, uint32_t& length) override {
        if (!open_) {
            length = 0;
            return kStreamErrorNotOpen;
        }
        const size_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
        length = static_cast<uint32_t>(length < left ? length : left);
        if (length > 0) {
            std::memcpy(buffer, bytes_.data() + position_, length);
        }
        position_ += length;
        return 0;
    }
    uint32_t Write(const void* buffer, uint32_t& length) override {
        if (!open_) {
            length = 0;
            return kStreamErrorNotOpen;
        }
        if (length > SIZE_MAX - position_) {
            length = 0;
            return kStreamErrorNoMemory;
        }
        if (length > 0) {
            if (position_ + length > bytes_.size()) {
                try {
                    bytes_.resize(position_ + length);  // a gap left by a seek is zero-filled
                } catch (const std::exception&) {
                    length = 0;
                    return kStreamErrorNoMemory;
                }
            }
            std::memcpy(bytes_.data() + position_, buffer, length);
            position_ += length;
        }
        return 0;
    }
    uint32_t Seek(uint32_t origin, uint32_t offset) override {
        if (!open_) {
            return kStreamErrorNotOpen;
        }
        const size_t base = origin == kStreamSeekBegin     ? 0
                            : origin == kStreamSeekCurrent ? position_
                            : origin == kStreamSeekEnd     ? bytes_.size()
                                                           : SIZE_MAX;
        if (base == SIZE_MAX) {
            return kStreamErrorInvalidArgument;
        }
        // Positions are 32-bit in the stream interface.
        if (base > UINT32_MAX || offset > UINT32_MAX - base) {
            return kStreamErrorSeek;
        }
        position_ = base + offset;
        return 0;
    }
    uint32_t Tell(uint32_t& position) override {
        if (!open_) {
            return kStreamErrorNotOpen;
        }
        if (position_ > UINT32_MAX) {
            return kStreamErrorSeek;
        }
        position = static_cast<uint32_t>(position_);
        return 0;
    }

  private:
    std::vector<unsigned char> bytes_;
    size_t position_ = 0;
    bool open_ = false;
};

}  // namespace zivodizu
