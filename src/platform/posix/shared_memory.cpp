/*
 * Offers shared memory blocks as named files that are mapped into each process. Create and open
 * both go through OpenBlock, which lets NamedFile decide whether this caller is the creator; a
 * creator allocates the storage and then publishes. MapSharedView checks the request against the
 * handle's access and the file's current size. Views are released separately from the handle, with
 * the size they were mapped with.
 */
#include "platform/shared_memory.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/errors.h"
#include "platform/posix/named_file.h"

namespace zv::platform {

struct SharedMemoryObject {
    posix::NamedFile file;
    MapAccess access = MapAccess::kReadWrite;
};

namespace {

// The size matters only to a creator: an existing block keeps its own size, and existed tells the
// caller which case it got.
Error OpenBlock(const std::string& name, posix::OpenMode mode, uint32_t size, MapAccess access,
                SharedMemoryHandle* out, bool* existed) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (mode == posix::OpenMode::kCreateOrOpen && size == 0) {
        return kErrorInvalidParameter;
    }
    auto* object = new (std::nothrow) SharedMemoryObject;
    if (object == nullptr) {
        return kErrorNotEnoughMemory;
    }
    object->access = access;
    bool created = false;
    auto result = object->file.Open("shm", name, mode, &created);
    if (result == kOk && created) {
        // Must come before Publish, or an opener could find the file still empty and have its
        // mapping refused.
        result = posix::ReserveSpace(object->file.fd(), size);
        if (result == kOk) {
            object->file.Publish();
        }
    }
    if (result != kOk) {
        // The NamedFile destructor closes the file; an unpublished one is still held exclusively,
        // so it is removed as well.
        delete object;
        return result;
    }
    if (existed != nullptr) {
        *existed = !created;
    }
    *out = object;
    return kOk;
}

}  // namespace

Error CreateSharedMemory(const std::string& name, uint32_t size, SharedMemoryHandle* out,
                         bool* existed) {
    return OpenBlock(name, posix::OpenMode::kCreateOrOpen, size, MapAccess::kReadWrite, out,
                     existed);
}

Error OpenSharedMemory(const std::string& name, MapAccess access, SharedMemoryHandle* out) {
    return OpenBlock(name, posix::OpenMode::kOpenExisting, 0, access, out, nullptr);
}

Error MapSharedView(SharedMemoryHandle handle, MapAccess access, uint32_t size, void** view) {
    if (view == nullptr) {
        return kErrorInvalidParameter;
    }
    *view = nullptr;
    if (handle == nullptr) {
        return kErrorInvalidHandle;
    }
    // A view may ask for less than the handle allows, never for more.
    if (access == MapAccess::kReadWrite && handle->access == MapAccess::kRead) {
        return kErrorAccessDenied;
    }
    struct stat info {};
    if (fstat(handle->file.fd(), &info) != 0) {
        return posix::ErrorFromErrno(errno);
    }
    // Touching pages wholly past the end of the file raises SIGBUS, so a view larger than the
    // block is refused here.
    if (size == 0 || static_cast<uint64_t>(size) > static_cast<uint64_t>(info.st_size)) {
        return kErrorInvalidParameter;
    }
    const int protection = access == MapAccess::kRead ? PROT_READ : PROT_READ | PROT_WRITE;
    void* mapped = mmap(nullptr, size, protection, MAP_SHARED, handle->file.fd(), 0);
    if (mapped == MAP_FAILED) {
        return posix::ErrorFromErrno(errno);
    }
    *view = mapped;
    return kOk;
}

Error FlushSharedView(void* view, uint32_t size) {
    if (view == nullptr) {
        return kErrorInvalidParameter;
    }
    // Other processes see the shared pages as they are written, and a block stands for memory of
    // the paging file, not for a file to keep: nothing waits for the disk (MS_SYNC took about
    // 0.25 ms a write of the control block, where the runtime folder lies on a disk).
    return msync(view, size, MS_ASYNC) == 0 ? kOk : posix::ErrorFromErrno(errno);
}

void UnmapSharedView(void* view, uint32_t size) {
    if (view != nullptr) {
        munmap(view, size);
    }
}

// Existing views stay mapped, but if this was the last holder the name is gone and a later create
// starts a new block.
void CloseSharedMemory(SharedMemoryHandle handle) {
    delete handle;
}

}  // namespace zv::platform
