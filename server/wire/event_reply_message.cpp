/*
 * Checks an event acknowledgement's size, length field and type in that order, and fills out only
 * when all three hold.
 */
#include "wire/event_reply_message.h"

#include "wire/byte_reader.h"

namespace zv::server {

WireError ParseEventReply(std::span<const uint8_t> message, EventReplyMessage& out) {
    if (message.size() < kEventReplySize) {
        return WireError::kTooShort;
    }
    ByteReader reader(message);
    const uint32_t length = reader.U32();
    if (length != message.size() || length != kEventReplySize) {
        return WireError::kLengthMismatch;
    }
    if (reader.U8() != kTypeEventReply) {
        return WireError::kWrongType;
    }
    // The size is already proven, so these reads cannot fail and Ok() need not be asked.
    out.code = reader.U32();
    out.callbackResult = reader.U32();
    return WireError::kNone;
}

}  // namespace zv::server
