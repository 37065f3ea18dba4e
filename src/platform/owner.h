// Owners: how the library allocates what it owns, and the owner of an OS object's handle.
//
// The library reports memory exhaustion as a result (3) and never lets an exception out, so every
// object it owns on the heap is made here, without throwing, and held by a std::unique_ptr from
// the start. Every handle of an OS object that the platform layer hands out is owned by a
// UniqueHandle of that kind of object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace zv::platform {

// A new T made from arguments; null when memory is short.
template <typename T, typename... Arguments>
[[nodiscard]] std::unique_ptr<T> NewOwned(Arguments&&... arguments) {
    return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Arguments>(arguments)...));
}

// A new array of count value-initialised (zeroed) elements; null when memory is short.
template <typename T>
[[nodiscard]] std::unique_ptr<T[]> NewOwnedArray(size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// A new array of count bytes left as they are (for buffers that are written before they are
// read); null when memory is short.
[[nodiscard]] inline std::unique_ptr<uint8_t[]> NewOwnedBytes(size_t count) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[count]);
}

// A move-only owner of one handle, closed with Policy::Close when the owner lets it go (at its
// end, or when it is reset to another handle). Policy names the handle type (Policy::Handle, whose
// value-initialised value means "no handle") and the close:
//
//   struct SemaphoreClose {
//       using Handle = SemaphoreHandle;
//       static void Close(Handle handle) { CloseSemaphore(handle); }
//   };
//   using Semaphore = UniqueHandle<SemaphoreClose>;
//
// Raw handles exist beside their owners because records that are copied bytewise carry a handle
// without owning it.
template <typename Policy>
class UniqueHandle {
  public:
    using Handle = typename Policy::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, Handle{})) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.handle_, Handle{}));
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    [[nodiscard]] Handle Get() const { return handle_; }
    // Gives the handle up without closing it.
    [[nodiscard]] Handle Release() { return std::exchange(handle_, Handle{}); }
    // Closes the handle held, if any, and holds handle.
    void Reset(Handle handle = Handle{}) {
        if (!(handle_ == Handle{})) {
            Policy::Close(handle_);
        }
        handle_ = handle;
    }
    explicit operator bool() const { return !(handle_ == Handle{}); }

  private:
    Handle handle_{};
};

}  // namespace zv::platform
