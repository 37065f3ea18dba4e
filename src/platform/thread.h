// Threads of the library (the session listeners).
//
// The contract of a forced end differs by platform, so a caller follows the same steps on both:
//  1. ask the thread to stop (a flag it reads) and wake whatever it is blocked on (the line's
//     wake-up: the line is woken, so the blocked read fails and the thread returns);
//  2. WaitThread with a time-out;
//  3. if that timed out, EndThread, which tells whether the thread has ended.
// Win32 terminates the thread in step 3, as the system allows. POSIX never cancels a thread and
// never waits for one in step 3: a thread that is still running (stuck in code that is not the
// library's, such as a caller's callback) is left to run, and the caller keeps alive what it
// touches. CloseThread releases the handle without waiting: a thread still running then runs on
// detached.
#pragma once

#include <cstdint>

#include "platform/errors.h"
#include "platform/owner.h"
#include "platform/sync.h"

namespace zv::platform {

struct ThreadObject;
using ThreadHandle = ThreadObject*;

// The thread's body; its result is the thread's exit code.
using ThreadEntry = uint32_t (*)(void* argument);

// Starts entry(argument) at once on a new thread of normal priority with the default stack size.
// Returns 0 or the error number of the failure; *out is null on failure.
[[nodiscard]] Error StartThread(ThreadEntry entry, void* argument, ThreadHandle* out);
// Waits until the thread's body has returned: kSignaled, kTimeout, or kFailed for a null handle.
// Several threads may wait at once; once signalled, every later wait is signalled at once.
[[nodiscard]] WaitResult WaitThread(ThreadHandle thread, uint32_t timeoutMs);
enum class ThreadEnd {
    kEnded,        // the thread's body has returned, or the thread was terminated
    kLeftRunning,  // it still runs, and will go on until its body returns
};
// The forced end of step 3 above; exitCode is the Win32 exit code (POSIX ignores it). A null
// handle counts as ended.
ThreadEnd EndThread(ThreadHandle thread, uint32_t exitCode);
// Releases the handle. POSIX: a thread whose body has returned is joined; one still running is
// detached. Never blocks on a running thread.
void CloseThread(ThreadHandle thread);

struct ThreadClose {
    using Handle = ThreadHandle;
    static void Close(Handle handle) { CloseThread(handle); }
};
// The owner of a ThreadHandle.
using Thread = UniqueHandle<ThreadClose>;

}  // namespace zv::platform
