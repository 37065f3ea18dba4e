// Little-endian writing of wire records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zv::server {

// Appends fields to a message under construction.
class ByteWriter {
  public:
    ByteWriter() = default;
    explicit ByteWriter(size_t reserve) { bytes_.reserve(reserve); }

    void U8(uint8_t value) { bytes_.push_back(value); }
    void U16(uint16_t value);
    void U32(uint32_t value);
    void U64(uint64_t value);
    void Bytes(std::span<const uint8_t> bytes);
    void Zeros(size_t count) { bytes_.insert(bytes_.end(), count, uint8_t{0}); }
    // The text and zeros to fill a field of fieldSize bytes (fieldSize > 0); a text that does not
    // fit is cut, so that the field always ends in a NUL.
    void FixedText(std::string_view text, size_t fieldSize);
    // Overwrites four bytes written earlier (a length known only at the end).
    void PatchU32(size_t offset, uint32_t value);

    [[nodiscard]] size_t Size() const { return bytes_.size(); }
    [[nodiscard]] std::vector<uint8_t> Take() { return std::move(bytes_); }

  private:
    std::vector<uint8_t> bytes_;
};

}  // namespace zv::server
