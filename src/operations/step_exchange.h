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
#include "zivodizu/client.h"
#include "zivodizu/stream_table.h"

namespace zv {

// Step message (server to library): a request message of 47 + n bytes.
inline constexpr uint32_t kStepMessageMinSize = 47;
// A message of at most this many bytes is the final response, a longer one a step.
inline constexpr uint32_t kFinalResponseMaxSize = 42;
// Step reply (library to server): 41 bytes, followed by the data of a read step's answer.
inline constexpr uint32_t kStepReplySize = 41;
// The operation code that every answer to a read step carries, whichever operation runs.
inline constexpr uint16_t kReadReplyCode = 0x9D09;

struct StepView {
    uint32_t kind = 0;     // STEP_READ ... STEP_PROGRESS, or any other value the server sent
    uint32_t count = 0;    // STEP_READ: the bytes asked for
    uint32_t value16 = 0;  // the low 16 bits of Parameter2: seek origin, progress percentage
    uint32_t value32 = 0;  // Parameter3: seek offset
    const uint8_t* data = nullptr;  // STEP_DATA: the bytes to write
    uint32_t dataLength = 0;
};

// Parses a step message of which `received` bytes arrived; false when fewer than 47 arrived or
// its length field disagrees with what arrived.
[[nodiscard]] bool ParseStepMessage(const uint8_t* message, uint32_t received, StepView& view);

// Writes the 41-byte head of a step reply into reply; the answer's dataLength bytes, if any, lie
// at offset 41 already. position goes to Parameter2 (0 except for a tell step's answer).
void WriteStepReply(uint8_t* reply, uint16_t code, uint32_t status, uint32_t kind,
                    uint32_t position, uint32_t dataLength);

// Operation 0x9D06: the server pushes data (STEP_DATA) and progress (STEP_PROGRESS). Parameter1
// of the request is the stream's progress kind, then a and b. The stream needs open, write and
// close entries (96 otherwise, before anything is sent).
[[nodiscard]] uint32_t PushExchange(SessionTable& table, SessionHandle session, uint32_t a,
                                    uint32_t b, StreamTable* stream);

// Operations 0x9D09, 0x9D0A, 0x9D0C: the server pulls the stream (STEP_READ, STEP_SEEK,
// STEP_TELL) and reports progress. Parameter1 of the request is the stream's progress kind, then
// the further parameters (at most two); the text and its NUL are the request's data. The stream
// needs open, write, read and close entries; a null text or stream gives 96 before anything is
// sent.
[[nodiscard]] uint32_t PullExchange(SessionTable& table, SessionHandle session, uint16_t code,
                                    const char* text, std::initializer_list<uint32_t> parameters,
                                    StreamTable* stream);

}  // namespace zv
