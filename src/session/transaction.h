// One operation exchange with the camera server: a request message out on the session's command
// line, a response message back.
#pragma once

#include <cstdint>

#include "session/session_table.h"
#include "zivodizu/records.h"
#include "zivodizu/stream_table.h"

namespace zv {

class CChannel;

// Sends one complete request message (its length is its first four bytes) with the channel's
// default time-out and receives one response message, either into response (capacity 41 + m
// bytes) or, when stream is given, whole into that memory stream. 130 from the receive counts as
// success; a response of fewer than 11 bytes, or a stream that cannot be queried, gives 2. When
// received is given it receives the number of bytes that arrived in response.
[[nodiscard]] uint32_t TransactOnChannel(CChannel& channel, const uint8_t* request,
                                         uint8_t* response, uint32_t m, StreamTable* stream,
                                         uint32_t timeout, uint32_t* received = nullptr);

// The exchange of one operation on a session that the caller holds, without the operation lock.
// request is the OperationRequest followed by n data bytes; response has room for the
// OperationResponse and m data bytes. announce puts 30 + m into the request's announced response
// size. On success response holds the 30 + m bytes after the message header (zeros where the
// server sent less) and received the message length minus 11; on a nonzero result neither is
// touched.
[[nodiscard]] uint32_t ExchangeOperation(SessionRecord& record, const OperationRequest* request,
                                         uint32_t n, OperationResponse* response, uint32_t m,
                                         uint32_t* received, bool announce);

// The same on the session of handle, which is found first (null or unknown: 96).
[[nodiscard]] uint32_t ExchangeOperation(SessionTable& table, const void* handle,
                                         const OperationRequest* request, uint32_t n,
                                         OperationResponse* response, uint32_t m,
                                         uint32_t* received, bool announce);

// ExchangeOperation without the announcement, inside the session's operation lock when lock is
// set: 2 when the lock cannot be taken, and when it cannot be released after a success.
[[nodiscard]] uint32_t DoOperation(SessionTable& table, const void* handle,
                                   const OperationRequest* request, uint32_t n,
                                   OperationResponse* response, uint32_t m, uint32_t* received,
                                   bool lock);

}  // namespace zv
