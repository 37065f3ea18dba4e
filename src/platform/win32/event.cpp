/*
 * Maps events onto Win32 kernel events; the opaque handle is the system HANDLE under another
 * pointer type, so no memory of the library's own goes with it. A handle comes from creating or
 * opening by name, is then set, reset or waited on, and is closed by its holder. Failures come
 * back as the system's last error, except in a wait, which folds them into one result.
 */
#include "platform/event.h"

#include "platform/errors.h"
#include "platform/win32/object_names.h"
#include "platform/win32/windows_shim.h"

namespace zv::platform {

namespace {

HANDLE ToHandle(EventHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

Error CreateEventObject(const std::string& name, EventReset reset, bool signaled, EventHandle* out,
                        bool* existed) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    HANDLE handle = CreateEventA(nullptr, reset == EventReset::kManual, signaled,
                                 name.empty() ? nullptr : win32::ObjectName(name).c_str());
    if (handle == nullptr) {
        return Error(GetLastError());
    }
    // CreateEventA also succeeds when the name is taken, giving a handle to the existing event
    // with its state and reset kind unchanged; only the last error tells. An unnamed event is
    // always new.
    if (existed != nullptr) {
        *existed = !name.empty() && GetLastError() == ERROR_ALREADY_EXISTS;
    }
    *out = reinterpret_cast<EventHandle>(handle);
    return kOk;
}

Error OpenEventByName(const std::string& name, EventHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (name.empty()) {
        return kErrorInvalidParameter;
    }
    // Asks only for the rights to set, reset and wait; child processes do not inherit the handle.
    HANDLE handle =
        OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, win32::ObjectName(name).c_str());
    if (handle == nullptr) {
        return Error(GetLastError());
    }
    *out = reinterpret_cast<EventHandle>(handle);
    return kOk;
}

Error SetEventObject(EventHandle handle) {
    if (handle == nullptr) {
        return kErrorInvalidHandle;
    }
    return SetEvent(ToHandle(handle)) ? kOk : Error(GetLastError());
}

Error ResetEventObject(EventHandle handle) {
    if (handle == nullptr) {
        return kErrorInvalidHandle;
    }
    return ResetEvent(ToHandle(handle)) ? kOk : Error(GetLastError());
}

WaitResult WaitEvent(EventHandle handle, uint32_t timeoutMs) {
    if (handle == nullptr) {
        return WaitResult::kFailed;
    }
    switch (WaitForSingleObject(ToHandle(handle), timeoutMs)) {
        case WAIT_OBJECT_0:
            return WaitResult::kSignaled;
        case WAIT_TIMEOUT:
            return WaitResult::kTimeout;
        default:
            return WaitResult::kFailed;
    }
}

void CloseEvent(EventHandle handle) {
    if (handle != nullptr) {
        CloseHandle(ToHandle(handle));
    }
}

}  // namespace zv::platform
