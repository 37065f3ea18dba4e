/*
 * Provides named memory shared between processes, backed by the paging file rather than a file on
 * disk. One process creates the object and others open it by name; each then maps a view to reach
 * the bytes. Handle and view are separate resources, so each needs its own release. Names go
 * through win32::ObjectName on both sides, which must yield the same result for the processes to
 * meet.
 */
#include "platform/shared_memory.h"

#include "platform/errors.h"
#include "platform/win32/object_names.h"
#include "platform/win32/windows_shim.h"

namespace zv::platform {

namespace {

HANDLE ToHandle(SharedMemoryHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

Error CreateSharedMemory(const std::string& name, uint32_t size, SharedMemoryHandle* out,
                         bool* existed) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (name.empty() || size == 0) {
        return kErrorInvalidParameter;
    }
    // INVALID_HANDLE_VALUE selects the paging file. The high half of the size is 0, since a 32-bit
    // size fits in the low half.
    HANDLE handle = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size,
                                       win32::ObjectName(name).c_str());
    if (handle == nullptr) {
        return Error(GetLastError());
    }
    // If the object was there already, it keeps its first size and the size passed here has no
    // effect; existed is how a caller learns this.
    if (existed != nullptr) {
        *existed = GetLastError() == ERROR_ALREADY_EXISTS;
    }
    *out = reinterpret_cast<SharedMemoryHandle>(handle);
    return kOk;
}

Error OpenSharedMemory(const std::string& name, MapAccess access, SharedMemoryHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (name.empty()) {
        return kErrorInvalidParameter;
    }
    // The rights asked for here bound the later views: a handle opened with kRead cannot be mapped
    // for writing.
    const DWORD rights = access == MapAccess::kRead ? FILE_MAP_READ : FILE_MAP_ALL_ACCESS;
    HANDLE handle = OpenFileMappingA(rights, FALSE, win32::ObjectName(name).c_str());
    if (handle == nullptr) {
        return Error(GetLastError());
    }
    *out = reinterpret_cast<SharedMemoryHandle>(handle);
    return kOk;
}

Error MapSharedView(SharedMemoryHandle handle, MapAccess access, uint32_t size, void** view) {
    if (view == nullptr) {
        return kErrorInvalidParameter;
    }
    *view = nullptr;
    if (handle == nullptr) {
        return kErrorInvalidHandle;
    }
    if (size == 0) {
        return kErrorInvalidParameter;
    }
    // FILE_MAP_WRITE gives a view that can be read as well.
    const DWORD rights = access == MapAccess::kRead ? FILE_MAP_READ : FILE_MAP_WRITE;
    // Views start at offset 0, and a size beyond that of the object makes the call fail.
    void* mapped = MapViewOfFile(ToHandle(handle), rights, 0, 0, size);
    if (mapped == nullptr) {
        return Error(GetLastError());
    }
    *view = mapped;
    return kOk;
}

Error FlushSharedView(void* view, uint32_t size) {
    if (view == nullptr) {
        return kErrorInvalidParameter;
    }
    return FlushViewOfFile(view, size) ? kOk : Error(GetLastError());
}

// The size is not needed: the system drops the whole view, given the base address that
// MapSharedView returned.
void UnmapSharedView(void* view, uint32_t) {
    if (view != nullptr) {
        UnmapViewOfFile(view);
    }
}

// Views still mapped remain valid; the memory goes away once the last handle and the last view are
// gone.
void CloseSharedMemory(SharedMemoryHandle handle) {
    if (handle != nullptr) {
        CloseHandle(ToHandle(handle));
    }
}

}  // namespace zv::platform
