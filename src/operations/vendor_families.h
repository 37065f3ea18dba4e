// The shared bodies of the vendor operations.
//
// Most vendor operations differ only in their operation code and in which of a few fixed forms
// they take: a request without data whose response parameters are handed out, a block of the
// caller's memory sent as the data phase, or a data phase received into the caller's memory. Each
// form is written once here on top of the operation shapes; the interface methods name their code
// and arguments and call it.
//
// Every function answers 96 for a null or unknown session (through DoOperation) and runs its one
// exchange under the session's operation lock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "operations/shapes.h"
#include "session/session_table.h"
#include "streams/result.h"
#include "zivodizu/client.h"
#include "zivodizu/records.h"
#include "zivodizu/stream_table.h"

namespace zv {

// When a method's out-values are written.
enum class OutValues {
    kAlways,     // after the exchange whatever its result (0 after a failure)
    kOnSuccess,  // only when the exchange succeeded
};

// The simple shape with code and parameters (NO_DATA) and no out-values.
[[nodiscard]] Result SimpleVendorOperation(SessionTable& table, SessionHandle session,
                                           uint16_t code,
                                           std::initializer_list<uint32_t> parameters);

// As SimpleVendorOperation; outs[i] receives response Parameter(i+1) as `when` says. A null
// out-pointer gives 96 before anything is sent.
[[nodiscard]] Result SimpleVendorQuery(SessionTable& table, SessionHandle session, uint16_t code,
                                       std::initializer_list<uint32_t> parameters,
                                       std::initializer_list<uint32_t*> outs, OutValues when);

// The block families, whose members differ in nothing but the code.
//
// Block out: Parameter1 = the data length; a null data pointer or a length of 0 gives 96.
[[nodiscard]] Result BlockOutFamily(SessionTable& table, SessionHandle session, uint16_t code,
                                    uint32_t dataLength, const void* data);
// Block in (RunBlockIn): Parameter1 = the buffer size, which is also the capacity; a null
// buffer or a size of 0 gives 96.
[[nodiscard]] Result BlockInFamily(SessionTable& table, SessionHandle session, uint16_t code,
                                   uint32_t bufferSize, void* buffer);

// The length of a NUL-terminated text, or nothing when it is longer than maxLength (the text is
// not read beyond that).
[[nodiscard]] std::optional<uint32_t> TextLength(const char* text, uint32_t maxLength);

// The bound of a text of any length: the longest that a request message can carry with its NUL.
inline constexpr uint32_t kUnboundedText = 0xFFFFFFFFu - 48;

// A text and its NUL as the data phase of a DATA_OUT request without parameters. A null text or
// one longer than maxLength gives 96 and nothing is sent; out, when given, receives response
// Parameter1 after the exchange whatever its result.
[[nodiscard]] Result SendVendorText(SessionTable& table, SessionHandle session, uint16_t code,
                                    const char* text, uint32_t maxLength, uint32_t* out);

}  // namespace zv
