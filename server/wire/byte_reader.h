// Little-endian reading of wire records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zv::server {

// A cursor over received bytes. Every read that would pass the end reads zeros, moves the cursor
// to the end and marks the reader failed; the first failure is kept, so a whole record can be
// read and then checked once with Ok().
class ByteReader {
  public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] uint8_t U8();
    [[nodiscard]] uint16_t U16();
    [[nodiscard]] uint32_t U32();
    [[nodiscard]] uint64_t U64();
    // The next count bytes (empty after a failure).
    [[nodiscard]] std::span<const uint8_t> Bytes(size_t count);
    // A NUL-terminated text in a field of fieldSize bytes; fails when the field holds no NUL.
    [[nodiscard]] std::string FixedText(size_t fieldSize);
    void Skip(size_t count);

    [[nodiscard]] bool Ok() const { return ok_; }
    [[nodiscard]] size_t Offset() const { return offset_; }
    [[nodiscard]] size_t Remaining() const { return bytes_.size() - offset_; }

  private:
    [[nodiscard]] bool Take(size_t count, std::span<const uint8_t>& out);

    std::span<const uint8_t> bytes_;
    size_t offset_ = 0;
    bool ok_ = true;
};

// The unsigned 32-bit little-endian value at offset, or 0 when fewer than four bytes are there.
[[nodiscard]] uint32_t PeekU32(std::span<const uint8_t> bytes, size_t offset);

}  // namespace zv::server
