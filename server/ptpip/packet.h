// The packets of PTP/IP, the public transport of PTP over TCP: every packet is a u32 length (the
// whole packet, these four bytes included), a u32 type and the type's fields, all little-endian.
//
// An initiator (the client) opens a command connection (Init_Command_Request, answered with
// Init_Command_Ack and a connection number, or Init_Fail) and then an event connection
// (Init_Event_Request with that number, answered with Init_Event_Ack or Init_Fail). Operations go
// on the command connection: Operation_Request, a data phase in either direction (Start_Data,
// Data packets, End_Data), Operation_Response. Events and probes go on the event connection.
//
// This file parses what an initiator sends and builds what a responder sends. Every parser checks
// the length field against the bytes it is given and every field against the packet's end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zv::server::ptpip {

// Protocol version 1.0 (major in the upper 16 bits).
inline constexpr uint32_t kProtocolVersion = 0x00010000;

inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kGuidSize = 16;
// A Data or End_Data packet's fields before its payload.
inline constexpr size_t kDataHeaderSize = 12;

enum class PacketType : uint32_t {
    kInitCommandRequest = 1,
    kInitCommandAck = 2,
    kInitEventRequest = 3,
    kInitEventAck = 4,
    kInitFail = 5,
    kOperationRequest = 6,
    kOperationResponse = 7,
    kEvent = 8,
    kStartData = 9,
    kData = 10,
    kCancel = 11,
    kEndData = 12,
    kProbeRequest = 13,
    kProbeResponse = 14,
};

// Init_Fail reasons.
inline constexpr uint32_t kFailRejectedInitiator = 1;
inline constexpr uint32_t kFailUnspecified = 3;

// An Operation_Request's data phase info that announces data from the initiator (1: none, or
// data to the initiator).
inline constexpr uint32_t kDataOut = 2;

// Start_Data's total length when the sender does not know it.
inline constexpr uint64_t kUnknownLength = UINT64_MAX;

using Guid = std::array<uint8_t, kGuidSize>;

struct InitCommandRequest {
    Guid guid{};
    std::u16string friendlyName;
    uint32_t protocolVersion = 0;
};

struct InitEventRequest {
    uint32_t connectionNumber = 0;
};

struct OperationRequest {
    uint32_t dataPhase = 0;
    uint16_t code = 0;
    uint32_t transactionId = 0;
    std::array<uint32_t, 5> parameters{};
    uint32_t numParameters = 0;
};

struct StartData {
    uint32_t transactionId = 0;
    uint64_t totalLength = 0;
};

// A Data or End_Data packet; the payload views the parsed bytes.
struct DataPiece {
    uint32_t transactionId = 0;
    std::span<const uint8_t> payload;
    bool end = false;  // End_Data: the data phase's last packet
};

struct Cancel {
    uint32_t transactionId = 0;
};

struct ProbeRequest {};

// What an initiator sends.
using InitiatorPacket = std::variant<InitCommandRequest, InitEventRequest, OperationRequest,
                                     StartData, DataPiece, Cancel, ProbeRequest>;

enum class PacketError {
    kNone,
    kTooShort,        // fewer bytes than a header, or than the type's fields
    kLengthMismatch,  // the length field is not the number of bytes given
    kBadField,        // a field's value or size is not the type's (a name without its NUL, ...)
    kUnexpectedType,  // a type that only a responder sends, or no type at all
};

// The packet's length field, or 0 when fewer than four bytes are given.
[[nodiscard]] uint32_t PacketLength(std::span<const uint8_t> bytes);

// One whole packet as a connection received it (its length field included).
[[nodiscard]] PacketError ParseInitiatorPacket(std::span<const uint8_t> packet,
                                               InitiatorPacket& out);

// What a responder sends.
[[nodiscard]] std::vector<uint8_t> BuildInitCommandAck(uint32_t connectionNumber, const Guid& guid,
                                                       std::u16string_view friendlyName);
[[nodiscard]] std::vector<uint8_t> BuildInitEventAck();
[[nodiscard]] std::vector<uint8_t> BuildInitFail(uint32_t reason);
// At most five parameters are sent.
[[nodiscard]] std::vector<uint8_t> BuildOperationResponse(uint16_t code, uint32_t transactionId,
                                                          std::span<const uint32_t> parameters);
// At most three parameters are sent.
[[nodiscard]] std::vector<uint8_t> BuildEvent(uint16_t code, uint32_t transactionId,
                                              std::span<const uint32_t> parameters);
[[nodiscard]] std::vector<uint8_t> BuildStartData(uint32_t transactionId, uint64_t totalLength);
// The fields of a Data or End_Data packet that carries payloadSize bytes, which follow it on the
// connection; false when the packet would be longer than a length field can say.
[[nodiscard]] bool BuildDataHeader(bool end, uint32_t transactionId, size_t payloadSize,
                                   std::array<uint8_t, kDataHeaderSize>& header);
[[nodiscard]] std::vector<uint8_t> BuildProbeResponse();

}  // namespace zv::server::ptpip
