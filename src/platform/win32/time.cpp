/*
 * Forwards sleeps and millisecond ticks, which wrap after about 49.7 days.
 */
#include "platform/time.h"
#include "platform/win32/windows_shim.h"

namespace zv::platform {

uint32_t TickCount() {
    return ::GetTickCount();
}

void SleepMs(uint32_t ms) {
    ::Sleep(ms);
}

}  // namespace zv::platform
