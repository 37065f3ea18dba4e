// Named shared-memory blocks (Win32: file mappings backed by the paging file).
//
// A block is created with a size and zero-filled, or opened by name; it lives while any process
// holds a handle to it (a handle, not a view, keeps it alive) and is gone when the last handle
// closes or its last holder dies, so that a crashed process leaves nothing stale behind.
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/owner.h"

namespace zv::platform {

struct SharedMemoryObject;
using SharedMemoryHandle = SharedMemoryObject*;

enum class MapAccess { kRead, kReadWrite };

// Creates the block of size bytes, or opens it when it exists (then *existed, when not null, is
// set and size is not checked against the existing block's).
[[nodiscard]] Error CreateSharedMemory(const std::string& name, uint32_t size,
                                       SharedMemoryHandle* out, bool* existed = nullptr);
// Opens an existing block: 2 when there is none, 5 when access is refused.
[[nodiscard]] Error OpenSharedMemory(const std::string& name, MapAccess access,
                                     SharedMemoryHandle* out);
// Maps the first size bytes of the block (size not 0). A read-only view must not be written; a
// handle opened read-only gives no writable view (5).
[[nodiscard]] Error MapSharedView(SharedMemoryHandle handle, MapAccess access, uint32_t size,
                                  void** view);
// Writes a view's changes through (Win32 FlushViewOfFile; POSIX msync without waiting for the
// disk: the block's pages are shared memory, seen by every process as they are written).
[[nodiscard]] Error FlushSharedView(void* view, uint32_t size);
void UnmapSharedView(void* view, uint32_t size);
void CloseSharedMemory(SharedMemoryHandle handle);

struct SharedMemoryClose {
    using Handle = SharedMemoryHandle;
    static void Close(Handle handle) { CloseSharedMemory(handle); }
};
// The owner of a SharedMemoryHandle.
using SharedMemory = UniqueHandle<SharedMemoryClose>;

// A mapped view: its address and the size it was mapped with.
struct MappedView {
    void* address = nullptr;
    uint32_t size = 0;
    friend bool operator==(const MappedView&, const MappedView&) = default;
};
struct SharedViewClose {
    using Handle = MappedView;
    static void Close(Handle view) { UnmapSharedView(view.address, view.size); }
};
// The owner of a mapped view, which it unmaps; Get gives its address.
class SharedView {
  public:
    SharedView() = default;
    SharedView(void* view, uint32_t size) : view_(MappedView{view, size}) {}

    [[nodiscard]] void* Get() const { return view_.Get().address; }
    [[nodiscard]] uint32_t size() const { return view_.Get().size; }
    void Reset() { view_.Reset(); }
    explicit operator bool() const { return static_cast<bool>(view_); }

  private:
    UniqueHandle<SharedViewClose> view_;
};

}  // namespace zv::platform
