/*
 * Appends fixed-width fields, low byte first, to one growing buffer that Take finally moves out to
 * the caller. A length not yet known is written as a placeholder and overwritten later through
 * PatchU32.
 */
#include "wire/byte_writer.h"

#include <algorithm>

namespace zv::server {

void ByteWriter::U16(uint16_t value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
}

void ByteWriter::U32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void ByteWriter::U64(uint64_t value) {
    U32(static_cast<uint32_t>(value));
    U32(static_cast<uint32_t>(value >> 32));
}

void ByteWriter::Bytes(std::span<const uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void ByteWriter::FixedText(std::string_view text, size_t fieldSize) {
    // A fieldSize of 0 would wrap here. With 256, a text of 300 bytes gives 255 bytes and one
    // zero.
    const size_t used = std::min(text.size(), fieldSize - 1);
    bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<ptrdiff_t>(used));
    Zeros(fieldSize - used);
}

void ByteWriter::PatchU32(size_t offset, uint32_t value) {
    // The bound keeps a patch from growing the message: bytes past its end are dropped.
    for (size_t i = 0; i < 4 && offset + i < bytes_.size(); ++i) {
        bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace zv::server
