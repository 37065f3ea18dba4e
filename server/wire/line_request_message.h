// The line request that a client writes to the server's main mailslot (6 bytes).
//
//   0  u32  6
//   4  u8   type 4
//   5  u8   0 = a command line, 1 = an event line
#pragma once

#include <cstdint>
#include <span>

#include "wire/wire_types.h"

namespace zv::server {

enum class LineKind : uint8_t {
    kCommand = 0,
    kEvent = 1,
};

[[nodiscard]] WireError ParseLineRequest(std::span<const uint8_t> message, LineKind& out);

}  // namespace zv::server
