/*
 * Wraps the system's named mutexes behind an opaque handle. A handle comes from creating or
 * opening by name, is then waited on and released by the same thread, and is closed at the end.
 * Names pass through win32::ObjectName in both the create and the open call, so two processes meet
 * only if they agree on the runtime directory too.
 */
#include "platform/mutex.h"

#include "platform/errors.h"
#include "platform/win32/object_names.h"
#include "platform/win32/windows_shim.h"

namespace zv::platform {

namespace {

HANDLE ToHandle(MutexHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

Error CreateMutexObject(const std::string& name, MutexHandle* out, bool* existed) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (name.empty()) {
        return kErrorInvalidParameter;
    }
    // FALSE leaves a new mutex unowned: even its creator must wait for it before entering.
    HANDLE handle = CreateMutexA(nullptr, FALSE, win32::ObjectName(name).c_str());
    if (handle == nullptr) {
        return Error(GetLastError());
    }
    // Creation also succeeds when the name is taken by a mutex, and only the last error tells the
    // two cases apart.
    if (existed != nullptr) {
        *existed = GetLastError() == ERROR_ALREADY_EXISTS;
    }
    *out = reinterpret_cast<MutexHandle>(handle);
    return kOk;
}

Error OpenMutexByName(const std::string& name, MutexHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (name.empty()) {
        return kErrorInvalidParameter;
    }
    HANDLE handle = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, win32::ObjectName(name).c_str());
    if (handle == nullptr) {
        return Error(GetLastError());
    }
    *out = reinterpret_cast<MutexHandle>(handle);
    return kOk;
}

WaitResult WaitMutex(MutexHandle handle, uint32_t timeoutMs) {
    if (handle == nullptr) {
        return WaitResult::kFailed;
    }
    switch (WaitForSingleObject(ToHandle(handle), timeoutMs)) {
        case WAIT_OBJECT_0:
            return WaitResult::kSignaled;
        // The former owner's thread ended without releasing. The caller owns the mutex now and
        // must release it, but the data it guards may be half changed.
        case WAIT_ABANDONED:
            return WaitResult::kAbandoned;
        case WAIT_TIMEOUT:
            return WaitResult::kTimeout;
        default:
            return WaitResult::kFailed;
    }
}

Error ReleaseMutexObject(MutexHandle handle) {
    if (handle == nullptr) {
        return kErrorInvalidHandle;
    }
    // The system refuses this unless the calling thread owns the mutex; each successful wait needs
    // its own release.
    return ReleaseMutex(ToHandle(handle)) ? kOk : Error(GetLastError());
}

// Closing does not release: an owner must call ReleaseMutexObject first.
void CloseMutex(MutexHandle handle) {
    if (handle != nullptr) {
        CloseHandle(ToHandle(handle));
    }
}

}  // namespace zv::platform
