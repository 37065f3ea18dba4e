// The version handshake, the first message on every line in both directions (273 bytes).
//
//   0    u32  273
//   4    u8   type 3
//   5    u32  version (the client's, or this server's in the answer)
//   9    256  identity name, NUL-terminated, zero-padded (the client's channel name)
//   265  u32  identity id (the client's command line id)
//   269  u32  status: 0 from the client; in the answer 0, or 6 when the server refuses
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "wire/wire_types.h"

namespace zv::server {

inline constexpr size_t kIdentityNameSize = 256;

struct HandshakeMessage {
    uint32_t version = 0;
    std::string name;  // shorter than 256 bytes
    uint32_t lineId = 0;
    uint32_t status = 0;
};

// Accepts exactly 273 bytes of type 3 whose name field holds its NUL.
[[nodiscard]] WireError ParseHandshake(std::span<const uint8_t> message, HandshakeMessage& out);
// A name of 256 bytes or more is cut to 255.
[[nodiscard]] std::vector<uint8_t> BuildHandshake(const HandshakeMessage& handshake);

}  // namespace zv::server
