/*
 * Decodes little-endian fields from a span of received bytes. The reader's methods all get their
 * bytes through Take, which checks the bounds and moves the cursor, so after one failure the later
 * reads yield zeros or empty results until the caller asks Ok(). PeekU32 keeps no state and
 * reports no failure.
 */
#include "wire/byte_reader.h"

#include <algorithm>

namespace zv::server {

bool ByteReader::Take(size_t count, std::span<const uint8_t>& out) {
    // Comparing count with what remains, instead of adding it to offset_, keeps a huge count from
    // wrapping around.
    if (!ok_ || count > Remaining()) {
        ok_ = false;
        offset_ = bytes_.size();
        out = {};
        return false;
    }
    out = bytes_.subspan(offset_, count);
    offset_ += count;
    return true;
}

uint8_t ByteReader::U8() {
    std::span<const uint8_t> field;
    return Take(1, field) ? field[0] : 0;
}

uint16_t ByteReader::U16() {
    std::span<const uint8_t> field;
    if (!Take(2, field)) {
        return 0;
    }
    // The low byte comes first: 03 10 reads as 0x1003.
    return static_cast<uint16_t>(field[0] | (field[1] << 8));
}

uint32_t ByteReader::U32() {
    std::span<const uint8_t> field;
    if (!Take(4, field)) {
        return 0;
    }
    return PeekU32(field, 0);
}

uint64_t ByteReader::U64() {
    // The low half needs its own statement, since the operands of | may be evaluated in either
    // order.
    const uint64_t low = U32();
    return low | (static_cast<uint64_t>(U32()) << 32);
}

std::span<const uint8_t> ByteReader::Bytes(size_t count) {
    std::span<const uint8_t> field;
    static_cast<void>(Take(count, field));
    return field;
}

std::string ByteReader::FixedText(size_t fieldSize) {
    std::span<const uint8_t> field;
    if (!Take(fieldSize, field)) {
        return {};
    }
    // The cursor is already past the whole field, so bytes after the first NUL are ignored.
    const auto end = std::find(field.begin(), field.end(), uint8_t{0});
    if (end == field.end()) {
        ok_ = false;
        return {};
    }
    return std::string(field.begin(), end);
}

void ByteReader::Skip(size_t count) {
    std::span<const uint8_t> field;
    static_cast<void>(Take(count, field));
}

uint32_t PeekU32(std::span<const uint8_t> bytes, size_t offset) {
    // Testing offset first keeps the subtraction from wrapping.
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        return 0;
    }
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

}  // namespace zv::server
