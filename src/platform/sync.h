// Synchronisation objects with Windows kernel-object semantics.
//
// Each kind has an opaque handle type, free functions that mirror the Windows calls, and a
// move-only owner that closes the handle in its destructor. Raw handles exist because records
// that are copied bytewise (the session snapshot) carry a handle without owning it.
//
// Named objects (semaphores here; mutexes, events, shared memory and mailslots in their headers)
// are private to the current user. Win32 keeps them in the system's namespace (under a prefix
// made from $ZIVODIZU_RUNTIME_DIR when that is set: platform/win32/object_names.h). POSIX keeps
// each as a file in one runtime directory: $ZIVODIZU_RUNTIME_DIR when set (tests give each test
// its own), else $XDG_RUNTIME_DIR/zivodizu, else /tmp/zivodizu-<uid>; it is created with mode
// 0700 and refused (error 5) unless it is a real directory of the user closed to group and
// others.
// An object lives while a process holds a handle to it and is gone with its last holder, also
// when that holder is killed.
#pragma once

#include <cstdint>

#include "platform/errors.h"
#include "platform/owner.h"

namespace zv::platform {

// Time-out value meaning "wait without limit".
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// A stretch of work on one thread that names many objects at once (an attach, a line's set-up).
// While a scope lives, the runtime directory is checked once, when the first name of the scope is
// made, and every later name made on this thread uses that answer; outside any scope every name
// checks it afresh. Scopes nest. Win32 has no directory to check: the scope does nothing there.
class [[nodiscard]] NamedObjectScope {
  public:
    NamedObjectScope();
    ~NamedObjectScope();
    NamedObjectScope(const NamedObjectScope&) = delete;
    NamedObjectScope& operator=(const NamedObjectScope&) = delete;
};

enum class WaitResult {
    kSignaled,   // the object was acquired
    kAbandoned,  // a mutex whose owner ended without releasing it was acquired
    kTimeout,    // the time-out passed
    kFailed,     // the handle is invalid or the wait failed
};

// A process-local lock that a thread may enter recursively.
// Use it for short sections inside one process; it is never shared with another process.
class CriticalSection {
  public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    void Leave();

  private:
    alignas(8) unsigned char storage_[64];
};

// Scoped holder of a CriticalSection.
class [[nodiscard]] CriticalSectionGuard {
  public:
    explicit CriticalSectionGuard(CriticalSection& section) : section_(section) {
        section_.Enter();
    }
    ~CriticalSectionGuard() { section_.Leave(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

  private:
    CriticalSection& section_;
};

// Counting semaphore, unnamed (this process only) or named (machine-wide, current user).
// POSIX goes beyond Windows for a named semaphore of maximum count 1: its unit is held by the
// waiter's process, so it comes back when that process dies or closes its handle, and only a
// handle that took the unit can release it (288 otherwise, 298 when the unit is free).
struct SemaphoreObject;
using SemaphoreHandle = SemaphoreObject*;

// Opens an existing named semaphore. Fails with kErrorFileNotFound when there is none.
[[nodiscard]] Error OpenSemaphoreByName(const char* name, SemaphoreHandle* out);
// Creates a semaphore; name null or empty makes an unnamed one. A named semaphore that exists
// already is opened (its counts are left as they are) and the call still succeeds.
[[nodiscard]] Error CreateSemaphoreObject(const char* name, uint32_t initialCount,
                                          uint32_t maximumCount, SemaphoreHandle* out);
[[nodiscard]] WaitResult WaitSemaphore(SemaphoreHandle handle, uint32_t timeoutMs);
// Adds one unit; fails when the count would pass the maximum or the handle is invalid.
[[nodiscard]] Error ReleaseSemaphoreObject(SemaphoreHandle handle);
void CloseSemaphore(SemaphoreHandle handle);

struct SemaphoreClose {
    using Handle = SemaphoreHandle;
    static void Close(Handle handle) { CloseSemaphore(handle); }
};
// The owner of a SemaphoreHandle.
using Semaphore = UniqueHandle<SemaphoreClose>;

}  // namespace zv::platform
