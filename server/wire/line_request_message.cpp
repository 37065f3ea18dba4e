/*
 * Validates a line request step by step, from its size to its kind byte, and sets out only when
 * everything holds.
 */
#include "wire/line_request_message.h"

#include "wire/byte_reader.h"

namespace zv::server {

WireError ParseLineRequest(std::span<const uint8_t> message, LineKind& out) {
    if (message.size() < kLineRequestSize) {
        return WireError::kTooShort;
    }
    ByteReader reader(message);
    const uint32_t length = reader.U32();
    if (length != message.size() || length != kLineRequestSize) {
        return WireError::kLengthMismatch;
    }
    if (reader.U8() != kTypeLineRequest) {
        return WireError::kWrongType;
    }
    const uint8_t kind = reader.U8();
    // kEvent is the highest kind, so this bound keeps the cast within the enumerators; it must
    // follow when a kind is added.
    if (kind > static_cast<uint8_t>(LineKind::kEvent)) {
        return WireError::kBadField;
    }
    out = static_cast<LineKind>(kind);
    return WireError::kNone;
}

}  // namespace zv::server
