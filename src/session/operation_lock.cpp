/*
 * Builds a lock from a semaphore that is opened or created in the caller's slot when first needed.
 * OperationLockHold borrows the slot's handle, and its Release, which the destructor also runs,
 * gives the lock back at most once for each successful Acquire.
 */
#include "session/operation_lock.h"

#include <utility>

#include "platform/errors.h"
#include "streams/result.h"

namespace zv {

bool EnsureOperationLock(platform::Semaphore& slot, const char* name) {
    // A filled slot is kept as it is, and name then plays no part.
    if (slot) {
        return true;
    }
    if (name != nullptr && name[0] == '\0') {
        name = nullptr;
    }
    platform::SemaphoreHandle handle = nullptr;
    if (name == nullptr || platform::OpenSemaphoreByName(name, &handle) != platform::kOk) {
        handle = nullptr;
        // Starting at count 1 leaves a new lock free for its first taker.
        if (platform::CreateSemaphoreObject(name, 1, 1, &handle) != platform::kOk) {
            return false;
        }
    }
    slot.Reset(handle);
    return true;
}

bool AcquireOperationLock(platform::Semaphore& slot, const char* name) {
    return EnsureOperationLock(slot, name) &&
           platform::WaitSemaphore(slot.Get(), platform::kInfinite) ==
               platform::WaitResult::kSignaled;
}

bool ReleaseOperationLock(platform::SemaphoreHandle handle) {
    return platform::ReleaseSemaphoreObject(handle) == platform::kOk;
}

Result OperationLockHold::Acquire(platform::Semaphore& slot, const char* name) {
    if (!AcquireOperationLock(slot, name)) {
        return VX_ERR_COMMUNICATION;
    }
    held_ = slot.Get();
    return VX_OK;
}

bool OperationLockHold::Release() {
    if (held_ == nullptr) {
        return true;
    }
    // held_ is cleared before the outcome is known, so a failed release is not tried again by the
    // destructor.
    return ReleaseOperationLock(std::exchange(held_, nullptr));
}

}  // namespace zv
