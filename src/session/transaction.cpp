#include "session/transaction.h"

#include <algorithm>
#include <cstring>

#include "session/first_failure.h"
#include "session/messages.h"
#include "streams/memory_stream.h"
#include "transport/channel.h"
#include "transport/wire.h"
#include "zivodizu/codes.h"

namespace zv {

uint32_t TransactOnChannel(CChannel& channel, const uint8_t* request, uint8_t* response, uint32_t m,
                           StreamTable* stream, uint32_t timeout, uint32_t* received) {
    uint32_t size = WireReader(request, sizeof(uint32_t)).U32();
    const uint32_t sent = channel.SendCommandLine(request, &size, kDefaultTimeout);
    if (sent != VX_OK) {
        return sent;
    }
    if (stream != nullptr) {
        const uint32_t result = channel.ReceiveCommandLineToStream(stream, timeout);
        if (result != VX_OK && result != VX_CLOSED_AFTER_DATA) {
            return result;
        }
        uint32_t length = 0;
        if (QueryMemoryStream(stream, &length, nullptr) != VX_OK || length < kResponseHeaderSize) {
            return VX_ERR_COMMUNICATION;
        }
        return VX_OK;
    }
    uint32_t length = kResponseMessageSize + m;
    const uint32_t result = channel.ReceiveCommandLine(response, &length, timeout);
    if (result != VX_OK && result != VX_CLOSED_AFTER_DATA) {
        return result;
    }
    if (length < kResponseHeaderSize) {
        return VX_ERR_COMMUNICATION;
    }
    if (received != nullptr) {
        *received = length;
    }
    return VX_OK;
}

uint32_t ExchangeOperation(SessionRecord& record, const OperationRequest* request, uint32_t n,
                           OperationResponse* response, uint32_t m, uint32_t* received,
                           bool announce) {
    if (record.channel == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    uint32_t requestSize = 0;
    if (m > UINT32_MAX - kResponseMessageSize || !RequestMessageSize(n, requestSize) ||
        !EnsureRequestCapacity(record, requestSize)) {
        return VX_ERR_NO_MEMORY;
    }
    // The message is written whole, every one of its bytes.
    WriteRequestMessage(record.requestBuffer.data(), request, n,
                        announce ? sizeof(OperationResponse) + m : 0);

    const uint32_t responseSize = kResponseMessageSize + m;
    if (!EnsureResponseCapacity(record, responseSize)) {
        return VX_ERR_NO_MEMORY;
    }

    uint32_t arrived = 0;
    const uint32_t transported =
        TransactOnChannel(*record.channel, record.requestBuffer.data(),
                          record.responseBuffer.data(), m, nullptr, kDefaultTimeout, &arrived);
    if (transported != VX_OK) {
        return transported;
    }
    ResponseView view;
    const uint32_t parsed = ParseResponseMessage(record.responseBuffer.data(), arrived, view);
    if (parsed != VX_OK) {
        return parsed;
    }
    if (view.result != VX_OK) {
        return view.result;
    }
    // The caller's record receives the 30 + m bytes from offset 11, zeros where nothing arrived.
    // Only the bytes that arrived are copied and only the rest is cleared, so that neither the
    // whole response buffer nor the whole record is written twice for a short answer to a large
    // capacity.
    const size_t recordSize = sizeof(OperationResponse) + size_t{m};
    const size_t copied = std::min<size_t>(arrived - kResponseHeaderSize, recordSize);
    auto* out = reinterpret_cast<uint8_t*>(response);
    std::memcpy(out, record.responseBuffer.data() + kResponseHeaderSize, copied);
    std::memset(out + copied, 0, recordSize - copied);
    *received = view.recordLength;
    return VX_OK;
}

uint32_t ExchangeOperation(SessionTable& table, const void* handle, const OperationRequest* request,
                           uint32_t n, OperationResponse* response, uint32_t m, uint32_t* received,
                           bool announce) {
    const SessionHold hold = table.Find(handle);
    if (!hold) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return ExchangeOperation(hold.record(), request, n, response, m, received, announce);
}

uint32_t DoOperation(SessionTable& table, const void* handle, const OperationRequest* request,
                     uint32_t n, OperationResponse* response, uint32_t m, uint32_t* received,
                     bool lock) {
    const SessionHold hold = table.Find(handle);
    if (!hold) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    SessionRecord& record = hold.record();
    OperationLockHold operationLock;
    if (lock) {
        const uint32_t acquired = AcquireSessionLock(table, record, operationLock);
        if (acquired != VX_OK) {
            return acquired;
        }
    }
    FirstFailure result(
        ExchangeOperation(record, request, n, response, m, received, /*announce=*/false));
    if (lock) {
        result.AddRelease(operationLock.Release());
    }
    return result.value();
}

}  // namespace zv
