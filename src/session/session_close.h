// The end of a session: shared by CloseSession, the client's termination and a failed open.
#pragma once

#include <cstdint>

#include "session/session.h"
#include "streams/result.h"

namespace zv {

// Tells the server that the session ends (CloseSession on the command line, mirrored on the event
// line), ends the listener, closes and destroys the session's channel and frees everything the
// record owns except its operation lock. The record itself stays for its owner to free. Returns
// the first failure: the exchange's (or the server's result), then 2 for the event line, then
// the channel's Close.
[[nodiscard]] Result RunCloseSteps(SessionRecord& record);

}  // namespace zv
