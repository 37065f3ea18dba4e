/*
 * Grows a session record's request and response buffers on demand: a buffer that is large enough
 * is kept, and growing one discards its old contents.
 */
#include "client/session.h"

#include <new>

namespace zv {
namespace {

bool EnsureCapacity(uint8_t*& buffer, uint32_t& capacity, uint32_t size) {
    if (buffer != nullptr && capacity >= size) {
        return true;
    }
    delete[] buffer;
    // The 3 spare bytes are not counted in capacity: a size of 41 allocates 44 and records 41.
    buffer = new (std::nothrow) uint8_t[size_t{size} + 3];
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
