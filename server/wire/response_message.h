// The response message: this server's answer to a request, and the client's step replies (same
// layout).
//
//   0  u32  total length, 41 + m (at least 11 from the client)
//   4  u8   type (this server writes 2; the client does not read it)
//   5  u16  operation code answered (the client does not read it, except in step replies)
//   7  u32  result: 0, or the result code the client returns to its caller
//  11  u16  ResponseCode
//  13  u32  SessionID
//  17  u32  TransactionID
//  21  u32  Parameter1 .. Parameter5 (21, 25, 29, 33, 37)
//  41  m    data
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "wire/wire_types.h"

namespace zv::server {

struct ResponseMessage {
    uint8_t type = kTypeServerReply;
    uint16_t operationCode = 0;
    uint32_t result = 0;
    uint16_t responseCode = 0;
    uint32_t sessionId = 0;
    uint32_t transactionId = 0;
    std::array<uint32_t, 5> parameters{};
    std::vector<uint8_t> data;
};

// Accepts a message of at least 11 bytes whose length field matches what was received; fields
// that a short message does not reach read as 0.
[[nodiscard]] WireError ParseResponse(std::span<const uint8_t> message, ResponseMessage& out);
[[nodiscard]] std::vector<uint8_t> BuildResponse(const ResponseMessage& response);
// The 41 bytes before the data of the response message that carries response's fields and
// dataSize bytes of data (response.data is not read), for a message whose data is put in place
// behind them.
void WriteResponseHeader(const ResponseMessage& response, size_t dataSize,
                         std::span<uint8_t, kResponseHeaderSize> out);

}  // namespace zv::server
