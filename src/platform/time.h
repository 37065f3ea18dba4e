// Millisecond clock, sleep and the default time-out.
#pragma once

#include <cstdint>

namespace zv::platform {

// Milliseconds since an arbitrary start; wraps around after 2^32 ms like the Windows tick count.
// Differences taken as uint32_t stay correct across the wrap.
[[nodiscard]] uint32_t TickCount();

// Suspends the calling thread for at least ms milliseconds (0 yields).
void SleepMs(uint32_t ms);

// The channels' default time-out, which a time-out argument of -2 stands for: 60000 ms. On both
// platforms the environment variable ZIVODIZU_DEFAULT_TIMEOUT_MS, read once per process, replaces
// it with its value: decimal milliseconds from 1 to 4294967293 (the two values above are the
// special time-outs); other text is ignored. A server that the library starts inherits the
// variable. For tests that must not wait out a minute.
[[nodiscard]] uint32_t DefaultTimeoutMs();

namespace detail {
// Reads the text of ZIVODIZU_DEFAULT_TIMEOUT_MS; false when it is not an accepted value.
[[nodiscard]] bool ParseTimeoutText(const char* text, uint32_t& ms);
}  // namespace detail

}  // namespace zv::platform
