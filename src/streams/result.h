// The library's results inside the core.
//
// Every operation of the core ends in a Result: one of the library's own codes (codes.h), or a
// number that another party gave as the outcome and that the library passes on unchanged. Those
// become Results in one place each:
//   - the result field of the server's response (a PTP response code such as 0x2009), where the
//     response message is parsed (session/messages.cpp): it is the operation's result;
//   - the error a caller's stream entry left in its error out-value, where the stream call
//     returns (streams/stream_calls.cpp), and the close status of a line's sink;
//   - the error the server left in the control block's error slot (transport);
//   - the result of a call into the model-data library (operations).
// A Result is a type of its own, so that a platform error number (platform::Error), a count or a
// response code that is only a value read from a message is never taken for one: it is made from
// a number only explicitly and gives its number back with value(), where it leaves the core: at
// the client object's methods (client/ptp_client.cpp) and the exported functions, whose results
// stay 32-bit numbers, and in the bytes of a step reply.
//
// Inside namespace zv the library's codes carry the names of the public header (VX_OK,
// VX_ERR_COMMUNICATION, ...) as Results; the public header's numbers are ::VX_OK and so on.
#pragma once

#include <cstdint>

#include "zivodizu/codes.h"

namespace zv {

class Result {
  public:
    // Success (VX_OK).
    constexpr Result() = default;
    constexpr explicit Result(uint32_t code) : code_(code) {}

    [[nodiscard]] constexpr uint32_t value() const { return code_; }

    friend constexpr bool operator==(Result, Result) = default;

  private:
    uint32_t code_ = ::VX_OK;
};

inline constexpr Result VX_OK{::VX_OK};
inline constexpr Result VX_ERR_COMMUNICATION{::VX_ERR_COMMUNICATION};
inline constexpr Result VX_ERR_NO_MEMORY{::VX_ERR_NO_MEMORY};
inline constexpr Result VX_ERR_INCOMPATIBLE_SERVER{::VX_ERR_INCOMPATIBLE_SERVER};
inline constexpr Result VX_ERR_ENTRY_POINT_MISSING{::VX_ERR_ENTRY_POINT_MISSING};
inline constexpr Result VX_ERR_MODEL_DATA{::VX_ERR_MODEL_DATA};
inline constexpr Result VX_ERR_INVALID_ARGUMENT{::VX_ERR_INVALID_ARGUMENT};
inline constexpr Result VX_ERR_BUFFER_TOO_SMALL{::VX_ERR_BUFFER_TOO_SMALL};
inline constexpr Result VX_ERR_TIMEOUT_OR_CLOSED{::VX_ERR_TIMEOUT_OR_CLOSED};
inline constexpr Result VX_CLOSED_AFTER_DATA{::VX_CLOSED_AFTER_DATA};
inline constexpr Result VX_ERR_SERVER_NOT_STARTED{::VX_ERR_SERVER_NOT_STARTED};

}  // namespace zv
