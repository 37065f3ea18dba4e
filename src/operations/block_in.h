// The block-in exchange: a request without data whose answer's data lands in a caller's buffer.
#pragma once

#include <cstdint>

#include "session/session_table.h"
#include "zivodizu/client.h"
#include "zivodizu/records.h"

namespace zv {

// DoOperation of request (no outgoing data) with a response data capacity of capacity, inside
// the session's operation lock when lock is set. When at least one data byte arrived, the data
// (never more than capacity bytes) is copied to buffer and the exchange's result returned;
// otherwise buffer is not written and a success becomes 2. 3 when the response cannot be
// allocated.
[[nodiscard]] uint32_t RunBlockIn(SessionTable& table, SessionHandle session,
                                  const OperationRequest& request, void* buffer, uint32_t capacity,
                                  bool lock);

}  // namespace zv
