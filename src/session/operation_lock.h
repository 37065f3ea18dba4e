// The semaphore lock used for a session's operation lock and for the enumeration lock.
#pragma once

#include <cstdint>

#include "platform/sync.h"
#include "streams/result.h"

namespace zv {

// Makes the slot hold a semaphore: an existing one of that name is opened; when there is none,
// or no name is given (null or empty), one of initial and maximum count 1 is created (unnamed
// without a name). True when the slot holds a semaphore afterwards.
[[nodiscard]] bool EnsureOperationLock(platform::Semaphore& slot, const char* name);

// Fills an empty slot as EnsureOperationLock does, then waits for the semaphore without time
// limit. True when acquired (callers turn a failure into VX_ERR_COMMUNICATION).
[[nodiscard]] bool AcquireOperationLock(platform::Semaphore& slot, const char* name);

// Releases the semaphore by one; false when that fails.
[[nodiscard]] bool ReleaseOperationLock(platform::SemaphoreHandle handle);

// Holds an operation lock for a scope. The owner releases it with Release() to learn the outcome
// (see FirstFailure::AddRelease); a hold still taken at the end of the scope is released then.
// The slot's semaphore must outlive the hold.
class [[nodiscard]] OperationLockHold {
  public:
    OperationLockHold() = default;
    ~OperationLockHold() { (void)Release(); }
    OperationLockHold(const OperationLockHold&) = delete;
    OperationLockHold& operator=(const OperationLockHold&) = delete;

    // AcquireOperationLock on the slot: 0, or VX_ERR_COMMUNICATION when the lock was not taken.
    [[nodiscard]] Result Acquire(platform::Semaphore& slot, const char* name = nullptr);
    // True when released (or not held), false when the release failed.
    [[nodiscard]] bool Release();

  private:
    platform::SemaphoreHandle held_ = nullptr;
};

}  // namespace zv
