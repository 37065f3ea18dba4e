// Events with Windows kernel-object semantics: auto-reset (one waiter is released and the event
// resets) or manual-reset (stays signalled until reset), unnamed or named (shared with the
// user's other processes, living while any process holds a handle).
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/owner.h"
#include "platform/sync.h"

namespace zv::platform {

struct EventObject;
using EventHandle = EventObject*;

enum class EventReset { kAuto, kManual };

// Creates an event; an empty name makes an unnamed one. A named event that exists already is
// opened (its state and reset kind are left as they are) and *existed (when not null) is set.
[[nodiscard]] Error CreateEventObject(const std::string& name, EventReset reset, bool signaled,
                                      EventHandle* out, bool* existed = nullptr);
// Opens an existing named event: 2 when there is none.
[[nodiscard]] Error OpenEventByName(const std::string& name, EventHandle* out);
[[nodiscard]] Error SetEventObject(EventHandle handle);
[[nodiscard]] Error ResetEventObject(EventHandle handle);
[[nodiscard]] WaitResult WaitEvent(EventHandle handle, uint32_t timeoutMs);
void CloseEvent(EventHandle handle);

struct EventClose {
    using Handle = EventHandle;
    static void Close(Handle handle) { CloseEvent(handle); }
};
// The owner of a EventHandle.
using Event = UniqueHandle<EventClose>;

}  // namespace zv::platform
