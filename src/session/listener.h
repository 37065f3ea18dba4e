// The session's event listener: reads the event line, hands each event to the caller's callback
// and acknowledges it with the callback's result.
#pragma once

#include <cstdint>

namespace zv {

class SessionRecord;

// Operation code of CloseSession; the server ends the listener with an event of type 0 of it.
inline constexpr uint16_t kOperationCloseSession = 0x1003;

// The listener thread's body; argument is the SessionRecord. Runs while listenerRunning is set
// and until the line fails, delivers nothing, or the server sends the end of the session (an
// event of type 0 with code 0x1003, or an event whose code has 4 in bits 16 to 19); then signals
// listenerDone. Returns 0.
uint32_t RunListener(void* argument);

// Starts the record's listener as the open does: creates listenerDone, sets listenerRunning and
// starts the thread. 0, or 2 when the event or the thread cannot be had (listenerDone is then
// signalled, as the listener would have left it).
[[nodiscard]] uint32_t StartListener(SessionRecord& record);

}  // namespace zv
