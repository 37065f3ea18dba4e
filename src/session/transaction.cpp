#include "session/transaction.h"

#include <algorithm>
#include <cstring>

#include "session/exchange.h"
#include "session/first_failure.h"
#include "session/messages.h"
#include "transport/channel.h"
#include "zivodizu/codes.h"

namespace zv {

uint32_t ExchangeOperation(SessionRecord& record, const OperationRequest& header, const void* data,
                           uint32_t n, OperationResponse* response, uint32_t m, uint32_t* received,
                           Announce announce) {
    if (record.channel == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    uint32_t requestSize = 0;
    if (m > UINT32_MAX - kResponseMessageSize || !RequestMessageSize(n, requestSize) ||
        !EnsureRequestCapacity(record, requestSize)) {
        return VX_ERR_NO_MEMORY;
    }
    // The message is written whole, every one of its bytes.
    WriteRequestMessage(
        record.requestBuffer.data(), header, data, n,
        announce == Announce::kResponseCapacity ? sizeof(OperationResponse) + m : 0);
    const uint32_t responseSize = kResponseMessageSize + m;
    if (!EnsureResponseCapacity(record, responseSize)) {
        return VX_ERR_NO_MEMORY;
    }

    Exchange exchange(*record.channel);
    const uint32_t result = exchange.Transact(
        record.requestBuffer.data(), record.responseBuffer.data(), responseSize, kDefaultTimeout);
    if (result != VX_OK) {
        return result;
    }
    // The caller's record receives the 30 + m bytes from offset 11, zeros where nothing arrived.
    // Only the bytes that arrived are copied and only the rest is cleared, so that neither the
    // whole response buffer nor the whole record is written twice for a short answer to a large
    // capacity.
    const size_t recordSize = sizeof(OperationResponse) + size_t{m};
    const size_t copied = std::min<size_t>(exchange.received() - kResponseHeaderSize, recordSize);
    auto* out = reinterpret_cast<uint8_t*>(response);
    std::memcpy(out, record.responseBuffer.data() + kResponseHeaderSize, copied);
    std::memset(out + copied, 0, recordSize - copied);
    *received = exchange.response().recordLength;
    return VX_OK;
}

uint32_t DoOperation(SessionTable& table, const void* handle, const OperationRequest* request,
                     uint32_t n, OperationResponse* response, uint32_t m, uint32_t* received,
                     Locking locking) {
    const SessionHold hold = table.Find(handle);
    if (!hold) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    SessionRecord& record = hold.record();
    OperationLockHold operationLock;
    if (locking == Locking::kTake) {
        const uint32_t acquired = AcquireSessionLock(table, record, operationLock);
        if (acquired != VX_OK) {
            return acquired;
        }
    }
    FirstFailure result(
        ExchangeOperation(record, *request, request + 1, n, response, m, received, Announce::kNo));
    result.AddRelease(operationLock.Release());
    return result.value();
}

}  // namespace zv
