// One operation exchange with the camera server on a session: the operation's request message
// out on the session's command line, its response message back, through the session's two
// buffers and the exchange path (session/exchange.h).
#pragma once

#include <cstdint>

#include "session/session_table.h"
#include "zivodizu/records.h"
#include "zivodizu/stream_table.h"

namespace zv {

// Whether a request message announces the caller's response capacity (30 + m) to the server;
// only ExecuteOperation does.
enum class Announce { kNo, kResponseCapacity };

// Whether an operation takes the session's operation lock around its exchange, or runs inside a
// lock that its caller holds.
enum class Locking { kTake, kHeldByCaller };

// The exchange of one operation on a session that the caller holds, without the operation lock:
// header (the OperationRequest) and n bytes of data out; response has room for the
// OperationResponse and m data bytes. On success response holds the 30 + m bytes after the
// message header (zeros where the server sent less) and received the message length minus 11; on
// a nonzero result neither is touched.
[[nodiscard]] uint32_t ExchangeOperation(SessionRecord& record, const OperationRequest& header,
                                         const void* data, uint32_t n, OperationResponse* response,
                                         uint32_t m, uint32_t* received, Announce announce);

// ExchangeOperation without the announcement on the session of handle, inside the session's
// operation lock when locking says so: 2 when the lock cannot be taken, and when it cannot be
// released after a success.
[[nodiscard]] uint32_t DoOperation(SessionTable& table, const void* handle,
                                   const OperationRequest* request, uint32_t n,
                                   OperationResponse* response, uint32_t m, uint32_t* received,
                                   Locking locking);

}  // namespace zv
