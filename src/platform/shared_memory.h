// Named shared-memory blocks (Win32: file mappings backed by the paging file).
//
// A block is created with a size and zero-filled, or opened by name; it lives while any process
// holds a handle to it (a handle, not a view, keeps it alive) and is gone when the last handle
// closes or its last holder dies, so that a crashed process leaves nothing stale behind.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace zv::platform {

struct SharedMemoryObject;
using SharedMemoryHandle = SharedMemoryObject*;

enum class MapAccess { kRead, kReadWrite };

// Creates the block of size bytes, or opens it when it exists (then *existed, when not null, is
// set and size is not checked against the existing block's).
[[nodiscard]] uint32_t CreateSharedMemory(const std::string& name, uint32_t size,
                                          SharedMemoryHandle* out, bool* existed = nullptr);
// Opens an existing block: 2 when there is none, 5 when access is refused.
[[nodiscard]] uint32_t OpenSharedMemory(const std::string& name, MapAccess access,
                                        SharedMemoryHandle* out);
// Maps the first size bytes of the block (size not 0). A read-only view must not be written; a
// handle opened read-only gives no writable view (5).
[[nodiscard]] uint32_t MapSharedView(SharedMemoryHandle handle, MapAccess access, uint32_t size,
                                     void** view);
// Writes a view's changes through (Win32 FlushViewOfFile; POSIX msync).
[[nodiscard]] uint32_t FlushSharedView(void* view, uint32_t size);
void UnmapSharedView(void* view, uint32_t size);
void CloseSharedMemory(SharedMemoryHandle handle);

class SharedMemory {
  public:
    SharedMemory() = default;
    explicit SharedMemory(SharedMemoryHandle handle) : handle_(handle) {}
    ~SharedMemory() { Reset(); }
    SharedMemory(SharedMemory&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    SharedMemory& operator=(SharedMemory&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.handle_, nullptr));
        }
        return *this;
    }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    [[nodiscard]] SharedMemoryHandle Get() const { return handle_; }
    [[nodiscard]] SharedMemoryHandle Release() { return std::exchange(handle_, nullptr); }
    void Reset(SharedMemoryHandle handle = nullptr) {
        if (handle_ != nullptr) {
            CloseSharedMemory(handle_);
        }
        handle_ = handle;
    }
    explicit operator bool() const { return handle_ != nullptr; }

  private:
    SharedMemoryHandle handle_ = nullptr;
};

// A mapped view, unmapped in the destructor.
class SharedView {
  public:
    SharedView() = default;
    SharedView(void* view, uint32_t size) : view_(view), size_(size) {}
    ~SharedView() { Reset(); }
    SharedView(SharedView&& other) noexcept
        : view_(std::exchange(other.view_, nullptr)), size_(other.size_) {}
    SharedView& operator=(SharedView&& other) noexcept {
        if (this != &other) {
            Reset();
            view_ = std::exchange(other.view_, nullptr);
            size_ = other.size_;
        }
        return *this;
    }
    SharedView(const SharedView&) = delete;
    SharedView& operator=(const SharedView&) = delete;

    [[nodiscard]] void* Get() const { return view_; }
    [[nodiscard]] uint32_t size() const { return size_; }
    void Reset() {
        if (view_ != nullptr) {
            UnmapSharedView(view_, size_);
            view_ = nullptr;
        }
    }
    explicit operator bool() const { return view_ != nullptr; }

  private:
    void* view_ = nullptr;
    uint32_t size_ = 0;
};

}  // namespace zv::platform
