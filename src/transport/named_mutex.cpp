/*
 * Wraps one named system mutex behind a handle that may be absent. Open must succeed before Wait
 * can acquire anything, and one Release belongs to one successful Wait.
 */
#include "transport/named_mutex.h"

#include "platform/errors.h"

namespace zv {

bool CNamedMutex::Open(const std::string& name) {
    // Dropping the old handle first means that a failed Open leaves none, so a later Wait gives
    // false instead of locking the previous name.
    Close();
    platform::MutexHandle handle = nullptr;
    if (platform::CreateMutexObject(name, &handle) != platform::kOk) {
        handle = nullptr;
        if (platform::OpenMutexByName(name, &handle) != platform::kOk) {
            return false;
        }
    }
    mutex_.Reset(handle);
    return true;
}

bool CNamedMutex::Wait(uint32_t ms) {
    if (!mutex_) {
        return false;
    }
    switch (platform::WaitMutex(mutex_.Get(), ms)) {
        case platform::WaitResult::kSignaled:
            return true;
        case platform::WaitResult::kAbandoned:
            (void)platform::ReleaseMutexObject(mutex_.Get());
            return false;
        case platform::WaitResult::kTimeout:
        case platform::WaitResult::kFailed:
            break;
    }
    return false;
}

void CNamedMutex::Release() {
    if (mutex_) {
        (void)platform::ReleaseMutexObject(mutex_.Get());
    }
}

void CNamedMutex::Close() {
    mutex_.Reset();
}

}  // namespace zv
