// Owners: how the library allocates what it owns.
//
// The library reports memory exhaustion as a result (3) and never lets an exception out, so every
// object it owns on the heap is made here, without throwing, and held by a std::unique_ptr from
// the start.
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

}  // namespace zv::platform
