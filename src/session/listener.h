// The session's event listener: a thread that reads the event line, hands each event to the
// caller's callback and acknowledges it with the callback's result.
//
// What the thread works with is shared by the session and the thread (ListenerShare): the
// session's channel, the callback, the flag that keeps it going and the event it signals when it
// ends. Whichever of the two lets go last frees it. So a listener that the close cannot end in
// time (its callback does not return) is left to finish on its own with everything it touches,
// and frees it when it returns; the library then stays loaded for the rest of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/event.h"
#include "session/session.h"
#include "streams/result.h"
#include "transport/channel.h"

namespace zv {

// How long the close waits for the listener to end by itself before it wakes it, and then again
// before it forces its end.
inline constexpr uint32_t kListenerEndWaitMs = 1000;

struct ListenerShare {
    std::shared_ptr<CChannel> channel;  // the session's; the listener uses its event line
    EventCallbackRecord callback;
    std::atomic<uint32_t> running{1};  // 1 while the listener shall go on
    platform::Event done;              // auto-reset, signalled when the listener ends
    // Set by whichever lets go of the thread's share: the thread when it returns, or the close
    // once the thread has been ended by force.
    std::atomic<bool> threadShareDropped{false};
};

// The listener's loop on share: runs while running is set and until the line fails, delivers
// nothing, or the server sends the end of the session (an event of type 0 with code 0x1003, or an
// event whose code has 4 in bits 16 to 19); then signals done.
void ListenEvents(ListenerShare& share);

// Starts the record's listener as the open does: a share of the record's channel and callback,
// and the thread. 0; 3 when memory is short; 2 when the event or the thread cannot be had.
[[nodiscard]] Result StartListener(SessionRecord& record);

// Ends the record's listener for the close: asks it to stop and waits kListenerEndWaitMs; when it
// has not ended, closes the channel (which wakes a listener blocked on the event line; closed and
// closeResult then say so and how) and waits as long again; then forces its end, or, where the
// platform leaves such a thread running, lets it finish on its own. Nothing without a listener.
void EndListener(SessionRecord& record, bool& closed, Result& closeResult);

}  // namespace zv
