/*
 * Wraps Win32 critical sections and semaphores behind the platform layer's own types. A critical
 * section lives in storage inside its object, built there by the constructor and reached through
 * Section by the other methods. A semaphore starts with OpenSemaphoreByName or
 * CreateSemaphoreObject, is waited on and released through its handle, and ends with
 * CloseSemaphore. The functions that give out a handle set it to null before anything can fail,
 * and hand the system's own error code back.
 */
#include "platform/sync.h"

#include <new>

#include "platform/errors.h"
#include "platform/win32/object_names.h"
#include "platform/win32/windows_shim.h"

namespace zv::platform {

// The constructor builds a CRITICAL_SECTION in raw bytes, so a type that outgrew this size or
// alignment must stop the build.
static_assert(sizeof(CRITICAL_SECTION) <= 64 && alignof(CRITICAL_SECTION) <= 8);

namespace {

CRITICAL_SECTION* Section(unsigned char* storage) {
    // The bytes are declared as unsigned char; launder yields a pointer to the object that
    // placement new made there, so the constructor must have run first.
    return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}

HANDLE ToHandle(SemaphoreHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

WaitResult FromWait(DWORD wait) {
    switch (wait) {
        case WAIT_OBJECT_0:
            return WaitResult::kSignaled;
        case WAIT_ABANDONED:
            return WaitResult::kAbandoned;
        case WAIT_TIMEOUT:
            return WaitResult::kTimeout;
        default:
            return WaitResult::kFailed;
    }
}

}  // namespace

CriticalSection::CriticalSection() {
    InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}

CriticalSection::~CriticalSection() {
    DeleteCriticalSection(Section(storage_));
}

// The thread that already holds the section may enter again without blocking, but needs one Leave
// for each Enter.
void CriticalSection::Enter() {
    EnterCriticalSection(Section(storage_));
}

void CriticalSection::Leave() {
    LeaveCriticalSection(Section(storage_));
}

Error OpenSemaphoreByName(const char* name, SemaphoreHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (name == nullptr || name[0] == '\0') {
        return kErrorInvalidParameter;
    }
    HANDLE handle = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, win32::ObjectName(name).c_str());
    if (handle == nullptr) {
        return Error(GetLastError());
    }
    *out = reinterpret_cast<SemaphoreHandle>(handle);
    return kOk;
}

Error CreateSemaphoreObject(const char* name, uint32_t initialCount, uint32_t maximumCount,
                            SemaphoreHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    // Both counts become signed LONGs below: 0x80000000 would turn negative, and 3 of at most 2 is
    // refused here too.
    if (maximumCount == 0 || initialCount > maximumCount || maximumCount > 0x7FFFFFFFu) {
        return kErrorInvalidParameter;
    }
    // When the name already exists, Windows opens that semaphore, ignores both counts and the
    // result is still kOk.
    HANDLE handle = CreateSemaphoreA(
        nullptr, static_cast<LONG>(initialCount), static_cast<LONG>(maximumCount),
        name != nullptr && name[0] != '\0' ? win32::ObjectName(name).c_str() : nullptr);
    if (handle == nullptr) {
        return Error(GetLastError());
    }
    *out = reinterpret_cast<SemaphoreHandle>(handle);
    return kOk;
}

WaitResult WaitSemaphore(SemaphoreHandle handle, uint32_t timeoutMs) {
    if (handle == nullptr) {
        return WaitResult::kFailed;
    }
    // A signaled wait takes one from the count; 0 only tests, and 0xFFFFFFFF is INFINITE.
    return FromWait(WaitForSingleObject(ToHandle(handle), timeoutMs));
}

Error ReleaseSemaphoreObject(SemaphoreHandle handle) {
    if (handle == nullptr) {
        return kErrorInvalidHandle;
    }
    // Fails, leaving the count as it was, when one more would pass the maximum.
    return ReleaseSemaphore(ToHandle(handle), 1, nullptr) ? kOk : Error(GetLastError());
}

void CloseSemaphore(SemaphoreHandle handle) {
    if (handle != nullptr) {
        CloseHandle(ToHandle(handle));
    }
}

// The system's namespace needs no check.
NamedObjectScope::NamedObjectScope() = default;
NamedObjectScope::~NamedObjectScope() = default;

}  // namespace zv::platform
