#include "session/transaction.h"

#include <algorithm>
#include <cstring>

#include "session/exchange.h"
#include "session/first_failure.h"
#include "session/messages.h"
#include "streams/result.h"
#include "transport/channel.h"

namespace zv {

namespace {

// Exchanges the request message in the session's request buffer, its response (with room for m
// data bytes) left where the channel received it: the session's response buffer, or the line's
// own storage (a mailslot's message where it arrived), which the exchange's message() names.
Result TransactRequest(SessionRecord& record, uint32_t m, Exchange& exchange) {
    const uint32_t responseSize = kResponseMessageSize + m;
    if (!EnsureResponseCapacity(record, responseSize)) {
        return VX_ERR_NO_MEMORY;
    }
    return exchange.TransactInPlace(record.requestBuffer.data(), record.responseBuffer.data(),
                                    responseSize, kDefaultTimeout);
}

// How many bytes of the response record and its m data bytes arrived.
size_t ArrivedAfterHeader(const Exchange& exchange, uint32_t m) {
    return std::min<size_t>(exchange.received() - kResponseHeaderSize,
                            sizeof(OperationResponse) + size_t{m});
}

// Copies the 30 + m bytes from offset 11 of the response into out, zeros where nothing arrived.
// Only the bytes that arrived are copied and only the rest is cleared, so that neither the whole
// response buffer nor the whole record is written twice for a short answer to a large capacity.
void CopyResponse(const Exchange& exchange, uint32_t m, void* out) {
    const size_t recordSize = sizeof(OperationResponse) + size_t{m};
    const size_t copied = ArrivedAfterHeader(exchange, m);
    auto* bytes = static_cast<uint8_t*>(out);
    std::memcpy(bytes, exchange.message() + kResponseHeaderSize, copied);
    std::memset(bytes + copied, 0, recordSize - copied);
}

}  // namespace

Result ExchangeOperation(SessionRecord& record, const OperationRequest& header, const void* data,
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
    Exchange exchange(*record.channel);
    const auto result = TransactRequest(record, m, exchange);
    if (result != VX_OK) {
        return result;
    }
    CopyResponse(exchange, m, response);
    *received = exchange.response().recordLength;
    return VX_OK;
}

Result ExchangeOperationInPlace(SessionRecord& record, const OperationRequest& header, uint32_t m,
                                LentResponse& lent) {
    if (record.channel == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    if (m > UINT32_MAX - kResponseMessageSize ||
        !EnsureRequestCapacity(record, kRequestMessageSize)) {
        return VX_ERR_NO_MEMORY;
    }
    WriteRequestHeader(record.requestBuffer.data(), header, 0, 0);
    Exchange exchange(*record.channel);
    const auto result = TransactRequest(record, m, exchange);
    if (result != VX_OK) {
        return result;
    }
    // Only the record is cleared where nothing arrived; the data stays where it is, and only the
    // bytes that the message holds are lent.
    CopyResponse(exchange, 0, &lent.record);
    lent.received = exchange.response().recordLength;
    lent.data = exchange.message() + kResponseMessageSize;
    lent.length = lent.received > sizeof(OperationResponse)
                      ? std::min<uint32_t>(lent.received - sizeof(OperationResponse), m)
                      : 0;
    return VX_OK;
}

uint8_t* RequestDataArea(SessionRecord& record, uint32_t n) {
    uint32_t requestSize = 0;
    if (!RequestMessageSize(n, requestSize) || !EnsureRequestCapacity(record, requestSize)) {
        return nullptr;
    }
    return record.requestBuffer.data() + kRequestMessageSize;
}

Result ExchangeFilledRequest(SessionRecord& record, const OperationRequest& header, uint32_t n,
                             OperationResponse* response, uint32_t* received) {
    if (record.channel == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    if (RequestDataArea(record, n) == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    WriteRequestHeader(record.requestBuffer.data(), header, n, 0);
    Exchange exchange(*record.channel);
    const auto result = TransactRequest(record, 0, exchange);
    if (result != VX_OK) {
        return result;
    }
    CopyResponse(exchange, 0, response);
    *received = exchange.response().recordLength;
    return VX_OK;
}

Result DoOperation(SessionTable& table, const void* handle, const OperationRequest* request,
                   uint32_t n, OperationResponse* response, uint32_t m, uint32_t* received,
                   Locking locking) {
    const SessionHold hold = table.Find(handle);
    if (!hold) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    SessionRecord& record = hold.record();
    OperationLockHold operationLock;
    if (locking == Locking::kTake) {
        const auto acquired = AcquireSessionLock(table, record, operationLock);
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
