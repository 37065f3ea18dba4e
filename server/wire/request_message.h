// The request message: an operation request from the client, and the step requests that this
// server sends during server-driven exchanges (same layout).
//
//   0  u32  total length, 47 + n
//   4  u8   type (0 from the client)
//   5  u32  announced response size (a step request's read count)
//   9  u16  OperationCode
//  11  u32  SessionID
//  15  u32  TransactionID
//  19  u32  Parameter1 .. Parameter5 (19, 23, 27, 31, 35)
//  39  u32  NumParameters
//  43  u32  DataPhase
//  47  n    data
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "wire/wire_types.h"

namespace zv::server {

// A parsed request views the bytes it was parsed from: its data lies in them, so the message must
// outlive it. A request being built views the data that the caller keeps.
struct RequestMessage {
    uint8_t type = kTypeRequest;
    uint32_t announcedSize = 0;
    uint16_t operationCode = 0;
    uint32_t sessionId = 0;
    uint32_t transactionId = 0;
    std::array<uint32_t, 5> parameters{};
    uint32_t numParameters = 0;
    uint32_t dataPhase = 0;
    std::span<const uint8_t> data;
};

// Accepts exactly one whole request of type 0 whose length field matches what was received.
[[nodiscard]] WireError ParseRequest(std::span<const uint8_t> message, RequestMessage& out);
[[nodiscard]] std::vector<uint8_t> BuildRequest(const RequestMessage& request);

}  // namespace zv::server
