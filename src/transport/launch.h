// Classification of a failed open of a local control channel.
#pragma once

#include <cstdint>

#include "streams/result.h"

namespace zv {

// True when a fresh control channel may cure the failure: false when any of the bits 0x7F000000
// is set (0x0C00008B among them), for 3 (memory) and for 129 (time-out or closed).
[[nodiscard]] bool IsRetryableOpenFailure(Result code);

}  // namespace zv
