// The messages of the command and event lines: request, response, event and event reply.
//
// Each kind is built or parsed here and nowhere else. Every message begins with its own u32 total
// length and a type byte; all fields are little-endian and packed. A parser takes the number of
// bytes that actually arrived and never reads beyond it, whatever the length field says.
#pragma once

#include <cstdint>

namespace zv {

inline constexpr uint8_t kMessageTypeRequest = 0;
inline constexpr uint8_t kMessageTypeEventReply = 1;

// Request message: u32 total length, u8 type 0, u32 announced response size, then the
// OperationRequest (38 bytes) and its outgoing data.
inline constexpr uint32_t kRequestHeaderSize = 9;
inline constexpr uint32_t kRequestMessageSize = 47;  // without outgoing data

// Response message: u32 total length, 3 bytes the library does not read, u32 result, then the
// OperationResponse (30 bytes) and its incoming data.
inline constexpr uint32_t kResponseHeaderSize = 11;
inline constexpr uint32_t kResponseMessageSize = 41;  // without incoming data
inline constexpr uint32_t kResponseResultOffset = 7;

// Event message: u32 total length, u8 type, u32 event code, then the event data.
inline constexpr uint32_t kEventHeaderSize = 9;
inline constexpr uint32_t kEventMessageCapacity = 10240;
// Event reply: u32 13, u8 type 1, u32 event code, u32 the callback's result.
inline constexpr uint32_t kEventReplySize = 13;

// Size of a request message with dataLength outgoing bytes; false when it does not fit in u32.
[[nodiscard]] bool RequestMessageSize(uint32_t dataLength, uint32_t& size);

// Writes the request message for a request record (the 38-byte OperationRequest followed by
// dataLength bytes of data) into message, which must hold RequestMessageSize(dataLength) bytes.
// announcedResponseSize is 30 + m when the caller announces its response capacity, else 0.
void WriteRequestMessage(uint8_t* message, const void* requestRecord, uint32_t dataLength,
                         uint32_t announcedResponseSize);

struct ResponseView {
    uint32_t totalLength = 0;
    uint32_t result = 0;              // 0, or the server's result code
    const uint8_t* record = nullptr;  // the OperationResponse and its data
    uint32_t recordLength = 0;        // totalLength - 11
};

// Parses a response message of which `received` bytes arrived. A message shorter than 11 bytes,
// or whose length field is below 11 or claims more than arrived, is a short response: the result
// is VX_ERR_COMMUNICATION (2) and view is not filled. Otherwise 0.
[[nodiscard]] uint32_t ParseResponseMessage(const uint8_t* message, uint32_t received,
                                            ResponseView& view);

struct EventView {
    uint8_t type = 0;
    uint32_t code = 0;
    const uint8_t* data = nullptr;
    uint32_t dataLength = 0;  // total length - 9
};

// Parses an event message of which `received` bytes arrived; false when it is shorter than 9
// bytes or its length field is below 9 or claims more than arrived.
[[nodiscard]] bool ParseEventMessage(const uint8_t* message, uint32_t received, EventView& view);

// Writes the 13-byte acknowledgement of an event.
void WriteEventReply(uint8_t (&reply)[kEventReplySize], uint32_t eventCode,
                     uint32_t callbackResult);

}  // namespace zv
