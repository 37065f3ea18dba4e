// Named mutexes with Windows kernel-object semantics, shared between processes of the user.
//
// A mutex is owned by the thread that acquired it and is recursive for that thread (each wait
// needs its release). When the owning thread or its process ends without releasing it, the next
// waiter acquires it and is told so with WaitResult::kAbandoned. The mutex lives while any
// process holds a handle to it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/owner.h"
#include "platform/sync.h"

namespace zv::platform {

struct MutexObject;
using MutexHandle = MutexObject*;

// Creates the mutex, not owned, or opens it when it exists already; *existed (when not null)
// tells which. 0 or an error number (87 for an empty name).
[[nodiscard]] Error CreateMutexObject(const std::string& name, MutexHandle* out,
                                      bool* existed = nullptr);
// Opens an existing mutex: 2 when there is none.
[[nodiscard]] Error OpenMutexByName(const std::string& name, MutexHandle* out);
[[nodiscard]] WaitResult WaitMutex(MutexHandle handle, uint32_t timeoutMs);
// 0, or 288 (not owner) when the calling thread does not own it.
[[nodiscard]] Error ReleaseMutexObject(MutexHandle handle);
void CloseMutex(MutexHandle handle);

struct MutexClose {
    using Handle = MutexHandle;
    static void Close(Handle handle) { CloseMutex(handle); }
};
// The owner of a MutexHandle.
using Mutex = UniqueHandle<MutexClose>;

}  // namespace zv::platform
