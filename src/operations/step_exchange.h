// Server-driven exchanges: after the library's request the server sends a run of step messages,
// each answered by one reply, until it ends the operation with an ordinary response.
//
// The push exchange writes the data that the server sends to the caller's stream; the pull
// exchange reads, seeks and tells the caller's stream as the server asks. In both the server may
// report progress for the caller's progress entry. The session's operation lock is held for the
// whole exchange, so that no other operation's messages come between the steps.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "session/session_table.h"
#include "streams/result.h"
#include "zivodizu/client.h"
#include "zivodizu/stream_table.h"

namespace zv {

// Operation 0x9D06: the server pushes data (STEP_DATA) and progress (STEP_PROGRESS). Parameter1
// of the request is the stream's progress kind, then a and b. The stream needs open, write and
// close entries (96 otherwise, before anything is sent).
[[nodiscard]] Result PushExchange(SessionTable& table, SessionHandle session, uint32_t a,
                                  uint32_t b, StreamTable* stream);

// Operations 0x9D09, 0x9D0A, 0x9D0C: the server pulls the stream (STEP_READ, STEP_SEEK,
// STEP_TELL) and reports progress. Parameter1 of the request is the stream's progress kind, then
// the further parameters (at most two); the text and its NUL are the request's data. The stream
// needs open, write, read and close entries; a null text or stream gives 96 before anything is
// sent.
[[nodiscard]] Result PullExchange(SessionTable& table, SessionHandle session, uint16_t code,
                                  const char* text, std::initializer_list<uint32_t> parameters,
                                  StreamTable* stream);

}  // namespace zv
