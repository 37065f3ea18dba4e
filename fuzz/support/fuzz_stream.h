// A caller's stream for fuzz targets: a byte vector behind all seven entries, with a position.
// Reads deliver what lies between the position and the end; writes grow the vector.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zivodizu/stream_table.h"

namespace zv::fuzz {

// The entries are static functions because the table holds plain function pointers; each that
// needs the object gets it back from the context value. Only Write can report an error.
class FuzzStream {
  public:
    explicit FuzzStream(std::vector<uint8_t> contents = {}, uint16_t progressKind = kProgressNone)
        : bytes_(std::move(contents)) {
        table_ = StreamTable{reinterpret_cast<uintptr_t>(this),
                             kStreamFormatWord,
                             progressKind,
                             &Open,
                             &Close,
                             &Read,
                             &Write,
                             &Seek,
                             &Tell,
                             &Progress};
    }
    // A copied table would still carry the first object's address as its context, so copying is
    // ruled out.
    FuzzStream(const FuzzStream&) = delete;
    FuzzStream& operator=(const FuzzStream&) = delete;

    [[nodiscard]] StreamTable* table() { return &table_; }

  private:
    static FuzzStream& Of(uintptr_t context) { return *reinterpret_cast<FuzzStream*>(context); }
    static uint32_t Open(uintptr_t context, uint32_t mode, uint32_t* error) {
        FuzzStream& self = Of(context);
        // Only the low 16 bits select the mode. Opening for writing discards the old contents,
        // while another mode keeps them and just rewinds.
        if ((mode & 0xFFFFu) == kStreamModeWrite) {
            self.bytes_.clear();
        }
        self.position_ = 0;
        *error = 0;
        return 0;
    }
    static uint32_t Close(uintptr_t, uint32_t* error) {
        *error = 0;
        return 0;
    }
    static uint32_t Read(uintptr_t context, void* buffer, uint32_t* length, uint32_t* error) {
        FuzzStream& self = Of(context);
        // A seek may have put the position past the end; the test keeps the unsigned subtraction
        // from wrapping and gives 0 instead.
        const size_t left =
            self.position_ < self.bytes_.size() ? self.bytes_.size() - self.position_ : 0;
        // With 10 bytes held and the position at 8, a request for 5 delivers 2. At the end the
        // length becomes 0 with no error.
        const uint32_t count = static_cast<uint32_t>(std::min<size_t>(*length, left));
        if (count != 0) {
            std::memcpy(buffer, self.bytes_.data() + self.position_, count);
        }
        self.position_ += count;
        *length = count;
        *error = 0;
        return 0;
    }
    static uint32_t Write(uintptr_t context, const void* buffer, uint32_t* length,
                          uint32_t* error) {
        FuzzStream& self = Of(context);
        // Keeps at most 1 MiB, so that a long run of writes does not exhaust memory.
        const size_t end = self.position_ + *length;
        // A refused write changes neither the bytes nor the position; ending at exactly 1 MiB is
        // still accepted.
        if (end > (1u << 20)) {
            *error = 3;
            return 0;
        }
        // Grows but never shrinks, so overwriting the middle keeps the tail. A gap left by a seek
        // is filled with zeros: 4 bytes held, position 10 and a write of 2 give 12 bytes, with 4
        // to 9 zero.
        if (self.bytes_.size() < end) {
            self.bytes_.resize(end);
        }
        if (*length != 0) {
            std::memcpy(self.bytes_.data() + self.position_, buffer, *length);
        }
        self.position_ = end;
        *error = 0;
        return 0;
    }
    static uint32_t Seek(uintptr_t context, uint32_t origin, uint32_t offset, uint32_t* error) {
        FuzzStream& self = Of(context);
        // Origin 2 counts from the current position, 3 from the end, and other values from the
        // start. The result is not limited to the contents.
        const size_t base = (origin & 0xFFFFu) == 2   ? self.position_
                            : (origin & 0xFFFFu) == 3 ? self.bytes_.size()
                                                      : 0;
        self.position_ = base + offset;
        *error = 0;
        return 0;
    }
    static uint32_t Tell(uintptr_t context, uint32_t* error) {
        *error = 0;
        return static_cast<uint32_t>(Of(context).position_);
    }
    static uint32_t Progress(uintptr_t, uint32_t, uint32_t* error) {
        *error = 0;
        return 0;
    }

    StreamTable table_{};
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
};

}  // namespace zv::fuzz
