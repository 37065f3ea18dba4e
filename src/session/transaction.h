// One operation exchange with the camera server on a session: the operation's request message
// out on the session's command line, its response message back, through the session's two
// buffers and the exchange path (session/exchange.h).
#pragma once

#include <cstdint>

#include "session/session_table.h"
#include "streams/result.h"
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
[[nodiscard]] Result ExchangeOperation(SessionRecord& record, const OperationRequest& header,
                                       const void* data, uint32_t n, OperationResponse* response,
                                       uint32_t m, uint32_t* received, Announce announce);

// The response of an operation exchange as ExchangeOperationInPlace lends it: the response record
// (zeros where the server sent less), the message length minus 11, and the data bytes that arrived
// (never more than the capacity asked for) where they arrived, in the session's response buffer or
// in the channel's own storage (a local message where the server put it): valid until the
// session's next exchange.
struct LentResponse {
    OperationResponse record{};
    uint32_t received = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

// ExchangeOperation for a request without data whose response data the caller reads where it
// arrived instead of having it copied out: room for m data bytes. On a nonzero result lent is not
// touched.
[[nodiscard]] Result ExchangeOperationInPlace(SessionRecord& record, const OperationRequest& header,
                                              uint32_t m, LentResponse& lent);

// The data area of the session's request message for n bytes of outgoing data (offset 47 of its
// request buffer), for a caller that fills it directly; null when the buffer cannot grow to hold
// it. ExchangeFilledRequest then sends the header with those n bytes: ExchangeOperation without
// the announcement, the data not copied.
[[nodiscard]] uint8_t* RequestDataArea(SessionRecord& record, uint32_t n);
[[nodiscard]] Result ExchangeFilledRequest(SessionRecord& record, const OperationRequest& header,
                                           uint32_t n, OperationResponse* response,
                                           uint32_t* received);

// ExchangeOperation without the announcement on the session of handle, inside the session's
// operation lock when locking says so: 2 when the lock cannot be taken, and when it cannot be
// released after a success.
[[nodiscard]] Result DoOperation(SessionTable& table, const void* handle,
                                 const OperationRequest* request, uint32_t n,
                                 OperationResponse* response, uint32_t m, uint32_t* received,
                                 Locking locking);

}  // namespace zv
