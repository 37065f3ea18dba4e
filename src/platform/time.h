// Millisecond clock and sleep.
#pragma once

#include <cstdint>

namespace zv::platform {

// Milliseconds since an arbitrary start; wraps around after 2^32 ms like the Windows tick count.
// Differences taken as uint32_t stay correct across the wrap.
[[nodiscard]] uint32_t TickCount();

// Suspends the calling thread for at least ms milliseconds (0 yields).
void SleepMs(uint32_t ms);

}  // namespace zv::platform
