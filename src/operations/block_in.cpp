/*
 * Runs one exchange through a temporary zeroed buffer that holds the response record followed by
 * its data, then hands only the data to the caller.
 */
#include "operations/block_in.h"

#include <cstring>
#include <new>

#include "session/transaction.h"
#include "zivodizu/codes.h"

namespace zv {

uint32_t RunBlockIn(SessionTable& table, SessionHandle session, const OperationRequest& request,
                    void* buffer, uint32_t capacity, bool lock) {
    constexpr uint32_t kRecord = sizeof(OperationResponse);
    // Keeps kRecord + capacity + 1 from wrapping where size_t has 32 bits.
    if (capacity > UINT32_MAX - kRecord - 1) {
        return VX_ERR_NO_MEMORY;
    }
    auto* bytes = new (std::nothrow) uint8_t[size_t{kRecord} + capacity + 1]();
    if (bytes == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    uint32_t received = 0;
    uint32_t result =
        DoOperation(table, session, &request, 0, reinterpret_cast<OperationResponse*>(bytes),
                    capacity, &received, lock);
    // received counts the record too: with capacity 4, kRecord + 10 received bytes copy 4. A
    // failed result is kept even when data is copied.
    if (received > kRecord) {
        const uint32_t length = received - kRecord < capacity ? received - kRecord : capacity;
        std::memcpy(buffer, bytes + kRecord, length);
    } else if (result == VX_OK) {
        result = VX_ERR_COMMUNICATION;
    }
    delete[] bytes;
    return result;
}

}  // namespace zv
