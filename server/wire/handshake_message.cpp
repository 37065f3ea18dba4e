/*
 * Converts the version handshake between its fixed 273-byte form and HandshakeMessage. Parsing
 * checks size, length field and type before it reads the rest, and building writes the same fields
 * in the same order, so the two must change together.
 */
#include "wire/handshake_message.h"

#include "wire/byte_reader.h"
#include "wire/byte_writer.h"

namespace zv::server {

WireError ParseHandshake(std::span<const uint8_t> message, HandshakeMessage& out) {
    if (message.size() < kHandshakeSize) {
        return WireError::kTooShort;
    }
    ByteReader reader(message);
    const uint32_t length = reader.U32();
    if (length != message.size() || length != kHandshakeSize) {
        return WireError::kLengthMismatch;
    }
    if (reader.U8() != kTypeHandshake) {
        return WireError::kWrongType;
    }
    // Filled apart from out, which therefore stays untouched when the name turns out bad.
    HandshakeMessage handshake;
    handshake.version = reader.U32();
    handshake.name = reader.FixedText(kIdentityNameSize);
    handshake.lineId = reader.U32();
    handshake.status = reader.U32();
    // The size check covers every field, so only a name without a NUL can fail here.
    if (!reader.Ok()) {
        return WireError::kBadField;
    }
    out = std::move(handshake);
    return WireError::kNone;
}

std::vector<uint8_t> BuildHandshake(const HandshakeMessage& handshake) {
    ByteWriter writer(kHandshakeSize);
    writer.U32(kHandshakeSize);
    writer.U8(kTypeHandshake);
    writer.U32(handshake.version);
    writer.FixedText(handshake.name, kIdentityNameSize);
    writer.U32(handshake.lineId);
    writer.U32(handshake.status);
    return writer.Take();
}

}  // namespace zv::server
