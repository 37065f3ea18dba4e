#include "session/operation_lock.h"

#include <utility>

#include "platform/errors.h"
#include "zivodizu/codes.h"

namespace zv {

bool EnsureOperationLock(platform::Semaphore& slot, const char* name) {
    if (slot) {
        return true;
    }
    if (name != nullptr && name[0] == '\0') {
        name = nullptr;
    }
    platform::SemaphoreHandle handle = nullptr;
    if (name == nullptr || platform::OpenSemaphoreByName(name, &handle) != platform::kOk) {
        handle = nullptr;
        if (platform::CreateSemaphoreObject(name, 1, 1, &handle) != platform::kOk) {
            return false;
        }
    }
    slot.Reset(handle);
    return true;
}

int AcquireOperationLock(platform::Semaphore& slot, const char* name) {
    if (!EnsureOperationLock(slot, name)) {
        return -1;
    }
    return platform::WaitSemaphore(slot.Get(), platform::kInfinite) ==
                   platform::WaitResult::kSignaled
               ? 0
               : -1;
}

int ReleaseOperationLock(platform::SemaphoreHandle handle) {
    return platform::ReleaseSemaphoreObject(handle) == platform::kOk ? 0 : -1;
}

uint32_t OperationLockHold::Acquire(platform::Semaphore& slot, const char* name) {
    if (AcquireOperationLock(slot, name) != 0) {
        return VX_ERR_COMMUNICATION;
    }
    held_ = slot.Get();
    return VX_OK;
}

int OperationLockHold::Release() {
    if (held_ == nullptr) {
        return 0;
    }
    return ReleaseOperationLock(std::exchange(held_, nullptr));
}

}  // namespace zv
