// The event message that this server sends on an event line, and its end marker.
//
//   0  u32  total length, 9 + n, at most 10240
//   4  u8   type (2 for events; 0 for the end marker)
//   5  u32  event code (low 16 bits: the PTP event or operation code)
//   9  n    event data
#pragma once

#include <cstdint>
#include <vector>

#include "wire/wire_types.h"

namespace zv::server {

// Code of the end marker: the client's listener stops on a type-0 event with this code.
inline constexpr uint32_t kEndMarkerCode = 0x1003;

struct EventMessage {
    uint8_t type = kTypeServerReply;
    uint32_t code = 0;
    std::vector<uint8_t> data;
};

// Fails (false) when the event would be longer than the client's 10240-byte event buffer.
[[nodiscard]] bool BuildEvent(const EventMessage& event, std::vector<uint8_t>& out);
[[nodiscard]] std::vector<uint8_t> BuildEndMarker();

}  // namespace zv::server
