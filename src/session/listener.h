// The session's event listener: reads the event line, hands each event to the caller's callback
// and acknowledges it with the callback's result.
#pragma once

#include <cstdint>

namespace zv {

// Operation code of CloseSession; the server ends the listener with an event of type 0 of it.
inline constexpr uint16_t kOperationCloseSession = 0x1003;

// The listener thread's body; argument is the SessionRecord. Runs while listenerRunning is set
// and until the line fails, delivers nothing, or the server sends the end of the session (an
// event of type 0 with code 0x1003, or an event whose code has 4 in bits 16 to 19); then signals
// listenerDone. Returns 0.
uint32_t RunListener(void* argument);

}  // namespace zv
