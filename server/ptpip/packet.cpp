/*
 * Turns the bytes of one PTP/IP packet into a typed InitiatorPacket, and typed fields into the
 * bytes of a responder's packet. ParseInitiatorPacket settles the header first, then the branch
 * for the type reads on from a ByteReader placed just after it, so fields have to be read in wire
 * order. The builders go the other way through PacketWriter, except BuildDataHeader, which works
 * out the length up front because the payload is not in its buffer. No state is kept between
 * calls.
 */
#include "ptpip/packet.h"

#include <algorithm>

#include "wire/byte_reader.h"
#include "wire/byte_writer.h"

namespace zv::server::ptpip {
namespace {

// Fixed packet sizes, header included.
constexpr size_t kInitEventRequestSize = 12;
// Header 8, data phase 4, code 2 and transaction ID 4.
constexpr size_t kOperationRequestMinimum = 18;  // no parameters
constexpr size_t kStartDataSize = 20;
constexpr size_t kCancelSize = 12;
constexpr size_t kProbeSize = 8;
constexpr size_t kVersionSize = 4;
constexpr size_t kMaxOperationParameters = 5;
constexpr size_t kMaxEventParameters = 3;

// A packet under construction: the header first, its length patched in at the end.
class PacketWriter {
  public:
    explicit PacketWriter(PacketType type) {
        out_.U32(0);
        out_.U32(static_cast<uint32_t>(type));
    }
    ByteWriter& Fields() { return out_; }
    // Call it after the last field: the length is whatever has been written by now, so a packet
    // without fields says 8.
    std::vector<uint8_t> Take() {
        out_.PatchU32(0, static_cast<uint32_t>(out_.Size()));
        return out_.Take();
    }

  private:
    ByteWriter out_;
};

// Operation_Response and Event: a code, a transaction ID, then the parameters.
std::vector<uint8_t> CodedPacket(PacketType type, uint16_t code, uint32_t transactionId,
                                 std::span<const uint32_t> parameters) {
    // No parameter count is written; it follows from the packet's length, so callers cut the list
    // to the type's limit first. One parameter gives 8 + 2 + 4 + 4 = 18 bytes.
    PacketWriter packet(type);
    ByteWriter& out = packet.Fields();
    out.U16(code);
    out.U32(transactionId);
    for (const uint32_t parameter : parameters) {
        out.U32(parameter);
    }
    return packet.Take();
}

PacketError ParseInitCommand(ByteReader& in, InitiatorPacket& out) {
    InitCommandRequest request;
    const std::span<const uint8_t> guid = in.Bytes(kGuidSize);
    // Checked before the copy, which relies on the whole GUID being there.
    if (!in.Ok()) {
        return PacketError::kTooShort;
    }
    std::copy(guid.begin(), guid.end(), request.guid.begin());
    // The name runs to its NUL; the protocol version is the packet's last field.
    for (;;) {
        // Room for one more unit and the version is required on each round, so a name without its
        // NUL ends here instead of running into the version. With 6 bytes left the next unit has
        // to be the NUL: any other leaves 4, and the next round fails.
        if (in.Remaining() < 2 + kVersionSize) {
            return PacketError::kBadField;
        }
        const char16_t unit = in.U16();
        if (unit == 0) {
            break;
        }
        request.friendlyName.push_back(unit);
    }
    // The loop leaves at least the version's 4 bytes, so this catches extra bytes after it.
    if (in.Remaining() != kVersionSize) {
        return PacketError::kBadField;
    }
    // Passed on as read; it is not compared with kProtocolVersion here.
    request.protocolVersion = in.U32();
    out = std::move(request);
    return PacketError::kNone;
}

PacketError ParseOperation(ByteReader& in, size_t size, InitiatorPacket& out) {
    if (size < kOperationRequestMinimum) {
        return PacketError::kTooShort;
    }
    // Cannot wrap, as the minimum was checked above. A packet of 26 bytes leaves 8, two
    // parameters; 20 leaves 2, not a whole parameter; 42 leaves 24, six parameters and one too
    // many.
    const size_t parameterBytes = size - kOperationRequestMinimum;
    if (parameterBytes % 4 != 0 || parameterBytes / 4 > kMaxOperationParameters) {
        return PacketError::kBadField;
    }
    OperationRequest request;
    request.dataPhase = in.U32();
    request.code = in.U16();
    request.transactionId = in.U32();
    request.numParameters = static_cast<uint32_t>(parameterBytes / 4);
    // The limit checked above keeps the index inside the array of five. Parameters that were not
    // sent stay 0, so only numParameters tells them from zeros that were.
    for (uint32_t i = 0; i < request.numParameters; ++i) {
        request.parameters[i] = in.U32();
    }
    out = request;
    return PacketError::kNone;
}

}  // namespace

uint32_t PacketLength(std::span<const uint8_t> bytes) {
    return PeekU32(bytes, 0);
}

PacketError ParseInitiatorPacket(std::span<const uint8_t> packet, InitiatorPacket& out) {
    if (packet.size() < kHeaderSize) {
        return PacketError::kTooShort;
    }
    // The packet has to be cut to its own length beforehand: trailing bytes of a following packet
    // fail here too.
    if (PacketLength(packet) != packet.size()) {
        return PacketError::kLengthMismatch;
    }
    ByteReader in(packet);
    in.Skip(4);
    const uint32_t type = in.U32();
    const size_t size = packet.size();
    // Each fixed-size type is exactly its size; the others at least their fields.
    const auto exactly = [size](size_t wanted) {
        return size < wanted   ? PacketError::kTooShort
               : size > wanted ? PacketError::kBadField
                               : PacketError::kNone;
    };
    PacketError error = PacketError::kNone;
    // Any u32 may be cast, since the enum's underlying type is fixed; unknown values reach the
    // default case.
    switch (static_cast<PacketType>(type)) {
        case PacketType::kInitCommandRequest:
            return ParseInitCommand(in, out);
        case PacketType::kInitEventRequest:
            // On an error out keeps its earlier contents, here and in the other branches, so look
            // at the result before reading it.
            if ((error = exactly(kInitEventRequestSize)) == PacketError::kNone) {
                out = InitEventRequest{in.U32()};
            }
            return error;
        case PacketType::kOperationRequest:
            return ParseOperation(in, size, out);
        case PacketType::kStartData:
            if ((error = exactly(kStartDataSize)) == PacketError::kNone) {
                StartData start;
                start.transactionId = in.U32();
                start.totalLength = in.U64();
                out = start;
            }
            return error;
        case PacketType::kData:
        case PacketType::kEndData: {
            // Only a minimum: a packet of exactly 12 bytes is valid and gives an empty payload.
            if (size < kDataHeaderSize) {
                return PacketError::kTooShort;
            }
            DataPiece piece;
            piece.transactionId = in.U32();
            piece.payload = in.Bytes(in.Remaining());
            piece.end = static_cast<PacketType>(type) == PacketType::kEndData;
            out = piece;
            return PacketError::kNone;
        }
        case PacketType::kCancel:
            if ((error = exactly(kCancelSize)) == PacketError::kNone) {
                out = Cancel{in.U32()};
            }
            return error;
        case PacketType::kProbeRequest:
            if ((error = exactly(kProbeSize)) == PacketError::kNone) {
                out = ProbeRequest{};
            }
            return error;
        default:
            return PacketError::kUnexpectedType;
    }
}

std::vector<uint8_t> BuildInitCommandAck(uint32_t connectionNumber, const Guid& guid,
                                         std::u16string_view friendlyName) {
    PacketWriter packet(PacketType::kInitCommandAck);
    ByteWriter& out = packet.Fields();
    out.U32(connectionNumber);
    out.Bytes(guid);
    // The name stops at its first NUL, or runs whole when it has none. A NUL sent from inside it
    // would end the field early, and the reader would take the rest of the name for the version.
    for (const char16_t unit : friendlyName.substr(0, friendlyName.find(u'\0'))) {
        out.U16(unit);
    }
    out.U16(0);
    out.U32(kProtocolVersion);
    return packet.Take();
}

std::vector<uint8_t> BuildInitEventAck() {
    return PacketWriter(PacketType::kInitEventAck).Take();
}

std::vector<uint8_t> BuildInitFail(uint32_t reason) {
    PacketWriter packet(PacketType::kInitFail);
    packet.Fields().U32(reason);
    return packet.Take();
}

std::vector<uint8_t> BuildOperationResponse(uint16_t code, uint32_t transactionId,
                                            std::span<const uint32_t> parameters) {
    // first() must not be asked for more than the span holds, hence the smaller of the two: seven
    // parameters become five, two stay two.
    return CodedPacket(PacketType::kOperationResponse, code, transactionId,
                       parameters.first(std::min(parameters.size(), kMaxOperationParameters)));
}

std::vector<uint8_t> BuildEvent(uint16_t code, uint32_t transactionId,
                                std::span<const uint32_t> parameters) {
    return CodedPacket(PacketType::kEvent, code, transactionId,
                       parameters.first(std::min(parameters.size(), kMaxEventParameters)));
}

std::vector<uint8_t> BuildStartData(uint32_t transactionId, uint64_t totalLength) {
    PacketWriter packet(PacketType::kStartData);
    packet.Fields().U32(transactionId);
    packet.Fields().U64(totalLength);
    return packet.Take();
}

bool BuildDataHeader(bool end, uint32_t transactionId, size_t payloadSize,
                     std::array<uint8_t, kDataHeaderSize>& header) {
    // Compared by subtraction, before the sum is made: a payload of 4294967283 bytes still fits,
    // while one more would make the length wrap to 0.
    if (payloadSize > UINT32_MAX - kDataHeaderSize) {
        return false;
    }
    ByteWriter out(kDataHeaderSize);
    // Counts the payload that the caller sends afterwards: 100 bytes of it give 112.
    out.U32(static_cast<uint32_t>(kDataHeaderSize + payloadSize));
    out.U32(static_cast<uint32_t>(end ? PacketType::kEndData : PacketType::kData));
    out.U32(transactionId);
    const std::vector<uint8_t> fields = out.Take();
    // Three u32 fields make exactly the 12 bytes that the array holds.
    std::copy(fields.begin(), fields.end(), header.begin());
    return true;
}

std::vector<uint8_t> BuildProbeResponse() {
    return PacketWriter(PacketType::kProbeResponse).Take();
}

}  // namespace zv::server::ptpip
