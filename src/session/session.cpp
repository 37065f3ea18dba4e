#include "session/session.h"

#include <cstdint>
#include <new>

namespace zv {
namespace {

// The spare bytes behind a buffer's capacity.
constexpr uint32_t kSpareBytes = 3;

bool EnsureCapacity(uint8_t*& buffer, uint32_t& capacity, uint32_t size) {
    if (buffer != nullptr && capacity >= size) {
        return true;
    }
    delete[] buffer;
    buffer = nullptr;
    // The size with its spare bytes must stay a 32-bit count (and so a size_t on 32-bit targets).
    if (size <= UINT32_MAX - kSpareBytes) {
        buffer = new (std::nothrow) uint8_t[size_t{size} + kSpareBytes];
    }
    if (buffer == nullptr) {
        capacity = 0;
        return false;
    }
    capacity = size;
    return true;
}

}  // namespace

bool EnsureRequestCapacity(SessionRecord& record, uint32_t size) {
    return EnsureCapacity(record.requestBuffer, record.requestCapacity, size);
}

bool EnsureResponseCapacity(SessionRecord& record, uint32_t size) {
    return EnsureCapacity(record.responseBuffer, record.responseCapacity, size);
}

}  // namespace zv
