// Message types, fixed sizes and parse results shared by the messages of every line.
//
// Every message begins with its own total length (u32 little-endian, those four bytes included)
// and a type byte at offset 4.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv::server {

// Type byte at offset 4.
inline constexpr uint8_t kTypeRequest = 0;      // operation request; also the end marker event
inline constexpr uint8_t kTypeEventReply = 1;   // the client's acknowledgement of an event
inline constexpr uint8_t kTypeServerReply = 2;  // this server's responses and events
inline constexpr uint8_t kTypeHandshake = 3;
inline constexpr uint8_t kTypeLineRequest = 4;

inline constexpr size_t kRequestHeaderSize = 47;   // up to the request's data
inline constexpr size_t kResponseHeaderSize = 41;  // up to the response's data
inline constexpr size_t kResponseMinimumSize = 11;
inline constexpr size_t kEventHeaderSize = 9;
inline constexpr size_t kEventMaximumSize = 10240;  // the client's event buffer
inline constexpr size_t kEventReplySize = 13;
inline constexpr size_t kHandshakeSize = 273;
inline constexpr size_t kLineRequestSize = 6;
// The largest message this server takes from a client or is configured to send.
inline constexpr uint32_t kMessageLimit = 512u * 1024u * 1024u;

// Control bytes: a message of one byte that is not a message of the protocol.
inline constexpr uint8_t kProbeByte = 0x00;  // a writer checking that the mailslot takes data
inline constexpr uint8_t kCloseByte = 0xFF;  // the writer is closing its line

// Why a received message was not accepted.
enum class WireError {
    kNone,
    kTooShort,        // fewer bytes than the kind needs
    kLengthMismatch,  // the total-length field disagrees with what was received
    kWrongType,       // the type byte is not the kind's
    kBadField,        // a field holds a value the kind does not allow
};

}  // namespace zv::server
