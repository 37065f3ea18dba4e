// The client's acknowledgement of one event (13 bytes).
//
//   0  u32  13
//   4  u8   type 1
//   5  u32  the event code, as sent
//   9  u32  the result of the client's event callback
#pragma once

#include <cstdint>
#include <span>

#include "wire/wire_types.h"

namespace zv::server {

struct EventReplyMessage {
    uint32_t code = 0;
    uint32_t callbackResult = 0;
};

[[nodiscard]] WireError ParseEventReply(std::span<const uint8_t> message, EventReplyMessage& out);

}  // namespace zv::server
